#pragma once
// Redeeming a store-credit code (a gift code) for its plan: the request and the flow that
// refreshes the account's status after it.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmor::app {

class StoreModel;

inline constexpr const char* kLegacyCardRedeemPath = "/light/dispatch/v2?cmd=card";
inline constexpr const char* kCardRedeemPath = "/api/v3/store_credit/redeem";

using RedeemReplyCallback = std::function<void(const Json& data)>;

// Sends "cardno" and "token" on the path of the host's kind. An empty code fails at once
// with the translation of "redemption_code_required" and sends nothing. A data map that
// says "ok" is the answer; the reasons "not found" and "record not found" fail with the
// translation of "redemption_code_invalid", any other with the reason as it is; an error
// reply throws an ApiException.
QCoro::Task<Json> redeemCardRequest(RequestRoutine request, QString token, QString code);

// Redeems `code` with the session's token, then refreshes the account's status: onFinally,
// then onSuccess with the redeem reply. The code is spent once the service said "ok", so a
// refresh that fails still ends in onSuccess (its error goes to the account model's own
// handling). A refused or failed redemption goes to StoreModel::handleError: onFinally
// first, "invalid token" and "invalid user" to the account model, anything else to
// onError. Without a navigator context or an account model nothing is sent and only
// onFinally runs.
QCoro::Task<void> redeemCard(StoreModel& storeModel, QString code, ErrorCallback onError, DoneCallback onFinally,
                             RedeemReplyCallback onSuccess);

} // namespace velmor::app
