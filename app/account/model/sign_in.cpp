// Sign-in: the device-limit pre-check, the sign-in request, and the account model's
// wrappers. A session is installed only by the status refresh that follows a sign-in.
#include "app/account/model/account_call_steps.h"
#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_paths.h"

#include <QPointer>

#include <stdexcept>

namespace velmor::app {
namespace {

// Shared by checkDeviceLimit and signInAs, so both refuse an empty name or password with the same
// message, before a request is built.
void requireFields(const AccountKindAndName& account, const QString& password)
{
    if (account.name.isEmpty() || password.isEmpty())
        throw AccountError(firstTranslation(reasonKeys({"user_account_login_required_fields",
                                                        "username_login_required_fields",
                                                        "email_or_phone_login_required_fields",
                                                        "KIND_login_required_fields", "login_required_fields"},
                                                       account.kind)));
}

} // namespace

// Asks whether the account can sign in on one more device. An accepted reply gives an empty array,
// a refusal that lists devices gives that list, and any other refusal throws. The caller can
// therefore tell the cases apart by whether the array is empty.
QCoro::Task<Json> checkDeviceLimit(RequestRoutine request, QString password, QString username)
{
    const AccountKindAndName account = accountKindAndName(username);
    requireFields(account, password);
    // Only the characters are checked, not the length as when a password is set.
    if (containsInvalidCharacters(account.name) || containsInvalidCharacters(password))
        throw AccountError(firstTranslation({QStringLiteral("invalid_character")}));

    RequestOptions options;
    options.body = accountBody(account, password);
    const QString path =
        chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=catuser"), QStringLiteral("/api/v3/user/check-device-limit"));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    if (saysOk(data))
        co_return Json::array();
    // This refusal counts as a device list only when "tokens" is an array with entries. A missing,
    // empty or otherwise shaped list falls through to throwRefusal, because returning an empty
    // array would read as acceptance.
    if (textOfKey(data, "reason") == QLatin1String("invalid link")) {
        const auto tokens = data.find("tokens");
        if (tokens != data.end() && tokens->is_array() && !tokens->empty()) {
            Json devices = Json::array();
            // An entry that is not an object becomes an empty object instead of being dropped, so
            // the count stays right: three tokens of which one is a plain text still give three
            // devices.
            for (const Json& device : *tokens)
                devices.push_back(device.is_object() ? device : Json::object());
            co_return devices;
        }
    }
    throwRefusal(data, signInReasons(), account.kind);
}

// Entry point for a name as the user typed it: it finds the kind and leaves the rest to signInAs.
QCoro::Task<User> signInRequest(RequestRoutine request, QString password, QString username,
                                std::optional<QString> tokenId)
{
    auto signingIn = signInAs(std::move(request), std::move(password), accountKindAndName(username), std::move(tokenId));
    User session = co_await std::move(signingIn);
    co_return session;
}

// Takes an account whose kind is already known, so the sign-up and the password set can sign in
// with the kind they hold instead of working it out again from the name. It returns the session
// but does not install it.
QCoro::Task<User> signInAs(RequestRoutine request, QString password, AccountKindAndName account,
                           std::optional<QString> tokenId)
{
    requireFields(account, password);

    Json body = accountBody(account, password);
    // An absent and an empty token id are treated alike: the key is left out of the body.
    if (tokenId && !tokenId->isEmpty())
        body["tid"] = toUtf8String(*tokenId);
    body["device_model"] = toUtf8String(AppContext::deviceModel());
    body["device_name"] = toUtf8String(AppContext::deviceName());
    body["device_os_version"] = toUtf8String(AppContext::osVersion());
    RequestOptions options;
    options.body = std::move(body);
    const QString path =
        chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=signin"), QStringLiteral("/api/v3/user/signin"));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = accountReplyData(reply);
    // User::fromResponse does not look at whether the reply is a success and fills defaults for
    // what it cannot find, so a refusal has to be stopped before it.
    if (!saysOk(data))
        throwRefusal(data, signInReasons(), account.kind);
    co_return User::fromResponse(data);
}

// Reports the device list through onSuccess, including the empty list that means no limit was hit.
// It does not set the status marker or touch the session, so it can run before signIn without
// blocking it.
QCoro::Task<void> UserModel::checkDeviceLimit(QString username, QString password, DevicesCallback onSuccess,
                                              ErrorCallback onError)
{
    QPointer<UserModel> self(this);
    std::exception_ptr failure;
    try {
        // The app:: prefix is needed: inside this member function the plain name would find the
        // member itself, not the free function.
        auto checking = app::checkDeviceLimit(requestRoutine(), std::move(password), std::move(username));
        const Json devices = co_await std::move(checking);
        if (!self)
            co_return;
        // This call stands inside the try block, so an exception thrown by the callback is also
        // passed to handleUserError.
        if (onSuccess)
            onSuccess(devices);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        handleUserError(failure, std::move(onError));
}

// The shared path by which a sign-in, a sign-up or a password set becomes the installed session:
// the step yields a token, then refreshUserStatus runs with it. Ran only says that the step was
// started; success or failure is told through the callbacks in the options. NotRun means another
// install was under way and these options were dropped unused.
QCoro::Task<CallOutcome> UserModel::installThrough(SessionStep call, StatusRefreshOptions options)
{
    // Another call is installing a session: this one sends nothing.
    if (statusInFlight())
        co_return CallOutcome::NotRun;
    QPointer<UserModel> self(this);
    // A share of the client is kept so that the marker can be cleared even after the model is
    // gone.
    const std::shared_ptr<ApiClient> api = m_api;
    // There is no wait between the test above and this line, so two calls on the same thread
    // cannot both get past the test.
    markStatusInFlight(true);
    std::exception_ptr failure;
    try {
        auto calling = call();
        const std::optional<QString> token = co_await std::move(calling);
        // The model was destroyed during the step. The marker is cleared through the client, since
        // a marker left set would block later installs, and no callback runs.
        if (!self) {
            if (api)
                api->setInFlight(QString::fromLatin1(kStatusMarker), false);
            co_return CallOutcome::Ran;
        }
        // Without a token from the step, the options keep the token they came with.
        if (token)
            options.token = *token;
        // The marker is not cleared on this path before the refresh, so no other install can slip
        // in between the step and the refresh.
        auto refreshing = refreshUserStatus(std::move(options));
        co_await std::move(refreshing);
        co_return CallOutcome::Ran;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the error is reported, so that an error callback that starts a new attempt is
    // not turned away with NotRun.
    if (api)
        api->setInFlight(QString::fromLatin1(kStatusMarker), false);
    if (self)
        handleUserError(failure, std::move(options.onError), std::move(options.onDone));
    co_return CallOutcome::Ran;
}

// Wraps signInRequest for installThrough. The session reaches the caller through onSuccess, while
// the returned outcome only tells whether the attempt was run.
QCoro::Task<CallOutcome> UserModel::signIn(QString username, QString password, std::optional<QString> tokenId,
                                           SessionCallback onSuccess, ErrorCallback onError)
{
    StatusRefreshOptions options;
    // The sign-up and password wrappers leave this option at its default.
    options.devices = true;
    options.onSuccess = std::move(onSuccess);
    options.onError = std::move(onError);
    const RequestRoutine request = requestRoutine();
    // The captures are copies, so the step can be called after this function's parameters are no
    // longer needed.
    auto running = installThrough(
        [request, password, username, tokenId] { return sessionToken(signInRequest(request, password, username, tokenId)); },
        std::move(options));
    const CallOutcome outcome = co_await std::move(running);
    co_return outcome;
}

} // namespace velmor::app
