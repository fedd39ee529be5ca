// The guest session: the request for it and its installation by the account model.
#include "app/account/model/account_error.h"
#include "app/account/model/account_reply.h"
#include "app/account/model/user_model.h"
#include "app/account/model/account_tunnel.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"

#include <QPointer>

#include <stdexcept>

namespace velmor::app {
namespace {

const QString kGuestPath = QStringLiteral("/api/v3/guest/get");

// The service keys the brand on this text for every desktop build.
constexpr const char* kGuestDeviceBrand = "apple";

// The device texts are lower-cased, while `securityVersion` and `sign` go out exactly as given.
// Both may be empty; their keys are sent all the same.
Json guestRequestBody(const QString& securityVersion, const QString& sign)
{
    Json body = Json::object();
    body["security_version"] = toUtf8String(securityVersion);
    body["device_name"] = toUtf8String(AppContext::deviceName().toLower());
    body["device_brand"] = kGuestDeviceBrand;
    body["device_model"] = toUtf8String(AppContext::deviceModel().toLower());
    body["device_os_version"] = toUtf8String(AppContext::osVersion().toLower());
    body["sign"] = toUtf8String(sign);
    return body;
}

} // namespace

// Both parameters are taken by value, so the coroutine frame keeps the request function and the
// tunnel alive across the suspensions.
QCoro::Task<User> guestSessionRequest(RequestRoutine request, std::shared_ptr<AccountTunnel> connection)
{
    // One empty property is enough to ask for the load; without a tunnel the step is skipped.
    if (connection && (connection->securityVersionProperty().isEmpty() || connection->signProperty().isEmpty())) {
        auto loading = connection->loadTunnelProperties();
        co_await std::move(loading);
    }
    // Read only after the load, so values it filled in are picked up. Properties that are still
    // empty do not stop the request.
    const QString securityVersion = connection ? connection->securityVersionProperty() : QString();
    const QString sign = connection ? connection->signProperty() : QString();

    RequestOptions options;
    options.body = guestRequestBody(securityVersion, sign);
    // The body's own "sign" is the tunnel core's value; the routine adds no signature.
    options.sign = false;
    // A host of the message transport still gets it over that transport.
    options.protocol = QStringLiteral("post");
    auto sending = request(kGuestPath, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);

    // The error map is looked at before the data. After that, a status of "ok" gives the user,
    // another or missing status with a reason gives AccountError, and one without a reason ends in
    // the runtime_error.
    if (const Json* error = replyErrorOf(reply))
        throw ApiException::fromErrorMap(*error);
    const Json data = replyDataOf(reply);
    if (textOfKey(data, "status") == QLatin1String("ok"))
        co_return User::fromGuestResponse(data);
    if (const std::optional<QString> reason = textOfKey(data, "reason"))
        throw AccountError(*reason);
    throw std::runtime_error("guest reply refused without a reason");
}

QCoro::Task<void> UserModel::signInAsGuest(ErrorCallback onError, DoneCallback onDone)
{
    // The model may be destroyed while the coroutine is suspended; `self` then turns null, and no
    // member may be touched.
    QPointer<UserModel> self(this);
    std::exception_ptr failure;
    try {
        auto fetching = guestSessionRequest(requestRoutine(), m_connection);
        User guest = co_await std::move(fetching);
        if (!self)
            co_return;
        // The session is installed before the save because saveUserRecord reads it from
        // `m_session`. A save that throws therefore reports its failure with the guest already
        // set.
        setSession(std::move(guest));
        auto saving = saveUserRecord(*m_session, m_secureStore);
        (void)co_await std::move(saving);
    } catch (...) {
        // The exception is only kept here, so that the check for a living model below covers both
        // success and failure.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // This path skips `onDone` and the notification at the end.
        handleUserError(failure, std::move(onError), {}, /*useMessage=*/true, /*notify=*/false);
        co_return;
    }
    if (onDone)
        onDone();
    notifyListeners();
}

} // namespace velmor::app
