// The start-up sequence of the init page against the stand-in service, on real time: the
// first run (host discovery, the consent dialog, then the start link), the next run
// (straight through), an administrator's override host, discovery that finds no host,
// and what the consent dialog's answers do.
#include "app/startup/init_page_state.h"

#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/shell_views_install.h"
#include "app/startup/app_links.h"
#include "app/startup/device_registration.h"
#include "app/startup/startup_hooks.h"
#include "app/startup/startup_seams.h"
#include "standins/service/account_endpoints.h"
#include "tests/shell/shell_test_support.h"
#include "app/connection/model/connection_controller.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_analytics.h"
#include "velmor/engine/engine.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_host_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class StartupSequence : public ::testing::Test {
protected:
    StartupSequence()
    {
        // These statics survive from one test to the next. They are cleared before anything is
        // registered or installed below, since a later reset would take the new entries away
        // again.
        ApiHosts::resetForTesting();
        RemoteConfig::resetForTesting();
        AppContext::resetForTesting();
        resetStartupSeams();
        resetConfigSeams();
        resetShellSeams();
        resetRecoverySeams();
        resetHostSeams();
        resetStartupCompleterForTesting();
        resetPendingAppLinkForTesting();
        serviceLocator().resetForTesting();
        // A test may call createConnection() more than once, and each call registers its
        // controller under the same type.
        serviceLocator().setAllowReassignment(true);
        serviceLocator().registerInstance<AnalyticsService>(m_analytics);
        serviceLocator().registerInstance<Preferences>(m_preferences);
        serviceLocator().registerInstance<SecureStore>(m_secure);
        serviceLocator().registerInstance<ApiClient>(m_api);
        m_api->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.0.0"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        // The hooks go in after the resets and before the fixture's own seams, so that the
        // assignments below, and those in the tests, have the last word.
        installStartupHooks();
        installSharedDialogHooks();
        // The host re-check's dialogs and waits are its own; here the sequence only hands
        // the errors over.
        startupSeams().handleHostCheckErrors = [this](Json errors, bool fromStartup) {
            // Keeps what the sequence hands over, one entry per call, so a test can check both
            // that it was called once and with which errors. An empty array means that discovery
            // had nothing to report.
            m_hostCheckErrors.push_back(errors);
            m_hostCheckFromStartup = fromStartup;
            return nothingToWaitFor();
        };
        routePageBuilders().init = [this](const NavigationContext& context) {
            RoutePage page;
            page.view = QUrl(QStringLiteral("qrc:/Velmor/Startup/qml/InitPage.qml"));
            // The app's own dependencies are taken first and then replaced one by one. m_user is
            // read when the page is built, so a user model created after start() would not reach
            // the sequence; without one it is null.
            InitPageDependencies deps = InitPageDependencies::fromApp();
            deps.userModel = m_user;
            // The app context is not set up here; the installation has a fixed identity.
            deps.registerDevice = [](std::shared_ptr<ApiClient> api) {
                // Version and build come back in the stored record: "1.0.0" and "8" are kept as
                // "1.0.0+8", which the first-run test compares.
                DeviceRegistration registration = deviceRegistrationFor(std::move(api));
                registration.version = QStringLiteral("1.0.0");
                registration.build = QStringLiteral("8");
                registration.bundleId = QStringLiteral("com.zorvane.mac");
                registration.hardwareUuid = QStringLiteral("6F1B2C3D-0000-4000-8000-00000000ABCD");
                return registerDevice(std::move(registration));
            };
            auto state = std::make_unique<InitPageState>(context, std::move(deps));
            // The page takes ownership of the state. m_page only watches it and turns null once
            // the state is destroyed, for example when restart() drops the router.
            m_page = state.get();
            page.state = std::move(state);
            return page;
        };
    }

    ~StartupSequence() override
    {
        // The order matters: the router goes first because its pages use the user model and the
        // connection, then the controller, then the runner it talks to. Events are processed in
        // between so that queued work runs while the objects it may touch still exist.
        m_router.reset();
        processPendingEvents();
        m_connection.reset();
        m_runner.reset();
        processPendingEvents();
        // m_user is a QPointer and owns nothing, so the model made in createUserModel() is deleted
        // here; in tests that made none this deletes null, which does nothing.
        delete m_user.data();
        processPendingEvents();
        resetRoutePageBuilders();
        resetStartupSeams();
        resetRecoverySeams();
        resetHostSeams();
        resetShellSeams();
        resetConfigSeams();
        serviceLocator().resetForTesting();
        RemoteConfig::resetForTesting();
        ApiHosts::resetForTesting();
    }

    // Ends as soon as it is awaited; it stands in for seams whose result the sequence waits for.
    static QCoro::Task<void> nothingToWaitFor() { co_return; }

    // A listener made the one working host; nothing has answered yet.
    int hostUp()
    {
        // Each call opens a new listener and replaces the whole list of working hosts. The port
        // returned is the key for asking the service which requests it got.
        const int port = m_harness.listen();
        ApiHosts::setWorkingHosts({m_harness.baseUrl(port)});
        return port;
    }

    void createUserModel()
    {
        // Tests that need a stored user write the record to m_secure before they call this.
        UserModel::Dependencies deps;
        deps.api = m_api;
        deps.preferences = m_preferences;
        deps.secureStore = m_secure;
        deps.analytics = [this] { return m_analytics; };
        m_user = new UserModel(std::move(deps));
    }

    void start() { m_router = createAppRouter(); }

    // Answers that no address was found, so the controller's host look-ups never leave the test.
    static QCoro::Task<std::optional<QString>> noAddress(QString) { co_return std::nullopt; }

    // A connection controller with the fake runner on the other side of the VPN channel.
    void createConnection(FakeRunner::Mode mode)
    {
        // The runner sits on the engine's host side and the controller on its app side. The runner
        // is made first so that it is there for the controller's first message, and
        // hasPacketTunnel has to match the runner's mode.
        m_runner = std::make_unique<FakeRunner>(m_engine.hostMessenger(), mode);
        ConnectionController::Dependencies deps;
        deps.messenger = &m_engine.appMessenger();
        deps.preferences = m_preferences;
        deps.hasPacketTunnel = mode == FakeRunner::Mode::PacketTunnel;
        deps.osVersionText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        deps.resolveHost = noAddress;
        m_connection = std::make_shared<ConnectionController>(std::move(deps));
        // The stand-in's configuration offers split routing.
        m_connection->setSplitCapabilities({{QStringLiteral("split_mode_available"), true}});
        serviceLocator().registerInstance<ConnectionController>(m_connection);
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 20s)
    {
        return processEventsUntil(condition, bound);
    }

    ConfirmDialogState* consentDialog() const
    {
        // Looks only at the topmost route, and accepts any confirm dialog there without checking
        // its text. Null means no router, no dialog on top, or a dialog with another kind of
        // state.
        if (!m_router)
            return nullptr;
        const auto top = m_router->rootNavigator()->top();
        if (!top || top->kind() != RouteKind::Dialog)
            return nullptr;
        return qobject_cast<ConfirmDialogState*>(top->pageState());
    }

    bool startedUp() const
    {
        // Both halves are needed: the completer tells that the sequence is done, the location that
        // the router has really left the init page.
        return startupCompleter().isCompleted() && m_router && m_router->currentLocation() != QLatin1String("/init");
    }

    int eventCount(const std::string& name)
    {
        // Lets queued calls reach the backend before counting. The count covers the time since
        // restart() last cleared the recorded calls.
        processPendingEvents();
        return static_cast<int>(std::count_if(m_backend->calls().begin(), m_backend->calls().end(),
                                              [&name](const auto& call) { return call.kind == "event" && call.name == name; }));
    }

    std::vector<nlohmann::ordered_json> registrations(int port) const
    {
        // Bodies come in the order of the requests, so front() is the first registration since the
        // log was last cleared. A body that is not JSON throws and fails the test.
        std::vector<nlohmann::ordered_json> bodies;
        for (const auto& request : m_harness.service().requests(port)) {
            if (request.path == "/api/v3/device/register")
                bodies.push_back(nlohmann::ordered_json::parse(request.body));
        }
        return bodies;
    }

    // A key that was never written counts as false, so this cannot tell "refused" from "never
    // asked".
    bool prefTrue(const char* key) const { return m_preferences->getBool(QString::fromLatin1(key)).value_or(false); }

    // Starts anew as a later launch of the same installation would.
    void restart()
    {
        // Drops what ends with a process: the pages, the completed start-up and the answered host.
        // Preferences, the secure store and the working hosts stay, as they would on disk or in
        // the build. The recorded events and requests are cleared so that later counts belong to
        // the new launch alone; m_hostCheckErrors keeps growing.
        m_router.reset();
        processPendingEvents();
        resetStartupCompleterForTesting();
        ApiHosts::setHostAnswered(false);
        m_backend->clear();
        m_harness.service().clearRequests();
        start();
    }

    test::StandinHarness m_harness;
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> m_analytics = std::make_shared<AnalyticsService>(m_backend);
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    // The key is fixed and 32 bytes long, so records a test writes can be read back by the code
    // under test.
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    std::shared_ptr<ApiClient> m_api = std::make_shared<ApiClient>();
    TestPages m_pages;
    QPointer<UserModel> m_user;
    QPointer<InitPageState> m_page;
    std::unique_ptr<Router> m_router;
    // Declared before the runner and the controller because both hold on to its messengers and
    // must be destroyed before it.
    engine::Engine m_engine;
    std::unique_ptr<FakeRunner> m_runner;
    std::shared_ptr<ConnectionController> m_connection;
    std::vector<Json> m_hostCheckErrors;
    bool m_hostCheckFromStartup = false;
};

