/*
 * Moves the running app to another app id and reloads what depends on it: configuration, secure
 * store, translations, session, nodes and accesses. switchDiagnosticsIdentity adapts the page into
 * callbacks, switchAppIdentity guards the run, and switchSteps does the work through
 * reloadIdentityData. The new id goes into AppContext first, because the later steps read it from
 * there. The configuration is loaded before the secure store and the saved preference change, so
 * an id whose configuration fails leaves both as they were. After a failure the guard puts the
 * previous id back.
 */
#include "app/recovery/app_identity_switch.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/node_catalog.h"
#include "app/content/screens/staff/diagnostics_page.h"
#include "app/foundation/async/no_work.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_dialogs.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/style/brand_style.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/secure_store.h"

#include <exception>
#include <utility>
#include <vector>

namespace velmor::app {

namespace {

QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QCoro::Task<void> forgetTipPreferences()
{
    auto pending = removeRegisteredPreference(QStringLiteral("hideRouteModeTip"));
    co_await std::move(pending);
    auto pending2 = removeRegisteredPreference(QStringLiteral("hideDNSModeTip"));
    co_await std::move(pending2);
}

// The status refresh of a reload: a failure while a host has answered means the session
// is no longer accepted, so the user is logged out (the device token stays on the server).
QCoro::Task<void> refreshStatus(bool refreshCheckIn)
{
    // If no host has answered, the failure says nothing about the session and the user stays
    // logged in.
    auto refresh = recoverySeams().refreshUserStatus([](std::exception_ptr) {
        if (ApiHosts::hostAnswered())
            spawn(recoverySeams().logoutKeepingDeviceToken());
    });
    co_await std::move(refresh);
    if (refreshCheckIn) {
        auto pending = recoverySeams().refreshCheckInStatus();
        co_await std::move(pending);
    }
}

// Steps of the reload after the configuration, with translations already started.
QCoro::Task<void> reloadSession(std::vector<QCoro::Task<void>>& awaited, IdentityReloadOptions options,
                                bool forgetTips)
{
    auto pending = recoverySeams().loadStoredSession();
    const bool loggedIn = co_await std::move(pending);
    if (loggedIn) {
        auto refresh = refreshStatus(options.refreshCheckInStatus);
        co_await std::move(refresh);
    }
    // Runs with or without a login, and asks about the plan only after the status refresh. It is
    // not awaited, so the switch can finish before the nodes are there.
    spawn(recoverySeams().loadNodes(recoverySeams().planHasTimeLeft()));
    // The token is used only after a successful session load. The task joins the caller's list,
    // which lets it run beside the remaining steps while the caller waits for it.
    if (loggedIn)
        awaited.push_back(recoverySeams().loadAccesses(recoverySeams().sessionToken()));
    if (forgetTips) {
        auto pending2 = forgetTipPreferences();
        co_await std::move(pending2);
    }
}

QCoro::Task<void> switchSteps(AppIdentityPage page, QString previousAppId)
{
    QString newAppId = page.appIdField ? page.appIdField().trimmed() : QString();
    // A missing field, an empty one and one with only spaces all select the default id, which is
    // written back so that the page shows the id in use.
    if (newAppId.isEmpty()) {
        newAppId = QString::fromLatin1(AppContext::kDefaultAppId);
        if (page.setAppIdField)
            page.setAppIdField(newAppId);
    }
    setAppIdentity(newAppId);
    spawn(recoverySeams().disconnectAndWait());

    IdentityReloadOptions options;
    options.refreshCheckInStatus = true;
    // A failed configuration load must abort the switch here; otherwise the app would go on under
    // an id that has no configuration.
    options.raiseConfigFailure = true;
    auto pending = reloadIdentityData(previousAppId, options, /*forgetTips=*/true);
    co_await std::move(pending);

    if (const std::optional<NavigationContext> root = rootNavigatorKey().currentContext(); root && root->mounted())
        returnToHomeRoute(*root);

    // The context is fetched anew after the return to the home route. If there is none, the switch
    // still counts as done and only the success dialog is dropped.
    auto pending2 = waitForRootContext(/*waitFirst=*/true);
    const std::optional<NavigationContext> context = co_await std::move(pending2);
    if (context)
        spawn(showMessageDialog(*context, identitySwitchSuccessOptions()));
}

} // namespace

QString secureStoreNameFor(const QString& appId)
{
    return secureStoreOptions(appId).storeName;
}

bool setAppIdentity(const QString& appId)
{
    // An unchanged id returns false and skips the brand refresh.
    if (appId == AppContext::appId())
        return false;
    AppContext::setAppId(appId);
    refreshBrandStyle();
    return true;
}

std::shared_ptr<SecureStore> recreateSecureStore()
{
    std::shared_ptr<engine::plugins::SecureStorePlugin> plugin;
    if (engine::PluginRegistry* plugins = serviceEnvironment().plugins)
        plugin = plugins->sharedPlugin<engine::plugins::SecureStorePlugin>();
    // The store's options come from the current app id, so AppContext must already hold the new id
    // when this runs.
    auto store = SecureStore::open(plugin.get(), secureStoreOptions(AppContext::appId()), appCipher());
    serviceLocator().registerInstance<SecureStore>(store);
    // Those that were handed the old store at start-up move to the new one.
    if (UserModel* users = appUserModel())
        users->setSecureStore(store);
    if (NodeCatalog* nodes = appNodeCatalog())
        nodes->setSecureStore(store);
    // A remote log service that is not ready yet is skipped, not waited for.
    if (const auto remoteLog = serviceLocator().getIfReady<RemoteLogService>())
        remoteLog->setSecureStore(store);
    logProduction(QStringLiteral("Secure store re-created: ") + store->storeName());
    return store;
}

QCoro::Task<void> storeAppIdPreference()
{
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    if (!preferences)
        co_return;
    const QString appId = AppContext::appId();
    // The default id is stored as the absence of the "app" key; any other id is written as its
    // value. Going back to the default therefore removes the key.
    if (appId == QLatin1String(AppContext::kDefaultAppId)) {
        auto pending = preferences->remove(QStringLiteral("app"));
        (void)co_await std::move(pending);
    }
    else {
        auto pending2 = preferences->setString(QStringLiteral("app"), appId);
        (void)co_await std::move(pending2);
    }
}

QCoro::Task<void> reloadIdentityData(QString previousAppId, IdentityReloadOptions options, bool forgetTips)
{
    if (const auto api = serviceLocator().getIfReady<ApiClient>())
        api->resetFetchState();
    auto pending = recoverySeams().loadRemoteConfig();
    // The load hands its failure back as a value, which leaves the choice to the options: without
    // raiseConfigFailure the reload continues despite it.
    const std::optional<std::exception_ptr> failure = co_await std::move(pending);
    if (failure && options.raiseConfigFailure)
        std::rethrow_exception(*failure);

    // The caller has already set the new id, hence the comparison with the one passed in. Entering
    // the same id again reloads the data but keeps the store and the preference.
    if (AppContext::appId() != previousAppId) {
        recreateSecureStore();
        auto pending2 = storeAppIdPreference();
        co_await std::move(pending2);
    }

    std::vector<QCoro::Task<void>> awaited;
    awaited.push_back(recoverySeams().loadRemoteTranslations());
    // Kept aside because a catch block cannot contain co_await, and the started loads still have
    // to be waited for.
    std::exception_ptr error;
    try {
        auto session = reloadSession(awaited, options, forgetTips);
        co_await std::move(session);
    } catch (...) {
        error = std::current_exception();
    }
    // What was started is waited for either way, so nothing runs on unobserved.
    auto all = whenAll(std::move(awaited));
    co_await std::move(all);
    // Thrown only after the waiting, so the guard does not put the old id back while translations
    // or accesses are still loading for the new one.
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> switchAppIdentity(AppIdentityPage page)
{
    // Taken before any step runs; it is both the id to return to and the mark of whether the id
    // changed.
    const QString previousAppId = AppContext::appId();
    try {
        auto steps = switchSteps(page, previousAppId);
        co_await std::move(steps);
    } catch (...) {
        logProduction(QStringLiteral("App identity switch failed: ") + failureText(std::current_exception()));
        if (AppContext::appId() != previousAppId) {
            AppContext::setAppId(previousAppId);
            refreshBrandStyle();
        }
        // l10n-keys: brain_app_invalid
        if (page.showFailure)
            spawn(page.showFailure(QStringLiteral("brain_app_invalid")));
    }
    // Reached after success and failure alike, since the handler above lets no step's error
    // through; the page does not stay in its loading state.
    if (page.endLoading)
        page.endLoading();
}

QCoro::Task<void> switchDiagnosticsIdentity(QPointer<DiagnosticsPageState> page)
{
    AppIdentityPage identity;
    if (page)
        identity.context = page->context();
    // The page can be destroyed while the switch is waiting, so each callback holds a QPointer and
    // tests it when called. A page that is gone reads as an empty field.
    identity.appIdField = [page] { return page ? page->brainApp() : QString(); };
    identity.setAppIdField = [page](const QString& text) {
        if (page)
            page->setBrainApp(text);
    };
    identity.showFailure = [page](QString messageKey) {
        // The caller spawns whatever is returned, so a vanished page still has to supply a task.
        return page ? page->showFailureDialog(std::move(messageKey)) : noWork();
    };
    identity.endLoading = [page] {
        if (page)
            page->endLoading();
    };
    auto switching = switchAppIdentity(std::move(identity));
    co_await std::move(switching);
}

void returnToHomeRoute(const NavigationContext& context)
{
    OpenRouteOptions options;
    options.useGo = true;
    openRoute(QStringLiteral("home"), context, options);
    if (NavigatorStack* root = rootNavigatorKey().currentState()) {
        // Pops what still lies above the home route on the root navigator. The loop also ends when
        // pop() returns false, so a route that refuses to go cannot keep it running forever.
        while (root->canPop() && root->pop()) {
        }
    }
}

} // namespace velmor::app
