/*
 * Runs a plan switch as the step that supplies a token to the model's installThrough. switchPlan
 * gathers the session token, tunnel and callbacks; switchStep sends the request and either returns
 * the token to install or throws.
 */
#include "app/store/model/plan_switch.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_tunnel.h"
#include "app/store/model/access_requests.h"

#include <memory>

namespace velmor::app {

namespace {

// The switch itself: the token the status refresh installs the session with. Throws for a
// reply that does not accept the switch, so that nothing is installed.
QCoro::Task<std::optional<QString>> switchStep(RequestRoutine request, std::shared_ptr<AccountTunnel> tunnel,
                                               QString token, QString oid)
{
    auto switching = switchPlanRequest(request, token, std::move(oid));
    const User switched = co_await std::move(switching);
    const std::optional<QString> reason = switched.reason();
    // A status other than "ok" still passes when the reason is one that keeps the session valid. A
    // refusal without a reason throws with an empty text.
    if (switched.status() != QLatin1String("ok") && !keepsSessionValid(reason))
        throw AccountError(reason.value_or(QString()));
    // The tunnel is fully down before the token is handed back, so the install never starts while
    // the disconnect is pending.
    if (keepsSessionValid(reason) && tunnel) {
        auto stopping = tunnel->disconnectAndWait();
        co_await std::move(stopping);
    }
    // An empty token in the reply means the current one stays in use.
    if (switched.token.isEmpty())
        co_return token;
    co_return switched.token;
}

} // namespace

QCoro::Task<CallOutcome> switchPlan(UserModel& model, QString oid, ErrorCallback onError, SessionCallback onSuccess)
{
    const QString token = model.session() ? model.session()->token : QString();
    RequestRoutine request = model.requestRoutine();
    StatusRefreshOptions options;
    options.devices = true;
    options.onError = std::move(onError);
    options.onSuccess = std::move(onSuccess);
    std::shared_ptr<AccountTunnel> tunnel = model.connection();
    // The step holds its own copies, and switchStep takes them by value, so the coroutine does not
    // depend on the lambda staying alive.
    auto running = model.installThrough(
        [request, tunnel, token, oid] { return switchStep(request, tunnel, token, oid); }, std::move(options));
    const CallOutcome outcome = co_await std::move(running);
    co_return outcome;
}

} // namespace velmor::app
