/*
 * Turns byte counts, money amounts and dates into display text. Byte counts take an integer path
 * or a floating-point path; both handle the sign first, then choose the unit, then round. Currency
 * text settles the code and the precision before QLocale lays it out.
 */
#include "app/foundation/models/formatters.h"

#include "app/foundation/text/real_format.h"

#include <array>
#include <cmath>
#include <limits>

namespace velmor::app {
namespace {

constexpr std::array<const char*, 9> kUnits{"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

QString withUnit(const QString& number, std::size_t unit)
{
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

} // namespace

QString formatBytes(qint64 count)
{
    if (count < 0) {
        // The smallest qint64 has no positive counterpart, so its magnitude goes through the
        // double overload. 2^63 is exact there and gives "-8 EB".
        if (count == std::numeric_limits<qint64>::min())
            return QLatin1Char('-') + formatBytes(-static_cast<double>(count));
        return QLatin1Char('-') + formatBytes(-count);
    }
    // A 64-bit count reaches EB at most; the rounding stays in integers.
    std::size_t unit = 0;
    // Stopping at unit 6 keeps the largest shift at 60 bits; one more step would shift a 64-bit
    // value by 70, which is undefined.
    while (unit + 1 < kUnits.size() && unit < 6 && (count >> (10 * (unit + 1))) > 0)
        ++unit;
    if (unit == 0)
        return withUnit(QString::number(count), 0);
    const int shift = static_cast<int>(10 * unit);
    const qint64 whole = count >> shift;
    const qint64 remainder = count - (whole << shift);
    // Adds one when the remainder is at least half a unit: 1536 has whole 1 and remainder 512, so
    // it reads "2 KB". The unit is not chosen again after rounding, so 1048575 reads "1024 KB".
    const qint64 rounded = whole + (remainder >= (qint64{1} << (shift - 1)) ? 1 : 0);
    return withUnit(QString::number(rounded), unit);
}

QString formatBytes(double count)
{
    // Handled before the loop, where infinity would pass every comparison and NaN none.
    if (!std::isfinite(count))
        return formatReal(count) + QLatin1String(" B");
    if (count < 0)
        return QLatin1Char('-') + formatBytes(-count);
    // Powers of 1024 are powers of two, exact in a double, and so is the division by them.
    std::size_t unit = 0;
    while (unit + 1 < kUnits.size() && std::ldexp(1.0, static_cast<int>(10 * (unit + 1))) <= count)
        ++unit;
    const double scaled = std::round(std::ldexp(count, -static_cast<int>(10 * unit)));
    return withUnit(QString::number(scaled, 'f', 0), unit);
}

QString currencySymbol(const QString& code)
{
    struct Entry {
        const char* code;
        const char* symbol;
    };
    static constexpr Entry kSymbols[] = {
        {"CNY", "\u00A5"}, {"USD", "$"}, {"EUR", "\u20AC"}, {"GBP", "\u00A3"}, {"JPY", "\u00A5"},
        {"HKD", "HK$"}, {"TWD", "NT$"}, {"KRW", "\u20A9"}, {"INR", "\u20B9"}, {"RUB", "\u20BD"},
        {"AUD", "A$"}, {"CAD", "CA$"}, {"SGD", "S$"}, {"THB", "\u0E3F"}, {"VND", "\u20AB"},
        {"PHP", "\u20B1"}, {"ILS", "\u20AA"}, {"TRY", "\u20BA"}, {"UAH", "\u20B4"}, {"NGN", "\u20A6"},
        {"USDT", "USDT"},
    };
    for (const Entry& entry : kSymbols) {
        // The comparison is case-sensitive, and an unlisted code comes back unchanged.
        if (code == QLatin1String(entry.code))
            return QString::fromUtf8(entry.symbol);
    }
    return code;
}

QString formatCurrency(double amount, const std::optional<QString>& currency, std::optional<int> digits,
                       const QLocale& locale)
{
    QString code = currency.value_or(QStringLiteral("rmb")).toUpper();
    if (code == QLatin1String("RMB"))
        code = QStringLiteral("CNY");
    int precision = 0;
    if (digits) {
        precision = std::max(0, *digits);
    } else {
        // Up to two digits, the trailing zeros of the rounded amount dropped.
        const QString fixed = QString::number(std::abs(amount), 'f', 2);
        // Judged on the rounded text: 12.5 is "12.50" and gets one digit, 12.34 gets two, and
        // 0.999 becomes "1.00" and gets none.
        precision = fixed.endsWith(QLatin1String("00")) ? 0 : fixed.endsWith(QLatin1Char('0')) ? 1 : 2;
    }
    return locale.toCurrencyString(amount, currencySymbol(code), precision);
}

QString formatDate(const std::optional<DateTime>& date, const std::optional<DateTime>& accountStart)
{
    if (!date)
        return {};
    const DateTime shown = accountStart && *date < *accountStart ? *accountStart : *date;
    return dateText(shown);
}

} // namespace velmor::app