TEST_F(StartupSequence, FirstRunShowsTheConsentThenRoutesOnAndTheNextRunGoesStraightThrough)
{
    const int port = hostUp();
    // Set beforehand so that its removal after the consent can be seen further down.
    runTask(m_preferences->setBool(QStringLiteral("hideRouteModeTip"), true));
    start();

    // The dialog opens only after the loads: by now a host has answered and all six progress steps
    // are done, yet the completer is still open, which keeps the router on /init.
    ASSERT_TRUE(waitFor([this] { return consentDialog() != nullptr; }));
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_EQ(ApiHosts::currentHost(), m_harness.baseUrl(port));
    EXPECT_EQ(m_router->currentLocation(), QStringLiteral("/init"));
    EXPECT_FALSE(startupCompleter().isCompleted());
    ASSERT_TRUE(m_page);
    EXPECT_TRUE(m_page->consentShown());
    EXPECT_EQ(m_page->progressSteps(), 6);
    EXPECT_EQ(m_page->progressText(), QStringLiteral("100%"));
    EXPECT_TRUE(m_preferences->containsKey(QStringLiteral("appInstallTime")));
    EXPECT_TRUE(m_preferences->containsKey(QStringLiteral("appLaunchTime")));
    // The first opening is reported before the consent, the launch only after it; the same counter
    // is read again once the dialog is confirmed.
    EXPECT_EQ(eventCount("first_open_custom"), 1);
    EXPECT_EQ(eventCount("app_launch_custom"), 0);
    // The configuration came from the service and set split routing as the default.
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("default_routing_mode")), QStringLiteral("split"));

    consentDialog()->pressConfirm();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_EQ(m_router->currentLocation(), QStringLiteral("/"));
    EXPECT_TRUE(prefTrue("privacyPolicyAgreed"));
    EXPECT_EQ(eventCount("app_launch_custom"), 1);
    // These waits follow startedUp() because clearing the tip and registering the device may still
    // be running when the first screen shows.
    ASSERT_TRUE(waitFor([this] { return !m_preferences->containsKey(QStringLiteral("hideRouteModeTip")); }));
    ASSERT_TRUE(waitFor([this, port] { return !registrations(port).empty(); }));
    EXPECT_EQ(registrations(port).front().value("type", ""), "new");
    // Waiting for the record also matters for the second half: the next launch must find it, since
    // its registration is expected to carry no "type".
    ASSERT_TRUE(waitFor([this] { return m_preferences->containsKey(QStringLiteral("version")); }));
    EXPECT_EQ(m_preferences->getString(QStringLiteral("version")), QStringLiteral("1.0.0+8"));
    EXPECT_TRUE(m_hostCheckFromStartup);
    ASSERT_EQ(m_hostCheckErrors.size(), 1u);
    // The errors are handed over even when there are none, as an empty array.
    EXPECT_EQ(m_hostCheckErrors.front(), Json::array());

    // Kept to show that the next launch leaves the install time as it is instead of writing a new
    // one.
    const QString installTime = m_preferences->getString(QStringLiteral("appInstallTime")).value_or(QString());
    restart();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_EQ(m_router->currentLocation(), QStringLiteral("/"));
    EXPECT_EQ(consentDialog(), nullptr);
    EXPECT_EQ(eventCount("first_open_custom"), 0);
    EXPECT_EQ(m_preferences->getString(QStringLiteral("appInstallTime")), installTime);
    ASSERT_TRUE(waitFor([this, port] { return !registrations(port).empty(); }));
    EXPECT_FALSE(registrations(port).front().contains("type")) << registrations(port).front().dump()
        << " record " << m_preferences->getString(QStringLiteral("version")).value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(StartupSequence, TheStartLinkNamesTheFirstScreen)
{
    hostUp();
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    // Set before start(), because the sequence picks the link up while it runs. The path is
    // /open/store; its leading /open is dropped and the query kept, which leaves /store?type=vip.
    setPendingAppLink(QUrl(QStringLiteral("velmor://open/open/store?type=vip")));
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_EQ(m_router->currentLocation(), QStringLiteral("/store?type=vip"));
}

