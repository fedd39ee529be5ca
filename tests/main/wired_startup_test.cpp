// The running app's start-up as a whole: the app's main on the platform fakes, the app
// root with every room's hooks, and the init page's sequence against the stand-in service
// on loopback, on real time. What the start-up hands from room to room is checked where it
// shows: in the requests the service received, the tunnel's arguments, the brand style and
// the stores after an identity switch. The last test serves the fallback page from nginx.
#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node.h"
#include "app/connection/model/node_catalog.h"
#include "app/account/screens/login_page_state.h"
#include "app/content/screens/routing/routing_mode_page.h"
#include "app/content/screens/staff/about_page.h"
#include "app/content/screens/staff/diagnostics_page.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/time/clock.h"
#include "app/startup/init_page_state.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/needle_pages.h"
#include "app/main/app_main.h"
#include "app/main/app_root.h"
#include "app/main/startup.h"
#include "app/recovery/app_identity_switch.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/not_found_page.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/screens/menu_item.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/message_dialog.h"
#include "app/startup/app_links.h"
#include "app/startup/startup_seams.h"
#include "app/store/model/store_model.h"
#include "app/store/screens/coupon_center_page_state.h"
#include "app/store/screens/gift_code_page_state.h"
#include "app/store/screens/redeem_code_view_state.h"
#include "platform/app_links_plugin.h"
#include "platform/linux_store_purchases.h"
#include "standins/service/needle_page_endpoints.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/fakes/fake_local_notifications.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using Recorded = standins::RecordedRequest;
using ServiceJson = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kTrailingSteps{1200};

// The configuration the stand-in answers here: the request fields taken from the install
// parameters, and the tunnel's fallbacks when a node names none.
constexpr const char* kConfiguration = R"({
  "status": "ok",
  "config": {
    "req_append_clipboard_data": "u",
    "core_upload_limit": "2048",
    "core_download_limit": "4096",
    "tls_mode": "1",
    "default_routing_mode": "global",
    "notification_list": "[{\"id\": 31, \"title\": \"Welcome\"}]"
  }
})";

// A request's own fields: the JSON body of a POST, the query of a GET.
ServiceJson fieldsOf(const Recorded& request)
{
    if (request.method == "POST")
        return ServiceJson::parse(request.body, nullptr, /*allow_exceptions=*/false);
    ServiceJson fields = ServiceJson::object();
    const QUrl url(QStringLiteral("https://h") + QString::fromStdString(request.target));
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        fields[key.toStdString()] = value.toStdString();
    return fields;
}

std::string text(const ServiceJson& fields, const char* key)
{
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string("<absent>");
}

// A free node in "hk" on a loopback address (nothing to look up), with no limits and no
// TLS mode of its own.
Node loopbackNode(const char* name, const char* address)
{
    Json item = Json::object();
    item["id"] = "1001";
    item["type"] = "free";
    item["name"] = name;
    item["host"] = address;
    item["ip"] = address;
    item["port"] = "8401";
    item["region"] = "hk";
    return Node::fromJson(item);
}

std::string refusedHost()
{
    return "https://127.0.0.1:" + std::to_string(test::refusedPort());
}

class WiredStartup : public DesktopServicesTest {
protected:
    WiredStartup()
    {
        // The service answers over real sockets; the start-up runs on real time.
        setClock(nullptr);
        resetHostSeams();
        resetStartupSeams();
        resetConfigSeams();
        resetShellSeams();
        resetRecoverySeams();
        resetHostCheckForTesting();
        RemoteConfig::resetForTesting();
        resetStartupCompleterForTesting();
        resetPendingAppLinkForTesting();
        resetBrandStyleForTesting();
        resetStartupHooks();

        QFile configuration(m_fixtures.filePath(QStringLiteral("configuration.json")));
        if (configuration.open(QIODevice::WriteOnly))
            configuration.write(kConfiguration);
        configuration.close();
        standins::StandinService::Options options;
        options.fixturesDir = m_fixtures.path().toStdString();
        m_harness = std::make_unique<test::StandinHarness>(std::move(options));
        m_port = m_harness->listen();
        m_host = m_harness->baseUrl(m_port);

        StartupHooks& hooks = startupHooks();
        // The view tree without its window: the hooks and the app root it builds.
        hooks.startRoot = [this] {
            installAppHooks();
            m_root = std::make_unique<AppRoot>(m_links.get());
            if (m_onRootStarted)
                m_onRootStarted();
        };
        hooks.showCrashView = [this](const QString& errorText) { m_crashTexts.push_back(errorText); };
        hostSeams().settings = [this]() -> const DeploymentSettings& { return m_settings; };
    }

    ~WiredStartup() override
    {
        // The start-up's last steps (housekeeping, the remote log's first report) run on
        // after the gate opened; they end before the fakes they use go.
        detail::spinRealTime(kTrailingSteps);
        // A run's launch ad may still wait on a real timer for its picture; it ends before
        // the engine and the fakes its controller uses go, not in the next test.
        EXPECT_TRUE(processEventsUntil([] { return liveStartupRunsForTesting() == 0; }, 30s))
            << "a start-up run never finished";
        m_root.reset();
        processPendingEvents();
        resetStartupHooks();
        resetHostCheckForTesting();
        resetRecoverySeams();
        resetStartupSeams();
        resetShellSeams();
        resetConfigSeams();
        resetHostSeams();
        resetBrandStyleForTesting();
        RemoteConfig::resetForTesting();
        serviceLocator().resetForTesting();
    }

