// Any JSON text, read by every store record reader: plans, accesses, store credits and
// payment orders. No reader may throw, and a record read back from what it writes is the
// same record: an access and a store credit from their map forms, a plan from its map with
// the price put back as the JSON text the service sends.
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/json_writer.h"
#include "app/store/records/access.h"
#include "app/store/records/payment_order.h"
#include "app/store/records/plan.h"
#include "app/store/records/store_credit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace velmor::app;

const StoreIdentity kStore{QStringLiteral("appstore"), QStringLiteral("com.example.app")};

void checkPlan(const Json& map)
{
    const Plan plan = Plan::fromJson(map, kStore);
    Json written = plan.toJson();
    if (written.size() != 18)
        __builtin_trap();
    written["price"] = writeCompactJson(plan.price);
    const Plan back = Plan::fromJson(written, kStore);
    if (back.toJson() != plan.toJson() || back.productIds != plan.productIds)
        __builtin_trap();
}

void checkAccess(const Json& map)
{
    const Access access = Access::fromJson(map);
    const Json written = access.toJson();
    // Its 14 fields, and the pay link of one still waiting for its money when it has one.
    if (written.size() != (access.payurl ? 15u : 14u) || access.secondsLeft < 0)
        __builtin_trap();
    const Access back = Access::fromJson(written);
    if (back.toJson() != written || back.paytime != access.paytime || back.end != access.end
        || back.payurl != access.payurl)
        __builtin_trap();
}

void checkStoreCredit(const Json& map)
{
    const StoreCredit credit = StoreCredit::fromJson(map);
    const Json written = credit.toJson();
    if (!(StoreCredit::fromJson(written) == credit) || (credit.isEnabled() && credit.isUsed()))
        __builtin_trap();
}

void checkPaymentOrder(const Json& map)
{
    const PaymentOrder order = PaymentOrder::build(map, true, {}, 1'700'000'000'000);
    if (order.showQrCode && (!order.payurl || order.payurl->isEmpty()))
        __builtin_trap();
    if (!order.expire && order.expiresAt != 1'700'000'000'000 + PaymentOrder::kDefaultExpireMinutes * 60'000)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> value =
        parseJsonOrNone(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value)
        return 0;
    try {
        checkPlan(*value);
        checkAccess(*value);
        checkStoreCredit(*value);
        checkPaymentOrder(*value);
        // Lists of records, as the service sends them.
        if (value->is_array()) {
            for (const Json& item : *value) {
                checkPlan(item);
                checkAccess(item);
                checkStoreCredit(item);
            }
        }
    } catch (...) {
        __builtin_trap();
    }
    return 0;
}
