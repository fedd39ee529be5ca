// The account model's service calls: the user-status refresh (the one road by which a
// session is installed), token deletion, logout, and the common failure end of account
// calls with the invalid-session flow.
#include "app/account/model/account_error.h"
#include "app/account/model/account_reply.h"
#include "app/account/model/account_seams.h"
#include "app/account/model/user_model.h"
#include "app/account/model/account_tunnel.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"

#include <QPointer>

#include <stdexcept>

namespace velmor::app {
namespace {

// The session keeps the token it asked with unless the service handed out a new one.
void keepRequestToken(Json& data, const QString& token)
{
    // The reply nests the token: data["token"] is a map, and the string sits under that map's own
    // "token" key. A reply without the outer map is an error, while a missing inner string is
    // filled in below.
    const auto it = data.find("token");
    if (it == data.end() || !it->is_object())
        throw std::runtime_error("status reply without a token map");
    const auto inner = it->find("token");
    // Absent, not a string and empty all count as no new token. Asked with "abc", {"token": {"x":
    // 1}} becomes {"token": {"x": 1, "token": "abc"}}, while {"token": {"token": "new"}} stays as
    // it is.
    const bool hasToken = inner != it->end() && inner->is_string() && !inner->get<std::string>().empty();
    if (!hasToken)
        (*it)["token"] = toUtf8String(token);
}

QString translated(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

// After the invalid-session logout: the home page with nothing above it.
void returnHome()
{
    const std::optional<NavigationContext> global = rootNavigatorKey().currentContext();
    if (!global)
        return;
    Router* router = global->router();
    NavigatorStack* root = global->navigator();
    if (!router || !root)
        return;
    const QString home = QStringLiteral("home");
    // The name is checked first, so namedLocation is only asked about a route that exists. Being
    // home already skips the navigation, but the pages above are still popped below.
    const bool atHome = router->hasRouteNamed(home) && router->currentLocation() == router->namedLocation(home);
    if (!atHome) {
        OpenRouteOptions options;
        options.useGo = true;
        openRoute(home, global, options);
    }
    // Closes every dialog left open (and any page above the first on the root).
    while (root->canPop())
        root->pop();
}

} // namespace

// ---------------------------------------------------------------- replies

const Json* replyErrorOf(const ReplyEnvelope& reply)
{
    // The returned pointer leads into the reply, so the reply must outlive it. A reply that is not
    // a map gives null here and then fails in replyDataOf, which is why callers ask for the error
    // first. An "error" of null counts as no error.
    if (!reply.is_object())
        return nullptr;
    const auto it = reply.find("error");
    return it == reply.end() || it->is_null() ? nullptr : &*it;
}

Json replyDataOf(const ReplyEnvelope& reply)
{
    // The data map is returned as a copy, so keepRequestToken can change it without touching the
    // reply.
    if (reply.is_object()) {
        const auto it = reply.find("data");
        if (it != reply.end() && it->is_object())
            return *it;
    }
    throw std::runtime_error("reply without a data map");
}

// ---------------------------------------------------------------- requests

QCoro::Task<User> fetchUserStatus(RequestRoutine request, QString token, bool devices, std::optional<QString> node,
                                  std::optional<std::chrono::milliseconds> timeout, bool used)
{
    const QString path =
        chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=status"), QStringLiteral("/api/v3/user/get"));
    Json body = Json::object();
    body["token"] = toUtf8String(token);
    // Optional fields are left out rather than sent as false or null; the token is sent even when
    // it is empty.
    if (devices)
        body["devices"] = true;
    if (used)
        body["used"] = true;
    if (node)
        body["node"] = toUtf8String(*node);
    RequestOptions options;
    options.body = std::move(body);
    options.timeout = timeout;
    // The routine is a by-value parameter and so lives in this coroutine's frame. It may be a
    // lambda coroutine that reads its captures, as in requestRoutine, and such a closure has to
    // stay alive until its task is finished.
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);

