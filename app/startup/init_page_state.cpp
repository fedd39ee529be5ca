/*
 * Runs the app's start-up behind its first page and feeds that page its progress, images, consent
 * flag and error text. The constructor fills a shared StartupRun and, unless told otherwise,
 * schedules prepareStart, which settles the session, the cached configuration and the API host. A
 * host that answers, or the list of failures, then starts runLoadInitData, which ends in
 * runGoToNextScreen. Without stored consent that last step hands over to the dialog, whose answer
 * leads back into it. The steps hold the run by shared_ptr and ask mounted() before they touch the
 * page, since the page may be deleted at any await.
 */
#include "app/startup/init_page_state.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_seams.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/async_error.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/shared_views.h"
#include "app/startup/app_links.h"
#include "app/startup/device_registration.h"
#include "app/startup/housekeeping.h"
#include "app/startup/startup_seams.h"

#include <QtGlobal>

#include <cmath>
#include <vector>

namespace velmor::app {

namespace {

// Runs not yet finished; read by tests that must not end while a run still waits on a timer.
int g_liveRuns = 0;

} // namespace

// What the steps of one start-up share. The page may go at any await; the run stays until
// its last step has finished.
struct StartupRun {
    StartupRun() { ++g_liveRuns; }
    // A copy would lower the live count without having raised it, so the run is only ever shared
    // by pointer.
    Q_DISABLE_COPY_MOVE(StartupRun)
    ~StartupRun() { --g_liveRuns; }

