/*
 * Builds the app's long-lived services and registers them with the service locator, then waits for
 * them one after another, each wait limited by the environment's readiness bound. Preferences come
 * first because the connection controller and the secure store depend on them, and the remote log
 * depends on the secure store in turn. Most platform failures inside the factories are swallowed
 * and leave a service with less behind it, while a service that is late ends the run with
 * ServiceNotReady. The Preferences instance and the analytics start are kept outside the locator,
 * so they carry over to a later run in the same process.
 */
#include "app/main/register_services.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/telemetry/loggers.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/analytics.h"
#include "velmor/engine/plugins/directories.h"
#include "velmor/engine/plugins/hosted_service_core.h"
#include "velmor/engine/plugins/package_info.h"
#include "velmor/engine/plugins/preference_store.h"
#include "velmor/engine/plugins/secure_store.h"

#include <exception>

namespace velmor::app {

namespace {

struct ServicesState {
    std::shared_ptr<Preferences> preferences;
    // Set only after a start that succeeded, so a failed one is tried again by the next run.
    bool analyticsInitialized = false;
};

ServicesState& state()
{
    static ServicesState instance;
    return instance;
}

// The result can be null, and is so whenever the environment has no plugin registry. Callers
// either test for it or pass it on as an absent back end.
template <class T>
std::shared_ptr<T> platformPlugin()
{
    engine::PluginRegistry* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->sharedPlugin<T>() : nullptr;
}

void signalPreferencesLoaded()
{
    // Only the first reload matters: later signals of a ready registration are refused.
    (void)serviceLocator().signalReady<Preferences>();
}

// The secure store is registered as depending on Preferences, so it cannot be ready during their
// first load. Asking only for a ready instance keeps the two from waiting on each other.
std::shared_ptr<SecureStore> registeredSecureStore()
{
    return serviceLocator().getIfReady<SecureStore>();
}

// Opens a store with default options and without the locator, unlike createPlatformSecureStore,
// whose options depend on the app id.
std::shared_ptr<SecureStore> defaultSecureStore()
{
    const auto plugin = platformPlugin<engine::plugins::SecureStorePlugin>();
    return SecureStore::open(plugin.get(), engine::plugins::SecureStoreOptions{}, appCipher());
}

void findLogFolder()
{
    // A folder that is already set is kept, so a second run does not move the log.
    if (logFolder())
        return;
    try {
        if (const auto directories = platformPlugin<engine::plugins::Directories>())
            setLogFolder(directories->applicationSupport());
    } catch (const std::exception&) {
        // No log file then; the run goes on.
    }
}

QCoro::Task<void> logSecureStoreBackend()
{
    const auto plugin = platformPlugin<engine::plugins::SecureStorePlugin>();
    if (!plugin)
        co_return;
    // A back end that does not answer within the bound gives no value and is logged as
    // "undecided"; the timeout itself does not fail the registration.
    const std::optional<QString> backend =
        co_await withTimeout(plugin->backendName(), serviceEnvironment().readinessBound);
    logProduction(QStringLiteral("Secure store: ") + backend.value_or(QStringLiteral("undecided")));
}

} // namespace

// The code ends up in the message: "PS" gives "service not ready in time: PS".
ServiceNotReady::ServiceNotReady(const QString& code)
    : std::runtime_error("service not ready in time: " + code.toStdString())
{
}

namespace {

// Giving up on the saved preferences ends the reload that would make them ready, so its
// read changes nothing when it finishes after all, and ends every wait for them (the
// registrations that depend on them fail in turn) rather than leave it pending for good.
void giveUpOnPreferences(const QString& code)
{
    if (state().preferences)
        state().preferences->abandonPendingReloads();
    serviceLocator().failReady(ServiceLocator::keyOf<Preferences>(), std::make_exception_ptr(ServiceNotReady(code)));
}

} // namespace

QCoro::Task<void> waitServiceReady(QString code, ServiceLocator::TypeKey service)
{
    const bool ready = co_await serviceLocator().isReady(service, serviceEnvironment().readinessBound);
    if (!ready) {
        // Preferences need more than the exception: other registrations wait for them, directly or
        // through the secure store, and would stay pending.
        if (service == ServiceLocator::keyOf<Preferences>())
            giveUpOnPreferences(code);
        throw ServiceNotReady(code);
    }
    // Written only after success, so the last "ir" line in the log shows how far the waits came:
    // after "ir PI" the next one is "A".
    logProduction(QStringLiteral("ir ") + code);
}

QCoro::Task<std::shared_ptr<Preferences>> createPreferences()
{
    // A reference into the process-wide state, so the assignment below is what makes later calls
    // return the same instance.
    auto& preferences = state().preferences;
    if (!preferences) {
        std::shared_ptr<engine::plugins::PreferenceStore> platformStore;
        // If the lookup throws, Preferences are still created, with a null platform store.
        try {
            platformStore = platformPlugin<engine::plugins::PreferenceStore>();
        } catch (const std::exception&) {
        }
        Preferences::Hooks hooks;
        hooks.registeredSecureStore = registeredSecureStore;
        hooks.defaultSecureStore = defaultSecureStore;
        // This hook is what makes the registration ready, because registerPreferences registers it
        // with signalsReady set.
        hooks.reloaded = signalPreferencesLoaded;
        preferences = std::make_shared<Preferences>(std::move(platformStore), std::move(hooks));
    }
    // A copy: co_return of the kept pointer itself would move it out of the state.
    std::shared_ptr<Preferences> created = preferences;
    co_return created;
}

QCoro::Task<void> registerPreferences()
{
    ServiceLocator& locator = serviceLocator();
    if (!locator.isRegistered<Preferences>()) {
        // The end of the factory does not make this registration ready; the signal after a reload
        // does. The wait is left to registerServices, which first registers the services that
        // depend on it.
        locator.registerSingletonAsync<Preferences>(createPreferences, {}, /*signalsReady=*/true);
        setStartupProgress(3);
        co_return;
    }
    setStartupProgress(4);
    // A later run lets the first load finish before it reloads the same instance. If that load is
    // late, the wait is given up under the code "PS", as in waitServiceReady.
    const bool ready = co_await locator.isReady<Preferences>(serviceEnvironment().readinessBound);
    if (!ready) {
        giveUpOnPreferences(QStringLiteral("PS"));
        throw ServiceNotReady(QStringLiteral("PS"));
    }
    logProduction("Ir:S");
    setStartupProgress(5);
    if (const auto preferences = locator.get<Preferences>())
        co_await preferences->reload(/*skipPlatformReload=*/false);
    logProduction("Irc:S");
    setStartupProgress(6);
}

QCoro::Task<std::shared_ptr<PackageInformation>> createPackageInformation()
{
    auto information = std::make_shared<PackageInformation>();
    // An exception ends the filling, and the object is returned with the fields set so far.
    try {
        if (const auto provider = platformPlugin<engine::plugins::PackageInfoProvider>()) {
            const engine::plugins::PackageInfo info = provider->packageInfo();
            information->appName = info.appName;
            information->version = info.version;
            information->buildNumber = info.buildNumber;
            information->packageName = info.packageName;
        }
        // A store-build run of this client reports the store build's bundle id.
        const QString storeBundleId = DeploymentSettings::load().storeBundleId();
        // This id also selects the analytics options, since initAnalyticsBackEnd looks them up by
        // packageName.
        if (!storeBundleId.isEmpty())
            information->packageName = storeBundleId;
    } catch (const std::exception&) {
    }
    co_return information;
}

QCoro::Task<void> initAnalyticsBackEnd()
{
    if (state().analyticsInitialized)
        co_return;
    // AnalyticsService names PackageInformation as a dependency, so it is ready when the analytics
    // factory gets here.
    const auto information = serviceLocator().get<PackageInformation>();
    const QString bundleId = information ? information->packageName : QString();
    if (!hasAnalyticsOptions(bundleId))
        co_return;
    const auto core = platformPlugin<engine::plugins::HostedServiceCore>();
    if (!core)
        co_return;
    const bool started = co_await core->initializeApp(analyticsOptionsFor(bundleId));
    if (started)
        state().analyticsInitialized = true;
}

bool analyticsBackEndInitialized()
{
    return state().analyticsInitialized;
}

QCoro::Task<std::shared_ptr<AnalyticsService>> createAnalyticsService()
{
    try {
        co_await initAnalyticsBackEnd();
    } catch (const std::exception&) {
    }
    std::shared_ptr<engine::plugins::AnalyticsBackend> client;
    // The back end is fetched only after a successful start. Otherwise the service is built with a
    // null client, and the registration still completes.
    if (analyticsBackEndInitialized()) {
        try {
            client = platformPlugin<engine::plugins::AnalyticsBackend>();
        } catch (const std::exception&) {
        }
    }
    auto service = std::make_shared<AnalyticsService>(std::move(client));
    co_await service->setUserProperty(QStringLiteral("type"), std::nullopt);
    co_return service;
}

std::shared_ptr<SecureStore> createPlatformSecureStore()
{
    const auto plugin = platformPlugin<engine::plugins::SecureStorePlugin>();
    // Without an appId function in the environment, the fixed name here is used to build the
    // options.
    const QString appId = serviceEnvironment().appId ? serviceEnvironment().appId() : QStringLiteral("brello");
    return SecureStore::open(plugin.get(), secureStoreOptions(appId), appCipher());
}

QCoro::Task<std::shared_ptr<RemoteLogService>> createRemoteLogService()
{
    // A failed init does not stop the service from being created below.
    try {
        co_await RemoteLogService::init(std::nullopt);
    } catch (const std::exception&) {
    }
    // The connection controller, once it exists, is taken from the locator here.
    co_return std::make_shared<RemoteLogService>(serviceLocator().get<SecureStore>());
}

static std::shared_ptr<ConnectionController> createRegisteredConnectionController()
{
    // The messenger is dereferenced without a test, so registerServices registers this factory
    // only when there is one. Analytics is passed as a lookup, not an instance, because the
    // controller depends on Preferences alone and may exist before analytics is ready.
    return createConnectionController(
        *serviceEnvironment().appMessenger, serviceLocator().get<Preferences>(),
        [] { return serviceLocator().getIfReady<AnalyticsService>(); }, setStartupProgress);
}

QCoro::Task<void> registerServices()
{
    ServiceLocator& locator = serviceLocator();
    const ServiceEnvironment& environment = serviceEnvironment();
    // Has to precede the registrations: a second run in the same process registers most services
    // over the existing ones.
    locator.setAllowReassignment(true);
    // Done before createLoggers so that the folder is known when the loggers are made.
    findLogFolder();
    setStartupProgress(2);
    createLoggers();
    logProduction("----------PROD LOGS----------");
    logDebug("----------DEBUG LOGS----------");

    logProduction("SDpgc");
    co_await registerPreferences();
    logProduction("RSc");
    setStartupProgress(7);

    locator.registerSingletonAsync<PackageInformation>(createPackageInformation);
    setStartupProgress(7.1);

    locator.registerInstance<ApiClient>(std::make_shared<ApiClient>());
    setStartupProgress(7.2);

    locator.registerSingletonAsync<AnalyticsService>(createAnalyticsService,
                                                     {ServiceLocator::keyOf<PackageInformation>()});
    setStartupProgress(7.3);

    // Without a messenger no controller is registered. This function still completes, but the
    // start-up chain, which requires a controller, then fails.
    if (environment.appMessenger)
        locator.registerSingletonWithDependencies<ConnectionController>(createRegisteredConnectionController,
                                                                        {ServiceLocator::keyOf<Preferences>()});
    setStartupProgress(8);

    locator.registerSingletonWithDependencies<SecureStore>(createPlatformSecureStore,
                                                           {ServiceLocator::keyOf<Preferences>()});
    locator.registerSingletonAsync<RemoteLogService>(createRemoteLogService, {ServiceLocator::keyOf<SecureStore>()});

    // Dependencies are awaited before their dependents, so a late Preferences load is reported as
    // "PS" and not under the code of a service behind it. The bound starts anew for each wait, so
    // the total can be several times as long.
    co_await waitServiceReady<Preferences>(QStringLiteral("PS"));
    co_await waitServiceReady<PackageInformation>(QStringLiteral("PI"));
    co_await waitServiceReady<AnalyticsService>(QStringLiteral("A"));
    co_await waitServiceReady<SecureStore>(QStringLiteral("FSS"));
    co_await waitServiceReady<RemoteLogService>(QStringLiteral("NRA"));
    co_await logSecureStoreBackend();

    // This also covers the connection controller, which has no wait of its own above.
    const bool allReady = co_await locator.allReady(environment.readinessBound);
    if (!allReady)
        throw ServiceNotReady(QStringLiteral("all"));
    logProduction("Iarc");
    setStartupProgress(9);
}

void resetServicesForTesting()
{
    serviceLocator().resetForTesting();
    // The locator alone is not enough: createPreferences would hand the kept instance to the
    // emptied locator.
    state().preferences.reset();
    state().analyticsInitialized = false;
}

} // namespace velmor::app
