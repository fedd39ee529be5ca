/*
 * Runs the app's start-up as one chain: services, install parameters, window manager, connection
 * controller, app context, tunnel, notifications, tray and window, and finally the root view. An
 * exception that leaves the chain is reported and shown in the crash view, while failures of the
 * clipboard read and of the tray and window step are only reported and the chain goes on. Progress
 * values and log checkpoints mark how far it came. The steps that differ by host go through
 * replaceable hooks.
 */
#include "app/main/startup.h"

#include "app/connection/model/connection_controller.h"
#include "app/content/model/notifications/notification_service.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/with_timeout.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_plugins.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/desktop/install_params.h"
#include "app/main/tray_listener.h"
#include "app/shell/desktop/toolkit_binding.h"
#include "app/main/register_services.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/main/app_context_wiring.h"
#include "app/main/app_main.h"
#include "app/main/content_hooks.h"
#include "app/main/startup_trace.h"
#include "app/main/view_tree.h"
#include "velmor/engine/plugins/window_manager.h"
#include "velmor/engine/start_trace.h"

#include <QDebug>

#include <memory>
#include <source_location>
#include <stdexcept>
#include <type_traits>

namespace velmor::app {

namespace {

// Runs a step; a failure leaves it with the step's place in the sources as a frame.
template <class T>
QCoro::Task<T> traced(QCoro::Task<T> step, std::source_location where = std::source_location::current())
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(step);
            // Leaves the coroutine here; falling through would reach the rethrow below with no
            // exception held.
            co_return;
        } else {
            co_return co_await std::move(step);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The location is a default argument, so it is filled in where traced is called and the frame
    // names that line, not this one.
    std::rethrow_exception(withFrame(failure, where));
}

// The counterpart of traced for plain calls. It covers only what the call itself throws; a task
// that the step returns has to be wrapped in traced as well.
template <class Fn>
auto tracedCall(Fn&& step, std::source_location where = std::source_location::current())
{
    try {
        return step();
    } catch (...) {
        std::rethrow_exception(withFrame(std::current_exception(), where));
    }
}

StartupHooks defaultHooks()
{
    StartupHooks hooks;
    hooks.prepareServices = [] { setServiceEnvironment(serviceEnvironmentFor(hostEngine())); };
    // A missing view tree is an error here, which ends the chain, whereas the crash hook below
    // does nothing without one, as there is nowhere left to show the text.
    hooks.startRoot = [] {
        ViewTree* tree = appViewTree();
        if (!tree)
            throw std::runtime_error("no application to show the interface in");
        tree->startRoot();
    };
    hooks.showCrashView = [](const QString& errorText) {
        if (ViewTree* tree = appViewTree())
            tree->showCrashView(errorText);
    };
    return hooks;
}

std::shared_ptr<engine::plugins::WindowManager> windowManager()
{
    return requireDesktopPlugin<engine::plugins::WindowManager>("window manager");
}

// Start-up progress from the clipboard step, unless the start-up has given up waiting for
// it: a read that finishes late must not move the progress back.
std::function<void(double)> progressUnless(std::shared_ptr<bool> abandoned)
{
    return [abandoned](double value) {
        if (!*abandoned)
            setStartupProgress(value);
    };
}

QCoro::Task<void> readInstallParameters()
{
    // Shared with the progress callback because a read that timed out can still report after this
    // function has returned.
    const auto abandoned = std::make_shared<bool>(false);
    std::exception_ptr failure;
    bool inTime = false;
    try {
        inTime = co_await withTimeout(readInstallParamsFromClipboard(progressUnless(abandoned)),
                                      startupHooks().clipboardBound);
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch block, and reporting
        // is awaited. The other coroutines here follow the same pattern.
        failure = std::current_exception();
    }
    if (!failure && inTime) {
        co_await startupCheckpoint(QStringLiteral("GCdic"));
        setStartupProgress(15);
        co_return;
    }
    *abandoned = true;
    // A timeout throws nothing, so an error is made for the report. With a bound of 3000 the text
    // ends in "longer than 3000 ms".
    if (!failure)
        failure = std::make_exception_ptr(std::runtime_error(
            "reading the install parameters took longer than "
            + std::to_string(startupHooks().clipboardBound.count()) + " ms"));
    // Reported without an event name, so it reaches the logs but not analytics. Progress then goes
    // to 16 instead of 15, and start-up continues.
    co_await reportStartupError(failure);
    setStartupProgress(16);
}

QCoro::Task<void> startLocalNotifications()
{
    // The launch is handled only after initialization has finished; if that throws, the second
    // step does not run.
    co_await desktopSeams().initLocalNotifications();
    co_await desktopSeams().handleNotificationLaunch();
}

QCoro::Task<void> setUpTrayAndWindow()
{
    std::exception_ptr failure;
    try {
        setUpTray(std::make_shared<TrayListener>());
        const auto manager = windowManager();
        const QSize fixed(kWindowWidth, kWindowHeight);
        // Only the size is waited for. The equal minimum and maximum are requested without
        // waiting, and together they keep the window at this one size.
        co_await manager->setSize(fixed, false);
        spawn(manager->setMinimumSize(fixed));
        spawn(manager->setMaximumSize(fixed));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await reportStartupError(failure);
}

bool privacyPolicyAgreed()
{
    // Missing preferences and a value never saved both count as not agreed.
    const auto preferences = serviceLocator().get<Preferences>();
    return preferences && preferences->getBool(QStringLiteral("privacyPolicyAgreed")).value_or(false);
}

QCoro::Task<void> runStartupChain()
{
    const StartupHooks& hooks = startupHooks();
    tracedCall([] { ensureUiBindingInitialized(); });
    engine::markStart("ui binding ready");
    setPreferredOrientations({Orientation::PortraitUp, Orientation::PortraitDown});
    setSystemOverlayStyle(SystemOverlayStyle{0xFF000000, true, true, true});
    setStartupProgress(1);

    // Has to run before registerServices, whose factories read the plugins, the messenger and the
    // time bound from this environment.
    tracedCall([&hooks] { hooks.prepareServices(); });
    co_await traced(registerServices());
    engine::markStart("services registered");

    co_await startupCheckpoint(QStringLiteral("Ssc"));
    setStartupProgress(10);

    // Not wrapped in traced, since it reports its own read failures and lets the chain go on.
    co_await readInstallParameters();
    engine::markStart("install parameters read");

    // Two wrappers for two places of failure: tracedCall covers finding the plugin, traced covers
    // its initialization.
    co_await traced(tracedCall([] { return windowManager(); })->ensureInitialized());
    engine::markStart("window manager ready");

    setStartupProgress(17);
    co_await startupCheckpoint(QStringLiteral("WI"));
    co_await startupCheckpoint(QStringLiteral("Brc"));
    setStartupProgress(23);

    logDebug("Service set up");
    tracedCall([] { applyInstallSource(); });

    // The controller is absent when the environment had no messenger. The exception ends start-up
    // here, before any later step uses a null pointer.
    const auto controller = tracedCall([] {
        auto registered = serviceLocator().get<ConnectionController>();
        if (!registered)
            throw std::runtime_error("the connection controller is not registered");
        return registered;
    });

    // Until the privacy policy is agreed to, access is requested only in helper mode; on a first
    // start outside that mode the step is skipped.
    if (privacyPolicyAgreed() || controller->helperMode()) {
        logDebug("VPN access request");
        co_await traced(controller->requestAccess());
    }

    logDebug("App context setup");
    co_await traced(setUpAppContext());
    engine::markStart("app context and stores read");

    logDebug("App context initialized");
    co_await traced(startNativeTunnel(controller));

    setStartupProgress(30);
    co_await startupCheckpoint(QStringLiteral("acsacfes"));

    co_await traced(controller->refreshStatus(controller->tunneled(), /*checkInternet=*/true));
    engine::markStart("tunnel status read");
    logDebug("Tunnel Init");

    // The rooms' hooks come with the view tree, later than this: the local notifications
    // start now, so their hooks (and the push handler) are set here.
    tracedCall([] { installNotificationHooks(); });
    // Not awaited, so slow notifications do not delay the window.
    spawn(startLocalNotifications());

    // Awaited before the root view is made, so that the window normally has its size by then.
    co_await setUpTrayAndWindow();
    engine::markStart("tray and window set up");
    logDebug("Window set up");

    co_await startupCheckpoint(QStringLiteral("Str()"));
    setStartupProgress(31);

    tracedCall([&hooks] { hooks.startRoot(); });
    engine::markStart("root view made");

    setStartupProgress(32);
    co_await startupCheckpoint(QStringLiteral("r()e"));
}

// Reports first and shows second, so the cause is in the log even if the view fails.
QCoro::Task<void> showStartupFailure(std::exception_ptr failure)
{
    co_await reportStartupError(failure, QStringLiteral("error_app_init"));
    const QString text = crashTextOf(failure);
    // A crash view that throws is only logged, because no further fallback exists.
    try {
        startupHooks().showCrashView(text);
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        logProduction(QStringLiteral("The crash view did not show: ") + reason);
        logDebug(QStringLiteral("The crash view did not show: ") + reason);
    }
}

} // namespace

StartupHooks& startupHooks()
{
    // Built on first use and returned by reference, so single hooks can be replaced before
    // runMainBody. The chain keeps this reference, and a change during a run affects the steps
    // still to come.
    static StartupHooks hooks = defaultHooks();
    return hooks;
}

void resetStartupHooks()
{
    // Assigns into the same object, so references obtained earlier stay valid.
    startupHooks() = defaultHooks();
}

QCoro::Task<void> startupCheckpoint(QString code)
{
    logProduction(code);
    co_return;
}

QCoro::Task<void> reportStartupError(std::exception_ptr error, std::optional<QString> eventName)
{
    try {
        const QString text = errorTextOf(error);
        logDebug(text);
        logProduction(text);
        ServiceLocator& locator = serviceLocator();
        // The event is sent only if a name was given and analytics is already registered and
        // ready. A failure before that point is found in the logs alone.
        if (eventName && locator.isRegistered<AnalyticsService>() && locator.isReadySync<AnalyticsService>()) {
            Json parameters = Json::object();
            parameters["reason"] = text.toStdString();
            // Sent without waiting, so a slow analytics back end does not hold up the crash view.
            spawn(locator.get<AnalyticsService>()->logEvent(*eventName, std::move(parameters)));
        }
    } catch (...) {
        // Reporting must not fail the start-up it reports on, nor loop through the guard.
        qCritical().noquote() << "A start-up error could not be reported:"
                              << describeException(std::current_exception());
    }
    co_return;
}

void reportAsyncStartupError(std::exception_ptr error)
{
    // For callers that cannot await. The separate event name distinguishes these errors from a
    // failure of the chain itself, which is sent as "error_app_init".
    spawn(reportStartupError(std::move(error), QStringLiteral("error_app_async")));
}

QCoro::Task<void> runMainBody()
{
    std::exception_ptr failure;
    try {
        co_await runStartupChain();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await showStartupFailure(failure);
}

} // namespace velmor::app