TEST_F(StartupSequence, TheConsentDialogOffersOnlyAgreementAndComesBackUntilGiven)
{
    hostUp();
    start();
    ASSERT_TRUE(waitFor([this] { return consentDialog() != nullptr; }));
    ConfirmDialogState* dialog = consentDialog();
    // Route ids tell a reopened dialog from the old one. Comparing pointers would not do, as a new
    // state can be allocated at the address of the freed one.
    const int firstDialog = m_router->rootNavigator()->top()->id();
    EXPECT_FALSE(dialog->showCancel());
    EXPECT_EQ(dialog->title(), QStringLiteral("privacy_policy_title"));
    EXPECT_EQ(dialog->confirmLabel(), QStringLiteral("privacy_policy_agree"));
    EXPECT_FALSE(m_router->rootNavigator()->top()->barrierDismissible());

    // The back and escape actions are refused: the same dialog stays.
    dialog->pressBack();
    processPendingEvents();
    ASSERT_EQ(consentDialog(), dialog);
    EXPECT_EQ(m_router->rootNavigator()->top()->id(), firstDialog);

    // Closed without agreeing (a reset that pops it): no consent, and the dialog comes back.
    const int secondDialog = firstDialog;
    // Popping from the router goes round the dialog's own refusal of the back action, so it ends
    // without an answer. The sequence must take that as no consent and ask again.
    m_router->pop();
    ASSERT_TRUE(waitFor([this, secondDialog] {
        return consentDialog() != nullptr && m_router->rootNavigator()->top()->id() != secondDialog;
    }));
    EXPECT_FALSE(prefTrue("privacyPolicyAgreed"));
    EXPECT_FALSE(startupCompleter().isCompleted());
    EXPECT_EQ(m_router->currentLocation(), QStringLiteral("/init"));
    EXPECT_EQ(eventCount("app_launch_custom"), 0);

    consentDialog()->pressConfirm();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_TRUE(prefTrue("privacyPolicyAgreed"));
}