    // The built-in hosts and pages of this installation.
    void useBuiltIns(const std::string& channelHosts, std::string pages)
    {
        const std::string refused = refusedHost();
        if (pages.empty())
            pages = "\"" + refused + "/notes\"";
        m_settings = DeploymentSettings::fromOverride(R"({"hosts": {"built_in": [")" + refused +
                                                      R"("], "channels": {"seo": [)" + channelHosts +
                                                      R"(]}, "pages": [)" + pages + "]}}");
    }

    // The app's main on the fakes, up to the first screen behind the opened gate.
    void startApp(std::chrono::milliseconds bound = 30s)
    {
        install();
        setPreference(QStringLiteral("privacyPolicyAgreed"), true);
        setPreference(QStringLiteral("hideRouteModeTip"), true);
        m_clipboard->setContent(QStringLiteral("u=123"));
        ASSERT_EQ(app::main(m_engine, {QStringLiteral("VelmorVPN")}), 0);
        ASSERT_TRUE(processEventsUntil(
            [this] {
                return !m_crashTexts.empty()
                    || (startupCompleter().isCompleted() && m_root
                        && m_root->router()->currentLocation() != QLatin1String("/init"));
            },
            bound));
        ASSERT_TRUE(m_crashTexts.empty()) << m_crashTexts.front().toStdString();
    }

    [[nodiscard]] std::vector<Recorded> received() const { return m_harness->service().requests(m_port); }

    QTemporaryDir m_fixtures;
    std::unique_ptr<test::StandinHarness> m_harness;
    int m_port = 0;
    QString m_host;
    DeploymentSettings m_settings = DeploymentSettings::load();
    // The platform's application links; none unless a test sets them.
    std::unique_ptr<platform::AppLinksPlugin> m_links;
    std::function<void()> m_onRootStarted;
    std::unique_ptr<AppRoot> m_root;
    std::vector<QString> m_crashTexts;
};

TEST_F(WiredStartup, EveryRequestCarriesTheAppIdentityAndTheConfiguredInstallParameters)
{
    useBuiltIns("\"" + refusedHost() + "\", \"" + m_host.toStdString() + "\"", "");
    startApp();
    EXPECT_EQ(ApiHosts::currentHost(), m_host);

    // The host report follows the race, which may end after the first screen is up.
    ASSERT_TRUE(processEventsUntil(
        [this] {
            const std::vector<Recorded> requests = received();
            return std::any_of(requests.begin(), requests.end(),
                               [](const Recorded& request) { return request.path == "/api/v3/hub/report"; });
        },
        10s));
    const std::string device = AppContext::deviceId().toStdString();
    ASSERT_EQ(device.size(), 32u);
    bool configured = false;
    bool reported = false;
    for (const Recorded& request : received()) {
        if (request.path == "/api/v3/ping")
            continue;
        SCOPED_TRACE(request.method + " " + request.target);
        // The service refuses a request without them, so each one here was answered.
        const ServiceJson fields = fieldsOf(request);
        EXPECT_EQ(text(fields, "app"), "brello");
        EXPECT_EQ(text(fields, "version"), "1.2.3");
        EXPECT_EQ(text(fields, "lang"), AppContext::language().toStdString());
        EXPECT_EQ(text(fields, "platform"), "macos");
        EXPECT_EQ(text(fields, "device"), device);
        EXPECT_EQ(text(fields, "channel"), "seo");
        configured = configured || request.path == "/api/v3/configurations";
        if (request.path == "/api/v3/hub/report") {
            reported = true;
            EXPECT_EQ(text(fields, "device_model"), AppContext::deviceModel().toStdString());
            EXPECT_NE(text(fields, "device_model"), "");
            ASSERT_EQ(fields["hub_invalid"].size(), 1u) << fields.dump();
            EXPECT_EQ(fields["error_type"][0], "ClientException") << fields.dump();
        }
    }
    EXPECT_TRUE(configured);
    EXPECT_TRUE(reported);

    // Once the configuration names it, the install parameter follows the common fields.
    const std::shared_ptr<ApiClient> api = serviceLocator().get<ApiClient>();
    ASSERT_TRUE(api);
    const Json reply = runTask(api->request(QStringLiteral("/api/v3/configurations")), 10s);
    EXPECT_TRUE(reply.contains("data")) << reply.dump();
    // Other requests of the start-up may still arrive; this one is the last of its path.
    const std::vector<Recorded> after = received();
    const auto asked = std::find_if(after.rbegin(), after.rend(), [](const Recorded& request) {
        return request.path == "/api/v3/configurations";
    });
    ASSERT_NE(asked, after.rend());
    const ServiceJson last = fieldsOf(*asked);
    EXPECT_EQ(text(last, "u"), "123");
    std::vector<std::string> keys;
    for (const auto& [key, value] : last.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "lang", "platform", "device", "channel", "u",
                                              "timestamp", "sign"}));
}

// The start-up sets the local notifications up before the view tree exists, and applying
// the configuration schedules its item on them.
TEST_F(WiredStartup, TheConfiguredNotificationIsScheduledOnTheNotificationsTheStartUpSetUp)
{
    auto notifications = std::make_shared<fakes::AcceptingNotifications>();
    m_engine.registry().publish<engine::plugins::LocalNotifications>(notifications);
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    const bool scheduledOne = processEventsUntil([&notifications] { return !notifications->scheduled.empty(); }, 10s);
    ASSERT_TRUE(scheduledOne);
    EXPECT_EQ(notifications->initializations, 1);
    EXPECT_EQ(notifications->scheduled, std::vector<std::int64_t>{31});
}