    InitPageDependencies deps;
    NavigationContext context;
    // Turns null when the page object is destroyed. The run does not own the page, while the page
    // and the running steps own the run.
    QPointer<InitPageState> page;
    AliveFlag alive;
    // Set when the saved host lists and the cached configuration are in place.
    Completer<void> hostListsLoaded;
    Completer<void> cachedConfigApplied;
};

namespace {

constexpr const char* kLogoTemplate = "assets/images/alias/{{source}}/logo{{lang}}.png";
constexpr const char* kLoadingTemplate = "assets/images/themes/{{theme}}/loading.png";
constexpr const char* kIconTemplate = "assets/images/alias/{{source}}/icon.png";
constexpr const char* kZorvaneBackground = "assets/images/themes/zorvane/background_plain.jpg";

QString translated(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

// Both signs must hold: the alive flag taken from the page at construction, and a page object that
// still exists. Ask again after every co_await, because an earlier answer may be out of date by
// then.
bool mounted(const StartupRun& run)
{
    return run.alive && run.page;
}

void advance(const StartupRun& run)
{
    if (mounted(run))
        run.page->advanceProgress();
}

// Sends the event without waiting for it. The service is looked up on each call, and the event is
// dropped when there is no lookup function or it yields no service.
void logEvent(const StartupRun& run, const char* name)
{
    if (!run.deps.analytics)
        return;
    if (const auto analytics = run.deps.analytics())
        spawn(analytics->logEvent(QString::fromLatin1(name)));
}

// Gives an empty string when the clock's value cannot be turned into a date, so callers store an
// empty time rather than fail.
QString nowIsoUtc()
{
    const auto now = DateTime::fromMillisecondsSinceEpoch(clock().nowMs(), true);
    return now ? utcIsoText(*now) : QString();
}

// The current session's roles, or those kept for an administrator who logged out here.
bool isAdministrator(const UserModel* user)
{
    const QString admin = QStringLiteral("admin");
    return user && (user->hasRole(admin) || user->rememberedRoles().contains(admin));
}

// --------------------------------------------------------------- page set-up

QCoro::Task<void> resolvePageImages(QPointer<InitPageState> page)
{
    auto logoResolving = shellSeams().appIconAssetPath(QString::fromLatin1(kLogoTemplate));
    const QString logo = co_await std::move(logoResolving);
    QString loading;
    // The resolver is optional. Without it, or when it finds nothing, the path stays empty and
    // setImages passes on an empty image path.
    if (sharedViewSeams().resolveBrandAsset) {
        auto loadingResolving = sharedViewSeams().resolveBrandAsset(QString::fromLatin1(kLoadingTemplate));
        loading = (co_await std::move(loadingResolving)).value_or(QString());
    }
    // Warms the asset cache for the next pages; the path itself is not needed here.
    auto iconResolving = shellSeams().appIconAssetPath(QString::fromLatin1(kIconTemplate));
    co_await std::move(iconResolving);
    // The page may have gone during the awaits above; the QPointer is null then and the paths are
    // dropped.
    if (page)
        page->setImages(logo, loading);
}

QCoro::Task<void> startAfterFirstFrame(QPointer<InitPageState> page)
{
    // A zero delay gives control back to the event loop, so the constructor and its caller finish
    // before the sequence starts.
    co_await delay(std::chrono::milliseconds(0));
    if (page && page->mounted())
        co_await page->prepareStart();
}

// --------------------------------------------------------------- prepareStart

QCoro::Task<void> loadHostLists(std::shared_ptr<StartupRun> run)
{
    try {
        auto loading = startupSeams().loadSavedHostLists();
        co_await std::move(loading);
    } catch (...) {
        logDebug(QStringLiteral("Saved host lists not loaded: ") + describeException(std::current_exception()));
    }
    // Completed after a failure as well: applyCachedConfig waits for this, and runPrepareStart
    // waits for applyCachedConfig, so leaving it open would stall the whole start-up.
    run->hostListsLoaded.complete();
}

QCoro::Task<void> applyCachedConfig(std::shared_ptr<StartupRun> run)
{
    try {
        std::optional<Json> cached;
        if (run->deps.secureStore) {
            auto reading = run->deps.secureStore->readJson(QString::fromLatin1(RemoteConfig::kStoredReplyKey));
            cached = co_await std::move(reading);
        }
        // The stored reply is read while the host lists load, but applied only once that load has
        // ended, whichever of the two finishes first.
        co_await run->hostListsLoaded;
        if (cached && cached->is_object()) {
            // Applying may hand back follow-up work. It is spawned, so the start-up does not wait
            // for it.
            if (auto scheduling = RemoteConfig::apply(*cached, appLanguage()))
                spawn(std::move(*scheduling));
        }
    } catch (...) {
        logDebug(QStringLiteral("Cached configuration not applied: ") + describeException(std::current_exception()));
    }
    // Reached with no store, no stored reply or an exception too, since runPrepareStart goes no
    // further until this completes.
    run->cachedConfigApplied.complete();
}

QCoro::Task<void> runLoadInitData(std::shared_ptr<StartupRun> run, Json errors);

// Entry to the load phase for both the override host and the discovery. Once the page has gone no
// load is started, so the sequence ends there.
void startLoadInitData(const std::shared_ptr<StartupRun>& run, Json errors)
{
    if (mounted(*run))
        spawn(runLoadInitData(run, std::move(errors)));
}

QCoro::Task<void> keepOverrideHostCurrent(QString host)
{
    HostDiscovery discovery;
    discovery.keepCurrent = true;
    // The callback ignores which host won and puts the override back as the current one, so the
    // race cannot replace the administrator's choice.
    discovery.onWinner = [host](const QString&) {
        ApiHosts::setCurrent(host);
        startupSeams().updateTestHubFlag(host);
    };
    auto racing = startupSeams().failover(std::move(discovery));
    co_await std::move(racing);
}

QCoro::Task<void> tryOverrideHost(std::shared_ptr<StartupRun> run, QString host)
{
    startupSeams().updateTestHubFlag(host);
    auto probing = startupSeams().probeHost(host);
    const std::optional<Json> answer = co_await std::move(probing);
    // Only a JSON object holding "mark" counts as an answer. Otherwise the host is not marked as
    // answered here, and runPrepareStart can fall back to discoverHost.
    if (!answer || !answer->is_object() || !answer->contains("mark"))
        co_return;
    ApiHosts::setCurrent(host);
    // Set before the load starts: the load works against the current host, and sessionCheckFailure
    // ignores errors while no host has answered. It also makes runPrepareStart skip the discovery.
    ApiHosts::setHostAnswered(true);
    startupSeams().updateTestHubFlag(host);
    startLoadInitData(run, Json::array());
    spawn(keepOverrideHostCurrent(host));
}

QCoro::Task<void> discoverHost(std::shared_ptr<StartupRun> run)
{
    HostDiscovery discovery;
    // The callbacks hold the run weakly, so they do not prolong its life; one that fires after the
    // run has ended does nothing.
    std::weak_ptr<StartupRun> weak = run;
    discovery.onWinner = [weak](const QString&) {
        if (const auto live = weak.lock())
            startLoadInitData(live, Json::array());
    };
    // The load also starts when the hosts failed. The error records travel with it to
    // runGoToNextScreen, which passes them to the host check.
    discovery.onError = [weak](const Json& errors) {
        if (const auto live = weak.lock())
            startLoadInitData(live, errors);
    };
    auto racing = startupSeams().failover(std::move(discovery));
    co_await std::move(racing);
    // This runs after the race has returned, by which time onWinner may already have started the
    // load. The current host changes only if a fastest message host is known.
    if (ApiHosts::preferMessageHosts() && ApiHosts::apiKind() != QLatin1String("zorvik")) {
        if (const std::optional<QString> fastest = ApiHosts::fastestMessageHost())
            ApiHosts::setCurrent(*fastest);
    }
}

QCoro::Task<void> runPrepareStart(std::shared_ptr<StartupRun> run)
{
    const InitPageDependencies& deps = run->deps;
    const auto preferences = deps.preferences;
    if (preferences) {
        // One time value serves both keys, so on a first launch the install time equals the launch
        // time.
        const QString now = nowIsoUtc();
        co_await preferences->setString(QString::fromLatin1(kAppLaunchTimeKey), now);
        // A missing install time marks the first launch. The key is written before the event is
        // logged, so later launches that find it skip both.
        if (!preferences->containsKey(QString::fromLatin1(kAppInstallTimeKey))) {
            co_await preferences->setString(QString::fromLatin1(kAppInstallTimeKey), now);
            logEvent(*run, "first_open_custom");
        }
    }
    QPointer<UserModel> user = deps.userModel;

    // Both run beside the session check below. Their end is awaited further down through
    // cachedConfigApplied, which itself waits for the host lists.
    spawn(loadHostLists(run));
    spawn(applyCachedConfig(run));

    if (user) {
        // The stored session must be in place before the remaining time is read below. The user
        // pointer is tested again there because the model may go during the await.
        auto sessionLoading = user->storedSessionLoaded();
        co_await std::move(sessionLoading);
    }
    // Less than one second counts as used up: 0 s is out of time, 1 s is not. Having no user model
    // counts as out of time too.
    const bool outOfTime = !user || user->remainingTime() < std::chrono::seconds(1);
    // This compares display text, so it depends on used-up data being written exactly as "0 B"; a
    // change to that format would stop the match.
    const bool outOfData = startupSeams().remainingDataText() == QLatin1String("0 B");
    if ((outOfTime || outOfData) && deps.connection)
        co_await deps.connection->disconnectAndWait();
    logDebug("Check user status");
    advance(*run);

    // Awaited ahead of the override probe and the host race, so neither begins before this step is
    // done.
    co_await startupSeams().addLegacyRootCertificate();
    logDebug("Legacy device ssl support");
    advance(*run);

    const std::optional<QString> host =
        preferences ? preferences->getString(QString::fromLatin1(kOverrideHostKey)) : std::nullopt;
    // Holds back the probe and the race until the saved lists and the cached configuration have
    // been dealt with, successfully or not.
    co_await run->cachedConfigApplied;

    if (host && !host->isEmpty()) {
        if (isAdministrator(user)) {
            co_await tryOverrideHost(run, *host);
        } else if (preferences) {
            // A user who is no administrator loses the override together with the stored app id,
            // and the running identity returns to the default if it differs.
            co_await preferences->remove(QString::fromLatin1(kOverrideHostKey));
            co_await preferences->remove(QString::fromLatin1(kAppIdKey));
            if (AppContext::appId() != QLatin1String(kDefaultAppId))
                startupSeams().switchAppId(QString::fromLatin1(kDefaultAppId));
        }
    }
    logDebug("Saved host checked");

    // True already when the override host answered; the race is then skipped, as the load has been
    // started by tryOverrideHost.
    if (!ApiHosts::hostAnswered())
        co_await discoverHost(run);
}

// --------------------------------------------------------------- loadInitData

// "invalid token" and "invalid user" end the session kept for this run, as does any error
// the service itself sent; other failures (time-outs, no host, an answer that could not be
// read) leave it for later.
ErrorCallback sessionCheckFailure(QPointer<UserModel> user)
{
    return [user](std::exception_ptr error) {
        if (!ApiHosts::hostAnswered() || !user)
            return;
        bool serviceRefused = false;
        try {
            // Rethrown so that the catch clauses can sort the error by its type.
            std::rethrow_exception(error);
        } catch (const ExchangeFailure&) {
            // Caught ahead of ApiException, so an exchange failure never counts as a refusal and
            // the session stays.
            serviceRefused = false;
        } catch (const ApiException&) {
            serviceRefused = true;
        } catch (...) {
            const std::optional<QString> message = errorMessageOf(error);
            serviceRefused = message && (*message == QLatin1String("invalid token") || *message == QLatin1String("invalid user"));
        }
        if (!serviceRefused)
            return;
        spawn(user->logout(/*keepDeviceToken=*/true));
        logDebug("User failed to get user status, user is not logged in");
    };
}

QCoro::Task<void> launchAdStep(std::shared_ptr<StartupRun> run)
{
    // Without consent the step ends here; runPrivacyPolicyAnswer logs the event and shows the ad
    // once the user agrees.
    if (!isPrivacyPolicyAgreed(run->deps.preferences.get()))
        co_return;
    // With the default settings this waits at most 120 times 500 ms, that is 60 seconds, and then
    // goes on even if the ads request is still in flight.
    for (int i = 0; i < run->deps.adPollLimit && run->deps.api && run->deps.api->isInFlight(QStringLiteral("ads")); ++i)
        co_await delay(run->deps.adPollInterval);
    logEvent(*run, "app_launch_custom");
    co_await startupSeams().showPlacementAd(QStringLiteral("launch"));
}

QCoro::Task<void> loadConfigThenAd(std::shared_ptr<StartupRun> run)
{
    RemoteConfig::LoadOptions options;
    options.timeout = run->deps.loadTimeout;
    auto loading = RemoteConfig::load(options);
    const std::optional<ConfigLoadFailure> failure = co_await std::move(loading);
    if (failure)
        logDebug(QStringLiteral("Configuration not loaded: ") + describeException(failure->error));
    // Spawned rather than awaited, so the wait for ads does not hold up runLoadInitData, which
    // awaits this task. It runs whether or not the configuration loaded.
    spawn(launchAdStep(run));
}

void applyRoutingMode(const StartupRun& run)
{
    const auto& connection = run.deps.connection;
    if (!connection)
        return;
    // A stored "globalMode" is the user's own choice and outranks the configured default, whatever
    // its value.
    const bool chosen = run.deps.preferences && run.deps.preferences->containsKey(QStringLiteral("globalMode"));
    const Json& values = RemoteConfig::values();
    // When the values are not an object, end() stands for "no default", so the test below fails
    // without a lookup.
    const auto configured = values.is_object() ? values.find("default_routing_mode") : values.end();
    if (!chosen && configured != values.end() && !configured->is_null()) {
        // Only "split" turns global mode off; any other value that is not null turns it on.
        connection->setGlobalMode(configValueText(*configured) != QLatin1String("split"));
        startupSeams().applyRoutingState();
        return;
    }
    // Reached when there is no default to apply or the user has chosen. The mode is left as it is,
    // and the routing state is applied only in helper mode.
    if (connection->helperMode())
        startupSeams().applyRoutingState();
}

QCoro::Task<void> runGoToNextScreen(std::shared_ptr<StartupRun> run, Json errors);

QCoro::Task<void> runLoadInitData(std::shared_ptr<StartupRun> run, Json errors)
{
    try {
        // The reference stays valid across the awaits because the coroutine's own copy of run
        // keeps the record alive.
        const InitPageDependencies& deps = run->deps;
        logDebug(QStringLiteral("Load init data from ") + ApiHosts::currentHost());
        advance(*run);
        QPointer<UserModel> user = deps.userModel;

        std::vector<QCoro::Task<void>> awaited;
        // QCoro tasks start running when they are created, so the configuration loads beside the
        // status refresh; the vector only keeps the task for the await further down.
        awaited.push_back(loadConfigThenAd(run));
        if (deps.localeModel)
            spawn(deps.localeModel->loadRemoteTranslations(std::nullopt, deps.loadTimeout));

        logDebug("Check if user really login");
        if (user && user->isLoggedIn()) {
            StatusRefreshOptions options;
            options.timeout = deps.loadTimeout;
            options.useMessage = false;
            options.onDone = [] {
                if (accountSeams().checkInStatus)
                    accountSeams().checkInStatus();
            };
            options.onError = sessionCheckFailure(user);
            // Awaited so that the login state, session and remaining time below are read after the
            // refresh.
            co_await user->refreshUserStatus(std::move(options));
            logDebug("Get user status completed");
        }
        advance(*run);

        if (deps.api && deps.registerDevice)
            spawn(deps.registerDevice(deps.api));
        // Same one-second limit as in runPrepareStart. The node load takes it as its sign to
        // re-test the nodes.
        const bool hasTimeLeft = user && user->remainingTime() >= std::chrono::seconds(1);
        spawn(startupSeams().loadNodes(deps.loadTimeout, hasTimeLeft));
        // Login is checked again because it may have changed during the refresh. Without a usable
        // session there is no access load, and the connection is closed instead.
        if (user && user->isLoggedIn() && user->session()) {
            awaited.push_back(startupSeams().loadAccesses(user->session()->token, deps.loadTimeout));
        } else if (deps.connection) {
            spawn(deps.connection->disconnectAndWait());
        }

        logDebug("Waiting all requests to host to be completed");
        // The tasks are already running, so awaiting them in turn costs about as long as the
        // slowest: loads of 2 s and 3 s take about 3 s, not 5 s. An exception from one surfaces
        // here and goes to the catch below.
        for (QCoro::Task<void>& task : awaited)
            co_await std::move(task);
        logDebug("All requests to host is completed");
        advance(*run);

        applyRoutingMode(*run);
        logDebug("Set tunnel global mode state");
        advance(*run);

        co_await runGoToNextScreen(run, std::move(errors));
    } catch (...) {
        const QString text = describeException(std::current_exception());
        logDebug(text);
        // A failure ends the sequence without navigation; the text appears only if the page is
        // still there.
        if (mounted(*run))
            run->page->setErrorText(text);
    }
}

// --------------------------------------------------------------- goToNextScreen and consent

QCoro::Task<void> runConsentDialog(std::shared_ptr<StartupRun> run, Json errors);

QCoro::Task<void> runGoToNextScreen(std::shared_ptr<StartupRun> run, Json errors)
{
    const InitPageDependencies& deps = run->deps;
    logDebug("Check if agreed privacy policy");
    // The dialog's answer calls this function again with the same errors. If the page has gone,
    // nothing is shown and the sequence stops here.
    if (!isPrivacyPolicyAgreed(deps.preferences.get())) {
        if (mounted(*run))
            run->page->showPrivacyPolicy(std::move(errors));
        co_return;
    }
    logDebug("Go to next screen");
    co_await checkNotificationPermission(run->context);

    // The host check gets an empty list when the errors are not an array, and is left out once the
    // page has gone.
    if (mounted(*run))
        spawn(startupSeams().handleHostCheckErrors(errors.is_array() ? errors : Json::array(), true));

    const QUrl link = pendingAppLink();
    logDebug(QStringLiteral("Go to screen ") + link.toString());
    // The navigation may take the page away, so the code after this call uses only the run's data.
    handleAppLink(link, /*startLink=*/true);
    // The gate is shared by the whole app, and this function can be run more than once, hence the
    // test before completing it.
    if (!startupCompleter().isCompleted())
        startupCompleter().complete();

    // Clean-up comes after the navigation and the gate, so it delays neither.
    spawn(deleteLegacyAppIdFile(AppContext::appId(), logFolder(), platformDocumentsFolder));
    co_await purgeStoredPendingTransactions(deps.secureStore);
    co_await cleanUpPreferences(deps.preferences);
}

// Taking the pointer by value keeps the preferences alive until the write has finished.
QCoro::Task<void> storeConsent(std::shared_ptr<Preferences> preferences)
{
    co_await preferences->setBool(QString::fromLatin1(kPrivacyPolicyAgreedKey), true);
}

QCoro::Task<void> runPrivacyPolicyAnswer(std::shared_ptr<StartupRun> run, RouteValue answer, Json errors)
{
    // An answer that holds no boolean counts as not agreed.
    const bool agreed = answer.boolean() && *answer.boolean();
    if (agreed) {
        logEvent(*run, "app_launch_custom");
        spawn(startupSeams().showPlacementAd(QStringLiteral("launch")));
        // Storing the consent, requesting connection access and setting up notifications run side
        // by side. All must end before the next step, which reads the stored consent again and
        // would otherwise ask a second time.
        std::vector<QCoro::Task<void>> together;
        if (run->deps.preferences)
            together.push_back(storeConsent(run->deps.preferences));
        if (run->deps.connection && !run->deps.connection->helperMode())
            together.push_back(run->deps.connection->requestAccess());
        together.push_back(startupSeams().initLocalNotifications(true));
        for (QCoro::Task<void>& task : together)
            co_await std::move(task);
    }
    // Also reached when the user did not agree; the consent check there then brings the dialog up
    // again.
    co_await runGoToNextScreen(run, std::move(errors));
}

QCoro::Task<void> runConsentDialog(std::shared_ptr<StartupRun> run, Json errors)
{
    if (mounted(*run))
        run->page->setConsentShown(true);
    auto showing = showPrivacyPolicyDialog(run->context);
    const bool agreed = co_await std::move(showing);
    // The page may have gone while the dialog was open, so the flag is cleared only if it is still
    // mounted.
    if (mounted(*run))
        run->page->setConsentShown(false);
    co_await runPrivacyPolicyAnswer(run, RouteValue(agreed), std::move(errors));
}

} // namespace

// --------------------------------------------------------------- public

InitPageDependencies InitPageDependencies::fromApp()
{
    InitPageDependencies deps;
    ServiceLocator& locator = serviceLocator();
    deps.preferences = locator.get<Preferences>();
    deps.secureStore = locator.get<SecureStore>();
    deps.api = locator.get<ApiClient>();
    deps.connection = locator.get<ConnectionController>();
    // Looks the service up at each call rather than now, so one registered later is still found.
    deps.analytics = [] { return serviceLocator().get<AnalyticsService>(); };
    deps.userModel = appUserModel();
    deps.localeModel = appLocaleModel();
    deps.registerDevice = [](std::shared_ptr<ApiClient> api) { return app::registerDevice(std::move(api)); };
    return deps;
}

bool isPrivacyPolicyAgreed(const Preferences* preferences)
{
    // Missing preferences and a key never written both read as not agreed.
    return preferences && preferences->getBool(QString::fromLatin1(kPrivacyPolicyAgreedKey)).value_or(false);
}

DialogView privacyPolicyView(const QString& policy)
{
    // The choice is made here: the toolkit's own guess looks at the first line only, so
    // a policy whose markup starts further down would show its tags. Markup goes through
    // the house HTML view with black body text, as the light dialog card needs.
    if (containsHtml(policy))
        return DialogView::file(QStringLiteral("DialogHtml.qml"), {{QStringLiteral("text"), policy}});
    DialogView view = DialogView::text(policy);
    view.properties.insert(QStringLiteral("format"), static_cast<int>(Qt::PlainText));
    return view;
}

QCoro::Task<bool> showPrivacyPolicyDialog(NavigationContext context)
{
    logDebug("Display privacy policy");
    ConfirmDialogOptions options;
    options.title = translated("privacy_policy_title");
    options.content.push_back(privacyPolicyView(translated("privacy_policy_contents")));
    options.confirmLabel = translated("privacy_policy_agree");
    options.cancelLabel = translated("privacy_policy_decline");
    // With no cancel button, back refused and the barrier not dismissible, the confirm button is
    // the user's only way out.
    options.showCancel = false;
    options.refuseBack = true;
    Router::DialogOptions dialog;
    dialog.barrierDismissible = false;
    auto showing = showConfirmDialog(std::move(context), std::move(options), dialog);
    const RouteValue answer = co_await std::move(showing);
    co_return answer.boolean() && *answer.boolean();
}

QCoro::Task<void> promptPrivacyConsent(NavigationContext context, std::shared_ptr<Preferences> preferences)
{
    auto showing = showPrivacyPolicyDialog(std::move(context));
    const bool agreed = co_await std::move(showing);
    if (agreed && preferences)
        co_await preferences->setBool(QString::fromLatin1(kPrivacyPolicyAgreedKey), true);
}

InitPageState::InitPageState(NavigationContext context, InitPageDependencies dependencies, bool autoStart)
    : m_run(std::make_shared<StartupRun>())
{
    logDebug("App Init");
    m_run->deps = std::move(dependencies);
    m_run->context = std::move(context);
    // The run must be filled before the tasks below are spawned, as they lead into steps that read
    // it.
    m_run->page = this;
    m_run->alive = aliveFlag();
    if (currentBrandStyle().isZorvane())
        m_backgroundImage = assetUrl(QString::fromLatin1(kZorvaneBackground)).toString();
    spawn(resolvePageImages(QPointer<InitPageState>(this)));
    if (autoStart)
        spawn(startAfterFirstFrame(QPointer<InitPageState>(this)));
}

// Releases only the page's share of the run; steps still in progress keep theirs and can finish.
InitPageState::~InitPageState() = default;

int liveStartupRunsForTesting()
{
    return g_liveRuns;
}

// A full sequence advances six times, twice in runPrepareStart and four times in runLoadInitData.
// One step gives 1/6; from six on the divisor follows the count, so 7/7 stays at 1 instead of
// passing it.
double InitPageState::progressValue() const
{
    const int divisor = m_steps > 5 ? m_steps : 6;
    return static_cast<double>(m_steps) / divisor;
}

QString InitPageState::progressText() const
{
    // Rounds to the nearest whole percent: four steps give 66.67, shown as "67%".
    return QString::number(static_cast<int>(std::lround(progressValue() * 100))) + QLatin1Char('%');
}

// Hands the coroutine its own share of the run instead of this, so the page may be deleted while
// the task is running.
QCoro::Task<void> InitPageState::prepareStart()
{
    return runPrepareStart(m_run);
}

QCoro::Task<void> InitPageState::loadInitData(Json errors)
{
    return runLoadInitData(m_run, std::move(errors));
}

QCoro::Task<void> InitPageState::goToNextScreen(Json errors)
{
    return runGoToNextScreen(m_run, std::move(errors));
}

// Returns while the dialog is still open; the sequence goes on from the dialog's answer, not from
// the caller.
void InitPageState::showPrivacyPolicy(Json errors)
{
    spawn(runConsentDialog(m_run, std::move(errors)));
}

QCoro::Task<void> InitPageState::onPrivacyPolicyAnswer(RouteValue answer, Json errors)
{
    return runPrivacyPolicyAnswer(m_run, std::move(answer), std::move(errors));
}

void InitPageState::advanceProgress()
{
    if (!mounted())
        return;
    ++m_steps;
    emit progressChanged();
}

// Even an empty text makes hasError true, because the optional then holds a value.
void InitPageState::setErrorText(const QString& text)
{
    m_errorText = text;
    emit errorTextChanged();
}

void InitPageState::setConsentShown(bool shown)
{
    if (m_consentShown == shown)
        return;
    m_consentShown = shown;
    emit consentShownChanged();
}

// An empty path stays empty instead of being turned into an asset URL.
void InitPageState::setImages(const QString& logo, const QString& loading)
{
    m_logoPath = logo.isEmpty() ? QString() : assetUrl(logo).toString();
    m_loadingImagePath = loading.isEmpty() ? QString() : assetUrl(loading).toString();
    emit imagesChanged();
}

RoutePage buildInitPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Startup/qml/InitPage.qml"));
    // Each page built gets its own run, with the services found at that moment.
    page.state = std::make_unique<InitPageState>(context, InitPageDependencies::fromApp());
    return page;
}

void installInitPage()
{
    routePageBuilders().init = buildInitPage;
}

} // namespace velmor::app