TEST_F(StartupSequence, AgreeingStartsTheLaunchAdAndTheForcedNotificationSetUp)
{
    std::vector<QString> calls;
    // Replaces the seams set by the fixture. Both write into one list, so the final comparison
    // checks their order too: the ad comes before the notification set-up.
    startupSeams().showPlacementAd = [&calls](QString placement) {
        calls.push_back(QStringLiteral("ad:") + placement);
        return nothingToWaitFor();
    };
    startupSeams().initLocalNotifications = [&calls](bool force) {
        calls.push_back(force ? QStringLiteral("notifications:forced") : QStringLiteral("notifications"));
        return nothingToWaitFor();
    };
    hostUp();
    start();
    ASSERT_TRUE(waitFor([this] { return consentDialog() != nullptr; }));
    // Without stored consent the launch-ad step of the loads does nothing.
    EXPECT_TRUE(calls.empty());
    consentDialog()->pressConfirm();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("ad:launch"), QStringLiteral("notifications:forced")}));
}

TEST_F(StartupSequence, NoHostAnsweringStillReachesTheFirstScreenWithTheErrors)
{
    // The only host is a local port that refuses connections. The wait is longer than elsewhere
    // because discovery has to give up on it before the sequence goes on.
    ApiHosts::setWorkingHosts({QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort())});
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }, 120s));
    EXPECT_FALSE(ApiHosts::hostAnswered());
    // Compare the first run, where the same call carries an empty array: here the sequence still
    // ends, but the array holds the failures.
    ASSERT_EQ(m_hostCheckErrors.size(), 1u);
    ASSERT_TRUE(m_hostCheckErrors.front().is_array());
    EXPECT_FALSE(m_hostCheckErrors.front().empty());
}

