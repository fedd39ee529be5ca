#pragma once
// The catalogue's lists from a plans reply: which list a plan goes to, the order of each
// list, and which plan takes which app-store product. Pure: the reply is outside input and
// is read here without the store model.
#include "app/foundation/text/json.h"
#include "app/store/records/plan.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace velmor::app {

// "buy", "point" and "" (every method) stand; anything else is "buy".
[[nodiscard]] QString normalisePlanMethod(const QString& method);

// Whether `a` comes before `b`: lighter weight first; on equal weight the higher rmb; on
// equal rmb the higher pid read as a whole number (a pid that is none counts as 0).
[[nodiscard]] bool comparePlans(const Plan& a, const Plan& b);
// Sorts by comparePlans, keeping the order of plans that compare equal.
void sortPlans(std::vector<Plan>& plans);

// The plans of a reply's "prices" list (none when absent), in the reply's order: those of
// the method "point", then by type vip and regular; and the store product ids they name,
// each once, in the order first named.
struct PlanLists {
    std::vector<Plan> point;
    std::vector<Plan> regular;
    std::vector<Plan> vip;
    QStringList productIds;
};
[[nodiscard]] PlanLists readPlanLists(const Json& reply, const std::optional<StoreIdentity>& store);

// One plan that takes a product: the plan's place in its list and the product's id.
struct ProductMatch {
    bool vip = false;
    std::size_t index = 0;
    QString productId;
};
// For each vip plan, then each regular plan, in list order: the first of its product ids
// (in its own order) that `available` holds and no earlier plan took. So a product serves
// one plan at most, the vip plans choosing first; points plans take none.
[[nodiscard]] std::vector<ProductMatch> matchStoreProducts(const std::vector<Plan>& vip,
                                                           const std::vector<Plan>& regular, QStringList available);

} // namespace velmor::app