    // An answer that could not be read is an error of the exchange, not a refusal.
    if (const Json* error = replyErrorOf(reply))
        throwEnvelopeError(reply, *error);
    Json data = replyDataOf(reply);
    // A status other than "ok" is not always a refusal. With no user, or a uid that is missing,
    // empty or "0", the token belongs to nobody and the error is "invalid token". With a uid such
    // as "17", a reason that fails keepsSessionValid is thrown as the message, and one that passes
    // falls through, so the reply becomes a session just like an "ok" one.
    if (textOfKey(data, "status") != QLatin1String("ok")) {
        std::optional<QString> uid;
        const auto user = data.find("user");
        if (user != data.end() && user->is_object())
            uid = textOfKey(*user, "uid");
        else if (user != data.end() && !user->is_null())
            throw std::runtime_error("status reply with a user that is not a map");
        if (!uid || uid->isEmpty() || *uid == QLatin1String("0"))
            throw AccountError(QStringLiteral("invalid token"));
        const std::optional<QString> reason = textOfKey(data, "reason");
        if (!reason)
            throw std::runtime_error("status reply refused without a reason");
        if (!keepsSessionValid(reason))
            throw AccountError(*reason);
    }
    // Comes after the refusal checks, so that a refused reply without a token map still reports
    // its refusal, and before fromResponse, so that the parsed user carries the token.
    keepRequestToken(data, token);
    co_return User::fromResponse(data);
}

// Returns the session parsed from the reply and installs nothing itself; removeDeviceToken decides
// whether the session may still be installed.
QCoro::Task<User> deleteTokenRequest(RequestRoutine request, QString token, QString tokenId)
{
    const QString path =
        chooseApiPath(QStringLiteral("/api/app/user/token/delete"), QStringLiteral("/api/v3/user/token/delete"));
    Json body = Json::object();
    body["token"] = toUtf8String(token);
    // Token ids are integers on the service; one that is not is sent as it came.
    if (const std::optional<qint64> id = parseInteger(tokenId))
        body["tid"] = *id;
    else
        body["tid"] = toUtf8String(tokenId);
    RequestOptions options;
    options.body = std::move(body);
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);

    if (const Json* error = replyErrorOf(reply))
        throw ApiException::fromErrorMap(*error);
    const Json data = replyDataOf(reply);
    // A refusal ("fail") or a reply without a session has nothing to install; "ok" and the
    // reasons "not time" and "not flow" carry a session that stays valid.
    const std::optional<QString> reason = textOfKey(data, "reason");
    // A missing reason compares unequal to both texts, so a plain "fail" is refused on the next
    // line, while "fail" with "not time" is not.
    const bool stillValid = reason == QLatin1String("not time") || reason == QLatin1String("not flow");
    const bool refused = textOfKey(data, "status") == QLatin1String("fail") && !stillValid;
    // Parsed before the refusal is judged, because a reply without a token is turned down even
    // when its status is "ok".
    User session = User::fromResponse(data);
    if (refused || session.token.isEmpty()) {
        if (reason)
            throw ApiException(*reason, reason, data);
        throw ApiException::fromErrorMap(data);
    }
    co_return session;
}

// A routine set on the model wins over the client. Otherwise the lambda holds its own shared
// pointer to the client and not the model, so a running request does not depend on the model
// staying alive.
RequestRoutine UserModel::requestRoutine() const
{
    if (m_request)
        return m_request;
    std::shared_ptr<ApiClient> api = m_api;
    return [api](QString path, RequestOptions options) -> QCoro::Task<ReplyEnvelope> {
        // Thrown inside the coroutine, so a missing client surfaces where the task is awaited and
        // takes the callers' usual failure path.
        if (!api)
            throw std::runtime_error("no request routine");
        return api->request(std::move(path), std::move(options));
    };
}

// The in-flight flag is kept in the client. A model without a client has no flag: setting it does
// nothing, and statusInFlight is then false.
void UserModel::markStatusInFlight(bool inFlight)
{
    if (m_api)
        m_api->setInFlight(QString::fromLatin1(kStatusMarker), inFlight);
}

bool UserModel::statusInFlight() const
{
    return m_api && m_api->isInFlight(QString::fromLatin1(kStatusMarker));
}

// ---------------------------------------------------------------- status refresh