TEST_F(StartupSequence, AStoredHostOfSomeoneWhoIsNoAdministratorIsForgotten)
{
    const int port = hostUp();
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    // Nobody is signed in, as no user model was created, so the stored override has no
    // administrator behind it.
    runTask(m_preferences->setString(QStringLiteral("host"), QStringLiteral("https://127.0.0.1:1")));
    runTask(m_preferences->setString(QStringLiteral("app"), QStringLiteral("zorvane")));
    // The running app id matches the stored one, so forgetting the override must also switch back;
    // the seam records that this happens exactly once, to "brello".
    AppContext::setAppId(QStringLiteral("zorvane"));
    std::vector<QString> switched;
    startupSeams().switchAppId = [&switched](const QString& appId) {
        switched.push_back(appId);
        AppContext::setAppId(appId);
    };
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_FALSE(m_preferences->containsKey(QStringLiteral("host")));
    EXPECT_FALSE(m_preferences->containsKey(QStringLiteral("app")));
    EXPECT_EQ(switched, std::vector<QString>{QStringLiteral("brello")});
    EXPECT_EQ(ApiHosts::currentHost(), m_harness.baseUrl(port));
}

TEST_F(StartupSequence, AnAdministratorsOverrideHostThatAnswersStaysCurrent)
{
    // The administrator's session as the account model stores it.
    standins::AccountEndpoints accounts(m_harness.service().fixture("users.json"));
    const Json data = accounts.answer("/api/v3/user/get", "", {{"token", "standin-admin-token"}});
    runTask(m_secure->write(QString::fromLatin1(User::kStoreKey),
                            QString::fromStdString(User::fromResponse(data).toJson().dump())));
    createUserModel();

    // Two listeners: the first is in the list of working hosts, the second is known only from the
    // stored preference. A request seen on the second port can therefore come only from the
    // override.
    const int working = hostUp();
    const int overridePort = m_harness.listen();
    const QString overrideHost = m_harness.baseUrl(overridePort);
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    runTask(m_preferences->setString(QStringLiteral("host"), overrideHost));
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    ASSERT_TRUE(m_user->hasRole(QStringLiteral("admin")));
    EXPECT_EQ(ApiHosts::currentHost(), overrideHost);
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_EQ(m_preferences->getString(QStringLiteral("host")), overrideHost);
    // The loads went to the override host.
    bool configFromOverride = false;
    for (const auto& request : m_harness.service().requests(overridePort))
        configFromOverride = configFromOverride || request.path == "/api/v3/configurations";
    EXPECT_TRUE(configFromOverride);
    // The failover that follows keeps it current.
    processEventsUntil([] { return false; }, 500ms);
    // The loop ran for half a second first, so that a late change of host would have shown by now.
    EXPECT_EQ(ApiHosts::currentHost(), overrideHost);
    (void)working;
}

