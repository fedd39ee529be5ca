#pragma once
// The plans request.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"
#include "app/store/model/plan_lists.h"

#include <QCoroTask>
#include <QString>

namespace velmor::app {

inline constexpr const char* kLegacyPlansPath = "/light/dispatch/v2?cmd=price";
inline constexpr const char* kPlansPath = "/api/v3/plan/get";

// The plans and prices of a purchase method: the reply's data map when it says "ok".
// Fails with ApiException for an error reply, and with an ApiException carrying the
// service's reason as its message for any other status (an error without a message when
// the reply names no reason).
QCoro::Task<Json> fetchPlans(RequestRoutine request, QString method, QString token);

} // namespace velmor::app
