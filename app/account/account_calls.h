#pragma once
// The service calls of sign-in and of verification codes. Each derives what it sends from
// the typed account by the input rules, refuses bad input before sending anything, and
// fails with an AccountError carrying the message to show, ApiException for an error reply,
// or an error without a message for a reply of the wrong shape. The account model wraps
// them (UserModel::checkDeviceLimit, signIn, sendVerificationCode,
// fetchUsernameSuggestions).
#include "app/account/user.h"
#include "app/account/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

// The device records of the account's signed-in devices when it is at its device limit;
// empty while it is below.
QCoro::Task<Json> checkDeviceLimit(RequestRoutine request, QString password, QString username);
// The session of a sign-in; `tokenId` names the device it signs out.
QCoro::Task<User> signInRequest(RequestRoutine request, QString password, QString username,
                                std::optional<QString> tokenId = std::nullopt);

// Asks for a code for sign-up (mode "register", also any mode but "pass_set") or for a
// forgotten password ("pass_set"): the reply's data map.
QCoro::Task<Json> sendVerificationCode(RequestRoutine request, std::optional<QString> kind, std::optional<bool> resend,
                                       QString mode, QString name);
// Names the service offers for a sign-up with a plain username.
QCoro::Task<QStringList> usernameSuggestions(RequestRoutine request);

} // namespace velmor::app