TEST_F(StartupSequence, ALoggedOutAdministratorKeepsTheOverrideHostAndTheAppId)
{
    // What logging out leaves of an administrator's record: the roles, no session.
    standins::AccountEndpoints accounts(m_harness.service().fixture("users.json"));
    User retained = User::fromResponse(accounts.answer("/api/v3/user/get", "", {{"token", "standin-admin-token"}}));
    // Emptying the data removes the session while the roles stay in the record. The override and
    // the app id are thus kept on the strength of the remembered roles alone.
    retained.data = Json::object();
    runTask(m_secure->write(QString::fromLatin1(User::kStoreKey), QString::fromStdString(retained.toJson().dump())));
    createUserModel();

    hostUp();
    const QString overrideHost = m_harness.baseUrl(m_harness.listen());
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    runTask(m_preferences->setString(QStringLiteral("host"), overrideHost));
    runTask(m_preferences->setString(QStringLiteral("app"), QStringLiteral("zorvane")));
    AppContext::setAppId(QStringLiteral("zorvane"));
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    ASSERT_FALSE(m_user->hasSession());
    ASSERT_TRUE(m_user->rememberedRoles().contains(QStringLiteral("admin")));
    EXPECT_EQ(m_preferences->getString(QStringLiteral("host")), overrideHost);
    EXPECT_EQ(m_preferences->getString(QStringLiteral("app")), QStringLiteral("zorvane"));
    EXPECT_EQ(AppContext::appId(), QStringLiteral("zorvane"));
    EXPECT_EQ(ApiHosts::currentHost(), overrideHost);
}

// The stored session is checked at start: only the service's refusal ends it. A status answer
// that cannot be read (nested too deep) is an error of the exchange, and the session stays.
struct SessionAnswerCase {
    // Labels the case in failure messages.
    const char* what;
    int status;
    std::string body;
    // Whether the session, both in the model and in the secure store, must outlast the answer.
    bool sessionStays;
};

class SessionAnswer : public StartupSequence, public ::testing::WithParamInterface<SessionAnswerCase> {};

TEST_P(SessionAnswer, OnlyTheServicesRefusalEndsTheStoredSession)
{
    const SessionAnswerCase& c = GetParam();
    standins::AccountEndpoints accounts(m_harness.service().fixture("users.json"));
    const Json data = accounts.answer("/api/v3/user/get", "", {{"token", "standin-regular-token"}});
    runTask(m_secure->write(QString::fromLatin1(User::kStoreKey),
                            QString::fromStdString(User::fromResponse(data).toJson().dump())));
    createUserModel();

    standins::Scenario scenario;
    // The path ties the fixed reply to the session check. hostUp() is not used here because the
    // listener has to be opened with this scenario.
    scenario.fixedReply = standins::FixedReply{c.status, c.body, "application/json; charset=utf-8", "/api/v3/user/get"};
    const int port = m_harness.listen(scenario);
    ApiHosts::setWorkingHosts({m_harness.baseUrl(port)});
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    // The check was answered and its failure handled.
    ASSERT_TRUE(waitFor([this, port] {
        // The request must have been seen and must no longer be in flight. Testing only the second
        // would pass before the check had even been sent.
        const auto requests = m_harness.service().requests(port);
        const bool asked = std::any_of(requests.begin(), requests.end(),
                                       [](const auto& request) { return request.path == "/api/v3/user/get"; });
        return asked && !m_api->isInFlight(QString::fromLatin1(UserModel::kStatusMarker));
    })) << c.what;
    EXPECT_EQ(m_user->hasSession(), c.sessionStays) << c.what;
    // Reads the secure store itself, not the model. The model may drop the session before the
    // record is erased, so the refused case waits for the record to go.
    const auto stored = [this] { return runTask(m_secure->readJson(QString::fromLatin1(User::kStoreKey))).has_value(); };
    if (c.sessionStays)
        EXPECT_TRUE(stored()) << c.what;
    else
        EXPECT_TRUE(waitFor([&stored] { return !stored(); })) << c.what;
}

// The first body is well-formed JSON with status 200, but holds 600 arrays inside each other, so
// only the depth makes it unreadable. The second is a plain refusal with status 401.
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionAnswer,
    ::testing::Values(
        SessionAnswerCase{"nested too deep", 200,
                          "{\"data\":" + std::string(600, '[') + std::string(600, ']') + "}", true},
        SessionAnswerCase{"refused by the service", 401,
                          R"({"error":{"code":401,"reason":"session ended","message":"Your session has ended."}})",
                          false}));