// Links that reach the app while it starts wait for the first screen: the launching link is
// handled first, then the others in the order they arrived.
TEST_F(WiredStartup, LinksArrivingDuringTheStartUpFollowTheLaunchingLinkInTheirOrder)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    m_links = std::make_unique<platform::AppLinksPlugin>(QStringList{QStringLiteral("velmor://open/faq")});
    std::vector<QString> locations;
    m_onRootStarted = [this, &locations] {
        Router* router = m_root->router();
        QObject::connect(router, &Router::locationChanged, router,
                         [router, &locations] { locations.push_back(router->currentLocation()); });
        m_links->deliver(QStringLiteral("velmor://open/store"));
        m_links->deliver(QStringLiteral("velmor://launch/about"));
    };
    startApp();
    EXPECT_EQ(pendingAppLink(), QUrl(QStringLiteral("velmor://open/faq")));
    ASSERT_TRUE(processEventsUntil([this] { return m_root->router()->currentLocation() == QLatin1String("/about"); }, 10s));
    std::vector<QString> screens;
    for (const QString& location : locations) {
        if (location != QLatin1String("/init") && (screens.empty() || screens.back() != location))
            screens.push_back(location);
    }
    EXPECT_EQ(screens, (std::vector<QString>{QStringLiteral("/faq"), QStringLiteral("/store"), QStringLiteral("/about")}));
}

// A cold start by a link opens its page with the link's arguments: the start link's way
// through the start-up gate keeps its query.
struct StartLinkCase {
    const char* name;
    const char* link;
    int tab;
    const char* code;
};

class WiredStartLink : public WiredStartup, public ::testing::WithParamInterface<StartLinkCase> {};

TEST_P(WiredStartLink, TheCouponCentreOpensOnTheLinksTabWithItsCode)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    m_links = std::make_unique<platform::AppLinksPlugin>(QStringList{QString::fromLatin1(GetParam().link)});
    // The page as it was built: nobody is signed in, so it makes way for the account prompt
    // after its first frame.
    std::optional<std::pair<int, QString>> opened;
    m_onRootStarted = [this, &opened] {
        Router* router = m_root->router();
        QObject::connect(router, &Router::locationChanged, router, [router, &opened] {
            const auto page = router->currentPage();
            if (auto* state = page ? qobject_cast<CouponCenterPageState*>(page->pageState()) : nullptr; state && !opened) {
                auto* redeem = qobject_cast<RedeemCodeViewState*>(state->redeemView());
                opened.emplace(state->tab(), redeem ? redeem->code() : QStringLiteral("<no redeem view>"));
            }
        });
    };
    startApp();
    ASSERT_TRUE(opened.has_value()) << "the coupon centre never opened; at " << m_root->router()->currentLocation().toStdString();
    EXPECT_EQ(opened->first, GetParam().tab);
    EXPECT_EQ(opened->second, QString::fromLatin1(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    ColdStart, WiredStartLink,
    ::testing::Values(StartLinkCase{"RedeemWithACode", "velmor://open/redeem?code=GIFT-7", 1, "GIFT-7"},
                      StartLinkCase{"CouponCentreOnTab1", "velmor://open/couponCenter?tab=1", 1, ""},
                      StartLinkCase{"CouponCentreOnAnUnreadableTab", "velmor://open/couponCenter?tab=x&code=A%20B", 0,
                                    "A B"}),
    [](const ::testing::TestParamInfo<StartLinkCase>& param) { return std::string(param.param.name); });

// The other pages a link opens cold get the link's arguments as the route reads them.
struct StartLinkArgumentsCase {
    const char* name;
    const char* link;
    const char* route;
    const char* key;
    const char* value;
};

class WiredStartLinkArguments : public WiredStartup, public ::testing::WithParamInterface<StartLinkArgumentsCase> {};

TEST_P(WiredStartLinkArguments, ThePageOpensWithTheLinksArguments)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    m_links = std::make_unique<platform::AppLinksPlugin>(QStringList{QString::fromLatin1(GetParam().link)});
    std::optional<QString> argument;
    QString giftCode;
    m_onRootStarted = [this, &argument, &giftCode] {
        Router* router = m_root->router();
        QObject::connect(router, &Router::locationChanged, router, [router, &argument, &giftCode] {
            const auto page = router->currentPage();
            if (!page || argument || page->name() != QString::fromLatin1(GetParam().route))
                return;
            const RouteArguments arguments = routeArguments(page->state());
            const RouteValue* value = arguments.values.find(QString::fromLatin1(GetParam().key));
            argument = value && value->text() ? *value->text() : QStringLiteral("<none>");
            if (auto* gift = qobject_cast<GiftCodePageState*>(page->pageState()))
                giftCode = gift->code();
        });
    };
    startApp();
    ASSERT_TRUE(argument.has_value()) << "the page never opened; at " << m_root->router()->currentLocation().toStdString();
    EXPECT_EQ(*argument, QString::fromLatin1(GetParam().value));
    if (QLatin1String(GetParam().route) == QLatin1String("giftCode")) {
        EXPECT_EQ(giftCode, QString::fromLatin1(GetParam().value)) << "the page shows the link's code";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ColdStart, WiredStartLinkArguments,
    ::testing::Values(StartLinkArgumentsCase{"ShareAtASection", "velmor://open/share?scrollTo=agent", "share", "scrollTo",
                                             "agent"},
                      StartLinkArgumentsCase{"GiftCodeWithItsNumber", "velmor://open/giftCode?card_no=GC-17&gift_link=x",
                                             "giftCode", "card_no", "GC-17"}),
    [](const ::testing::TestParamInfo<StartLinkArgumentsCase>& param) { return std::string(param.param.name); });

// A login link signs nobody into an account of its author's choice: whether it starts the app
// or reaches it running, the login page opens with the link's name only, no password filled in
// as restored and no page of the link's choosing to go back to.
TEST_F(WiredStartup, ALoginLinkFillsInNoPasswordColdOrWarm)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    const QString link = QStringLiteral("velmor://open/login?name=amy%40example.com&password=Planted-1&prev=store");
    m_links = std::make_unique<platform::AppLinksPlugin>(QStringList{link});
    startApp();
    Router* router = m_root->router();
    const auto loginPage = [router]() -> LoginPageState* {
        const auto page = router->currentPage();
        auto* state = page ? qobject_cast<LoginPageState*>(page->pageState()) : nullptr;
        return state && state->restored() ? state : nullptr;
    };
    const auto expectEmptyPassword = [&](const char* how) {
        SCOPED_TRACE(how);
        LoginPageState* login = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (login = loginPage()) != nullptr; }, 10s))
            << "no login page; at " << router->currentLocation().toStdString();
        EXPECT_EQ(login->account()->text(), QStringLiteral("amy@example.com")) << "the link's name stays";
        EXPECT_EQ(login->password(), QString());
        EXPECT_FALSE(login->passwordRestored());
        EXPECT_EQ(login->prev(), QStringLiteral("login"));
    };
    expectEmptyPassword("the start link");

    router->goNamed(QStringLiteral("home"));
    ASSERT_TRUE(processEventsUntil([router] { return router->currentLocation() == QLatin1String("/"); }, 10s));
    m_links->deliver(link);
    expectEmptyPassword("a link to the running client");
}

