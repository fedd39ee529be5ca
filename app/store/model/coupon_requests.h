#pragma once
// The coupon check: one request that asks the service whether codes apply to a plan and a
// device count, and the messages its refusals turn into.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace velmor::app {

inline constexpr const char* kLegacyCouponValidatePath = "/api/v2/coupons/validate";
inline constexpr const char* kCouponValidatePath = "/api/v3/coupons/validate";

// The message of a refused check: the translation its reason stands for ("invalid_coupon"
// for a reason the table has no row for). "below minimum order amount" fills "amount"
// with ": " and the smallest order, read from the reply's first refused coupon in the
// body's currency ("rmb" when the body names none); the empty text without that number.
[[nodiscard]] QString couponRefusalMessage(const QString& reason, const Json& data, const Json& body);
// Every key the refusal table can name.
[[nodiscard]] QStringList couponReasonKeys();

// A reply's data map and whether its "status" says "ok".
struct StatusReply {
    Json data;
    bool ok = false;
};
// Sends a request; an error reply throws an ApiException, any other gives its data map.
QCoro::Task<StatusReply> sendForStatus(RequestRoutine request, QString path, RequestOptions options);

// Posts the token and the body's entries on the path of the host's kind. An error reply
// throws an ApiException; a reply whose status is "ok" gives its data; any other throws
// with the refusal's message ("invalid token" and "invalid user" as they are, so that the
// session ends).
QCoro::Task<Json> couponValidateRequest(RequestRoutine request, QString token, Json body);

} // namespace velmor::app