TEST_F(StartupSequence, TheStartLinksPushOpensOnTopOfTheFirstScreenOnce)
{
    hostUp();
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    // The path names the first screen, /store, and the push parameter the page to open above it,
    // /faq.
    setPendingAppLink(QUrl(QStringLiteral("velmor://open/store?push=faq")));
    int initPages = 0;
    // The fixture's builder is copied before it is replaced; the counting wrapper captures the
    // copy, as calling through routePageBuilders() would call itself without end.
    const PlainPageBuilder init = routePageBuilders().init;
    routePageBuilders().init = [&initPages, init](const NavigationContext& context) {
        ++initPages;
        return init(context);
    };
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    ASSERT_TRUE(waitFor([this] { return m_router->currentLocation().startsWith(QLatin1String("/faq")); }, 5s))
        << m_router->currentLocation().toStdString();
    // A condition that is never true just runs the event loop for the given time, here long enough
    // for a second init page to turn up.
    processEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(initPages, 1) << "the push met the closed gate and started the init page again";
    EXPECT_TRUE(m_router->currentLocation().startsWith(QLatin1String("/faq")));
    EXPECT_TRUE(m_router->canPop()) << "the push opens on top of the start link's page";
}

TEST(PrivacyPolicyView, ShowsMarkupAsHtmlWhereverItStarts)
{
    resetShellSeams();
    struct Case {
        const char* name;
        const char* policy;
        bool html;
    };
    const Case cases[] = {
        {"plain text", "We keep nothing.\nNot even logs.", false},
        {"markup from the start", "<p>We keep <b>nothing</b>.</p>", true},
        {"markup after the first line", "Privacy policy\n<p>We keep <b>nothing</b>.</p>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Markup anywhere in the policy selects the HTML view, not just at its start: the third
        // case begins with a plain line and has its first tag on the second. In either view the
        // text is passed on unchanged.
        const DialogView view = privacyPolicyView(QString::fromUtf8(c.policy));
        EXPECT_EQ(view.properties.value(QStringLiteral("text")).toString(), QString::fromUtf8(c.policy));
        EXPECT_EQ(view.source.fileName(), c.html ? QStringLiteral("DialogHtml.qml") : QStringLiteral("DialogText.qml"));
        if (!c.html) {
            // Plain text is marked as such, so the view does not try to detect a format of its
            // own.
            EXPECT_EQ(view.properties.value(QStringLiteral("format")).toInt(), static_cast<int>(Qt::PlainText));
        }
    }
}

// The home screen keeps a retry timer while no host has answered; its tick re-runs the
// discovery silently. Timers run on a virtual clock here, moved by the test, and sockets
// for real.
TEST_F(StartupSequence, DiscoveryThatFoundNoHostSucceedsOnTheRetryTimer)
{
    VirtualClock clock;
    // Signed requests carry the wall time, which the service checks against its own.
    clock.advanceTo(QDateTime::currentDateTimeUtc());
    // Declared after the clock, so the override ends before the clock it points to is destroyed.
    ScopedClockOverride installed(clock);
    // Each poll moves the virtual clock by 20 ms, so delays inside the sequence pass while real
    // sockets are served. The 20 s bound is on how long the loop may wait in all.
    const auto settle = [&clock](const std::function<bool()>& done) {
        return processEventsUntil([&clock, &done] {
            // Virtual time runs faster than real time here, but far slower than loopback
            // answers come: no request runs into its time-out.
            clock.advance(std::chrono::milliseconds(20));
            return done();
        }, 20s);
    };
    // The other tests leave these hooks out; here the retry's tick has to be able to run the
    // discovery again.
    installRecoveryHooks();
    ApiHosts::setWorkingHosts({QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort())});
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    start();
    ASSERT_TRUE(settle([this] { return startedUp(); }));
    ASSERT_FALSE(ApiHosts::hostAnswered());
    ASSERT_EQ(m_hostCheckErrors.size(), 1u);

    // The service comes up only after the first discovery has failed, so nothing but the retry can
    // find it.
    const int port = m_harness.listen();
    ApiHosts::setWorkingHosts({m_harness.baseUrl(port)});
    TimerHandle retry;
    ApiHosts::scheduleStartupRetry(retry);
    // Brackets the interval of one minute: at 59 s nothing may have answered, even after 200 ms of
    // real time for a probe, and one more second sets the tick off.
    clock.advance(std::chrono::seconds(59));
    processEventsUntil([] { return false; }, 200ms);
    EXPECT_FALSE(ApiHosts::hostAnswered());
    clock.advance(std::chrono::seconds(1));
    const bool answered = settle([] { return ApiHosts::hostAnswered(); });
    // Gathers the state of the probes for the failure message only; it does not change the
    // outcome.
    if (!answered) {
        std::string records;
        for (const auto& record : ApiHosts::probeRecords())
            records += record.host.toStdString() + ":" + std::to_string(static_cast<int>(record.status)) + " ";
        ADD_FAILURE() << "running " << hostCheckRunning() << " requests " << m_harness.service().requests(port).size()
                      << " records " << records << " current " << ApiHosts::currentHost().toStdString();
    }
    EXPECT_EQ(ApiHosts::currentHost(), m_harness.baseUrl(port));
}

