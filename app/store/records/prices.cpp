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
    if (key.toLower() == QLatin1String("cny"))
        key = QStringLiteral("rmb");
    const auto it = priceMap.find(toUtf8String(key));
    if (it == priceMap.end())
        return std::nullopt;
    const std::optional<double> value = parseReal(textForm(*it));
    return value ? std::optional<double>(*value / 100) : std::nullopt;
}

double planPrice(const Plan& plan, const std::optional<QString>& currency)
{
    return priceForCurrency(plan.price, currency).value_or(0.0);
}

double roundToHundredths(double value)
{
    if (!std::isfinite(value))
        return value;
    // The shortest decimal that reads back as the value, in fixed notation: its digits are
    // what the amount says, so a half there is a half.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return std::round(value * 100) / 100;
    std::string digits(buffer, written.ptr);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.erase(0, 1);
    const auto point = digits.find('.');
    std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
    fraction.resize(2, '0');
    std::string kept = whole + fraction;
    if (roundUp) {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9')
            kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    const std::string text = (negative ? "-" : "") + kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

QString formatPrice(const Plan& plan, std::optional<double> amount, const std::optional<QString>& currency,
                    bool useStorePrice, const QLocale& locale)
{
    (void)currency;
    if (useStorePrice && plan.storeProduct && !plan.storeProduct->displayPrice.isEmpty())
        return plan.storeProduct->displayPrice;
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
    return lineThenDigit.match(text, first.capturedEnd()).hasMatch();
}

} // namespace velmor::app
