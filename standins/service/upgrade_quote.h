#pragma once
// What the stand-in charges for moving a running order to another plan: the new plan's
// price for the devices asked for, less the trade-in of the order, the paid amount's share
// that its remaining time still covers. Amounts are hundredths of a yuan.
//
// A plan of the plans fixture may say how the service answers a price query for it:
// "upgrade_price" (truthy: the reply names the amount to pay as "price") and
// "upgrade_dynamic" (given: the reply's "dynamic", as it is).
#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string>

namespace velmor::standins {

// A number of the fixtures and of what the client sends, read as the client reads a record's
// number: an integer, or a real or a decimal text ("1990.5", "1e12") truncated toward zero;
// anything else is `fallback`.
[[nodiscard]] long long fixtureNumber(const nlohmann::ordered_json& value, long long fallback = 0);
// A real or a decimal text as the client's price functions read it; none for anything else.
[[nodiscard]] std::optional<double> fixtureReal(const nlohmann::ordered_json& value);

struct UpgradeQuote {
    long long tradeIn = 0;
    long long total = 0;
    [[nodiscard]] long long due() const { return total > tradeIn ? total - tradeIn : 0; }
};

// `access`: the order as the access endpoints answer it ("state", "payamount" as JSON
// text or map, "time" in seconds, "end" as "yyyy-MM-dd HH:mm:ss" UTC). An order without
// a time or an end counts as wholly unused; a disabled one is worth nothing.
[[nodiscard]] long long upgradeTradeIn(const nlohmann::ordered_json& access, std::time_t now);

// The plan's price for `devices` in all (its own count when 0 or less), in hundredths, as the
// store page works it out: the "rmb" price read as a real (fractional hundredths and texts
// included) in yuan, times the devices over the plan's own count, rounded to hundredths as the
// page rounds (halves away from zero). Payments, coupon checks and upgrades all charge it.
[[nodiscard]] long long planTotalFor(const nlohmann::ordered_json& plan, long long devices);

[[nodiscard]] UpgradeQuote upgradeQuoteOf(const nlohmann::ordered_json& plan, const nlohmann::ordered_json& access,
                                          long long devices, std::time_t now);

// The data of a price reply: "status" "ok", "discount" {"rmb"}, and "price" {"rmb"} and
// "dynamic" as the plan says.
[[nodiscard]] nlohmann::ordered_json upgradeDiscountReply(const nlohmann::ordered_json& plan,
                                                          const UpgradeQuote& quote);

} // namespace velmor::standins