struct RoutingCase {
    const char* name;
    FakeRunner::Mode mode;
    // The stored choice; none: the user never chose.
    std::optional<bool> storedGlobal;
    bool globalAfter;
    // How often the sequence must call applyRoutingState during the start.
    int routingApplied;
};

class RoutingMode : public StartupSequence, public ::testing::WithParamInterface<RoutingCase> {};

// The stand-in's configuration names "split" as the default routing mode.
TEST_P(RoutingMode, FollowsTheConfiguredDefaultOnlyWhenTheUserNeverChose)
{
    const RoutingCase& c = GetParam();
    int applied = 0;
    // Counts the calls instead of applying anything, so the expected number can be told apart for
    // each runner mode.
    startupSeams().applyRoutingState = [&applied] { ++applied; };
    if (c.storedGlobal)
        runTask(m_preferences->setBool(QStringLiteral("globalMode"), *c.storedGlobal));
    runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true));
    // Made before start(), so that the sequence finds the controller in the service locator.
    createConnection(c.mode);
    hostUp();
    start();
    ASSERT_TRUE(waitFor([this] { return startedUp(); }));
    EXPECT_EQ(m_connection->isGlobalMode(), c.globalAfter);
    EXPECT_EQ(applied, c.routingApplied);
}

// Without a stored choice the configured "split" wins in both modes: global mode ends up off and
// the routing is applied once. A stored choice is kept; the helper case still applies it once, the
// packet tunnel cases not at all. The names become part of the test names, so they hold letters
// only.
INSTANTIATE_TEST_SUITE_P(
    Choices, RoutingMode,
    ::testing::Values(RoutingCase{"NeverChosenHelper", FakeRunner::Mode::Helper, std::nullopt, false, 1},
                      RoutingCase{"NeverChosenPacketTunnel", FakeRunner::Mode::PacketTunnel, std::nullopt, false, 1},
                      RoutingCase{"ChoseGlobalHelper", FakeRunner::Mode::Helper, true, true, 1},
                      RoutingCase{"ChoseGlobalPacketTunnel", FakeRunner::Mode::PacketTunnel, true, true, 0},
                      RoutingCase{"ChoseSplitPacketTunnel", FakeRunner::Mode::PacketTunnel, false, false, 0}),
    [](const ::testing::TestParamInfo<RoutingCase>& param) { return std::string(param.param.name); });

TEST_F(StartupSequence, AgreeingAsksForTunnelAccessOnlyInPacketTunnelMode)
{
    for (const FakeRunner::Mode mode : {FakeRunner::Mode::PacketTunnel, FakeRunner::Mode::Helper}) {
        // Both modes run in one fixture, so the consent given in the first round is removed to
        // bring the dialog back in the second.
        runTask(m_preferences->remove(QStringLiteral("privacyPolicyAgreed")));
        createConnection(mode);
        hostUp();
        // Used in place of start() in the first round as well, where there is no router yet to
        // drop.
        restart();
        ASSERT_TRUE(waitFor([this] { return consentDialog() != nullptr; }));
        // Counted just before the consent, so requests for access made earlier in the start do not
        // blur the difference: one for the packet tunnel, none for the helper.
        const int before = m_runner->countOf("access");
        consentDialog()->pressConfirm();
        ASSERT_TRUE(waitFor([this] { return startedUp(); }));
        EXPECT_EQ(m_runner->countOf("access") - before, mode == FakeRunner::Mode::PacketTunnel ? 1 : 0);
    }
}

} // namespace
} // namespace velmor::app::testing
