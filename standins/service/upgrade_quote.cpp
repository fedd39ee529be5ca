/*
 * Prices a plan change from loosely typed JSON records. upgradeQuoteOf joins two independent sums,
 * what the old order is still worth and what the new plan costs, and upgradeDiscountReply turns
 * that quote into the reply's data. The field readers turn missing or malformed values into zero,
 * an empty map or no value, so a broken field changes the amount instead of raising an error. No
 * state is shared, and the caller passes the current time in. Plans must be JSON objects, because
 * value() throws on other types.
 */
#include "standins/service/upgrade_quote.h"

#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/real_format.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace velmor::standins {

namespace {

using Json = nlohmann::ordered_json;


// A map sent as itself or as its JSON text.
Json quoteMap(const Json& value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        // The false argument turns off exceptions: unreadable text gives a discarded value, which
        // is no object and so ends as the empty map below.
        Json parsed = Json::parse(value.get<std::string>(), nullptr, false);
        if (parsed.is_object())
            return parsed;
    }
    return Json::object();
}

std::optional<std::time_t> quoteTime(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    std::tm parts{};
    // All six numbers must be read; a date without a time of day gives no value.
    if (std::sscanf(value.get<std::string>().c_str(), "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec)
        != 6)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the parts as UTC; mktime would shift the end by the machine's time zone.
    return timegm(&parts);
}

bool quoteTruthy(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        return text == "1" || text == "true" || text == "on" || text == "yes";
    }
    return false;
}

} // namespace

std::optional<double> fixtureReal(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    return velmor::app::parseReal(QString::fromStdString(value.get<std::string>()));
}

long long fixtureNumber(const Json& value, long long fallback)
{
    // Integers skip the route through double, which would lose digits above 2^53.
    if (value.is_number_integer())
        return value.get<long long>();
    const std::optional<double> real = fixtureReal(value);
    if (!real)
        return fallback;
    return velmor::app::truncateToInteger(*real).value_or(fallback);
}

long long upgradeTradeIn(const Json& access, std::time_t now)
{
    if (!access.is_object() || access.value("state", Json()) == "disable")
        return 0;
    const long long paid = fixtureNumber(quoteMap(access.value("payamount", Json())).value("rmb", Json()));
    const long long seconds = fixtureNumber(access.value("time", Json()));
    const std::optional<std::time_t> end = quoteTime(access.value("end", Json()));
    if (seconds <= 0 || !end)
        return std::max(0LL, paid);
    // An order past its end counts 0 seconds and one ending later than its length counts the full
    // length, so the share stays between nothing and the whole payment. The check above keeps the
    // upper bound positive.
    const long long left = std::clamp<long long>(static_cast<long long>(*end - now), 0, seconds);
    // Multiplying first keeps the share from being cut to 0 by integer division: 1000 paid with
    // 864000 of 2592000 seconds left gives 333.
    return std::max(0LL, paid * left / seconds);
}

long long planTotalFor(const Json& plan, long long devices)
{
    // The page's own sum: the yuan price times the devices over the plan's own count, then
    // rounded to hundredths.
    const double price = fixtureReal(quoteMap(plan.value("price", Json())).value("rmb", Json())).value_or(0.0) / 100.0;
    // A plan without a positive count keeps its plain price, which also avoids a division by zero.
    // With "rmb" 1990, a count of 2 and 3 devices, 19.90 * 3 / 2 = 29.85 yuan, returned as 2985.
    const long long link = fixtureNumber(plan.value("link", Json()));
    double yuan = price;
    if (link > 0 && devices > 0 && price >= 0)
        yuan = price * static_cast<double>(devices) / static_cast<double>(link);
    const double hundredths = velmor::app::roundToHundredths(yuan) * 100.0;
    return std::isfinite(hundredths) ? std::llround(hundredths) : 0;
}

UpgradeQuote upgradeQuoteOf(const Json& plan, const Json& access, long long devices, std::time_t now)
{
    return UpgradeQuote{upgradeTradeIn(access, now), planTotalFor(plan, devices)};
}

Json upgradeDiscountReply(const Json& plan, const UpgradeQuote& quote)
{
    Json reply{{"status", "ok"}, {"discount", Json{{"rmb", quote.tradeIn}}}};
    if (quoteTruthy(plan.value("upgrade_price", Json())))
        reply["price"] = Json{{"rmb", quote.due()}};
    if (plan.contains("upgrade_dynamic"))
        reply["dynamic"] = plan["upgrade_dynamic"];
    return reply;
}

} // namespace velmor::standins