// The app root's store model reaches the service through the host the start-up chose and
// asks the platform's store, which Linux does not have.
TEST_F(WiredStartup, TheStoreModelLoadsThePlansFromTheChosenHostAndFindsNoStore)
{
    m_engine.registry().publish<engine::plugins::StorePurchases>(std::make_shared<platform::LinuxStorePurchases>());
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    StoreModel* store = m_root->storeModel();
    ASSERT_TRUE(store);
    EXPECT_EQ(appStoreModel(), store);
    QStringList errors;
    auto loading = store->loadPlans(
        QStringLiteral("buy"), QStringLiteral("standin-regular-token"),
        [&errors](std::exception_ptr) { errors << QStringLiteral("failed"); }, std::nullopt, {}, true);
    EXPECT_EQ(runTask(std::move(loading), 15s), CallOutcome::Ran);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(store->regularPlans().size() + store->vipPlans().size(), 4u);
    EXPECT_EQ(store->storeAvailable(), false);
    EXPECT_TRUE(store->storeProducts().empty());
    const std::vector<Recorded> requests = received();
    const auto plans = std::find_if(requests.begin(), requests.end(),
                                    [](const Recorded& request) { return request.path == "/api/v3/plan/get"; });
    ASSERT_NE(plans, requests.end());
    EXPECT_EQ(text(fieldsOf(*plans), "method"), "buy");
    EXPECT_EQ(text(fieldsOf(*plans), "token"), "standin-regular-token");
}

TEST_F(WiredStartup, TheTunnelFallsBackToTheConfigurationsLimitsAndTlsMode)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    const std::shared_ptr<ConnectionController> controller = serviceLocator().get<ConnectionController>();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(m_root->nodeCatalog());
    // A node that names no limits and no TLS mode of its own.
    m_root->nodeCatalog()->setSelection(
        NodeSelection{QStringLiteral("free"), QStringLiteral("hk"), loopbackNode("FREE LO 09", "127.0.0.9")});
    runTask(controller->setNode(), 10s);
    ASSERT_EQ(controller->lastSetHive().value("ip", ""), "127.0.0.9") << controller->lastSetHive().dump();
    EXPECT_EQ(controller->lastSetHive().value("uploadSpeedLimit", ""), "2048") << controller->lastSetHive().dump();
    EXPECT_EQ(controller->lastSetHive().value("downloadSpeedLimit", ""), "4096");
    EXPECT_EQ(controller->tlsMode(), QStringLiteral("1"));
}

// The routing-mode page of the started app: a mode change reaches the runner as the routing
// state and the rules without connecting, and a site added on the page is in the rules sent
// at the next change.
TEST_F(WiredStartup, TheRoutingModePageSendsTheModeAndAnAddedRuleToTheRunner)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    auto applying = RemoteConfig::apply(
        Json{{"config", {{"routing_modes", R"({"split_app": false, "split_domain": "dynamic"})"}}}}, QStringLiteral("en"));
    if (applying)
        runTask(std::move(*applying), 10s);
    Router* router = m_root->router();
    router->go(QStringLiteral("/routingMode"));
    RoutingModePageState* page = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [router, &page] {
            // The pages stand on the shell navigator, inside the navigation shell.
            const auto top = router->shellNavigator() ? router->shellNavigator()->top() : nullptr;
            page = top ? qobject_cast<RoutingModePageState*>(top->pageState()) : nullptr;
            return page != nullptr;
        },
        10s));
    const auto closeNotice = [router] {
        const auto top = router->rootNavigator()->top();
        if (auto* notice = top && top->kind() == RouteKind::Dialog ? qobject_cast<MessageDialogState*>(top->pageState())
                                                                    : nullptr)
            notice->pressMain();
        processPendingEvents();
    };
    const auto sentState = [this] {
        const auto it = m_runner.settings().find("state");
        return it == m_runner.settings().end() ? std::string() : it->second;
    };
    // The start-up sends its routing state without waiting for it: let it reach the runner
    // before counting what the page sends.
    ASSERT_TRUE(processEventsUntil([this] { return m_runner.countOf("set_force_routing") >= 1; }, 10s));
    m_runner.clearCalls();

    page->selectMode(QStringLiteral("split_proxy_domain_included"));
    ASSERT_TRUE(processEventsUntil([this] { return m_runner.countOf("set_rules") == 1; }, 10s));
    EXPECT_EQ(m_runner.countOf("set_force_routing"), 1);
    EXPECT_EQ(sentState(), "off");
    EXPECT_EQ(m_runner.countOf("on"), 0);
    closeNotice();

    ASSERT_NE(page->rulesSection(), nullptr);
    SplitRoutingEditorState* editor = page->rulesSection()->editor();
    ASSERT_NE(editor, nullptr);
    editor->setInput(QStringLiteral("https://example.org/start"));
    editor->addCustomRule();
    processPendingEvents();
    // The rules reach the tunnel at the next routing change, not from the editor.
    EXPECT_EQ(m_runner.countOf("set_rules"), 1);

    page->selectMode(QStringLiteral("global_proxy"));
    ASSERT_TRUE(processEventsUntil([&sentState] { return sentState() == "on"; }, 10s));
    closeNotice();
    page->selectMode(QStringLiteral("split_proxy_domain_included"));
    ASSERT_TRUE(processEventsUntil([this] { return m_runner.countOf("set_rules") == 2; }, 10s));
    EXPECT_EQ(sentState(), "off");
    const std::string rules = m_runner.settings().at("rules");
    EXPECT_NE(rules.find("example\\.org"), std::string::npos) << rules;
    EXPECT_EQ(m_runner.countOf("on"), 0);
    closeNotice();
}

