/*
 * Computes the price figures of a plan and packs them, with translated texts, flags and colours,
 * into the map a card is drawn from. The small functions each give one figure, and planCardFor
 * calls them once and reuses the results, so that the duration and the unit price rest on the same
 * period count. Product mode switches names, prices and periods to the store product where the
 * plan has one; otherwise the plan's own fields serve. Texts come through the shell seams, so a
 * card keeps the language it was built in and has to be rebuilt after a language change.
 */
#include "app/store/screens/plan_card.h"

#include "app/foundation/models/formatters.h"
#include "app/foundation/text/placeholders.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/store/records/prices.h"
#include "app/store/records/record_fields.h"

#include <QColor>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmor::app {

namespace {

constexpr qint64 kMinutesPerDay = 1440;
const QString kRmb = QStringLiteral("rmb");

QString cardText(const QString& key)
{
    return shellSeams().translate(key, std::nullopt);
}

// Without a fillPlaceholders seam the text is returned with its placeholders still in it.
QString cardText(const QString& key, const PlaceholderValues& values)
{
    const QString text = cardText(key);
    const ShellSeams& seams = shellSeams();
    return seams.fillPlaceholders ? seams.fillPlaceholders(text, values) : text;
}

// Without a translateFirst seam the last key itself is the result, so callers put the most general
// key last. An empty list gives an empty text, as value() checks its range.
QString cardTextFirst(const QStringList& keys)
{
    const ShellSeams& seams = shellSeams();
    return seams.translateFirst ? seams.translateFirst(keys) : keys.value(keys.size() - 1);
}

// The word for `count` of a unit: its singular ("<unit>_unit_one") for one, where the
// tables have it, else the unit's own word.
// l10n-keys: day_unit_one week_unit_one month_unit_one year_unit_one
QString unitWord(const QString& unit, qint64 count)
{
    // One day asks for "day_unit_one" and then "day_unit"; 0 or 2 days ask for "day_unit" alone.
    if (count == 1)
        return cardTextFirst({unit + QStringLiteral("_unit_one"), unit + QStringLiteral("_unit")});
    return cardText(unit + QStringLiteral("_unit"));
}

// True only when storeProduct is set, which is what lets periodCount and periodUnit dereference it
// without a check of their own.
bool subscriptionProductShown(const Plan& plan, bool productMode)
{
    return productMode && plan.storeProduct && plan.storeProduct->isSubscription;
}

QColor rgba(quint32 value)
{
    return QColor::fromRgba(value);
}

// The ribbon's red: the highlight of each look.
QColor ribbonRed(const BrandStyle& style)
{
    return rgba(style.isBrello() ? 0xFFEB363Au : 0xFFF76525u);
}

QColor headerColor(bool vipTab, bool selected)
{
    if (vipTab)
        return rgba(selected ? 0xFFF67E46u : 0xFFD86230u);
    return rgba(selected ? 0xFF0FD87Du : 0xFF0EAE65u);
}

} // namespace

PlanCardDesign planCardDesign(int planCardStyle)
{
    switch (planCardStyle) {
    case 1:
        return PlanCardDesign::Picture;
    case 2:
        return PlanCardDesign::Header;
    default:
        return PlanCardDesign::Standard;
    }
}

QString planCardDesignName(PlanCardDesign design)
{
    switch (design) {
    case PlanCardDesign::Picture:
        return QStringLiteral("picture");
    case PlanCardDesign::Header:
        return QStringLiteral("header");
    case PlanCardDesign::Standard:
        break;
    }
    return QStringLiteral("standard");
}

std::optional<double> listPrice(const Plan& plan)
{
    // The "rmb" entry is required even when "rmb_display" is there: a map holding only the latter
    // has no list price.
    if (!plan.price.is_object() || !plan.price.contains("rmb"))
        return std::nullopt;
    if (plan.price.contains("rmb_display"))
        return priceForCurrency(plan.price, QStringLiteral("rmb_display")).value_or(0.0);
    // Scales the current price by the ratio of the two amounts: a price of 80 with rmb 8000 and
    // rmbDisplay 10000 gives 80 * 1.25 = 100. The casts keep the ratio from being cut to a whole
    // number, and the test above keeps the divisor from being 0.
    if (plan.rmb != 0)
        return planPrice(plan, kRmb) * (static_cast<double>(plan.rmbDisplay) / static_cast<double>(plan.rmb));
    return std::nullopt;
}

QString listPriceText(const Plan& plan, bool productMode)
{
    if (productMode && plan.storeProduct)
        return plan.storeProduct->displayPrice;
    return formatPrice(plan, listPrice(plan));
}

bool hasPlanDiscount(const Plan& plan, bool productMode)
{
    // Product mode compares the formatted texts, because the store product's list price is only
    // available as a text here.
    if (productMode)
        return formatPrice(plan, std::nullopt, std::nullopt, true) != listPriceText(plan, true);
    const std::optional<double> list = listPrice(plan);
    // Any difference counts, even a list price below the price. With equal rmb and rmbDisplay the
    // ratio is exactly 1, so the comparison of doubles finds no false discount.
    return list && *list != planPrice(plan, kRmb);
}

