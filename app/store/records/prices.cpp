/*
 * Looks up prices in a plan's price map and makes the text the checkout shows. priceForCurrency
 * converts hundredths to whole units, planPrice turns a missing price into 0, and formatPrice
 * builds on that unless a store price takes precedence. looksLikeNumberedList is an independent
 * test on text.
 */
#include "app/store/records/prices.h"

#include "app/foundation/models/formatters.h"
#include "app/foundation/text/ecma_pattern.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <charconv>
#include <cmath>
#include <string>

namespace velmor::app {

std::optional<double> priceForCurrency(const Json& priceMap, const std::optional<QString>& currency)
{
    if (!priceMap.is_object())
        return std::nullopt;
    QString key = currency.value_or(QStringLiteral("rmb"));
    // Only the code CNY is matched in any case; other currencies are looked up exactly as given,
    // so callers pass the map's own lower-case keys.
    if (key.toLower() == QLatin1String("cny"))
        key = QStringLiteral("rmb");
    const auto it = priceMap.find(toUtf8String(key));
    if (it == priceMap.end())
        return std::nullopt;
    // Going through the text form lets the number 1999 and the text "1999" both give 19.99.
    const std::optional<double> value = parseReal(textForm(*it));
    return value ? std::optional<double>(*value / 100) : std::nullopt;
}

double planPrice(const Plan& plan, const std::optional<QString>& currency)
{
    return priceForCurrency(plan.price, currency).value_or(0.0);
}

QString formatPrice(const Plan& plan, std::optional<double> amount, const std::optional<QString>& currency,
                    bool useStorePrice, const QLocale& locale)
{
    (void)currency;
    if (useStorePrice && plan.storeProduct && !plan.storeProduct->displayPrice.isEmpty())
        return plan.storeProduct->displayPrice;
    // A given amount is in whole units, like planPrice's result, not in hundredths. An amount of 0
    // is shown as 0 and does not fall back to the plan's price.
    const double shown = roundToHundredths(amount.value_or(planPrice(plan, QStringLiteral("rmb"))));
    return formatCurrency(shown, QStringLiteral("rmb"), std::nullopt, locale);
}

bool looksLikeNumberedList(const QString& text)
{
    if (text.isEmpty())
        return false;
    static const EcmaPattern lineThenDigit(QStringLiteral("\\n\\d"));
    const QRegularExpressionMatch first = lineThenDigit.match(text);
    if (!first.hasMatch())
        return false;
    // The search resumes behind the first match, so two separate breaks are needed: "Intro\n1.
    // a\n2. b" passes, while "1. a\n2. b" has only one and does not.
    return lineThenDigit.match(text, first.capturedEnd()).hasMatch();
}

} // namespace velmor::app
