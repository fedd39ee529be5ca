/*
 * Turns a coupon into the texts of its row. couponRow picks the discount label by the coupon's
 * type, splits it at a line break, and adds the minimum spend, one date line and the action label;
 * couponRowMap then packs the result for QML. Numbers are checked for range before they are
 * formatted, and a text that cannot be shown stays empty while the rest of the row is still built.
 * The functions keep no state: translations and locale are passed in.
 */
#include "app/store/screens/coupon_row.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/models/formatters.h"
#include "app/store/records/record_fields.h"

#include <cmath>

namespace velmor::app {

namespace {

// Extra-day coupons hold their amount in minutes, so 4320 stands for 3 days.
constexpr double kCouponMinutesPerDay = 1440.0;

namespace fields = store_fields;

QString decimalText(qint64 value)
{
    return QString::number(value);
}

// An amount shown as money only when it lies in the range every other service number is
// read in; past it (1e300) there is nothing sensible to show.
bool showableAmount(double amount)
{
    return fields::whole(amount).has_value();
}

QString percentageLabel(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    // l10n-keys: coupon_free_label, coupon_off_percentage_label
    const std::optional<qint64> whole = fields::whole(coupon.discountAmount);
    // An amount outside the accepted range gives no label at all, rather than a wrong number.
    if (!whole)
        return {};
    const qint64 percentOff = *whole;
    QStringList keys;
    // From 100 percent on, the free label is tried first, and the ordinary percentage label is the
    // fallback when it has no translation.
    if (coupon.discountAmount >= 100)
        keys << QStringLiteral("coupon_free_label");
    keys << QStringLiteral("coupon_off_percentage_label");
    PlaceholderValues args;
    args.insert(QStringLiteral("percentage_off"), decimalText(percentOff));
    args.insert(QStringLiteral("remaining_price"), remainingPriceText(percentOff, locale));
    return translate(keys, args);
}

// A zero-width space after each digit group's separator: a long amount that must wrap in its
// box breaks between groups, never inside one.
QString wrappableAmount(const QString& amount, const QLocale& locale)
{
    const QString separator = locale.groupSeparator();
    // Replacing an empty string would insert the mark between all characters, so a locale without
    // a group separator leaves the amount as it is.
    if (separator.isEmpty())
        return amount;
    QString marked = amount;
    marked.replace(separator, separator + QChar(0x200B));
    return marked;
}

QString fixedLabel(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    // l10n-keys: coupon_off_fixed_label
    if (!showableAmount(coupon.discountAmount))
        return {};
    PlaceholderValues args;
    args.insert(QStringLiteral("amount"),
                wrappableAmount(formatCurrency(coupon.discountAmount, coupon.currency, 0, locale), locale));
    return translate({QStringLiteral("coupon_off_fixed_label")}, args);
}

// The minutes are divided into days and rounded, and the sign selects the wording: 4320 gives 3
// extra days, -2880 gives 2 fewer days.
QString extraDaysLabel(const UserCoupon& coupon, const TranslateFirst& translate)
{
    // l10n-keys: coupon_extra_days_label, coupon_fewer_days_label, day_unit, day_unit_one
    const std::optional<qint64> days =
        fields::whole(coupon.discountAmount / kCouponMinutesPerDay, fields::Whole::Rounded);
    if (!days)
        return {};
    // A coupon that takes days away carries its own sign; the count is shown without one.
    const bool fewer = *days < 0;
    const qint64 count = fewer ? -*days : *days;
    PlaceholderValues args;
    args.insert(QStringLiteral("days"), decimalText(count));
    // The unit is translated first and then inserted as a placeholder of the label. For a count of
    // 1 the singular key is tried before the general one, so a language without a singular text
    // still gets a unit.
    args.insert(QStringLiteral("day_unit"),
                translate(count == 1 ? QStringList{QStringLiteral("day_unit_one"), QStringLiteral("day_unit")}
                                     : QStringList{QStringLiteral("day_unit")},
                          {}));
    return translate({fewer ? QStringLiteral("coupon_fewer_days_label") : QStringLiteral("coupon_extra_days_label")},
                     args);
}

QString datedLine(const QStringList& keys, const DateTime& date, const TranslateFirst& translate)
{
    PlaceholderValues args;
    args.insert(QStringLiteral("date"), dateText(date));
    return translate(keys, args);
}

} // namespace

// Gives what is left to pay on a scale of ten: 20 percent off leaves 80 tenths, shown as 8, and 15
// percent off leaves 85 tenths, shown as 8.5 with the locale's decimal sign.
QString remainingPriceText(qint64 percentOff, const QLocale& locale)
{
    qint64 tenths = 0;
    // Near the bottom of the range the difference no longer fits: it is shown from the double.
    if (__builtin_sub_overflow(qint64(100), percentOff, &tenths))
        return locale.toString((100.0 - static_cast<double>(percentOff)) / 10.0, 'f', 0);
    // The decimal place appears only when it is not zero.
    const bool wholeNumber = tenths % 10 == 0;
    return locale.toString(static_cast<double>(tenths) / 10.0, 'f', wholeNumber ? 0 : 1);
}

QString couponDiscountLabel(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    if (coupon.discountType == QLatin1String("percentage"))
        return percentageLabel(coupon, translate, locale);
    if (coupon.discountType == QLatin1String("fixed"))
        return fixedLabel(coupon, translate, locale);
    if (coupon.discountType == QLatin1String("extra_days"))
        return extraDaysLabel(coupon, translate);
    // An unknown discount type has an empty label; couponRow still fills the other texts.
    return {};
}

CouponRowTexts couponRow(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    // l10n-keys: coupon_min_spend_label, coupon_used_date, used_date, redeemed_date
    // l10n-keys: coupon_expiration_date, expiration_date, coupon_use_btn, use, coupon_used_label, used
    CouponRowTexts row;
    row.discount = couponDiscountLabel(coupon, translate, locale);
    // The translated label may hold a line break. Only the first one splits it: "20%\nOFF" gives
    // the head "20%" and the tail "OFF", and any later break stays in the tail. Without a break
    // the head is the whole label.
    const qsizetype lineBreak = row.discount.indexOf(QLatin1Char('\n'));
    row.discountHead = lineBreak < 0 ? row.discount : row.discount.left(lineBreak);
    row.discountTail = lineBreak < 0 ? QString() : row.discount.mid(lineBreak + 1);
    row.multiLine = lineBreak >= 0;
    row.code = coupon.code;
    row.description = localizedValue(coupon.desc);
    // A minimum of zero or less means no condition, so the text stays empty, as it does for an
    // amount out of range.
    if (coupon.minimumOrderAmount > 0 && showableAmount(coupon.minimumOrderAmount)) {
        PlaceholderValues args;
        args.insert(QStringLiteral("amount"), formatCurrency(coupon.minimumOrderAmount, coupon.currency, 0, locale));
        row.minimumSpend = translate({QStringLiteral("coupon_min_spend_label")}, args);
    }
    // The date of use wins over the end date when a coupon has both; with neither, the line stays
    // empty.
    if (coupon.usedTime) {
        row.dateLine = datedLine({QStringLiteral("coupon_used_date"), QStringLiteral("used_date"),
                                  QStringLiteral("redeemed_date")},
                                 *coupon.usedTime, translate);
    } else if (coupon.endTime) {
        row.dateLine = datedLine({QStringLiteral("coupon_expiration_date"), QStringLiteral("expiration_date")},
                                 *coupon.endTime, translate);
    }
    row.usable = coupon.isUsable();
    row.actionLabel = row.usable ? translate({QStringLiteral("coupon_use_btn"), QStringLiteral("use")}, {})
                                 : translate({QStringLiteral("coupon_used_label"), QStringLiteral("used")}, {});
    return row;
}

QVariantMap couponRowMap(const CouponRowTexts& row)
{
    // QML looks these values up by key text, so renaming a key here needs the same change in the
    // view; the C++ build would not notice a mismatch.
    return QVariantMap{
        {QStringLiteral("discount"), row.discount},
        {QStringLiteral("discountHead"), row.discountHead},
        {QStringLiteral("discountTail"), row.discountTail},
        {QStringLiteral("multiLine"), row.multiLine},
        {QStringLiteral("code"), row.code},
        {QStringLiteral("description"), row.description},
        {QStringLiteral("minimumSpend"), row.minimumSpend},
        {QStringLiteral("dateLine"), row.dateLine},
        {QStringLiteral("actionLabel"), row.actionLabel},
        {QStringLiteral("usable"), row.usable},
    };
}

} // namespace velmor::app