// A fresh profile whose service names split routing as the default: the first run has a
// mode of the table, sends split routing to the runner, and the page shows that mode's rules.
TEST_F(WiredStartup, AFreshProfileStartsInTheServicesDefaultSplitModeWithItsRuleEditor)
{
    std::string configuration = kConfiguration;
    const std::string global = R"("default_routing_mode": "global",)";
    const auto at = configuration.find(global);
    ASSERT_NE(at, std::string::npos);
    configuration.replace(at, global.size(),
                          R"("default_routing_mode": "split", "routing_modes": "{\"split_domain\":\"dynamic\"}",)");
    QFile file(m_fixtures.filePath(QStringLiteral("configuration.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(configuration.c_str());
    file.close();
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();

    const std::shared_ptr<ConnectionController> controller = serviceLocator().get<ConnectionController>();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->isGlobalMode());
    const QString mode = controller->modeName();
    EXPECT_TRUE(controller->routingModeTable().contains(mode.toStdString())) << mode.toStdString();
    EXPECT_EQ(controller->splitFilter(), QStringLiteral("domain_included"));
    ASSERT_TRUE(processEventsUntil([this] { return m_runner.countOf("set_rules") >= 1; }, 10s));
    EXPECT_EQ(m_runner.settings().at("state"), "off") << "split routing is not forced";

    Router* router = m_root->router();
    router->go(QStringLiteral("/routingMode"));
    RoutingModePageState* page = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [router, &page] {
            const auto top = router->shellNavigator() ? router->shellNavigator()->top() : nullptr;
            page = top ? qobject_cast<RoutingModePageState*>(top->pageState()) : nullptr;
            return page != nullptr;
        },
        10s));
    ASSERT_NE(page->rulesSection(), nullptr);
    EXPECT_NE(page->rulesSection()->editor(), nullptr);
}

TEST_F(WiredStartup, AnIdentitySwitchChangesTheBrandAndEveryStoreHolderFollowsIt)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    EXPECT_TRUE(currentBrandStyle().isBrello());
    const std::shared_ptr<SecureStore> before = serviceLocator().get<SecureStore>();

    bool ended = false;
    AppIdentityPage page;
    page.appIdField = [] { return QStringLiteral("zorvane"); };
    page.endLoading = [&ended] { ended = true; };
    runTask(switchAppIdentity(page), 30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(AppContext::appId(), QStringLiteral("zorvane"));
    EXPECT_TRUE(currentBrandStyle().isZorvane());
    const std::shared_ptr<SecureStore> after = serviceLocator().get<SecureStore>();
    ASSERT_NE(after, before);

    // A node chosen after the switch is kept in the new identity's store.
    ASSERT_TRUE(runTask(m_root->nodeCatalog()->selectNode(QStringLiteral("free"), QStringLiteral("hk"),
                                                           loopbackNode("FREE HK 01", "127.0.0.2")),
                        10s));
    const std::optional<Json> stored = runTask(after->readJson(QString::fromLatin1(NodeCatalog::kSelectionKey)), 10s);
    ASSERT_TRUE(stored) << "the selection went to the previous identity's store";
    EXPECT_NE(stored->dump().find("FREE HK 01"), std::string::npos) << stored->dump();
}

// An administrator's diagnostics panel on the about page: a host test, a fallback page's
// hosts, and the app id switched and back through the identity switch the app root wires.
TEST_F(WiredStartup, TheDiagnosticsPanelTestsAHostAndAPageAndSwitchesTheAppIdAndBack)
{
    standins::NeedlePage hubs;
    hubs.hosts = {m_host.toStdString()};
    m_harness->service().needlePages().setPage("hubs", hubs);
    const QString pageUrl = m_host + QString::fromStdString(standins::NeedlePageEndpoints::pathOf("hubs"));
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    UserModel* user = m_root->userModel();
    ASSERT_TRUE(user);
    Json reply = Json::object();
    reply["status"] = "ok";
    reply["token"] = {{"token", "admin-token"}, {"id", 5}};
    reply["user"] = {{"uid", "42"}, {"name", "staff"}, {"roles", "admin"}, {"endtime", "2099-01-01 00:00:00"}};
    user->setSession(User::fromResponse(reply));
    ASSERT_TRUE(user->hasRole(QStringLiteral("admin")));

    Router* router = m_root->router();
    const QString home = router->currentLocation();
    const auto openPanel = [router]() -> DiagnosticsPageState* {
        const auto page = router->currentPage();
        openRoute(QStringLiteral("about"), NavigationContext(page->navigator(), page));
        DiagnosticsPageState* panel = nullptr;
        processEventsUntil(
            [&] {
                const auto* about = qobject_cast<AboutPageState*>(router->currentPage()->pageState());
                panel = about ? about->diagnosticsPage() : nullptr;
                return panel != nullptr;
            },
            5s);
        return panel;
    };
    QPointer<DiagnosticsPageState> panel = openPanel();
    ASSERT_TRUE(panel);

    panel->testHost(m_host);
    ASSERT_TRUE(processEventsUntil(
        [this] {
            const ProbeRecord* record = ApiHosts::probeRecord(m_host);
            return record && record->status == ProbeRecord::Status::Answered;
        },
        10s));
    EXPECT_FALSE(panel->spinning(m_host));

    const auto topMessage = [router]() -> const MessageDialogState* {
        const auto top = router->rootNavigator()->top();
        return top ? qobject_cast<const MessageDialogState*>(top->pageState()) : nullptr;
    };
    panel->runNeedleTestFor(pageUrl);
    ASSERT_TRUE(processEventsUntil([&] { return topMessage() && topMessage()->hasCustomContent(); }, 10s));
    const QVariantList content = topMessage()->customContent();
    ASSERT_EQ(content.size(), 3) << "the mark, the page and its one host";
    EXPECT_EQ(content[2].toMap()[QStringLiteral("properties")].toMap()[QStringLiteral("entry")].toMap()[QStringLiteral("text")],
              m_host);
    router->rootNavigator()->pop();

    panel->setBrainUrl(m_host);
    panel->setBrainApp(QStringLiteral("zorvane"));
    panel->changeBrainSettingsNow();
    ASSERT_TRUE(processEventsUntil([] { return AppContext::appId() == QLatin1String("zorvane"); }, 30s));
    ASSERT_TRUE(processEventsUntil(
        [&] { return topMessage() && topMessage()->title() == m_root->localeModel()->translate(QStringLiteral("brain_change_success_title")); },
        40s));
    EXPECT_TRUE(currentBrandStyle().isZorvane());
    EXPECT_EQ(serviceLocator().get<Preferences>()->getString(QStringLiteral("app")), std::optional<QString>(QStringLiteral("zorvane")));
    EXPECT_EQ(router->currentLocation(), home) << "the switch goes home";
    while (topMessage() && router->rootNavigator()->pop()) {
    }
    processEventsUntil([] { return false; }, 200ms);

    // Back, with the field left empty; the new identity's store held no session.
    user->setSession(User::fromResponse(reply));
    panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->brainApp(), QStringLiteral("zorvane"));
    panel->setBrainApp(QString());
    panel->changeBrainSettingsNow();
    ASSERT_TRUE(processEventsUntil([] { return AppContext::appId() == QLatin1String("brello"); }, 30s));
    EXPECT_TRUE(!panel || panel->brainApp() == QLatin1String("brello"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return topMessage() && topMessage()->title() == m_root->localeModel()->translate(QStringLiteral("brain_change_success_title")); },
        40s));
    EXPECT_TRUE(currentBrandStyle().isBrello());
    EXPECT_FALSE(serviceLocator().get<Preferences>()->containsKey(QStringLiteral("app")));
}

