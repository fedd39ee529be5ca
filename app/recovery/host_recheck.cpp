/*
 * Runs a host discovery, reloads the data that depends on the host and reports the result.
 * runStartupOnce takes a process-wide guard, creates the shared HostCheckRun and hands the
 * failover two callbacks: one spawns reloadAfterHostCheck, the other calls onHostCheckErrors.
 * Whichever path ends the run first does so through finishRun, which releases the guard and closes
 * the progress dialog. Failure dialogs are spawned after that and wait for the progress dialog to
 * go. The helpers near the end poll for the network or a root context with a bounded number of
 * tries.
 */
#include "app/recovery/host_recheck.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/async/with_timeout.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/app_identity_switch.h"
#include "app/recovery/recovery_dialogs.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace velmor::app {

namespace {

bool& runningGuard()
{
    static bool running = false;
    return running;
}

// Ends a run once: the guard goes and the progress dialog is asked to close.
bool finishRun(HostCheckRun& run)
{
    // A run that has already ended must leave the guard alone, since a newer run may hold it by
    // now. The answer tells the caller whether it was the one that ended the run.
    if (run.finished)
        return false;
    run.finished = true;
    runningGuard() = false;
    run.progress.dismiss();
    return true;
}

std::optional<NavigationContext> mountedRootContext()
{
    std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (context && context->mounted())
        return context;
    return std::nullopt;
}

QCoro::Task<void> showProgress(std::shared_ptr<HostCheckRun> run)
{
    auto shown = run->progress.show(run->context);
    (void)co_await std::move(shown);
    // If showing the dialog throws, this line is not reached and progressGone falls back on its
    // one-second bound.
    run->progressClosed.complete();
}

// A dialog shown while the progress dialog is still up would sit under it until it goes.
QCoro::Task<void> progressGone(std::shared_ptr<HostCheckRun> run)
{
    auto closed = withTimeout(run->progressClosed.future(), kProgressCloseBound);
    (void)co_await std::move(closed);
}

QCoro::Task<void> reportErrorsAfterProgress(std::shared_ptr<HostCheckRun> run, HostCheckErrors errors)
{
    auto pending = progressGone(run);
    co_await std::move(pending);
    auto pending2 = handleHostCheckErrors(std::move(errors), /*fromStartup=*/false);
    co_await std::move(pending2);
}

QCoro::Task<void> reportFailureAfterProgress(std::shared_ptr<HostCheckRun> run)
{
    auto pending = progressGone(run);
    co_await std::move(pending);
    const std::optional<NavigationContext> context = mountedRootContext();
    if (!context)
        co_return;
    auto pending2 = showRecoveryResultDialog(*context, hostCheckKeyWord(run->options), /*success=*/false);
    co_await std::move(pending2);
}

// The consent prompt a second after the reload, when a screen is there to show it on.
QCoro::Task<void> promptForConsentLater()
{
    auto pending = delay(kConsentPromptPause);
    co_await std::move(pending);
    const std::optional<NavigationContext> context = mountedRootContext();
    if (!context)
        co_return;
    auto pending2 = recoverySeams().showConsentPrompt(*context);
    co_await std::move(pending2);
}

QCoro::Task<void> reloadSteps(std::shared_ptr<HostCheckRun> run)
{
    const QString keyWord = hostCheckKeyWord(run->options);
    auto pending = removeRegisteredPreference(QString::fromLatin1(ApiHosts::kOverrideHostKey));
    co_await std::move(pending);

    // Read before setAppIdentity changes it: reloadIdentityData compares it with the current app
    // id to decide whether to re-create the secure store. Read later, a reset would look like no
    // change and the old store would stay in use.
    const QString previousAppId = AppContext::appId();
    if (run->options.reset) {
        if (previousAppId != QLatin1String(AppContext::kDefaultAppId))
            setAppIdentity(QString::fromLatin1(AppContext::kDefaultAppId));
        spawn(recoverySeams().disconnectAndWait());
    }

    auto pending2 = reloadIdentityData(previousAppId, IdentityReloadOptions{}, /*forgetTips=*/run->options.reset);
    co_await std::move(pending2);
    // Closed here rather than left to finishRun, because the wait for a root context below can
    // take about 30 seconds. The guard stays held during that wait.
    run->progress.dismiss();

    if (run->options.reset) {
        const std::optional<NavigationContext> shellContext = shellNavigatorKey().currentContext();
        if (shellContext && shellContext->mounted())
            returnToHomeRoute(*shellContext);
    }

    const bool agreed = recoverySeams().isPrivacyPolicyAgreed();
    // A silent run with consent given has nothing to show and skips the wait. The consent prompt
    // does not need the context found here, since promptForConsentLater looks up its own.
    if (!run->options.silent || !agreed) {
        auto pending3 = waitForRootContext(/*waitFirst=*/true);
        const std::optional<NavigationContext> context = co_await std::move(pending3);
        if (!run->options.silent && context)
            spawn(showRecoveryResultDialog(*context, keyWord, /*success=*/true));
        if (!agreed)
            spawn(promptForConsentLater());
    }
}

} // namespace

QString hostCheckKeyWord(const HostCheckOptions& options)
{
    return options.reset ? QStringLiteral("brain_reset") : QStringLiteral("host_get");
}

bool hostCheckRunning()
{
    return runningGuard();
}

