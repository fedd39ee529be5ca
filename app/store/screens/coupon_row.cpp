#include "app/store/screens/coupon_row.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/models/formatters.h"

#include <cmath>

namespace velmor::app {

namespace {

constexpr double kCouponMinutesPerDay = 1440.0;

QString decimalText(qint64 value)
{
    return QString::number(value);
}

QString percentageLabel(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    // l10n-keys: coupon_free_label, coupon_off_percentage_label
    const qint64 percentOff = static_cast<qint64>(std::trunc(coupon.discountAmount));
    QStringList keys;
    if (coupon.discountAmount >= 100)
        keys << QStringLiteral("coupon_free_label");
    keys << QStringLiteral("coupon_off_percentage_label");
    PlaceholderValues args;
    args.insert(QStringLiteral("percentage_off"), decimalText(percentOff));
    args.insert(QStringLiteral("remaining_price"), remainingPriceText(percentOff, locale));
    return translate(keys, args);
}

QString fixedLabel(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    // l10n-keys: coupon_off_fixed_label
    PlaceholderValues args;
    args.insert(QStringLiteral("amount"), formatCurrency(coupon.discountAmount, coupon.currency, 0, locale));
    return translate({QStringLiteral("coupon_off_fixed_label")}, args);
}

QString extraDaysLabel(const UserCoupon& coupon, const TranslateFirst& translate)
{
    // l10n-keys: coupon_extra_days_label, day_unit
    // std::round takes halves away from zero.
    const double days = std::round(coupon.discountAmount / kCouponMinutesPerDay);
    PlaceholderValues args;
    args.insert(QStringLiteral("days"), decimalText(static_cast<qint64>(days)));
    args.insert(QStringLiteral("day_unit"), translate({QStringLiteral("day_unit")}, {}));
    return translate({QStringLiteral("coupon_extra_days_label")}, args);
}

QString datedLine(const QStringList& keys, const DateTime& date, const TranslateFirst& translate)
{
    PlaceholderValues args;
    args.insert(QStringLiteral("date"), dateText(date));
    return translate(keys, args);
}

} // namespace

QString remainingPriceText(qint64 percentOff, const QLocale& locale)
{
    const qint64 tenths = 100 - percentOff;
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
    return {};
}

CouponRowTexts couponRow(const UserCoupon& coupon, const TranslateFirst& translate, const QLocale& locale)
{
    // l10n-keys: coupon_min_spend_label, coupon_used_date, used_date, redeemed_date
    // l10n-keys: coupon_expiration_date, expiration_date, coupon_use_btn, use, coupon_used_label, used
    CouponRowTexts row;
    row.discount = couponDiscountLabel(coupon, translate, locale);
    const qsizetype lineBreak = row.discount.indexOf(QLatin1Char('\n'));
    row.discountHead = lineBreak < 0 ? row.discount : row.discount.left(lineBreak);
    row.discountTail = lineBreak < 0 ? QString() : row.discount.mid(lineBreak + 1);
    row.multiLine = lineBreak >= 0;
    row.code = coupon.code;
    row.description = localizedValue(coupon.desc);
    if (coupon.minimumOrderAmount > 0) {
        PlaceholderValues args;
        args.insert(QStringLiteral("amount"), formatCurrency(coupon.minimumOrderAmount, coupon.currency, 0, locale));
        row.minimumSpend = translate({QStringLiteral("coupon_min_spend_label")}, args);
    }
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
