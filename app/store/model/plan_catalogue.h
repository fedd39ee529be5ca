#pragma once
// The plans request and the order in which the catalogue shows plans.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"
#include "app/store/records/plan.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace velmor::app {

inline constexpr const char* kLegacyPlansPath = "/light/dispatch/v2?cmd=price";
inline constexpr const char* kPlansPath = "/api/v3/plan/get";

// "buy", "point" and "" (every method) stand; anything else is "buy".
[[nodiscard]] QString normalisePlanMethod(const QString& method);

// The plans and prices of a purchase method: the reply's data map when it says "ok".
// Fails with ApiException for an error reply, and with an ApiException carrying the
// service's reason as its message for any other status (an error without a message when
// the reply names no reason).
QCoro::Task<Json> fetchPlans(RequestRoutine request, QString method, QString token);

// Whether `a` comes before `b`: lighter weight first; on equal weight the higher rmb; on
// equal rmb the higher pid read as a whole number (a pid that is none counts as 0).
[[nodiscard]] bool comparePlans(const Plan& a, const Plan& b);
// Sorts by comparePlans, keeping the order of plans that compare equal.
void sortPlans(std::vector<Plan>& plans);

} // namespace velmor::app