QCoro::Task<void> UserModel::refreshUserStatus(StatusRefreshOptions options)
{
    // The model may be destroyed during any co_await, so self is tested after each one before a
    // member is touched. The client and the marker are copied to locals so that the flag can be
    // cleared even when the model is gone.
    QPointer<UserModel> self(this);
    const std::shared_ptr<ApiClient> api = m_api;
    const QString marker = QString::fromLatin1(kStatusMarker);
    // A status that is still fresh enough ends the call here, before the flag is set and without
    // running any callback. Without a maxAge or a client the request is always made.
    if (options.maxAge && api && !api->isStale(marker, QString(), /*useServerTime=*/false, options.maxAge))
        co_return;

    markStatusInFlight(true);
    // A token given in the options wins over the session's, which allows a refresh for a token
    // that is not installed yet. With neither, an empty token is sent.
    const QString token = options.token ? *options.token : (m_session ? m_session->token : QString());
    std::exception_ptr failure;
    try {
        auto fetching = fetchUserStatus(requestRoutine(), token, options.devices, options.node, options.timeout,
                                        options.used);
        User fetched = co_await std::move(fetching);
        if (!self) {
            if (api)
                api->setInFlight(marker, false);
            co_return;
        }
        // Marked before setSession, so that both the installed session and the saved record carry
        // the mark.
        if (options.markNew)
            fetched = markNewAccount(std::move(fetched));
        setSession(std::move(fetched));
        // A copy, because a logout can clear m_session while the save is suspended, and the code
        // below still needs the user.
        const User installed = *m_session;
        auto saving = saveUserRecord(installed, m_secureStore);
        (void)co_await std::move(saving);
        if (!self) {
            if (api)
                api->setInFlight(marker, false);
            co_return;
        }
        if (api) {
            // This is the marker that the maxAge test at the start asks about. The device marker
            // is set only if devices were requested, so a plain refresh does not make an older
            // device list look fresh.
            api->markFetched(marker);
            if (options.devices)
                api->markFetched(marker, QString::fromLatin1(kDeviceSuffix));
        }
        // The plan ran out: the tunnel must not keep running on it.
        if (keepsSessionValid(installed.reason()) && m_connection)
            spawn(m_connection->disconnectAndWait());
        if (options.onDone)
            options.onDone();
        // A result supplied in the options is handed over in place of the installed user.
        if (options.onSuccess)
            options.onSuccess(options.result ? *options.result : installed);
        // Cleared only after the callbacks, so a removeDeviceToken started directly from one of
        // them still finds the flag set and returns.
        markStatusInFlight(false);
        notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag is cleared whether or not the model still exists; the error is reported only to a
    // living model and is otherwise dropped together with its callbacks.
    if (failure) {
        if (api)
            api->setInFlight(marker, false);
        if (self)
            handleUserError(failure, std::move(options.onError), std::move(options.onDone), options.useMessage);
    }
}

// ---------------------------------------------------------------- token deletion

QCoro::Task<void> UserModel::removeDeviceToken(QString tokenId, std::optional<QString> token,
                                               SessionCallback onSuccess, ErrorCallback onError)
{
    // Refresh and deletion share one flag because both can install a session from their reply. A
    // deletion asked for while the flag is set ends here without calling either callback.
    if (statusInFlight())
        co_return;
    QPointer<UserModel> self(this);
    const std::shared_ptr<ApiClient> api = m_api;
    const QString marker = QString::fromLatin1(kStatusMarker);
    markStatusInFlight(true);
    // logoutSteps passes the token explicitly, since m_session is already empty by the time it
    // asks for the deletion.
    const QString sent = token ? *token : (m_session ? m_session->token : QString());
    std::exception_ptr failure;
    try {
        auto deleting = deleteTokenRequest(requestRoutine(), sent, tokenId);
        const User returned = co_await std::move(deleting);
        if (!self) {
            if (api)
                api->setInFlight(marker, false);
            co_return;
        }
        // After a logout the reply belongs to a session that is gone.
        if (isLoggedIn()) {
            setSession(returned);
            auto saving = saveUserRecord(*m_session, m_secureStore);
            (void)co_await std::move(saving);
            if (!self) {
                if (api)
                    api->setInFlight(marker, false);
                co_return;
            }
        }
        // Called even when the session was not installed because of a logout, so the user handed
        // over need not be the current one.
        if (onSuccess)
            onSuccess(returned);
        markStatusInFlight(false);
        notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (api)
            api->setInFlight(marker, false);
        if (self)
            handleUserError(failure, std::move(onError));
    }
}

// ---------------------------------------------------------------- logout

QCoro::Task<void> UserModel::logout(bool keepDeviceToken, DoneCallback onDone)
{
    // Before any host answered there is nobody to tell, and nothing is changed.
    if (!ApiHosts::hostAnswered())
        co_return;
    // The id, the token and the administrator's record are read before setSession clears the
    // session they come from. The retained record stays an empty map for everyone else, which
    // logoutSteps takes as the sign to remove the stored one.
    const QString tokenId = m_session ? m_session->deviceTokenId() : QString();
    const QString token = m_session ? m_session->token : QString();
    Json retained = hasRole(QStringLiteral("admin")) ? m_session->toJson() : Json::object();
    // Cleared before the first co_await, so the account is logged out at once while storage,
    // tunnel and token deletion follow. Replies that arrive in between are then kept out by the
    // isLoggedIn test in removeDeviceToken.
    setSession(std::nullopt);

    QPointer<UserModel> self(this);
    auto steps = logoutSteps(keepDeviceToken, tokenId, token, std::move(retained), std::move(onDone));
    co_await std::move(steps);
    if (self)
        notifyListeners();
}

QCoro::Task<void> UserModel::logoutSteps(bool keepDeviceToken, QString tokenId, QString token, Json retained,
                                         DoneCallback onDone)
{
    QPointer<UserModel> self(this);
    // Held as locals so that the store and the tunnel survive the awaits even if the model does
    // not.
    const std::shared_ptr<SecureStore> store = m_secureStore;
    const std::shared_ptr<AccountTunnel> connection = m_connection;
    try {
        if (store && retained.empty()) {
            auto removing = store->write(QString::fromLatin1(User::kStoreKey), std::nullopt);
            (void)co_await std::move(removing);
        } else if (store) {
            // An administrator's record keeps the roles for the next start, but no
            // credentials: without "data" it is never installed as a session.
            retained.erase("data");
            User kept = User::fromStored(retained);
            kept.token.clear();
            auto saving = saveUserRecord(std::move(kept), store);
            (void)co_await std::move(saving);
        }
        if (!self)
            co_return;

        std::optional<QCoro::Task<void>> switchingOff;
        // A QCoro task starts running when it is created, so the disconnect begins here and goes
        // on beside the reset and the token deletion; it is awaited only near the end.
        if (connection && connection->tunneled())
            switchingOff.emplace(connection->disconnectAndWait());

        if (const auto& reset = accountSeams().resetStoreModels)
            reset();

        // Spawned, so logout does not wait for the service to answer.
        if (!keepDeviceToken && !tokenId.isEmpty())
            spawn(removeDeviceToken(tokenId, token));

        if (switchingOff)
            co_await std::move(*switchingOff);
        // Reached only if the model is still alive after the store step and no step before it
        // threw.
        if (onDone)
            onDone();
    } catch (...) {
        // Logout always completes; the session is already gone.
    }
}

// ---------------------------------------------------------------- failures

void UserModel::handleUserError(std::exception_ptr error, ErrorCallback onError, DoneCallback onDone, bool useMessage,
                                bool notify)
{
    // Runs before the error is examined, so it is called on every way out, including the one that
    // opens the dialog and never calls onError.
    if (onDone)
        onDone();
    QString message;
    // An error without a message of its own is replaced by an AccountError with the translated
    // general text, and onError receives that one. With useMessage off, a carried message is kept
    // from the invalid-session test below, but the error itself is passed on unchanged.
    if (const std::optional<QString> carried = errorMessageOf(error)) {
        message = useMessage ? *carried : QString();
    } else {
        message = translated("unexpected_error");
        error = std::make_exception_ptr(AccountError(message));
    }
    if (isInvalidSessionMessage(message)) {
        // The dialog needs a root navigator. Without one, even an invalid session is reported
        // through onError like other failures.
        if (const std::optional<NavigationContext> global = rootNavigatorKey().currentContext()) {
            handleInvalidSession(*global, error, std::move(onError), notify);
            return;
        }
    }
    if (onError)
        onError(error);
    if (notify)
        notifyListeners();
}

void UserModel::handleInvalidSession(NavigationContext context, std::exception_ptr error, ErrorCallback onError,
                                     bool notify)
{
    // With no session left there is nothing to log out of, so the error is only reported.
    if (!isLoggedIn()) {
        if (onError)
            onError(error);
        if (notify)
            notifyListeners();
        return;
    }
    // One dialog at a time; later errors of the same ending session are dropped.
    if (m_invalidSessionDialogShown)
        return;
    // Set before the flow is spawned, so a second error arriving before the dialog is visible is
    // already held back.
    m_invalidSessionDialogShown = true;
    spawn(runInvalidSessionFlow(std::move(context)));
}

QCoro::Task<void> UserModel::runInvalidSessionFlow(NavigationContext context)
{
    QPointer<UserModel> self(this);
    co_await delay(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    // The context was taken before the pause and may have gone since. In that case dialog, logout
    // and navigation are all skipped and only the flag is reset, so the session stays and a later
    // error can start the flow again.
    if (context.mounted()) {
        auto dialog = deviceLoggedOutDialog(context);
        co_await std::move(dialog);
        if (!self)
            co_return;
        // The service already dropped this device's token; there is nothing to delete.
        auto loggingOut = logout(/*keepDeviceToken=*/true);
        co_await std::move(loggingOut);
        if (!self)
            co_return;
        co_await delay(kAfterDialogPause);
        if (!self)
            co_return;
        returnHome();
    }
    // Reset only at the very end, which keeps the logout and the return home covered by the flag
    // as well.
    m_invalidSessionDialogShown = false;
}

QCoro::Task<void> deviceLoggedOutDialog(NavigationContext context)
{
    ShellMessageDialog options;
    options.title = translated("device_logged_out_title");
    options.message = translated("device_logged_out_msg");
    auto showing = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(showing);
}

} // namespace velmor::app
