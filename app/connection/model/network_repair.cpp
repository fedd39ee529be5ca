/*
 * Repairs the connection by switching the tunnel off, probing the current service host a few times
 * and, if needed, running a failover to another host. The attempts share one RepairRun, which
 * remembers whether the tunnel was up so that a successful attempt can bring it back. Host access
 * goes through RepairHostServices, filled from ApiHosts by registryRepairServices(). An attempt's
 * result of 1, 0 or -1 steers repairNetwork() between finishing, trying again and giving up.
 */
#include "app/connection/model/network_repair.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_error.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"

#include <utility>
#include <vector>

namespace velmor::app {

namespace {

constexpr const char* kCheckCircleIcon = "check_circle";

QCoro::Task<std::optional<Json>> probeCurrentWithRegistry()
{
    // The current host is looked up on each call, so an attempt after a failover probes whichever
    // host is current then.
    auto probing = ApiHosts::probe(ApiHosts::currentHost());
    std::optional<Json> answer = co_await std::move(probing);
    co_return answer;
}

QCoro::Task<void> failoverWithRegistry(std::function<void()> onWinner)
{
    auto running = ApiHosts::failover([onWinner = std::move(onWinner)] {
        if (onWinner)
            onWinner();
    });
    co_await std::move(running);
}

// One repair run: what its attempts share.
struct RepairRun {
    std::shared_ptr<ConnectionController> controller;
    NavigationContext context;
    RepairHostServices services;
    ProgressDialog progress;
    // Must be read before the switch-off, after which the controller can no longer tell.
    bool wasUp = false;
};

QCoro::Task<void> showRepairSuccess(NavigationContext context)
{
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed(kCheckCircleIcon), 60.0, buildThemeData(currentBrandStyle()).colorScheme.primary);
    options.title = shellSeams().translate(QStringLiteral("repair_network_success_title"), std::nullopt);
    options.message = shellSeams().translate(QStringLiteral("repair_network_succes_desc"), std::nullopt);
    auto shown = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(shown);
}

// 1: a host answered (the tunnel is back on when it was up), 0: nothing reached the host,
// -1: the context went away.
QCoro::Task<int> repairAttempt(std::shared_ptr<RepairRun> run)
{
    auto probing = run->services.probeCurrentHost();
    const std::optional<Json> answer = co_await std::move(probing);
    // The context is tested again after the wait, before the tunnel or a dialog is touched.
    if (!run->context.mounted())
        co_return -1;
    if (!answer || !isServiceAnswer(*answer))
        co_return 0;
    ConnectionController& controller = *run->controller;
    // An attempt that follows an earlier success finds the tunnel already up and does not restore
    // it twice.
    if (run->wasUp && !controller.tunneled()) {
        std::vector<QCoro::Task<void>> restoring;
        restoring.push_back(controller.pushSessionToNative());
        restoring.push_back(controller.setNode());
        restoring.push_back(controller.applyRoutingState());
        // Session, node and routing are pushed together, but the tunnel is switched on only after
        // all three are done.
        auto all = whenAll(std::move(restoring));
        co_await std::move(all);
        // The outcome of the switch-on is not looked at: a result of 1 says that a host answered,
        // not that the tunnel came up.
        auto switching = controller.turnOn(true);
        (void)co_await std::move(switching);
    }
    run->progress.dismiss();
    // Spawned so that the attempt ends without waiting for the user to close the success dialog.
    if (run->context.mounted())
        spawn(showRepairSuccess(run->context));
    co_return 1;
}

// Lets repairNetwork() await an attempt that was spawned from the failover's plain callback, which
// cannot await anything itself.
QCoro::Task<void> takeAttempt(std::shared_ptr<RepairRun> run, Completer<int> done)
{
    auto attempt = repairAttempt(std::move(run));
    const int result = co_await std::move(attempt);
    done.complete(result);
}

} // namespace

RepairHostServices registryRepairServices()
{
    RepairHostServices services;
    services.probeCurrentHost = probeCurrentWithRegistry;
    services.failover = failoverWithRegistry;
    services.hostAnswered = [] { return ApiHosts::hostAnswered(); };
    return services;
}

// Tells an answer of the service from a record of failure. {"host": ...} alone and {} give false;
// one more key beside "host" gives true, even an "error" that is not an object.
bool isServiceAnswer(const Json& answer)
{
    if (!answer.is_object())
        return false;
    const auto error = answer.find("error");
    if (error != answer.end() && error->is_object()) {
        const std::optional<QString> code = textOfKey(*error, "error_code");
        // An error reported by the service still proves it was reached, as does one without a
        // code; only transport failure codes count against it.
        return !code || !isTransportFailureCode(*code);
    }
    // The probe's record of a ping that brought nothing back names the host alone.
    for (const auto& [key, value] : answer.items()) {
        if (key != "host")
            return true;
    }
    return false;
}

// Only asks the question: the caller reads the answer and starts repairNetwork().
QCoro::Task<RouteValue> repairConfirmDialog(NavigationContext context)
{
    MessageDialogOptions options;
    options.title = shellSeams().translateFirst({QStringLiteral("repair_network_title"), QStringLiteral("repair_network")});
    options.message = shellSeams().translate(QStringLiteral("repair_network_desc"), std::nullopt);
    options.buttonLabel = shellSeams().translate(QStringLiteral("repair_network"), std::nullopt);
    auto shown = showMessageDialog(std::move(context), std::move(options));
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

// The run is held by shared pointer because the failover callback and the attempts it spawns use
// it beside this coroutine.
QCoro::Task<void> repairNetwork(std::shared_ptr<ConnectionController> controller, NavigationContext context,
                                RepairHostServices services)
{
    if (!controller)
        co_return;
    auto run = std::make_shared<RepairRun>();
    run->controller = std::move(controller);
    run->context = std::move(context);
    run->services = std::move(services);
    // The progress dialog is spawned, not awaited, so the repair goes on while it is shown.
    spawn(run->progress.show(run->context));

    run->wasUp = run->controller->tunneled();
    auto switchingOff = run->controller->disconnectAndWait(false);
    // Probing starts only when the switch-off has finished, so the first probe does not race with
    // it.
    co_await std::move(switchingOff);

    int result = 0;
    for (int attempt = 1; attempt <= kRepairAttempts; ++attempt) {
        auto trying = repairAttempt(run);
        result = co_await std::move(trying);
        // Only 0 is worth another try: 1 is a success and -1 means nobody is looking any more. The
        // last attempt skips the spacing, so three attempts would have two waits.
        if (result != 0 || attempt == kRepairAttempts)
            break;
        co_await delay(kRepairAttemptSpacing);
    }

    // Failover also follows a successful attempt when hostAnswered() still says no. A result of -1
    // skips it.
    if (result == 0 || (result == 1 && !run->services.hostAnswered())) {
        // The winner's attempt is awaited too, so the dialogs close in order.
        Completer<int> winnerAttempt;
        auto won = std::make_shared<bool>(false);
        auto racing = run->services.failover([run, winnerAttempt, won] {
            // However often the failover reports a winner, one attempt is made.
            if (*won)
                return;
            *won = true;
            spawn(takeAttempt(run, winnerAttempt));
        });
        co_await std::move(racing);
        // Without a winner nothing would complete this future, and awaiting it would never end.
        if (*won)
            (void)co_await winnerAttempt;
    }
    // Closes the dialog on the paths where no attempt succeeded; after a success it has been
    // dismissed already.
    run->progress.dismiss();
    // The switch-off did not notify: a tunnel that stays down is told now.
    run->controller->announceTunnelState();
}

} // namespace velmor::app
