#pragma once
// The service calls of sign-in, verification codes, sign-up, passwords, contact changes and
// the username lookup. Each derives what it sends from
// the typed account by the input rules, refuses bad input before sending anything, and
// fails with an AccountError carrying the message to show, ApiException for an error reply,
// or an error without a message for a reply of the wrong shape. The account model wraps
// them (UserModel::checkDeviceLimit, signIn, sendVerificationCode,
// fetchUsernameSuggestions, signUp, setPasswordWithCode, changePassword,
// requestContactCode, changeContact, recoverUsernames).
#include "app/account/model/input_rules.h"
#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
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
// The same for an account whose kind and name are settled already: sent as they are. The
// sign-in after a sign-up or a password set names the account exactly as that call did,
// so a number is not given the service's prefix a second time.
QCoro::Task<User> signInAs(RequestRoutine request, QString password, AccountKindAndName account,
                           std::optional<QString> tokenId = std::nullopt);

// Asks for a code for sign-up (mode "register", also any mode but "pass_set") or for a
// forgotten password ("pass_set"): the reply's data map.
QCoro::Task<Json> sendVerificationCode(RequestRoutine request, std::optional<QString> kind, std::optional<bool> resend,
                                       QString mode, QString name);
// Names the service offers for a sign-up with a plain username.
QCoro::Task<QStringList> usernameSuggestions(RequestRoutine request);

// Creates an account, then signs in with it: the session of that sign-in. `name` is the
// account as the completion page has it (kind `kind`); the channel defaults to the app's.
QCoro::Task<User> signUpRequest(RequestRoutine request, QString kind, std::optional<QString> channel, QString code,
                                QString invitationCode, bool newsletter, QString password, QString name);
// Sets a forgotten password with a code, then signs in with it: the session of that sign-in.
QCoro::Task<User> changePasswordRequest(RequestRoutine request, QString code, QString password, QString username);
// Changes the password of the signed-in account (`token`; empty without a session).
QCoro::Task<void> resetPassword(RequestRoutine request, QString newPassword, QString token);

// Asks for a code to bind `contact` (kind "email" or "phone") to the signed-in account.
QCoro::Task<void> sendContactCode(RequestRoutine request, QString contact, std::optional<QString> repeatedContact,
                                  std::optional<QString> currentContact, QString kind, QString password, QString token);
// Binds `contact` with the code it received.
QCoro::Task<void> confirmContactCode(RequestRoutine request, QString code, QString contact,
                                     std::optional<QString> currentContact, QString kind, QString password,
                                     QString token);
// The usernames the service knows for this device.
QCoro::Task<QStringList> recoverUsernames(RequestRoutine request);

// The attribution hook of a sign-up: does nothing and completes at once.
QCoro::Task<void> logAttributionEvent(Json params);

} // namespace velmor::app