int discountPercent(const Plan& plan)
{
    // A missing list price and a list price of 0 are treated alike, which also keeps the division
    // below from dividing by zero. List 100 and price 80 give 20; list 80 and price 100 give -25.
    const double list = listPrice(plan).value_or(0.0);
    if (list == 0.0)
        return 0;
    // A share that no int holds (a list price near zero against a huge price) shows none.
    const std::optional<qint64> percent =
        store_fields::whole((list - planPrice(plan, kRmb)) * 100.0 / list, store_fields::Whole::Rounded);
    if (!percent || *percent < std::numeric_limits<int>::min() || *percent > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(*percent);
}

QString remainingTenthsText(int percent)
{
    // For percent 45 this is 55, giving "5.5"; for 20 it is 80, giving "8" without a decimal. A
    // negative percent gives more than ten tenths: -25 becomes 125 and "12.5".
    const int tenths = 100 - percent;
    // The sign is written apart because whole division would lose it: percent 101 leaves -1, and
    // -1 / 10 is 0, yet the text must be "-0.1".
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    const int magnitude = std::abs(tenths);
    QString text = sign + QString::number(magnitude / 10);
    if (magnitude % 10 != 0)
        text += QLatin1Char('.') + QString::number(magnitude % 10);
    return text;
}

qint64 periodCount(const Plan& plan, bool productMode)
{
    if (subscriptionProductShown(plan, productMode) && plan.storeProduct->periodUnits)
        return *plan.storeProduct->periodUnits;
    // The plan's time is in minutes and the division drops a part day: 43200 gives 30, 1439 gives
    // 0. A count of 0 leaves the card without a unit price.
    return plan.time / kMinutesPerDay;
}

QString periodUnit(const Plan& plan, bool productMode)
{
    if (subscriptionProductShown(plan, productMode))
        return plan.storeProduct->periodUnit.value_or(QStringLiteral("day"));
    return QStringLiteral("day");
}

QString unitPriceText(const Plan& plan, qint64 count)
{
    // planCardFor takes the empty text as the sign to hide the unit price, so keep it empty and
    // not a formatted zero.
    if (count <= 0)
        return {};
    return formatPrice(plan, planPrice(plan, kRmb) / static_cast<double>(count));
}

// l10n-keys: plan_discount_rate days_display day_unit plan_day_unit plan_time_bonus plan_unit_price
// l10n-keys: plan_device plan_device_plural plan_data unlimited plan_recommended plan_special
// l10n-keys: weeks_display week_unit plan_week_unit months_display month_unit plan_month_unit
// l10n-keys: years_display year_unit plan_year_unit
QVariantMap planCardFor(const BrandStyle& style, int index, bool vipTab, const Plan& plan,
                        const std::optional<Plan>& selected, bool productMode)
{
    return planCardFor(planCardDesign(style.planCardStyle()), style, index, vipTab, plan, selected, productMode);
}

QVariantMap planCardFor(PlanCardDesign design, const BrandStyle& style, int index, bool vipTab, const Plan& plan,
                        const std::optional<Plan>& selected, bool productMode)
{
    // Plans are matched by id, not by their whole content, so a selection made before a reload
    // still marks its card when other fields have changed.
    const bool isSelected = selected && selected->id == plan.id;
    // The theme's primary colour is the accent.
    const QColor accent = vipTab ? rgba(0xFFF6814Cu) : style.accentColor();
    const bool hasProduct = plan.storeProduct.has_value();
    const QString unit = periodUnit(plan, productMode);
    const qint64 count = periodCount(plan, productMode);
    const QString unitPrice = unitPriceText(plan, count);
    const int percent = discountPercent(plan);

    QVariantMap card;
    card.insert(QStringLiteral("design"), planCardDesignName(design));
    card.insert(QStringLiteral("index"), index);
    card.insert(QStringLiteral("vipTab"), vipTab);
    card.insert(QStringLiteral("id"), plan.id.value_or(QString()));
    card.insert(QStringLiteral("pid"), plan.pid.value_or(QString()));
    card.insert(QStringLiteral("selected"), isSelected);
    card.insert(QStringLiteral("accent"), accent);
    // {{theme}} is left in the path as it is; the map carries a template, not a finished path.
    card.insert(QStringLiteral("badgeTemplate"), vipTab ? QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png")
                                                        : QStringLiteral("assets/images/themes/{{theme}}/regular_badge.png"));

    card.insert(QStringLiteral("name"),
                productMode && hasProduct ? plan.storeProduct->name : plan.displayName());
    card.insert(QStringLiteral("price"), formatPrice(plan, std::nullopt, std::nullopt, productMode));
    card.insert(QStringLiteral("showListPrice"), hasPlanDiscount(plan, productMode));
    card.insert(QStringLiteral("listPrice"), listPriceText(plan, productMode));

    // Both forms of the discount are supplied, so a translation can use either: 20 percent off
    // gives "20" and "8". The text is built even when the flag below hides it.
    card.insert(QStringLiteral("discountRate"),
                cardText(QStringLiteral("plan_discount_rate"),
                           {{QStringLiteral("percentage_off"), QString::number(percent)},
                            {QStringLiteral("remaining_price"), remainingTenthsText(percent)}}));
    // The standard card follows the plan's flag alone, the header card also wants at least 1
    // percent, and the picture card never shows the rate.
    const bool discountRateShown = design == PlanCardDesign::Standard ? plan.showDiscountRate
                                   : design == PlanCardDesign::Header ? plan.showDiscountRate && percent >= 1
                                                                      : false;
    card.insert(QStringLiteral("showDiscountRate"), discountRateShown);

    // Keys and placeholder names are built from the unit: 2 weeks use "weeks_display" with "weeks"
    // as "2" and "week_unit" as the word. A new unit needs translations under the same pattern.
    card.insert(QStringLiteral("duration"),
                cardText(unit + QStringLiteral("s_display"),
                           {{unit + QStringLiteral("s"), QString::number(count)},
                            {unit + QStringLiteral("_unit"), unitWord(unit, count)}}));

    // In product mode a subscription product shows no bonus, whatever the plan's bonusTime says.
    const bool bonusAllowed = !productMode || !hasProduct || !plan.storeProduct->isSubscription;
    const qint64 shownDays = plan.timeDisplay / kMinutesPerDay;
    const qint64 bonusDays = plan.bonusTime / kMinutesPerDay;
    const QString displayDays = QString::number(shownDays);
    card.insert(QStringLiteral("showBonus"), bonusAllowed && plan.bonusTime > 0);
    // Despite its key, this entry holds the days of timeDisplay, not those of bonusTime: a
    // timeDisplay of 43200 gives "30". The days of bonusTime appear only inside the "bonus" text.
    card.insert(QStringLiteral("bonusDays"), displayDays);
    card.insert(QStringLiteral("bonus"),
                cardText(QStringLiteral("plan_time_bonus"),
                           {{QStringLiteral("days"), displayDays},
                            {QStringLiteral("day_unit"), unitWord(QStringLiteral("day"), shownDays)},
                            {QStringLiteral("days_bonus"), QString::number(bonusDays)},
                            {QStringLiteral("bonus_day_unit"), unitWord(QStringLiteral("day"), bonusDays)}}));

    // A plan shorter than one period has no price per period.
    card.insert(QStringLiteral("showUnitPrice"),
                plan.showUnitPrice && !unitPrice.isEmpty() && design != PlanCardDesign::Picture);
    // A weekly product tries "plan_week_unit" first and then "week_unit", so the wording beside a
    // price can differ from the one in the duration.
    card.insert(QStringLiteral("unitPrice"),
                unitPrice.isEmpty()
                    ? QString()
                    : cardText(QStringLiteral("plan_unit_price"),
                                 {{QStringLiteral("plan_unit_price"), unitPrice},
                                  {QStringLiteral("plan_unit"),
                                   cardTextFirst({QStringLiteral("plan_") + unit + QStringLiteral("_unit"),
                                                    unit + QStringLiteral("_unit")})}}));

    card.insert(QStringLiteral("devices"),
                cardText(plan.link == 1 ? QStringLiteral("plan_device") : QStringLiteral("plan_device_plural"),
                           {{QStringLiteral("count"), QString::number(plan.link)}}));
    // A negative flow stands for unlimited data; 0 is still formatted as an amount of bytes.
    card.insert(QStringLiteral("data"),
                cardText(QStringLiteral("plan_data"),
                           {{QStringLiteral("data"),
                             plan.flow < 0 ? cardText(QStringLiteral("unlimited")) : formatBytes(plan.flow)}}));

    const bool showRibbon = plan.popular || plan.recommended;
    card.insert(QStringLiteral("showRibbon"), showRibbon);
    // When a plan is both popular and recommended, the recommended text wins.
    card.insert(QStringLiteral("ribbon"), showRibbon ? cardText(plan.recommended ? QStringLiteral("plan_recommended")
                                                                                  : QStringLiteral("plan_special"))
                                                     : QString());
    // The look's red is the starting value and stays for the standard card and for a recommended
    // plan on the picture card. The header card takes its header colour instead, so there the
    // ribbon changes with the tab and the selection.
    QColor ribbon = ribbonRed(style);
    if (design == PlanCardDesign::Picture && !plan.recommended)
        ribbon = rgba(0xFFA21327u);
    else if (design == PlanCardDesign::Header)
        ribbon = headerColor(vipTab, isSelected);
    card.insert(QStringLiteral("ribbonColor"), ribbon);
    card.insert(QStringLiteral("headerColor"), headerColor(vipTab, isSelected));
    return card;
}

} // namespace velmor::app
