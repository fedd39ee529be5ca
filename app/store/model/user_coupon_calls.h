#pragma once
// The signed-in user's own coupons: the request that lists them and the load that keeps
// them in the account model's two lists (still to use, used).
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

namespace velmor::app {

inline constexpr const char* kUserCouponsPath = "/api/v3/user/coupon/get";
// The fetch marker and in-flight mark of the load.
inline constexpr const char* kUserCouponsMarker = "user_coupons";

// Asks for the user's coupons with the token, on the one path of every API kind. An error
// reply throws an ApiException; a data map whose status is "ok" is the answer; any other
// throws with the service's reason as it is (the empty text without one).
QCoro::Task<Json> fetchUserCoupons(RequestRoutine request, QString token);

// Loads the lists unless a load of them runs (a finished load never makes them fresh for
// the next call): "unused_coupons" and "used_coupons" of the reply, each in its order (an
// absent list is empty), replace the kept lists; then the load is marked fetched and the
// model notifies. A failure keeps the lists and ends in handleUserError without callbacks.
QCoro::Task<void> loadUserCoupons(UserModel& model);

} // namespace velmor::app