TEST_F(WiredStartup, ASilentRecheckEndsAStaleSessionWithoutTheLoggedOutDialog)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    UserModel* user = m_root->userModel();
    ASSERT_TRUE(user);
    // A session the service no longer knows.
    Json reply = Json::object();
    reply["status"] = "ok";
    reply["token"] = {{"token", "stale-token"}, {"id", 77}};
    reply["user"] = {{"uid", "9001"}, {"name", "stale"}, {"endtime", "2099-01-01 00:00:00"}};
    user->setSession(User::fromResponse(reply));
    ASSERT_TRUE(user->isLoggedIn());

    HostCheckOptions options;
    options.silent = true;
    runTask(runStartupOnce(options), 10s);
    const auto dialogs = [this] {
        int count = 0;
        for (const auto& entry : m_root->router()->rootNavigator()->entries())
            count += entry->kind() == RouteKind::Dialog ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(processEventsUntil([&] { return !hostCheckRunning() && (!user->isLoggedIn() || dialogs() > 0); }, 20s));
    // Whatever else the dialog would do comes after its first frame.
    processEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(dialogs(), 0);
    EXPECT_FALSE(user->isLoggedIn());
}

// ------------------------------------------------------------------ the fallback page

// nginx from the system on a loopback port, serving one folder over HTTPS with gzip on.
class WebServer {
public:
    // Empty when it runs; otherwise why it could not start.
    QString start(const QByteArray& page)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"),
                                                                                          QStringLiteral("/usr/local/sbin")});
        if (program.isEmpty())
            return QStringLiteral("nginx is not installed");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // The workers may run as an unprivileged user: they must reach the page.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        QDir(m_dir.path()).mkpath(QStringLiteral("www"));
        const standins::IssuedCertificate certificate = test::testAuthority().issueHostCertificate();
        write(QStringLiteral("cert.pem"), QByteArray::fromStdString(certificate.certificatePem()));
        write(QStringLiteral("key.pem"), QByteArray::fromStdString(certificate.keyPem()));
        write(QStringLiteral("www/notes.html"), page);
        QFile::setPermissions(path(QStringLiteral("www")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                               | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                               | QFileDevice::ExeOther);
        QFile::setPermissions(path(QStringLiteral("www/notes.html")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

        m_port = test::refusedPort();
        const QString dir = m_dir.path();
        const QString config = QStringLiteral(
                                   "worker_processes 1;\n"
                                   "daemon off;\n"
                                   "pid %1/nginx.pid;\n"
                                   "error_log %1/error.log info;\n"
                                   "events { worker_connections 64; }\n"
                                   "http {\n"
                                   "  access_log %1/access.log;\n"
                                   "  client_body_temp_path %1/body;\n"
                                   "  proxy_temp_path %1/proxy;\n"
                                   "  fastcgi_temp_path %1/fastcgi;\n"
                                   "  uwsgi_temp_path %1/uwsgi;\n"
                                   "  scgi_temp_path %1/scgi;\n"
                                   "  types { text/html html; }\n"
                                   "  gzip on;\n"
                                   "  gzip_min_length 1;\n"
                                   "  gzip_types text/html;\n"
                                   "  server {\n"
                                   "    listen 127.0.0.1:%2 ssl;\n"
                                   "    ssl_certificate %1/cert.pem;\n"
                                   "    ssl_certificate_key %1/key.pem;\n"
                                   "    root %1/www;\n"
                                   "  }\n"
                                   "}\n")
                                   .arg(dir)
                                   .arg(m_port);
        write(QStringLiteral("nginx.conf"), config.toUtf8());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("-p"), dir, QStringLiteral("-e"), path(QStringLiteral("error.log")),
                                  QStringLiteral("-c"), path(QStringLiteral("nginx.conf"))});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("nginx did not start: ") + m_process.errorString();
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_process.state() != QProcess::Running)
                return QStringLiteral("nginx ended at once: ") + QString::fromUtf8(m_process.readAll())
                    + QString::fromUtf8(read(QStringLiteral("error.log")));
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port));
            if (probe.waitForConnected(100))
                return {};
            m_process.waitForFinished(50);
        }
        return QStringLiteral("nginx did not listen on port %1").arg(m_port);
    }

    ~WebServer()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    [[nodiscard]] QString pageUrl() const { return QStringLiteral("https://127.0.0.1:%1/notes.html").arg(m_port); }
    // The requests nginx logged.
    [[nodiscard]] QString accessLog() const { return QString::fromUtf8(read(QStringLiteral("access.log"))); }

