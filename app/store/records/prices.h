#pragma once
// Per-currency prices and how the checkout shows them. A price map holds, under lower-case
// currency keys, amounts in hundredths of the unit as numbers or decimal text; "rmb" is
// the yuan, and the code "CNY" reads that key.
#include "app/foundation/text/json.h"
// roundToHundredths, which the checkout rounds its amounts with.
#include "app/foundation/text/real_format.h"
#include "app/store/records/plan.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace velmor::app {

// The amount under the currency's key divided by 100; none when the map is no map, has no
// such key or its value's text does not read as a number.
[[nodiscard]] std::optional<double> priceForCurrency(const Json& priceMap,
                                                     const std::optional<QString>& currency = QStringLiteral("rmb"));

// The plan's price in the currency, 0 when it has none.
[[nodiscard]] double planPrice(const Plan& plan, const std::optional<QString>& currency);

// The store product's display price when `useStorePrice` and the plan has one; otherwise
// the amount (the plan's "rmb" price when none is given) rounded to hundredths and formatted
// in yuan. Prices are always formatted in yuan: `currency` is taken and not used.
[[nodiscard]] QString formatPrice(const Plan& plan, std::optional<double> amount = std::nullopt,
                                  const std::optional<QString>& currency = std::nullopt, bool useStorePrice = false,
                                  const QLocale& locale = QLocale());

// More than one line break followed by a digit.
[[nodiscard]] bool looksLikeNumberedList(const QString& text);

} // namespace velmor::app