// Completes with the failover, not with the reload: the winner callback just spawns the reload, so
// the guard may still be held afterwards. An exception from the failover is logged and reported
// here, not passed on.
QCoro::Task<void> runStartupOnce(HostCheckOptions options)
{
    if (runningGuard())
        co_return;
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context)
        co_return;

    // No await lies between the test of the guard and this line, so a second call on the same
    // thread cannot slip in between.
    runningGuard() = true;
    auto run = std::make_shared<HostCheckRun>();
    run->options = options;
    run->context = *context;
    if (options.silent)
        run->progressClosed.complete();
    else
        spawn(showProgress(run));
    ApiHosts::setHostAnswered(false);

    // Shared by the callback and this coroutine: it drops a second winner call and tells the code
    // after the failover whether a reload has taken over the run.
    auto winnerStarted = std::make_shared<bool>(false);
    std::function<void()> onWinner = [run, winnerStarted] {
        if (*winnerStarted || run->finished)
            return;
        *winnerStarted = true;
        spawn(reloadAfterHostCheck(run));
    };
    RecoverySeams::ErrorCallback onErrors = [run](HostCheckErrors errors) {
        onHostCheckErrors(run, std::move(errors));
    };
    try {
        auto failover = recoverySeams().failover(std::move(onWinner), std::move(onErrors));
        co_await std::move(failover);
    } catch (...) {
        logProduction(QStringLiteral("Host re-check: the failover failed"));
        reportAsyncError(std::current_exception());
    }
    // A failover that ended without calling either callback (another flow found a host
    // meanwhile) must not leave the guard set for good.
    if (!*winnerStarted)
        finishRun(*run);
}

QCoro::Task<void> reloadAfterHostCheck(std::shared_ptr<HostCheckRun> run)
{
    try {
        auto steps = reloadSteps(run);
        co_await std::move(steps);
        finishRun(*run);
    } catch (...) {
        logProduction(QStringLiteral("Host re-check: the reload failed"));
        finishRun(*run);
        // A reset run may report its failure even when a host has answered; a plain run then stays
        // quiet.
        const bool mayShow = !run->options.silent && (run->options.reset || !ApiHosts::hostAnswered());
        // Spawned because C++ does not allow co_await inside a catch handler.
        if (mayShow && mountedRootContext())
            spawn(reportFailureAfterProgress(run));
    }
}

void onHostCheckErrors(std::shared_ptr<HostCheckRun> run, HostCheckErrors errors)
{
    // Errors that arrive after the run has ended are dropped. A silent run still releases the
    // guard here, but its errors go unreported.
    if (!finishRun(*run))
        return;
    if (!run->options.silent)
        spawn(reportErrorsAfterProgress(run, std::move(errors)));
}

// A record such as {"error":{"message":"timeout"}} gives "timeout"; a missing or wrongly typed
// step on that path gives the empty text instead of throwing.
QString hostCheckErrorLine(const Json& record)
{
    if (!record.is_object())
        return QString();
    const auto error = record.find("error");
    if (error == record.end() || !error->is_object())
        return QString();
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return QString();
    return QString::fromStdString(message->get<std::string>());
}

QCoro::Task<void> handleHostCheckErrors(HostCheckErrors errors, bool fromStartup)
{
    if (errors.empty())
        co_return;
    QStringList lines;
    for (const Json& record : errors)
        lines.append(hostCheckErrorLine(record));
    // Taken before the connectivity wait, which can last 20 seconds or more, so mounted is tested
    // below before the context is used.
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();

    if (fromStartup) {
        auto pending = waitForConnectivity();
        const bool online = co_await std::move(pending);
        if (online) {
            // Returns at once when another run holds the guard; the device registration follows
            // either way.
            auto pending2 = runStartupOnce(HostCheckOptions{/*silent=*/true, /*reset=*/false});
            co_await std::move(pending2);
            auto pending3 = recoverySeams().registerDevice();
            co_await std::move(pending3);
            co_return;
        }
    }
    if (!context || !context->mounted())
        co_return;
    spawn(showHostCheckFailureDialog(*context, std::move(lines)));
}

QCoro::Task<bool> isOnline()
{
    auto pending = recoverySeams().connectionKinds();
    const std::vector<engine::plugins::ConnectionKind> kinds = co_await std::move(pending);
    // One None entry answers false even beside other kinds, and an empty list answers true.
    co_return std::find(kinds.begin(), kinds.end(), engine::plugins::ConnectionKind::None) == kinds.end();
}

QCoro::Task<bool> waitForConnectivity()
{
    for (int attempt = 0; attempt < kConnectivityAttempts; ++attempt) {
        auto pending = isOnline();
        const bool online = co_await std::move(pending);
        if (online)
            co_return true;
        // The pause also follows the last failed look, so ten failures take at least 20 seconds.
        auto pending2 = delay(kConnectivityRetryPause);
        co_await std::move(pending2);
    }
    co_return false;
}

QCoro::Task<std::optional<NavigationContext>> waitForRootContext(bool waitFirst)
{
    int waits = 0;
    if (waitFirst) {
        auto pending = delay(kContextPollInterval);
        co_await std::move(pending);
        // The first wait counts towards the limit, so both variants give up after 60 waits, about
        // 30 seconds.
        ++waits;
    }
    std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    while (!context && waits < kContextPollLimit) {
        auto pending2 = delay(kContextPollInterval);
        co_await std::move(pending2);
        ++waits;
        context = rootNavigatorKey().currentContext();
    }
    // A context that exists but is not mounted ends the search with none instead of more polling.
    if (context && !context->mounted())
        co_return std::nullopt;
    co_return context;
}

void resetHostCheckForTesting()
{
    // A run still under way is not stopped and may clear the guard again when it ends.
    runningGuard() = false;
}

QCoro::Task<void> removeRegisteredPreference(QString key)
{
    if (const auto preferences = serviceLocator().getIfReady<Preferences>()) {
        auto pending = preferences->remove(std::move(key));
        (void)co_await std::move(pending);
    }
}

} // namespace velmor::app
