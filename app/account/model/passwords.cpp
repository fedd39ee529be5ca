// Passwords: a forgotten password set with a code (followed by a sign-in and the status
// refresh that installs the session), and the signed-in user's password change, which
// leaves the session as it is.
#include "app/account/model/account_call_steps.h"
#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_paths.h"

#include <QPointer>

namespace velmor::app {

// Runs in two stages: the change request sets the new password, then signInAs signs in with it.
// The returned User comes from the sign-in reply; the reply to the change is only checked. The
// local checks come first and throw before anything is sent. If the sign-in throws, the password
// has already been changed, so an error from here does not prove that the old one still works.
QCoro::Task<User> changePasswordRequest(RequestRoutine request, QString code, QString password, QString username)
{
    // The kind found here picks the wording of the later errors and goes on to the sign-in, so the
    // name is sorted into a kind once.
    const AccountKindAndName account = accountKindAndName(username);
    if (account.name.isEmpty() || code.isEmpty() || password.isEmpty())
        throw AccountError(firstTranslation(reasonKeys(
            {"user_account_pass_set_required_fields", "username_pass_set_required_fields",
             "email_or_phone_pass_set_required_fields", "KIND_pass_set_required_fields", "pass_set_required_fields",
             "register_required_fields"},
            account.kind)));
    // Runs after the test for empty fields, so a blank form gets the required-fields message
    // rather than one about characters.
    if (containsInvalidCharacters(account.name) || containsInvalidCharacters(password) || containsInvalidCharacters(code))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));
    if (!hasAccountTextLength(account.name))
        throw AccountError(firstTranslation(
            reasonKeys({"pass_set_account_invalid_length", "KIND_invalid_length", "account_invalid_length"}, account.kind)));
    if (!hasAccountTextLength(password))
        throw AccountError(firstTranslation({QStringLiteral("pass_invalid_length")}));
    // The parsed number is only a test and is thrown away. The body carries the code as typed, so
    // "004217" keeps its leading zeros.
    if (!parseInteger(code))
        throw AccountError(firstTranslation({QStringLiteral("verification_code_invalid")}));

    Json body = accountBody(account, password);
    body["code"] = toUtf8String(code);
    RequestOptions options;
    options.body = std::move(body);
    const QString path =
        chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=change"), QStringLiteral("/api/v3/user/change"));
    // The routine is called without being moved from, because the sign-in below needs it again.
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    // A refusal leaves by exception here, so the sign-in is tried only after an accepted change.
    if (!saysOk(data))
        throwRefusal(data, passwordSetReasons(), account.kind);
    auto signingIn = signInAs(request, password, AccountKindAndName{account.kind, account.name, std::nullopt});
    User session = co_await std::move(signingIn);
    co_return session;
}

// Changes the password of the session that the token belongs to. There is no result to hand back:
// finishing normally means success, and a failed check or a refusal comes out as an exception. No
// sign-in follows, unlike in changePasswordRequest.
QCoro::Task<void> resetPassword(RequestRoutine request, QString newPassword, QString token)
{
    if (newPassword.isEmpty())
        throw AccountError(
            firstTranslation({QStringLiteral("pass_update_required_fields"), QStringLiteral("update_required_fields")}));
    if (containsInvalidCharacters(newPassword))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));
    if (!hasAccountTextLength(newPassword))
        throw AccountError(firstTranslation({QStringLiteral("pass_invalid_length")}));

    RequestOptions options;
    options.protocol = QStringLiteral("post");
    // The token is sent as it comes, without a test for emptiness; only the password is checked
    // locally.
    options.body = Json{{"new_password", toUtf8String(newPassword)}, {"token", toUtf8String(token)}};
    auto sending = request(QStringLiteral("/api/v3/users/password/reset"), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    // The kind is empty because no account name takes part in this call.
    if (!saysOk(data))
        throwRefusal(data, passwordChangeReasons(), QString());
}

// Hands changePasswordRequest to installThrough, which turns the resulting session into a token
// and refreshes the status with it. When the outcome is NotRun, nothing was sent and neither
// callback is called.
QCoro::Task<CallOutcome> UserModel::setPasswordWithCode(QString code, QString password, QString username,
                                                        SessionCallback onSuccess, ErrorCallback onError)
{
    StatusRefreshOptions options;
    options.onSuccess = std::move(onSuccess);
    options.onError = std::move(onError);
    const RequestRoutine request = requestRoutine();
    // The closure holds copies of the routine and the texts, and changePasswordRequest takes its
    // parameters by value, so the running request does not depend on this function's locals.
    auto running = installThrough(
        [=] { return sessionToken(changePasswordRequest(request, code, password, username)); }, std::move(options));
    const CallOutcome outcome = co_await std::move(running);
    co_return outcome;
}

// Combines resetPassword with the shared ending in finishWithDone. It does not go through
// installThrough, so neither the status marker nor the stored session is touched.
QCoro::Task<void> UserModel::changePassword(QString newPassword, DoneCallback onDone, DoneCallback onSuccess,
                                            ErrorCallback onError)
{
    // The token is copied before the first wait, so a later change of m_session cannot alter the
    // request. Without a session it is empty.
    const QString token = m_session ? m_session->token : QString();
    auto finishing = finishWithDone(resetPassword(requestRoutine(), std::move(newPassword), token), std::move(onDone),
                                    std::move(onSuccess), std::move(onError));
    co_await std::move(finishing);
}

// Awaits a call that has no result and reports how it ended. On success onDone runs before
// onSuccess; on failure onDone goes to handleUserError together with onError. If the model is
// destroyed during the wait, no callback runs at all.
QCoro::Task<void> UserModel::finishWithDone(QCoro::Task<void> call, DoneCallback onDone, DoneCallback onSuccess,
                                            ErrorCallback onError)
{
    // QPointer turns null when the model is destroyed, which can happen while the call is
    // suspended. Members must not be used after the wait until it has been tested.
    QPointer<UserModel> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(call);
        if (!self)
            co_return;
        if (onDone)
            onDone();
        if (onSuccess)
            onSuccess();
    } catch (...) {
        // The exception is only stored here; it is handled after the block, once the model is
        // known to exist still.
        failure = std::current_exception();
    }
    if (failure && self)
        handleUserError(failure, std::move(onError), std::move(onDone), /*useMessage=*/true, /*notify=*/false);
}

} // namespace velmor::app
