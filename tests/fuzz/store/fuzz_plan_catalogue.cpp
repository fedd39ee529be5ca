// Any JSON text as a plans reply: the catalogue's reading may not throw; every plan lands
// in exactly one list; each list comes out sorted (no plan after one it should precede),
// with plans that compare equal left in their order; and the store products go to one plan
// each, each plan taking at most one of its own ids, vip plans first.
#include "app/foundation/text/bounded_json.h"
#include "app/store/model/plan_lists.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

namespace {

using namespace velmor::app;

const StoreIdentity kStore{QStringLiteral("appstore"), QStringLiteral("com.example.app")};

void checkSorted(std::vector<Plan> plans)
{
    // Remember the reply's order to check that the sort is stable.
    for (std::size_t i = 0; i < plans.size(); ++i)
        plans[i].id = QString::number(i);
    sortPlans(plans);
    for (std::size_t i = 1; i < plans.size(); ++i) {
        if (comparePlans(plans[i], plans[i - 1]))
            __builtin_trap();
        if (!comparePlans(plans[i - 1], plans[i]) && plans[i - 1].id->toLongLong() > plans[i].id->toLongLong())
            __builtin_trap();
    }
}

void checkMatches(const PlanLists& lists)
{
    const std::vector<ProductMatch> matches = matchStoreProducts(lists.vip, lists.regular, lists.productIds);
    std::set<QString> products;
    std::set<std::pair<bool, std::size_t>> plans;
    bool regularSeen = false;
    for (const ProductMatch& match : matches) {
        const std::vector<Plan>& list = match.vip ? lists.vip : lists.regular;
        if (match.index >= list.size() || !list[match.index].productIds.contains(match.productId))
            __builtin_trap();
        if (!products.insert(match.productId).second || !plans.insert({match.vip, match.index}).second)
            __builtin_trap();
        if (match.vip && regularSeen)
            __builtin_trap();
        regularSeen = regularSeen || !match.vip;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> value = parseJsonOrNone(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value)
        return 0;
    try {
        const PlanLists lists = readPlanLists(*value, kStore);
        const std::size_t items =
            value->is_object() && value->contains("prices") && (*value)["prices"].is_array() ? (*value)["prices"].size() : 0;
        if (lists.point.size() + lists.regular.size() + lists.vip.size() != items)
            __builtin_trap();
        for (const Plan& plan : lists.point) {
            if (plan.method != QLatin1String("point"))
                __builtin_trap();
        }
        checkSorted(lists.point);
        checkSorted(lists.regular);
        checkSorted(lists.vip);
        checkMatches(lists);
    } catch (...) {
        __builtin_trap();
    }
    return 0;
}
