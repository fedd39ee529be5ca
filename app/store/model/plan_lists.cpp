/*
 * Turns a plans reply into three lists, orders such lists and hands app-store products out to
 * their plans. readPlanLists only sorts plans into lists and leaves their order as received;
 * sortPlans is a separate step. Because matchStoreProducts reports places in the lists it was
 * given, sorting a list afterwards makes its matches point at other plans.
 */
#include "app/store/model/plan_lists.h"

#include "app/foundation/text/number_parse.h"

#include <algorithm>

namespace velmor::app {

namespace {

qint64 pidNumber(const Plan& plan)
{
    return plan.pid ? parseInteger(*plan.pid).value_or(0) : 0;
}

void matchList(const std::vector<Plan>& plans, bool vip, QStringList& free, std::vector<ProductMatch>& matches)
{
    for (std::size_t index = 0; index < plans.size(); ++index) {
        for (const QString& id : plans[index].productIds) {
            if (!free.contains(id))
                continue;
            // Taking the id out of the free list and stopping keeps it to one product per plan.
            // With "a" and "b" free, a plan naming a, b takes "a"; a next plan naming only "a"
            // gets nothing, although "b" is still free.
            matches.push_back({vip, index, id});
            free.removeAll(id);
            break;
        }
    }
}

} // namespace

QString normalisePlanMethod(const QString& method)
{
    if (method.isEmpty() || method == QLatin1String("buy") || method == QLatin1String("point"))
        return method;
    return QStringLiteral("buy");
}

bool comparePlans(const Plan& a, const Plan& b)
{
    if (a.weight != b.weight)
        return a.weight < b.weight;
    if (a.rmb != b.rmb)
        return a.rmb > b.rmb;
    // Pids compare as numbers, so "12" comes before "9", which a text comparison would reverse.
    return pidNumber(a) > pidNumber(b);
}

void sortPlans(std::vector<Plan>& plans)
{
    std::stable_sort(plans.begin(), plans.end(), comparePlans);
}

PlanLists readPlanLists(const Json& reply, const std::optional<StoreIdentity>& store)
{
    PlanLists lists;
    if (!reply.is_object())
        return lists;
    const auto prices = reply.find("prices");
    if (prices == reply.end() || !prices->is_array())
        return lists;
    for (const Json& item : *prices) {
        Plan plan = Plan::fromJson(item, store);
        // The ids are gathered before the plan is moved into its list, and from points plans as
        // well.
        for (const QString& id : plan.productIds) {
            if (!lists.productIds.contains(id))
                lists.productIds << id;
        }
        if (plan.method == QLatin1String("point"))
            lists.point.push_back(std::move(plan));
        else if (plan.isVip())
            lists.vip.push_back(std::move(plan));
        else
            lists.regular.push_back(std::move(plan));
    }
    return lists;
}

std::vector<ProductMatch> matchStoreProducts(const std::vector<Plan>& vip, const std::vector<Plan>& regular,
                                             QStringList available)
{
    std::vector<ProductMatch> matches;
    matchList(vip, true, available, matches);
    matchList(regular, false, available, matches);
    return matches;
}

} // namespace velmor::app
