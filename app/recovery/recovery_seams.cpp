/*
 * Joins the recovery code to the rest of the app in both directions. The defaults put the host
 * registry, the configuration, the user model and other rooms behind one process-wide table of
 * hooks, which recoverySeams() hands out by reference so that entries can be replaced. In the
 * other direction, installRecoveryHooks() writes the re-check, the channel reset and the identity
 * switch into the hook tables of other rooms. The defaults look up their model or service when
 * called, not when installed, so the table can be filled before those objects exist.
 */
#include "app/recovery/recovery_seams.h"

#include "app/connection/screens/home_seams.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/content/screens/staff/diagnostics_page.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/background_seams.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/app_identity_switch.h"
#include "app/recovery/host_recheck.h"
#include "app/shell/screens/menu_seams.h"
#include "velmor/engine/plugin_registry.h"

#include <chrono>
#include <exception>

namespace velmor::app {

namespace {

using engine::plugins::ConnectionKind;

// Stands in for operations that have no default work. A hook left empty would throw
// std::bad_function_call when called, whereas this gives the caller a task it can await as usual.
QCoro::Task<void> nothingToDo()
{
    co_return;
}

QCoro::Task<void> realFailover(std::function<void()> onWinner, RecoverySeams::ErrorCallback onErrors)
{
    ApiHosts::ErrorsCallback errors;
    // An absent callback must stay absent. Wrapping an empty onErrors would make a non-empty
    // errors callback that throws std::bad_function_call once the failover invokes it.
    if (onErrors)
        errors = [onErrors = std::move(onErrors)](std::vector<Json> records) { onErrors(std::move(records)); };
    auto pending = ApiHosts::failover(std::move(onWinner), /*keepCurrent=*/false, std::nullopt, std::move(errors));
    co_await std::move(pending);
}

// Only a stored true counts as consent: preferences that are not ready, a missing key and a stored
// false all answer false.
bool storedConsent()
{
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    return preferences && preferences->getBool(QStringLiteral("privacyPolicyAgreed")).value_or(false);
}

// A load failure is handed back as a value and not rethrown, so an awaiting caller has to look at
// the answer; an empty optional means the load reported no failure.
QCoro::Task<std::optional<std::exception_ptr>> realConfigLoad()
{
    auto pending = RemoteConfig::load();
    const std::optional<ConfigLoadFailure> failure = co_await std::move(pending);
    if (failure)
        co_return failure->error;
    co_return std::nullopt;
}

QCoro::Task<void> realTranslations()
{
    LocaleModel* model = appLocaleModel();
    if (!model)
        co_return;
    auto pending = model->loadRemoteTranslations();
    co_await std::move(pending);
}

QCoro::Task<bool> realStoredSession()
{
    UserModel* model = appUserModel();
    if (!model)
        co_return false;
    // The model can be destroyed while the load is suspended. QPointer then turns null and the
    // answer is false, where the raw pointer would dangle. The load's own result is dropped,
    // because what counts is whether a user is logged in afterwards.
    QPointer<UserModel> guard(model);
    auto pending = model->loadStoredSession();
    (void)co_await std::move(pending);
    co_return guard && guard->isLoggedIn();
}

QCoro::Task<void> realStatusRefresh(std::function<void(std::exception_ptr)> onError)
{
    UserModel* model = appUserModel();
    if (!model)
        co_return;
    // A silent refresh: a stale session ends through the caller's error callback, never
    // through the invalid-session dialog.
    StatusRefreshOptions options;
    options.useMessage = false;
    options.onError = std::move(onError);
    auto pending = model->refreshUserStatus(std::move(options));
    co_await std::move(pending);
}

QCoro::Task<void> realLogout()
{
    UserModel* model = appUserModel();
    if (!model)
        co_return;
    auto pending = model->logout(/*keepDeviceToken=*/true);
    co_await std::move(pending);
}

QString realSessionToken()
{
    const UserModel* model = appUserModel();
    return model && model->session() ? model->session()->token : QString();
}

bool realPlanHasTimeLeft()
{
    const UserModel* model = appUserModel();
    // The comparison is strict: one microsecond left still counts as time, while zero, a negative
    // remainder or a missing model does not.
    return model && model->remainingTime() > std::chrono::microseconds::zero();
}

QCoro::Task<void> realDisconnect()
{
    const auto controller = serviceLocator().getIfReady<ConnectionController>();
    if (!controller)
        co_return;
    auto pending = controller->disconnectAndWait();
    co_await std::move(pending);
}

QCoro::Task<std::vector<ConnectionKind>> pluginConnectionKinds()
{
    // Held in the coroutine's frame, so the plugin stays alive while the connectivity check is
    // suspended, even if the registry lets go of it.
    std::shared_ptr<engine::plugins::Connectivity> plugin;
    if (engine::PluginRegistry* plugins = serviceEnvironment().plugins) {
        // A failed lookup is treated like a missing registry: plugin stays null and the answer is
        // {None}. An exception from the connectivity check itself is not caught here and reaches
        // the awaiting caller.
        try {
            plugin = plugins->sharedPlugin<engine::plugins::Connectivity>();
        } catch (const std::exception&) {
        }
    }
    if (!plugin)
        co_return std::vector<ConnectionKind>{ConnectionKind::None};
    auto pending = plugin->checkConnectivity();
    co_return co_await std::move(pending);
}

RecoverySeams defaults()
{
    RecoverySeams seams;
    seams.failover = realFailover;
    seams.registerDevice = nothingToDo;
    seams.isPrivacyPolicyAgreed = storedConsent;
    // The hooks that take an argument need a lambda to discard it, since nothingToDo accepts none.
    seams.showConsentPrompt = [](NavigationContext) { return nothingToDo(); };
    seams.loadRemoteConfig = realConfigLoad;
    seams.loadRemoteTranslations = realTranslations;
    seams.loadStoredSession = realStoredSession;
    seams.refreshUserStatus = realStatusRefresh;
    seams.logoutKeepingDeviceToken = realLogout;
    seams.sessionToken = realSessionToken;
    seams.loadNodes = [](bool) { return nothingToDo(); };
    seams.planHasTimeLeft = realPlanHasTimeLeft;
    seams.loadAccesses = [](QString) { return nothingToDo(); };
    seams.refreshCheckInStatus = nothingToDo;
    seams.disconnectAndWait = realDisconnect;
    seams.connectionKinds = pluginConnectionKinds;
    return seams;
}

// The home page's first-frame reset; its outcome is the reset's own matter.
QCoro::Task<void> resetChannelOnFirstFrame()
{
    auto resetting = resetChannelAndSource();
    (void)co_await std::move(resetting);
}

// Serves the two hooks that pass no arguments, so its flags are fixed here, while barRecheck takes
// them from its caller.
QCoro::Task<void> silentRecheck()
{
    auto pending = runStartupOnce(HostCheckOptions{/*silent=*/true, /*reset=*/false});
    co_await std::move(pending);
}

// The app bar's host buttons. The re-check works on the root navigator's context, as every
// caller's does, so the pressing page's own context is not needed.
QCoro::Task<void> barRecheck(NavigationContext /*context*/, bool silent, bool reset)
{
    // The options are filled by position, silent first and then reset. Both are bool, so swapping
    // them would still compile.
    auto pending = runStartupOnce(HostCheckOptions{silent, reset});
    co_await std::move(pending);
}

} // namespace

RecoverySeams& recoverySeams()
{
    // Built on the first call, so hooks can be set from any point of start-up without depending on
    // the order of static initialisation.
    static RecoverySeams seams = defaults();
    return seams;
}

void resetRecoverySeams()
{
    // Assigns into the existing table, so references obtained earlier stay valid and see the
    // defaults. Hooks written into other rooms by installRecoveryHooks() are not touched.
    recoverySeams() = defaults();
}

void installRecoveryHooks()
{
    // Plain assignments: a repeated call sets the same functions again, and whatever a hook held
    // before is replaced.
    hostSeams().runStartupOnceSilent = silentRecheck;
    backgroundSeams().runStartupOnceSilently = silentRecheck;
    menuSeams().runStartupOnce = barRecheck;
    homeSeams().resetChannelAndSource = resetChannelOnFirstFrame;
    staffSeams().switchAppIdentity = switchDiagnosticsIdentity;
}

} // namespace velmor::app
