#pragma once
// Byte counts, money amounts and dates as the screens show them.
#include "app/foundation/text/date_time.h"

#include <QLocale>
#include <QString>

#include <concepts>
#include <optional>

namespace velmor::app {

// "<n> <unit>": the count divided by the largest power of 1024 not above it, rounded half
// away from zero, with "B", "KB" ... "YB". Exact at the powers themselves (1048576 is
// "1 MB", never "1024 KB"). A negative count is shown as "-" and the form of its
// magnitude; counts of 1024 YB and more stay in YB; NaN and infinities give their text
// form and " B".
[[nodiscard]] QString formatBytes(qint64 count);
[[nodiscard]] QString formatBytes(double count);
template <std::integral Integer>
[[nodiscard]] QString formatBytes(Integer count)
{
    return formatBytes(static_cast<qint64>(count));
}

// A money amount in the locale's currency format with the currency's short symbol. The
// code is upper-cased and "RMB" is shown as "CNY". Without digits, 0 to 2 fraction
// digits (trailing zeros dropped); with digits, exactly that many.
[[nodiscard]] QString formatCurrency(double amount, const std::optional<QString>& currency = QStringLiteral("rmb"),
                                     std::optional<int> digits = std::nullopt, const QLocale& locale = QLocale());

// The short symbol used for a currency code (upper case), or the code itself.
[[nodiscard]] QString currencySymbol(const QString& code);

// "yyyy-MM-dd" of the date; the empty text for no date. A date before the signed-in
// user's account start shows the start instead (callers pass the start only while
// someone is signed in), so no message looks older than the account.
[[nodiscard]] QString formatDate(const std::optional<DateTime>& date,
                                 const std::optional<DateTime>& accountStart = std::nullopt);

} // namespace velmor::app