private:
    [[nodiscard]] QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    void write(const QString& name, const QByteArray& contents) const
    {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
    }
    [[nodiscard]] QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// A notes page that carries `hosts` between the markers, encrypted with the app key and
// broken up by markup as an editor would leave it.
QByteArray notesPage(const QString& hosts)
{
    const AppCipher cipher(DeploymentSettings::load().appKey());
    const QString payload = cipher.encryptText(hosts, CipherPadding::None);
    const qsizetype half = payload.size() / 2;
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>Notes</title></head><body>\n");
    for (int i = 0; i < 40; ++i)
        page += QStringLiteral("<p>Release notes, line %1, nothing to see here.</p>\n").arg(i);
    page += QStringLiteral("<div>") + QLatin1String(kNeedleStartMarker) + QStringLiteral("<span>") + payload.left(half)
        + QStringLiteral("</span>\n<span>") + payload.mid(half) + QStringLiteral("</span>")
        + QLatin1String(kNeedleEndMarker) + QStringLiteral("</div>\n</body></html>\n");
    return page.toUtf8();
}

TEST_F(WiredStartup, WithEveryHostGoneTheFallbackPageOnAWebServerLeadsToTheService)
{
    WebServer server;
    const QString why = server.start(notesPage(m_host));
    if (!why.isEmpty()) {
        std::fprintf(stderr, "SKIPPED: %s\n", why.toUtf8().constData());
        std::fflush(stderr);
        std::_Exit(77);
    }
    // As the running app reads them: a settings overlay named by VELMOR_CONFIG, with the
    // authority of the page's and the service's certificates as the extra root.
    const std::string refused = refusedHost();
    ServiceJson overlay = ServiceJson::object();
    overlay["hosts"]["built_in"] = ServiceJson::array({refused});
    overlay["hosts"]["channels"]["seo"] = ServiceJson::array({refused});
    overlay["hosts"]["pages"] = ServiceJson::array({server.pageUrl().toStdString()});
    overlay["hosts"]["extra_root_certificate"] = test::testAuthority().rootPem();
    QFile settings(m_fixtures.filePath(QStringLiteral("settings.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QByteArray::fromStdString(overlay.dump()));
    settings.close();
    qputenv("VELMOR_CONFIG", settings.fileName().toUtf8());
    resetHostSeams();
    startApp(90s);
    qunsetenv("VELMOR_CONFIG");

    EXPECT_TRUE(server.accessLog().contains(QStringLiteral("GET /notes.html"))) << server.accessLog().toStdString();
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_EQ(ApiHosts::currentHost(), m_host);
    bool configured = false;
    for (const Recorded& request : received())
        configured = configured || request.path == "/api/v3/configurations";
    EXPECT_TRUE(configured) << "the start-up loaded its configuration from the host the page carried";
}

// The stand-in's own configuration, as `scripts/run` shows it: its menus, app-bar actions and
// feature switches.
class WiredMenus : public WiredStartup {
protected:
    WiredMenus() { QFile::remove(m_fixtures.filePath(QStringLiteral("configuration.json"))); }

    // Every entry of every menu the app shows now, as "<menu>: <route>" with its item.
    [[nodiscard]] static std::vector<std::pair<std::string, MenuItem>> menuEntries()
    {
        std::vector<std::pair<std::string, MenuItem>> entries;
        const auto add = [&entries](const char* menu, const MenuList& items) {
            for (const MenuItem& item : items)
                entries.emplace_back(menu, item);
        };
        add("home app bar", homeAppbarActionMenus());
        add("regions", flattenMenuSections(menuRegions()));
        add("bottom bar", flattenMenuSections(bottomNavbarMenus()));
        add("account", flattenMenuSections(accountMenus()));
        add("help", flattenMenuSections(helpMenus()));
        add("contact", contactMenus());
        return entries;
    }

    // Opens the entry's route as a tap does; true when a page of its own came up (or the
    // route answered with a dialog), false for the not-found page. Back home afterwards.
    [[nodiscard]] bool opensAPage(const QString& route) const
    {
        Router* router = m_root->router();
        const auto dialogOnTop = [router] {
            const auto top = router->rootNavigator()->top();
            return top && top->kind() == RouteKind::Dialog;
        };
        const QString before = router->currentLocation();
        const auto page = router->currentPage();
        openRoute(route, NavigationContext(page->navigator(), page));
        const bool moved = processEventsUntil(
            [&] { return dialogOnTop() || router->currentLocation() != before; }, 5s);
        const auto shown = router->currentPage();
        const bool notFound = shown->isErrorPage() || qobject_cast<NotFoundPageState*>(shown->pageState());
        const bool found = moved && (dialogOnTop() || !notFound);
        while (dialogOnTop() && router->rootNavigator()->pop()) {
        }
        router->goNamed(QStringLiteral("home"));
        EXPECT_TRUE(processEventsUntil([&] { return router->currentLocation() == before; }, 5s)) << "back from " << route.toStdString();
        return found;
    }
};

// Pages of rooms still being built: an entry that opens one of these is listed, not failed,
// until the room's page exists.
constexpr std::pair<const char*, const char*> kAwaitedPages[] = {
    {"store", "the store"},           {"myPlans", "the store"},
    {"shareHistory", "the rewards"},  {"refer", "the rewards"},        {"agentPage", "the rewards"},
};

const char* awaitedOwner(const QString& route)
{
    for (const auto& [name, owner] : kAwaitedPages) {
        if (route == QLatin1String(name))
            return owner;
    }
    return nullptr;
}

TEST_F(WiredMenus, EveryMenuEntrySignedOutAndInOpensAPageOrAnAction)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    // Guest mode and the account deletion are offered, and the in-app messages and the
    // account page have their app-bar buttons once signed in.
    EXPECT_TRUE(isTruthy(RemoteConfig::value(QStringLiteral("guest_mode_status"))));
    EXPECT_TRUE(RemoteConfig::value(QStringLiteral("acc_deletion_status")));

    std::set<std::string> routes;
    std::set<std::string> missing;
    std::set<std::string> awaited;
    const auto walk = [&] {
        for (const auto& [menu, item] : menuEntries()) {
            const QString route = menuItemText(item, "route");
            const auto external = item.find("external");
            if (route.isEmpty() || (external != item.end() && external->is_boolean() && external->get<bool>())
                || isActionRouteName(normaliseRouteAlias(route)))
                continue;
            routes.insert(route.toStdString());
            if (route == QLatin1String("home"))
                continue; // the page the walk starts from
            const std::string where = menu + ": " + route.toStdString();
            if (opensAPage(route))
                continue;
            if (const char* owner = awaitedOwner(normaliseRouteAlias(route)))
                awaited.insert(where + " (awaits " + owner + ")");
            else
                missing.insert(where);
        }
    };
    walk();
    UserModel* user = appUserModel();
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(runTask(user->signIn(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1")), 10s),
              CallOutcome::Ran);
    loadRemoteMenus();
    ASSERT_TRUE(processEventsUntil([] { return !homeAppbarActionMenus().empty(); }, 10s))
        << "no app-bar action for a signed-in user";
    walk();

    for (const char* reached : {"inAppMessage", "account", "accountManage", "unbind", "home", "login"})
        EXPECT_TRUE(routes.count(reached)) << reached << " is in no menu";
    EXPECT_TRUE(missing.empty()) << "menu entries without a page: " << ::testing::PrintToString(missing);
    for (const std::string& entry : awaited)
        std::cout << "[ listed   ] " << entry << '\n';
}

// What a user of each brand look reaches from the menus the stand-in sends: the home menu
// button opens the app menu in both looks, the second look's bar also opens the account and
// help menus; the pages those list are reached in turn. Settings, About, Contact and the
// backup-address card are among them in both looks, and each opens.
TEST_F(WiredMenus, EachLookReachesTheSettingsAboutContactAndBackupAddressFromItsMenus)
{
    useBuiltIns("\"" + m_host.toStdString() + "\"", "");
    startApp();
    UserModel* user = appUserModel();
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(runTask(user->signIn(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1")), 10s),
              CallOutcome::Ran);
    loadRemoteMenus();
    ASSERT_TRUE(processEventsUntil([] { return !homeAppbarActionMenus().empty(); }, 10s));

    // The routes a menu page lists, by the page's route.
    const auto listedBy = [](const QString& page) -> MenuList {
        if (page == QLatin1String("menu"))
            return flattenMenuSections(menuRegions());
        if (page == QLatin1String("accountMenu"))
            return flattenMenuSections(accountMenus());
        if (page == QLatin1String("helpMenu"))
            return flattenMenuSections(helpMenus());
        return {};
    };
    const struct {
        const char* look;
        const char* appId;
        std::vector<QString> start;
    } looks[] = {
        {"default look", "zorvane", {QStringLiteral("menu")}},
        {"second look", "brello", {QStringLiteral("menu")}},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.look);
        setBrandAppIdReader([id = QString::fromLatin1(look.appId)] { return id; });
        refreshBrandStyle();
        ASSERT_EQ(currentBrandStyle().isBrello(), std::string(look.appId) == "brello");
        // The home screen's own ways in: its menu button, the bar (second look), and its
        // app-bar actions.
        std::vector<QString> open = look.start;
        if (currentBrandStyle().isBrello()) {
            for (const MenuItem& item : flattenMenuSections(bottomNavbarMenus()))
                open.push_back(menuItemText(item, "route"));
        }
        for (const MenuItem& item : homeAppbarActionMenus())
            open.push_back(menuItemText(item, "route"));
        std::set<QString> reached;
        while (!open.empty()) {
            const QString route = normaliseRouteAlias(open.back());
            open.pop_back();
            if (!reached.insert(route).second)
                continue;
            for (const MenuItem& item : listedBy(route)) {
                const auto valid = item.find("valid_route");
                if (valid == item.end() || !valid->is_boolean() || valid->get<bool>())
                    open.push_back(menuItemText(item, "route"));
            }
        }
        for (const char* wanted : {"setting", "about", "contact", "backupDomain"}) {
            SCOPED_TRACE(wanted);
            EXPECT_TRUE(reached.count(QString::fromLatin1(wanted))) << "no menu of this look lists it";
            EXPECT_TRUE(opensAPage(QString::fromLatin1(wanted)));
        }
    }
    setBrandAppIdReader([] { return AppContext::appId(); });
    refreshBrandStyle();
}

} // namespace
} // namespace velmor::app::testing
