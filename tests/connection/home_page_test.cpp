// The home screen on the app's router and virtual time, with the fake runner behind the
// controller: the status word and the connect button's look, the tap and login-entry
// rules, the connect flow's outcomes and their dialogs, and the footer ad's rebuilds.
#include "tests/connection/node_harness.h"
#include "tests/shell/shell_test_support.h"

#include "app/account/screens/guest_seams.h"
#include "app/account/screens/remaining_time_view_state.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_rules.h"
#include "app/connection/screens/home_seams.h"
#include "app/connection/screens/location_card_state.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/views/message_dialog.h"
#include "velmor/engine/plugins/connectivity.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using Mode = FakeRunner::Mode;

// Hands the asset template back unchanged, so an image URL on the page ends in the file name the
// page asked for. The connection image test compares exactly that ending.
QCoro::Task<std::optional<QString>> echoAsset(QString assetTemplate)
{
    co_return assetTemplate;
}

// Finishes on its first run without waiting or changing anything. The configuration reload, node
// reload and silent host check all use it, so the tests see that these were asked for without any
// effect on the clock.
QCoro::Task<void> nothingYet()
{
    co_return;
}

// A test host that answers only after ten minutes: the internet check never decides in time.
QCoro::Task<Json> silentTestHost(QString, std::optional<QString>)
{
    // The ten minutes are virtual, and a test that starts this getter still has it pending when
    // its assertions are done. Such tests advance the clock by 15 minutes at the end, so that the
    // coroutine completes before the fixture goes.
    co_await delay(10min);
    co_return Json::object();
}

QCoro::Task<Json> answeringTestHost(QString, std::optional<QString>)
{
    // 120 ms lies well below the half-second step that bounds the flow's wait. The test built on
    // it can therefore tell a flow woken by the answer from one that wakes only at the next step.
    co_await delay(120ms);
    co_return Json{{"data", Json::object()}};
}

// Answers quickly with an error object instead of data, so that a full round of the internet check
// fails within a short advance of the clock. With the action "disconnect" configured, the tests
// see the tunnel go down after it.
QCoro::Task<Json> failingTestHost(QString, std::optional<QString>)
{
    co_await delay(10ms);
    co_return Json::parse(R"({"error": {"code": null, "error_code": "7400"}})");
}

// The platform's connectivity, reported by the test.
class FakeConnectivity final : public engine::plugins::Connectivity {
public:
    QCoro::Task<std::vector<engine::plugins::ConnectionKind>> checkConnectivity() override
    {
        // The first query reports no network, so a new page has not seen the device online until a
        // test calls report().
        co_return std::vector<engine::plugins::ConnectionKind>{engine::plugins::ConnectionKind::None};
    }
    int addListener(Listener listener) override
    {
        // The counter is raised before use and is not lowered on removal, so ids start at 1 and an
        // id is not handed out twice by the same object.
        m_listeners.emplace(++m_next, std::move(listener));
        return m_next;
    }
    void removeListener(int id) override { m_listeners.erase(id); }
    // Calls the listeners synchronously, in the order they registered, because the ids grow and
    // the map is sorted by them. The loop runs over the live map, so a listener must not
    // unregister itself from inside the call: the erase would invalidate the loop's iterator.
    void report(std::vector<engine::plugins::ConnectionKind> kinds)
    {
        for (const auto& [id, listener] : m_listeners)
            listener(kinds);
    }
    [[nodiscard]] std::size_t listeners() const { return m_listeners.size(); }

private:
    std::map<int, Listener> m_listeners;
    int m_next = 0;
};

// Host, port and region are fixed; only the type varies. Name and type matter most to the tests: a
// "vip" node is named "Tokyo 1|vip" in the status request of a click.
Node homeNode(const char* type = "free")
{
    Node node;
    node.type = QString::fromLatin1(type);
    node.name = QStringLiteral("Tokyo 1");
    node.host = QStringLiteral("t1.nodes.test");
    node.ip = QStringLiteral("10.0.0.7");
    node.port = QStringLiteral("443");
    node.region = QStringLiteral("jp");
    return node;
}

// Fixture that joins the real router, controller, node catalog and page state to a scripted
// runner, service, connectivity and clock. Most dependencies are lambdas that read the fixture's
// members when called, so a test can change such a member after the page exists. The page lives in
// m_router and points into the catalog and the account harness, which sets the order of set-up and
// teardown.
class HomePageTest : public AppRouterTest {
public:
    // The seams and the remote configuration are process-wide, so whatever an earlier test put
    // there is cleared before startWith() builds the first page on them.
    HomePageTest()
    {
        RemoteConfig::resetForTesting();
        resetHomeSeams();
        resetGuestSeams();
        resetMenuListsForTesting();
        startWith(Mode::Helper);
    }

    // The page goes first, since it holds raw pointers to the catalog and the user model. settle()
    // and idle() then run what its end left due, while the catalog is still there. The seams are
    // reset after that, because the tests' lambdas in them capture the test's own objects.
    ~HomePageTest() override
    {
        m_router.reset();
        settle();
        idle();
        catalog.reset();
        resetHomeSeams();
        resetGuestSeams();
        resetMenuListsForTesting();
        RemoteConfig::resetForTesting();
    }

    // The home page made anew on the same controller, as after the start-up.
    void rebuildHome()
    {
        // The old page must be gone before the new one is made, so the router is dropped and the
        // queue run in between. Controller, catalog and session stay. Tests call this after
        // setting something that is read only while the page is built, such as m_probePath or a
        // refused access result.
        m_router.reset();
        settle();
        m_router = createAppRouter();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
        idle();
    }

    // Starts the harness in the given runner mode and rebuilds everything on top of it: readers,
    // catalog, seams, route builders and the page. The constructor calls it once, and the table
    // tests call it again for each case, so that a scripted runner answer or an open page does not
    // leak into the next case. Members such as m_remote, m_known and m_hostAnswered are not reset
    // here; the cases do that themselves.
    void startWith(Mode mode)
    {
        // A fresh router, so that the home page is made anew on the new controller.
        m_router.reset();
        settle();
        h.start(mode);
        // Looks the key up in m_remote at each call, so an entry added later is seen by the next
        // read. A key that is absent gives no value, which is different from an empty string.
        // Settings that the controller parses ahead, such as the internet test, still need
        // loadInternetTestConfig() after the map changes.
        h.connection().setRemoteValueReader([this](const QString& key) -> std::optional<QString> {
            const auto it = m_remote.find(key);
            return it == m_remote.end() ? std::nullopt : std::optional<QString>(it->second);
        });
        NodeCatalog::Dependencies dependencies;
        dependencies.apiClient = h.m_api;
        dependencies.request = m_nodes.routine();
        dependencies.connection = h.m_connection;
        dependencies.secureStore = h.m_secure;
        dependencies.userModel = [this] { return &h.model(); };
        // The catalog is told not to restore a selection when it is created. The tests put one in
        // with select(), after startWith().
        dependencies.restoreAtCreation = false;
        // Destroys the old catalog before the new one is constructed. With the assignment alone,
        // both would exist for a moment on the same connection.
        catalog.reset();
        catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
        // The outer optional is always filled; only the selected node inside it can be missing. A
        // click without a selection then ends as "invalid node" with the no-location dialog.
        h.connection().setSelectionReader([this]() -> std::optional<ConnectionController::SelectionView> {
            const auto& selection = catalog->selection();
            return ConnectionController::SelectionView{selection ? selection->selected : std::nullopt};
        });
        translations();
        installHomePageHooks();
        routePageBuilders().home = [this](const NavigationContext& context) { return homePage(context); };
        // The nodes page itself is not built. Its builder notes the tab it was asked to open on
        // and returns an empty page, which is enough to check where the no-location dialog leads.
        routePageBuilders().nodes = [this](const NavigationContext&, NodesRouteArgs args) {
            m_nodesTab = args.initialTab;
            return RoutePage{};
        };
        m_router = createAppRouter();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
        idle();
    }

    // Texts are their keys in brackets; a key of m_known counts as translated for
    // translateFirst, so the first of those wins.
    void translations()
    {
        // The three message keys carry their placeholders in the text, so a test can see what was
        // filled in. For example, "connection_failed_msg" becomes "[connection_failed_msg
        // {{error_code}}]", and with the code 1000 the dialog reads "[connection_failed_msg
        // 1000]".
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            if (key == QLatin1String("connection_failed_msg") || key == QLatin1String("vpn_access_error_msg"))
                return QStringLiteral("[%1 {{error_code}}]").arg(key);
            if (key == QLatin1String("routing_rules_too_large_msg"))
                return QStringLiteral("[%1 {{size}} {{limit}}]").arg(key);
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        shellSeams().translateFirst = [this](const QStringList& keys) {
            for (const QString& key : keys) {
                if (m_known.count(key))
                    return shellSeams().translate(key, std::nullopt);
            }
            // With no known key the last one is used, so callers put the most general key at the
            // end. The list must not be empty, as last() needs an element.
            return shellSeams().translate(keys.last(), std::nullopt);
        };
        // The filling is done by the app's own LocaleModel, so the expected dialog texts also
        // cover the placeholder names that the page passes.
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& values) {
            return LocaleModel::fillPlaceholders(text, values);
        };
    }

    // Builds the page state in the way the app would, from the fixture's parts. It runs each time
    // the router makes the home route, so the plain values copied here, the probe path among them,
    // are those at that moment, while the lambdas keep reading the current members.
    RoutePage homePage(const NavigationContext& context)
    {
        HomePageState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.catalog = catalog.get();
        dependencies.connection = h.m_connection;
        dependencies.preferences = h.m_preferences;
        dependencies.analytics = [this] { return m_homeAnalytics; };
        dependencies.hostAnswered = [this] { return m_hostAnswered; };
        dependencies.runStartupSilently = [this] {
            ++m_silentHostChecks;
            return nothingYet();
        };
        dependencies.resolveAsset = echoAsset;
        dependencies.connectivity = m_connectivity;
        // The page does not listen to the real application state, so the test runner's own window
        // focus cannot cause a resume. The tests call onApplicationStateChanged() and
        // onAppLifecycleChanged() themselves.
        dependencies.watchApplicationState = false;
        // Notes the maximum age of each requested reload, so the resume test can check both that a
        // reload was asked for and that it accepts a configuration up to 60 s old.
        dependencies.reloadConfig = [this](std::chrono::milliseconds maxAge) {
            m_configReloads.push_back(maxAge);
            return nothingYet();
        };
        // An empty path leaves the dependency at its default. A test that wants the probe file
        // sets m_probePath first and then calls rebuildHome(), because the path is not read again
        // later.
        if (!m_probePath.isEmpty())
            dependencies.viewProbePath = m_probePath;
        GuestModeFlow::Dependencies guest;
        guest.userModel = &h.model();
        guest.preferences = h.m_preferences;
        guest.reloadConfig = nothingYet;
        guest.reloadNodes = nothingYet;
        dependencies.guest = guest;
        dependencies.makeRemainingTime = [this](NavigationContext context) {
            RemainingTimeViewState::Dependencies card;
            card.userModel = &h.model();
            card.connection = h.m_connection;
            card.secureStore = h.m_secure;
            card.hostAnswered = [this] { return m_hostAnswered; };
            card.context = std::move(context);
            return std::make_unique<RemainingTimeViewState>(std::move(card));
        };
        dependencies.makeLocationCard = [this](NavigationContext context) {
            LocationCardState::Dependencies card;
            card.catalog = catalog.get();
            card.userModel = &h.model();
            return std::make_unique<LocationCardState>(std::move(context), std::move(card));
        };
        RoutePage page;
        page.view = QUrl(QStringLiteral("qrc:/test/HomePage.qml"));
        page.state = std::make_unique<HomePageState>(context, std::move(dependencies));
        return page;
    }

    // Runs beside a connect flow through spawn(). With a wait of 500 ms it falls inside an "on"
    // call that takes 1 s, so the routing differs between the call's start and its answer.
    QCoro::Task<void> switchProxyOnAfter(std::chrono::milliseconds wait)
    {
        co_await delay(wait);
        h.connection().setProxyPreferred(true);
    }

    static void setSwitchesOn()
    {
        RemoteConfig::setConfigMap(Json{{"config", {{"guest_mode_status", "1"}, {"guest_mode_repeat_status", "0"}}}});
    }

    // Lets what is due now run, without moving the clock (a drain would jump over the
    // home page's 60-second status timer again and again).
    void idle()
    {
        // Advancing by nothing fires the timers due at this instant, and settle() runs what they
        // queued. That work can schedule more work without delay, so the pair is repeated a fixed
        // number of times instead of until nothing is left.
        for (int round = 0; round < 10; ++round) {
            m_clock.advance(0ms);
            settle();
        }
    }

    // Gives the page that is current at the time of the call. It needs a page to exist, and a
    // reference kept across rebuildHome() or startWith() would belong to the old one, so the tests
    // ask again each time.
    HomePageState& home()
    {
        HomePageState* state = HomePageState::current();
        EXPECT_NE(state, nullptr);
        return *state;
    }

    // A signed-in user (or a guest) whose plan ends in `left`, with `flow` bytes of data.
    void sessionWith(std::chrono::milliseconds left, std::optional<double> flow = 1e9, bool signedIn = true)
    {
        AccountReply reply;
        User user = reply.session();
        // The uid "0" is what makes the session a guest's; the rest of the account stays the same.
        if (!signedIn)
            user.uid = QStringLiteral("0");
        // The end is counted from the virtual clock, so 0ms is a plan that ends at this very
        // moment and 24h stays valid through the advances of a test.
        user.endTime = DateTime::fromMillisecondsSinceEpoch(clock().nowMs() + left.count(), true);
        user.flow = flow;
        // The remaining-time card's own expiry dialog is tested with the card.
        user.oid = std::nullopt;
        h.model().setSession(user);
        h.model().notifyListeners();
        idle();
        // Telling the listeners about the new session can itself cause runner calls and requests.
        // They are dropped here, so that later counts cover only what the test does next.
        h.runner().clearCalls();
        h.m_service.clear();
    }

    void select(const Node& node)
    {
        catalog->setSelection(NodeSelection{node.type, node.region, node});
    }

    // The status refresh of a signed-in click answers with the same account.
    void statusAnswers(const char* allflow = "1073741824")
    {
        // The reply carries the account of sessionWith(), also without an oid. The amount of data
        // is set apart: the default 1073741824 bytes is 1 GiB, while "0" makes the refreshed
        // account one without data, which ends the click with the plan-expired dialog.
        AccountReply reply;
        reply.oid.reset();
        Json data = reply.data();
        data["user"]["allflow"] = allflow;
        h.m_service.reply(kStatusPath, Json{{"data", data}});
    }

    // Taps the button after the 100 ms guard and lets the flow run for `span`.
    void click(std::chrono::milliseconds span = 5s)
    {
        // The page ignores a tap up to and including 100 ms after the last flow ended or the page
        // was made, so 101 ms is the shortest wait after which the tap counts. The default span of
        // 5 s has room for a first "on" that takes 1 s and a retry that takes another.
        m_clock.advance(101ms);
        home().onConnectButtonTap();
        m_clock.advance(span);
        settle();
        idle();
    }

    // Reduces the recorded events to those of the connect flow, in order, with the type appended
    // when there is one: a click with the type "on" becomes "connection_click:on", and a plain
    // "connection_on" stays as it is. Events such as "app_open" or "topSites" are left out, so the
    // comparisons can be exact.
    [[nodiscard]] std::vector<std::string> flowEvents() const
    {
        std::vector<std::string> names;
        for (const RecordedEvent& event : m_recorded->events) {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            if (event.name.rfind("connection_", 0) == 0) {
                const auto type = event.text("type");
                names.push_back(type ? event.name + ":" + *type : event.name);
            }
        }
        return names;
    }

    // Null both when no dialog is open and when the top one is of another kind. A null result
    // alone does not prove that nothing is shown; for that the tests ask topDialog().
    [[nodiscard]] MessageDialogState* topMessage() const
    {
        const auto dialog = topDialog();
        return dialog ? qobject_cast<MessageDialogState*>(dialog->pageState()) : nullptr;
    }
    [[nodiscard]] QString topTitle() const
    {
        MessageDialogState* state = topMessage();
        return state ? state->title() : QString();
    }
    // Only the first line is returned. It is empty when there is no message dialog or when the
    // dialog has no lines.
    [[nodiscard]] QString topMessageText() const
    {
        MessageDialogState* state = topMessage();
        return state && !state->messageLines().isEmpty() ? state->messageLines().first() : QString();
    }
    // Closes the top route with the given answer, as a button of the dialog would, and then lets
    // the code that awaited the answer go on. An empty RouteValue is a dismissal; true accepts,
    // which in the no-location dialog opens the nodes page.
    void answerTop(RouteValue answer)
    {
        root().pop(std::move(answer));
        settle();
        idle();
    }

    // Declared before the other members, so it is destroyed after them: they hold pointers into
    // it. It runs on the clock of the base class.
    AccountHarness h{m_clock};
    NodeService m_nodes;
    std::unique_ptr<NodeCatalog> catalog;
    // m_recorded receives the events and m_homeAnalytics is the service in front of it that the
    // page is given. Tests clear m_recorded->events between steps, and the page keeps its service.
    std::shared_ptr<RecordingAnalytics> m_recorded = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<AnalyticsService> m_homeAnalytics = std::make_shared<AnalyticsService>(m_recorded);
    std::map<QString, QString> m_remote;
    std::set<QString> m_known;
    bool m_hostAnswered = true;
    int m_silentHostChecks = 0;
    // -1 means that the nodes page was not opened, since the tabs the test expects are 0, 1 and 2.
    int m_nodesTab = -1;
    std::shared_ptr<FakeConnectivity> m_connectivity = std::make_shared<FakeConnectivity>();
    std::vector<std::chrono::milliseconds> m_configReloads;
    QString m_probePath;
};

// ---------------------------------------------------------------- pure rules

TEST(HomeRules, TheStatusWordFollowsTheTunnelTheBusyFlowAndTheRunnerMode)
{
    struct Case {
        StatusFacts facts;
        const char* word;
    };
    // The values fit the order printed below: tunneled, busy, connecting, helperMode, connected,
    // connectedLevel. The fourth and fifth rows differ only in helperMode: during a connect flow
    // the helper mode may already say "connected", the other mode waits for the flow's end. In the
    // last three rows no flow runs, and either the connected flag or a level other than 0 is
    // enough, even -1.
    const std::vector<Case> cases = {
        {{false, false, false, false, false, 0}, "disconnected"},
        {{false, true, false, false, false, 0}, "disconnecting"},
        // A connect flow whose tunnel is not up yet keeps saying so.
        {{false, true, true, false, false, 0}, "connecting"},
        {{true, true, true, false, true, 1}, "connecting"},
        {{true, true, true, true, true, 1}, "connected"},
        {{true, true, true, true, false, 0}, "connecting"},
        {{true, false, false, false, false, -1}, "connected"},
        {{true, false, false, false, false, 0}, "connecting"},
        {{true, false, false, false, true, 0}, "connected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusWordFor(c.facts), QString::fromLatin1(c.word))
            << c.facts.tunneled << c.facts.busy << c.facts.connecting << c.facts.helperMode << c.facts.connected
            << c.facts.connectedLevel;
}

TEST(HomeRules, TheRingsLookInEachStateAndStyle)
{
    using Kind = BrandStyle::Kind;
    struct Case {
        const char* word;
        bool lastTunneled;
        int dashes;
        bool turning;
        bool reversed;
        double opacity;
        bool glow;
    };
    // Only "connected" has 30 dashes and the glow, and only the two passing states turn, with
    // "disconnecting" turning backwards. The two "connecting" rows differ in lastTunneled: a first
    // connect is drawn at half opacity, one that follows a standing tunnel at full opacity.
    const std::vector<Case> cases = {
        {"disconnected", false, 12, false, false, 0.5, false},
        {"connecting", false, 12, true, false, 0.5, false},
        {"connecting", true, 12, true, false, 1.0, false},
        {"connected", true, 30, false, false, 1.0, true},
        {"disconnecting", true, 12, true, true, 0.5, false},
    };
    for (const Case& c : cases) {
        const ConnectButtonLook look = connectButtonLook(Kind::Zorvane, true, QString::fromLatin1(c.word), c.lastTunneled, false);
        EXPECT_EQ(look.dashCount, c.dashes) << c.word;
        EXPECT_EQ(look.turning, c.turning) << c.word;
        EXPECT_EQ(look.reversed, c.reversed) << c.word;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.word;
        EXPECT_EQ(look.glow, c.glow) << c.word;
    }
    // The second argument selects the mode colour and nothing else that is checked here: for the
    // same word, false gives 0E BA 6C and true gives F7 65 25. rgba() returns alpha, red, green
    // and blue from the top byte down, so the leading FF means opaque.
    const ConnectButtonLook zorvane = connectButtonLook(Kind::Zorvane, false, QStringLiteral("connected"), true, false);
    EXPECT_EQ(zorvane.side, 150);
    EXPECT_EQ(zorvane.ringSize, 140);
    EXPECT_EQ(zorvane.strokeWidth, 10);
    EXPECT_EQ(zorvane.modeColor.rgba(), 0xFF0EBA6Cu);
    EXPECT_EQ(zorvane.faceColor.rgba(), 0xFF122439u);
    EXPECT_EQ(connectButtonLook(Kind::Zorvane, true, QStringLiteral("connected"), true, false).modeColor.rgba(), 0xFFF76525u);
    const ConnectButtonLook brello = connectButtonLook(Kind::Brello, true, QStringLiteral("disconnected"), false, false);
    EXPECT_EQ(brello.side, 140);
    EXPECT_EQ(brello.ringSize, 134);
    EXPECT_EQ(brello.strokeWidth, 6);
    EXPECT_EQ(brello.modeColor.rgba(), 0xFFF8B500u);
    EXPECT_EQ(brello.faceColor.rgba(), 0xFFF2F2F7u);
    EXPECT_EQ(connectButtonLook(Kind::Brello, false, QStringLiteral("connected"), true, false).modeColor.rgba(), 0xFFEB363Au);
    EXPECT_NE(connectButtonLook(Kind::Brello, false, QStringLiteral("connected"), true, true).faceColor.rgba(), 0xFFF2F2F7u)
        << "the focused face takes the highlight colour";
    // Focus may change the face only while the tunnel is up. Both styles are checked, because each
    // has its own face colour.
    for (const Kind kind : {Kind::Brello, Kind::Zorvane}) {
        EXPECT_EQ(connectButtonLook(kind, false, QStringLiteral("disconnected"), true, true).faceColor,
                  connectButtonLook(kind, false, QStringLiteral("disconnected"), true, false).faceColor)
            << "with the tunnel down a focused button shows the idle face";
    }

    // A dash's sweep is an addition to its share of the circle. With 30 dashes the share is 2π/30
    // = 0.2094, and the negative sweep of -0.1953 leaves 0.0141, the narrow gap checked two lines
    // below. With 12 dashes the value is positive.
    EXPECT_NEAR(dashSweep(12), 0.1418, 5e-5);
    EXPECT_NEAR(dashSweep(30), -0.1953, 5e-5);
    EXPECT_NEAR(2 * 3.14159265358979 / 30 + dashSweep(30), 0.0141, 5e-4) << "the gap left at 30 dashes";
    // Dash 3 of 12 begins a quarter turn after the start angle: -π + 3 · 2π/12 = -π/2.
    EXPECT_NEAR(dashStart(3, 12, -3.14159265358979), -3.14159265358979 / 2, 1e-9);
}

TEST(HomeRules, TopSitesAreFoundAtAnyDepthUnderAnySpelling)
{
    // The matching route sits four lists deep, beside entries of other depths, so a search over a
    // fixed number of levels would miss it.
    const Json nested = Json::parse(R"([[{"route": "home"}], [[{"route": "store"}, [{"route": "Top-Sites"}]]]])");
    EXPECT_TRUE(menuHasTopSites(nested));
    EXPECT_TRUE(menuHasTopSites(Json::parse(R"([[{"route": "top_sites"}]])")));
    EXPECT_TRUE(menuHasTopSites(Json::parse(R"([{"route": "topsites"}])")));
    // Three near misses: a route that is a number must be passed over without an error, "topSite"
    // lacks the final letter, and a matching title does not count because only the route is
    // compared.
    EXPECT_FALSE(menuHasTopSites(Json::parse(R"([[{"route": 7}, {"route": "topSite"}], [{"title": "topSites"}]])")));
    EXPECT_FALSE(menuHasTopSites(Json::array()));
}

TEST(HomeRules, TheFooterAdIsPinnedByItsAnchorAndCappedByTheWindow)
{
    EXPECT_TRUE(isAnchoredAd(Json::parse(R"({"field_behavior": ["dialog_float", "anchor"]})")));
    EXPECT_FALSE(isAnchoredAd(Json::parse(R"({"field_behavior": ["dialog_float"]})")));
    // The behaviours may come as a list or as one comma-separated string, and both forms must be
    // understood. An ad without the field, as in the next line, is not anchored.
    EXPECT_TRUE(isAnchoredAd(Json::parse(R"({"field_behavior": "anchor,dialog_float"})")));
    EXPECT_FALSE(isAnchoredAd(Json::parse(R"({"id": 1})")));
    // A low window cuts the footer down, to 60 at a height of 400. At 1000 the limit stays at 90,
    // and an unknown height gets the same 90.
    EXPECT_DOUBLE_EQ(pinnedFooterLimit(400.0), 60.0);
    EXPECT_DOUBLE_EQ(pinnedFooterLimit(1000.0), 90.0);
    EXPECT_DOUBLE_EQ(pinnedFooterLimit(std::nullopt), 90.0);

    struct Case {
        FooterFacts facts;
        FooterStep step;
    };
    // The first fact alone leads to Show. The fourth and fifth rows differ only in the third fact,
    // which turns RetrySoon into Keep. The footer tests further down reach the same kinds of step
    // through the page: a retry after 30 s, one after half a second, and an ad that stays.
    for (const Case& c : std::vector<Case>{{{true, false, false, false}, FooterStep::Show},
                                           {{false, false, false, false}, FooterStep::Clear},
                                           {{false, false, true, true}, FooterStep::ClearAndRetryLater},
                                           {{false, true, false, true}, FooterStep::RetrySoon},
                                           {{false, true, true, true}, FooterStep::Keep}})
        EXPECT_EQ(footerStepFor(c.facts), c.step);
}

// ---------------------------------------------------------------- the page

TEST_F(HomePageTest, AClickWithinAHundredMillisecondsOfTheLastFlowDoesNothing)
{
    sessionWith(24h);
    select(homeNode());
    // 100 ms after the page was made.
    m_clock.advance(std::chrono::milliseconds(home().lastFlowEndMs() + 100 - clock().nowMs()));
    // The clock stands at exactly lastFlowEndMs() + 100 here, whatever time the set-up took, so
    // this tap checks that the limit itself still belongs to the ignored span.
    home().onConnectButtonTap();
    idle();
    EXPECT_TRUE(flowEvents().empty()) << "100 ms after the page was made";

    m_clock.advance(1ms);
    statusAnswers();
    home().onConnectButtonTap();
    settle();
    // Moves 1 ms at a time, so that the clock stops right where the flow ends. One large step
    // would pass the following 100 ms as well, and the ignored second tap could not be tested. The
    // bound of 5000 steps keeps a flow that hangs from looping forever.
    for (int step = 0; step < 5000 && home().busy(); ++step)
        m_clock.advance(1ms);
    EXPECT_EQ(flowEvents(), (std::vector<std::string>{"connection_click:on", "connection_on"}));
    EXPECT_EQ(home().statusWord(), QStringLiteral("connected"));
    ASSERT_FALSE(home().busy());

    // 100 ms after the flow ended a click is ignored, 101 ms after it switches off.
    m_recorded->events.clear();
    h.m_service.clear();
    // The difference must be taken anew, since the end of the flow has moved lastFlowEndMs()
    // forward.
    m_clock.advance(std::chrono::milliseconds(home().lastFlowEndMs() + 100 - clock().nowMs()));
    home().onConnectButtonTap();
    idle();
    EXPECT_TRUE(flowEvents().empty());
    m_clock.advance(1ms);
    home().onConnectButtonTap();
    idle();
    EXPECT_EQ(flowEvents(), (std::vector<std::string>{"connection_click:off", "connection_off"}));
    EXPECT_EQ(h.runner().countOf("off"), 1);
    EXPECT_TRUE(h.m_service.requestsTo(kStatusPath).empty()) << "no status refresh for a switch-off";
    EXPECT_EQ(home().statusWord(), QStringLiteral("disconnected"));
}

TEST_F(HomePageTest, TheConnectFlowsRefusalsAndFailures)
{
    // One click under one arrangement. setUp runs on a fresh page with a node already selected;
    // ons is the exact number of "on" calls, so 2 means one retry and 0 means that the flow
    // stopped before the tunnel; statusRefresh tells whether the click asked the service for the
    // account, which a guest's click does not.
    struct Case {
        const char* what;
        std::function<void(HomePageTest&)> setUp;
        std::vector<std::string> events;
        QString dialogTitle;
        QString dialogMessage;
        int ons;
        bool statusRefresh;
    };
    const std::vector<Case> cases = {
        {"no time left, no host ever answered: it tries",
         [](HomePageTest& t) {
             // Order matters: sessionWith() drops earlier calls and requests, so the reply for the
             // click's refresh is prepared after it.
             t.sessionWith(0ms);
             t.m_hostAnswered = false;
             t.statusAnswers();
         },
         {"connection_click:on", "connection_on"}, QString(), QString(), 1, true},
        {"time left but no data",
         [](HomePageTest& t) {
             // The data is gone both in the session held now and in the refreshed one. If the
             // reply still brought data, the refresh would let the click through.
             t.sessionWith(24h, 0.0);
             t.statusAnswers("0");
         },
         {"connection_click:on", "connection_cancel:plan expired"}, QStringLiteral("[plan_expired_title]"), QString(), 0,
         true},
        {"a guest with time left",
         [](HomePageTest& t) { t.sessionWith(24h, 1e9, false); },
         {"connection_click:on", "connection_on"}, QString(), QString(), 1, false},
        {"no selection",
         [](HomePageTest& t) {
             t.sessionWith(24h);
             t.catalog->setSelection(std::nullopt);
             t.statusAnswers();
         },
         {"connection_click:on", "connection_cancel:invalid node"}, QStringLiteral("[no_location_title]"), QString(), 0,
         true},
        {"on answers 1000 with global routing: no retry",
         [](HomePageTest& t) {
             // With global routing there is nothing to change between tries, so the single failed
             // "on" is final and its code goes into the dialog.
             t.sessionWith(24h);
             t.statusAnswers();
             t.h.runner().setAnswer("on", FakeRunner::Answer::value(std::string("1000")));
         },
         {"connection_click:on"}, QStringLiteral("[connection_failed_title]"),
         QStringLiteral("[connection_failed_msg 1000]"), 1, true},
        {"proxy mode came on meanwhile: one retry",
         [](HomePageTest& t) {
             t.sessionWith(24h);
             t.statusAnswers();
             // Each "on" answers "2000" only after 1 s. Proxy mode comes on at 500 ms, during the
             // first call, so when that call fails the flow tries once more. The second call fails
             // in the same way and there is no third, which gives the expected 2.
             t.h.runner().setAnswer("on", FakeRunner::Answer::value(std::string("2000"), 1s));
             spawn(t.switchProxyOnAfter(500ms));
         },
         {"connection_click:on"}, QStringLiteral("[connection_failed_title]"),
         QStringLiteral("[connection_failed_msg 2000]"), 2, true},
        {"split rules past what the tunnel takes: it stays off and says so, with the figure",
         [](HomePageTest& t) {
             t.sessionWith(24h);
             t.statusAnswers();
             // The rules count only when splitting is available and global routing is off. The
             // text is 17 · 1024 · 1024 characters of one byte each, shown as 17.0 MB beside the
             // limit of 11.0 MB. The expected message has a no-break space between figure and
             // unit.
             t.h.connection().setSplitCapabilities({{QStringLiteral("split_mode_available"), true}});
             t.h.connection().setGlobalMode(false);
             t.m_remote[QStringLiteral("split_tunnel_rules")] = QString(17 * 1024 * 1024, QLatin1Char('a'));
         },
         {"connection_click:on", "connection_cancel:rules too large"}, QStringLiteral("[routing_rules_too_large_title]"),
         QStringLiteral("[routing_rules_too_large_msg 17.0\u00A0MB 11.0\u00A0MB]"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new start gives each case a runner without the answers of the case before and a page
        // without its dialog. The members that startWith() leaves alone are put back by hand in
        // the next lines, before setUp changes them.
        startWith(Mode::Helper);
        m_hostAnswered = true;
        m_remote.erase(QStringLiteral("split_tunnel_rules"));
        m_recorded->events.clear();
        select(homeNode());
        c.setUp(*this);
        settle();
        // Drops the calls that the arrangement itself caused, such as those of changed routing
        // settings, so that the counts belong to the click.
        h.runner().clearCalls();
        click();
        EXPECT_EQ(flowEvents(), c.events);
        EXPECT_EQ(topTitle(), c.dialogTitle);
        if (!c.dialogMessage.isEmpty())
            EXPECT_EQ(topMessageText(), c.dialogMessage);
        EXPECT_EQ(h.runner().countOf("on"), c.ons);
        // A refusal ahead of the tunnel must leave the runner's settings untouched as well. The
        // case with too large rules is exempt from this check; for it the next check matters, that
        // the rules were not sent.
        if (c.ons == 0 && c.dialogTitle != QLatin1String("[routing_rules_too_large_title]")) {
            EXPECT_EQ(h.runner().countOf("set_hive"), 0) << "nothing sent";
        }
        EXPECT_EQ(h.runner().countOf("set_rules"), 0) << "no rules the tunnel could not take";
        EXPECT_EQ(!h.m_service.requestsTo(kStatusPath).empty(), c.statusRefresh);
        EXPECT_FALSE(home().busy());
        if (topDialog())
            answerTop(RouteValue());
    }
}

// A switch-on that the button did not start (a routing change while connected, a repair) is
// refused the same way, and the home page says so too.
TEST_F(HomePageTest, SplitRulesTooLargeAreToldWhenAnySwitchOnIsRefused)
{
    h.connection().setSplitCapabilities({{QStringLiteral("split_mode_available"), true}});
    h.connection().setGlobalMode(false);
    m_remote[QStringLiteral("split_tunnel_rules")] = QString(12 * 1024 * 1024, QLatin1Char('a'));
    h.run(h.connection().applySplitRules());
    // turnOn() is called on the controller directly, without the button. Rules of 12 MiB are past
    // the limit of 11, so it returns the special result, and the dialog can come only from the
    // page listening to the controller.
    EXPECT_EQ(h.run(h.connection().turnOn(true)), QString::fromLatin1(ConnectionController::kRulesTooLargeResult));
    settle();
    EXPECT_EQ(topTitle(), QStringLiteral("[routing_rules_too_large_title]"));
    EXPECT_EQ(topMessageText(), QStringLiteral("[routing_rules_too_large_msg 12.0\u00A0MB 11.0\u00A0MB]"));
    EXPECT_EQ(h.runner().countOf("on"), 0);
    answerTop(RouteValue());
    m_remote.erase(QStringLiteral("split_tunnel_rules"));
}

TEST_F(HomePageTest, TheStatusRefreshOfAClickNamesTheNodeWithTheTenSecondBound)
{
    sessionWith(24h);
    select(homeNode("vip"));
    AccountReply reply;
    h.m_service.reply(kStatusPath, reply.envelope(), 30s);
    // The reply takes 30 s and this click covers 15, so the flow is past the 10 s bound but still
    // without an answer. The further 20 s below bring it to 35, and the flow completes.
    click(15s);
    const auto requests = h.m_service.requestsTo(kStatusPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].timeout, std::optional<std::chrono::milliseconds>(10s));
    EXPECT_EQ(requests[0].body.value("node", std::string()), "Tokyo 1|vip");
    // The request routine holds the bound; this scripted one answers late, and the flow
    // goes on when it does.
    EXPECT_TRUE(home().busy());
    m_clock.advance(20s);
    idle();
    EXPECT_EQ(flowEvents(), (std::vector<std::string>{"connection_click:on", "connection_on"}));
}

TEST_F(HomePageTest, WithDisconnectOnFailTheFlowWaitsForTheCheckAndShowsNoEarlierCode)
{
    // An earlier attempt left a failure code behind.
    sessionWith(24h);
    select(homeNode());
    // Queued for a single call: this first connect fails with 1000, while the second one further
    // down gets the runner's normal answer. Otherwise the later dialog could not show whether the
    // old code had been forgotten.
    h.runner().queueAnswer("on", FakeRunner::Answer::value(std::string("1000")));
    statusAnswers();
    click();
    ASSERT_EQ(topMessageText(), QStringLiteral("[connection_failed_msg 1000]"));
    answerTop(RouteValue());

    m_remote[QStringLiteral("internet_test_status")] =
        QStringLiteral(R"({"status": "true", "domains": ["a", "b"], "on_fail_action": "disconnect"})");
    h.connection().setTestHostGetter(failingTestHost);
    h.connection().loadInternetTestConfig();
    ASSERT_TRUE(h.connection().disconnectOnFail());
    m_recorded->events.clear();
    statusAnswers();
    click(10s);
    // "connection_on" is recorded although the tunnel does not stay up: the switch-on itself
    // succeeded, and only the check that followed took it down.
    EXPECT_EQ(flowEvents(), (std::vector<std::string>{"connection_click:on", "connection_on"}));
    EXPECT_FALSE(h.connection().tunneled()) << "the check switched the tunnel off";
    EXPECT_EQ(topTitle(), QStringLiteral("[connection_failed_title]"));
    // The check has no runner code to give, so the text says "N/A". A 1000 here would be the code
    // left over from the first attempt.
    EXPECT_EQ(topMessageText(), QStringLiteral("[connection_failed_msg N/A]"));
    EXPECT_FALSE(home().busy());
    answerTop(RouteValue());

    // A check that never decides: after 60 s the flow gives up, and the button is free again.
    h.connection().setTestHostGetter(silentTestHost);
    statusAnswers();
    m_clock.advance(101ms);
    home().onConnectButtonTap();
    // (settle, not drain: draining would jump over the test hosts' ten minutes.)
    m_clock.advance(59s);
    settle();
    // 59 s after the tap, so just inside the flow's limit of 60 s. The 2 s below bring it to 61,
    // where the flow must have given up.
    EXPECT_TRUE(home().busy());
    EXPECT_EQ(home().statusWord(), QStringLiteral("connecting"));
    m_clock.advance(2s);
    settle();
    EXPECT_FALSE(home().busy());
    EXPECT_EQ(topTitle(), QStringLiteral("[connection_failed_title]"));
    answerTop(RouteValue());
    // Lets the ten-minute answers of the test hosts arrive while the page and the controller still
    // exist.
    m_clock.advance(15min);
    idle();
}

TEST_F(HomePageTest, TheFlowEndsWhenTheCheckAnswersNotAtTheNextWaitStep)
{
    QTemporaryDir folder;
    // The path must be set before rebuildHome(), because the page receives it only when it is
    // built.
    m_probePath = folder.filePath(QStringLiteral("probe.json"));
    rebuildHome();
    sessionWith(24h);
    select(homeNode());
    m_remote[QStringLiteral("internet_test_status")] =
        QStringLiteral(R"({"status": "true", "domains": ["a"], "on_fail_action": "disconnect"})");
    h.connection().setTestHostGetter(answeringTestHost);
    h.connection().loadInternetTestConfig();
    ASSERT_TRUE(h.connection().disconnectOnFail());
    statusAnswers();
    m_clock.advance(101ms);
    home().onConnectButtonTap();
    // The tunnel comes up at once; the check's host answers 120 ms later, well before the
    // half-second step the wait is bounded by.
    for (int step = 0; step < 14 && home().busy(); ++step) {
        // At most fourteen steps of 10 ms make 140 ms. That is enough for the answer at 120 ms and
        // far less than 500 ms, so a flow that slept through its whole wait step would still be
        // busy after the loop.
        m_clock.advance(10ms);
        settle();
    }
    EXPECT_FALSE(home().busy()) << "the flow still waited after the check had answered";
    EXPECT_EQ(h.connection().connectedLevel(), 1);
    EXPECT_EQ(home().statusWord(), QStringLiteral("connected"));

    // The probe names each wait of the connect, in the order the steps ran.
    QFile file(m_probePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray waits = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("connectWaits")).toArray();
    QStringList steps;
    for (const QJsonValue& wait : waits)
        steps << wait.toObject().value(QStringLiteral("step")).toString();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("statusRefresh"), QStringLiteral("sessionNodeRouting"),
                                  QStringLiteral("tunnelOn"), QStringLiteral("internetCheck")}));
    // The last wait is the internet check. The host answers after 120 ms, so the range of 100 to
    // 200 accepts the 10 ms steps of the clock but not a wait of half a second.
    const qint64 checkMs = waits.last().toObject().value(QStringLiteral("ms")).toInteger();
    EXPECT_GE(checkMs, 100);
    EXPECT_LT(checkMs, 200);
    m_probePath.clear();
}

TEST_F(HomePageTest, TopSitesOpenAfterAConnectOnlyWhenTheMenuHasThemAndThePreferenceAllows)
{
    int opened = 0;
    homeSeams().openTopSitesAfterConnect = [&opened](NavigationContext) { ++opened; };
    struct Case {
        const char* what;
        bool inMenu;
        std::optional<bool> preference;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{"menu and no preference", true, std::nullopt, true},
                                           {"preference off", true, false, false},
                                           {"no top-sites item", false, true, false}}) {
        SCOPED_TRACE(c.what);
        opened = 0;
        m_recorded->events.clear();
        // The style in use is process-wide, and the fixture's teardown does not put it back. This
        // is why the test ends with resetBrandStyleForTesting().
        setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        setMenuRegions(c.inMenu ? MenuSections{{Json{{"route", "home"}}}, {Json{{"route", "topSites"}}}}
                                : MenuSections{{Json{{"route", "home"}}}});
        // Removing the key is a case of its own: without a stored preference the sites open, while
        // a stored false keeps them closed. In the last case true is stored, yet the menu without
        // the item decides.
        if (c.preference)
            ASSERT_TRUE(h.run(h.m_preferences->setBool(QStringLiteral("showSitesOnConnect"), *c.preference)));
        else
            ASSERT_TRUE(h.run(h.m_preferences->remove(QStringLiteral("showSitesOnConnect"))));
        sessionWith(24h);
        select(homeNode());
        statusAnswers();
        click();
        EXPECT_EQ(opened, c.opens ? 1 : 0);
        EXPECT_EQ(m_recorded->count("topSites"), c.opens ? 1u : 0u);
        // Unlike other table tests, this one keeps the same page and controller for all cases, so
        // the tunnel must be down before the next case clicks to switch it on.
        click(); // off again
    }
    resetBrandStyleForTesting();
}

TEST_F(HomePageTest, BeforeAnyHostAnsweredASuccessfulConnectStartsTheSilentHostCheck)
{
    m_hostAnswered = false;
    sessionWith(24h, 1e9, false);
    select(homeNode());
    click();
    EXPECT_EQ(home().statusWord(), QStringLiteral("connected"));
    EXPECT_EQ(m_silentHostChecks, 1);
}

TEST_F(HomePageTest, InPacketTunnelModeTheWordSaysConnectingUntilTheFlowEnds)
{
    startWith(Mode::PacketTunnel);
    sessionWith(24h, 1e9, false);
    select(homeNode());
    // The runner goes on reporting the old state for the first reads after the switch-on. The flow
    // has to ask again, which the count of "get_status" at the end confirms, and the word must not
    // waver meanwhile.
    h.runner().setStatusLagReads(3);
    std::vector<QString> words;
    QObject::connect(&home(), &HomePageState::statusChanged, &home(), [&words, this] {
        // The signal also comes for changes other than the word, so only a word that differs from
        // the last one is kept. The list then shows the exact sequence without "disconnected" in
        // between.
        if (words.empty() || words.back() != home().statusWord())
            words.push_back(home().statusWord());
    });
    click();
    EXPECT_EQ(words, (std::vector<QString>{QStringLiteral("connecting"), QStringLiteral("connected")}));
    EXPECT_GE(h.runner().countOf("get_status"), 2);
}

TEST_F(HomePageTest, WhoTheConnectButtonAndTheLoginEntryLetThrough)
{
    setSwitchesOn();
    struct Case {
        const char* what;
        std::function<void(HomePageTest&)> session;
        bool loginVisible;
        QString afterConnectTap; // the dialog shown, "flow" when the flow ran
        QString afterLoginTap;
    };
    const QString offer = QStringLiteral("offer");
    // The two taps follow different rules. A guest with time left may connect, but the login entry
    // shows that guest the status dialog. With 500 ms left a guest already counts as having no
    // time and gets the offer, like someone without a session. A signed-in user is let through to
    // the flow even when the plan is over, as the flow itself refuses.
    const std::vector<Case> cases = {
        {"no session", [](HomePageTest& t) { t.h.model().setSession(std::nullopt); }, true, offer, offer},
        {"a guest with no time", [](HomePageTest& t) { t.sessionWith(500ms, 1e9, false); }, true, offer, offer},
        {"a guest with time and no data", [](HomePageTest& t) { t.sessionWith(24h, 0.0, false); }, true,
         QStringLiteral("[account_required_title]"), QStringLiteral("[guest_status_title]")},
        {"a guest with time and data", [](HomePageTest& t) { t.sessionWith(24h, 1e9, false); }, true,
         QStringLiteral("flow"), QStringLiteral("[guest_status_title]")},
        {"signed in, plan over", [](HomePageTest& t) { t.sessionWith(0ms); t.statusAnswers(); }, false,
         QStringLiteral("flow"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startWith(Mode::Helper);
        select(homeNode());
        c.session(*this);
        EXPECT_EQ(home().loginEntryVisible(), c.loginVisible);
        m_recorded->events.clear();
        click();
        const bool flowRan = !flowEvents().empty();
        const auto dialog = topDialog();
        // The offer is recognised by its custom content, because it is a message dialog like the
        // others. The chain below tests it before the title for that reason, and tests a flow that
        // ran before both.
        const bool offered = topMessage() && topMessage()->hasCustomContent();
        const QString seen = flowRan ? QStringLiteral("flow")
                             : offered ? offer
                                       : (dialog ? (topMessage() ? topTitle() : qobject_cast<ShellDialogState*>(dialog->pageState())->title())
                                                 : QString());
        EXPECT_EQ(seen, c.afterConnectTap);
        // Closes whatever is open, also a dialog that follows from an answer, so that the login
        // entry is tapped on a bare page.
        while (topDialog())
            answerTop(RouteValue());
        if (!c.loginVisible)
            continue;
        home().onLoginEntryTap();
        settle();
        idle();
        const bool loginOffered = topMessage() && topMessage()->hasCustomContent();
        EXPECT_EQ(loginOffered ? offer : topTitle(), c.afterLoginTap);
        while (topDialog())
            answerTop(RouteValue());
    }
}

TEST_F(HomePageTest, TheNoLocationDialogOpensTheNodesPageOnTheTabOfTheAccessType)
{
    for (const auto& [type, tab] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("regular"), 1}, {QStringLiteral("vip"), 2}, {QStringLiteral("free"), 0}}) {
        SCOPED_TRACE(type.toStdString());
        startWith(Mode::Helper);
        AccountReply reply;
        reply.type = type;
        h.model().setSession(reply.session());
        catalog->setSelection(std::nullopt);
        h.m_service.reply(kStatusPath, reply.envelope());
        // Set back to -1 in each round; otherwise the tab of the previous type could hide a nodes
        // page that did not open.
        m_nodesTab = -1;
        click();
        ASSERT_EQ(topTitle(), QStringLiteral("[no_location_title]"));
        answerTop(RouteValue(true));
        EXPECT_EQ(m_nodesTab, tab);
    }
}

TEST_F(HomePageTest, TheLabelTriesTheModeThenTheScopeThenTheWord)
{
    const QString mode = h.connection().modeName();
    const QString scope = h.connection().routingScope();
    // No key is known yet, so the last of the three, the plain word, is used. The scope's key is
    // then added and wins over the word, and after it the mode's key, which wins over both.
    EXPECT_EQ(home().statusLabel(), QStringLiteral("[disconnected]"));
    m_known = {QStringLiteral("disconnected_") + scope};
    EXPECT_EQ(home().statusLabel(), QStringLiteral("[disconnected_%1]").arg(scope));
    m_known.insert(QStringLiteral("disconnected_") + mode);
    EXPECT_EQ(home().statusLabel(), QStringLiteral("[disconnected_%1]").arg(mode));
    EXPECT_EQ(statusLabelKeys(QStringLiteral("connected"), QStringLiteral("split_proxy_domain_included"), QStringLiteral("split")),
              (QStringList{QStringLiteral("connected_split_proxy_domain_included"), QStringLiteral("connected_split"),
                           QStringLiteral("connected")}));
}

TEST_F(HomePageTest, AnUnverifiedTunnelShowsTheWarningRowOnlyWithoutDisconnectOnFail)
{
    sessionWith(24h);
    h.bringTunnelUp();
    h.connection().setConnectedLevel(-1);
    // The signal is sent by hand, so that the page takes over the level just set. After settle()
    // it has done so.
    emit h.connection().changed();
    settle();
    EXPECT_EQ(home().statusWord(), QStringLiteral("connected")) << "level -1 counts as connected";
    EXPECT_TRUE(home().warningVisible());
    m_remote[QStringLiteral("internet_test_status")] =
        QStringLiteral(R"({"status": "true", "domains": ["a"], "on_fail_action": "disconnect"})");
    h.connection().loadInternetTestConfig();
    // With "disconnect" as the action, a failed check takes the tunnel down, so there is no
    // lasting unverified tunnel to warn about. The level is still -1 here; only the configuration
    // has changed.
    EXPECT_FALSE(home().warningVisible());
}

TEST_F(HomePageTest, OnlyTheInAppMessageShortcutCarriesTheUnreadBadge)
{
    EXPECT_TRUE(home().shortcutButtons().isEmpty()) << "no shortcut without the remote list";
    setHomeAppbarActionMenus({Json{{"route", "inAppMessage"}, {"icon", 0xE7F4}}, Json{{"route", "store"}, {"icon", 0xE8CC}}});
    for (const int unread : {0, 3}) {
        h.model().setUnreadInAppMessageCount(unread);
        const QVariantList buttons = home().shortcutButtons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0].toMap().value(QStringLiteral("badge")).toInt(), unread);
        EXPECT_EQ(buttons[1].toMap().value(QStringLiteral("badge")).toInt(), 0);
    }
}

TEST_F(HomePageTest, TheFooterAdRebuildsOnTheClock)
{
    int picks = 0;
    bool showing = false;
    std::optional<Json> next;
    // Returns whatever next holds at the time of the pick, so the test can make an ad appear
    // later. The count tells a rebuild that happened from one that did not.
    homeSeams().pickPlacementAd = [&](QString placement) {
        EXPECT_EQ(placement, QStringLiteral("home_footer"));
        ++picks;
        return next;
    };
    homeSeams().isAdShowing = [&](QString) { return showing; };
    homeSeams().anyAdsLoaded = [] { return true; };
    home().rebuildFooter();
    EXPECT_FALSE(home().hasFooterAd());
    picks = 0;
    // The retry is due 30 s after the rebuild: nothing at 29 s, one pick when the last second has
    // passed. The count was set to 0 after the first rebuild's own pick.
    m_clock.advance(29s);
    EXPECT_EQ(picks, 0);
    m_clock.advance(1s);
    EXPECT_EQ(picks, 1) << "none loaded for the placement: again 30 s later";

    showing = true;
    home().rebuildFooter();
    picks = 0;
    m_clock.advance(500ms);
    EXPECT_EQ(picks, 1) << "another one is showing: again after half a second";

    showing = false;
    next = Json::parse(R"({"id": 9, "field_behavior": ["anchor"]})");
    home().rebuildFooter();
    EXPECT_TRUE(home().hasFooterAd());
    EXPECT_TRUE(home().footerAnchored());
    home().setWindowHeight(400);
    EXPECT_DOUBLE_EQ(home().footerLimit(), 60.0);
}

TEST_F(HomePageTest, TheFooterAdIsPickedAgainWhenTheLanguageModelTellsItsListeners)
{
    // The ads' arrival and an overlay ad's end both reach the screens through the language
    // model's listeners.
    LocaleModel locale;
    // The app-wide model now points to a local object. At the end the page is dropped first and
    // the pointer cleared after it, so that nothing refers to the model once the test returns.
    setAppLocaleModel(&locale);
    std::optional<Json> next;
    bool showing = false;
    homeSeams().pickPlacementAd = [&](QString) { return next; };
    homeSeams().isAdShowing = [&](QString) { return showing; };
    // Tied to next, so at the start no ad is loaded at all and no retry is scheduled. When the ad
    // appears below without any advance of the clock, the notice must have brought it.
    homeSeams().anyAdsLoaded = [&] { return next.has_value(); };
    rebuildHome();
    EXPECT_FALSE(home().hasFooterAd());

    // The ads arrive after the page: no retry was due, the page hears of them.
    next = Json::parse(R"({"title": "arrived", "field_behavior": []})");
    locale.notifyListeners();
    EXPECT_TRUE(home().hasFooterAd());

    // While the footer's own ad shows, a notice keeps it.
    next.reset();
    showing = true;
    locale.notifyListeners();
    EXPECT_TRUE(home().hasFooterAd());

    // The ad was dropped meanwhile; an overlay ad ends, and the next pick shows.
    showing = false;
    home().rebuildFooter();
    EXPECT_FALSE(home().hasFooterAd());
    next = Json::parse(R"({"title": "after the overlay", "field_behavior": []})");
    locale.notifyListeners();
    EXPECT_TRUE(home().hasFooterAd());
    m_router.reset();
    settle();
    setAppLocaleModel(nullptr);
}

TEST_F(HomePageTest, TheAccessDialogTriesTheCodesOwnKeysFirst)
{
    h.runner().setAccessGranted(false);
    h.run(h.connection().requestAccess());
    ASSERT_EQ(h.connection().accessResult(), std::optional<QString>(QStringLiteral("2000")));
    home().showAccessErrorDialog();
    settle();
    EXPECT_EQ(topTitle(), QStringLiteral("[vpn_access_error_title]"));
    EXPECT_EQ(topMessageText(), QStringLiteral("[vpn_access_error_msg 2000]"));
    answerTop(RouteValue());
    // Only the title for this code is known now, so the title changes. A code without its own text
    // falls back to the general key, as in the first dialog.
    m_known = {QStringLiteral("vpn_access_error_2000_title")};
    home().showAccessErrorDialog();
    settle();
    EXPECT_EQ(topTitle(), QStringLiteral("[vpn_access_error_2000_title]"));
    answerTop(RouteValue());
}

// ---------------------------------------------------------------- the life cycle

TEST_F(HomePageTest, AStartUpAccessRefusalIsAskedOnceMoreAndShownWithItsCode)
{
    h.runner().setAccessGranted(false);
    h.run(h.connection().requestAccess());
    ASSERT_EQ(h.connection().accessResult(), std::optional<QString>(QStringLiteral("2000")));
    // The refusal above was the start-up's request. Clearing here makes the count of 1 below the
    // page's own second request.
    h.runner().clearCalls();
    rebuildHome();
    EXPECT_EQ(h.runner().countOf("access"), 1);
    EXPECT_EQ(topTitle(), QStringLiteral("[vpn_access_error_title]"));
    EXPECT_EQ(topMessageText(), QStringLiteral("[vpn_access_error_msg 2000]"));
    answerTop(RouteValue());

    // Granted the second time: no dialog.
    h.runner().setAccessGranted(true);
    h.runner().setAccessGranted(false);
    // Access has to be refused once more first, since a page built after a granted result would
    // have no reason to ask again. The grant that follows is what the new page's request meets,
    // and the result turns to "0".
    h.run(h.connection().requestAccess());
    h.runner().setAccessGranted(true);
    rebuildHome();
    EXPECT_EQ(h.connection().accessResult(), std::optional<QString>(QStringLiteral("0")));
    EXPECT_EQ(topDialog(), nullptr);
}

TEST_F(HomePageTest, ResumeInEachRunnerMode)
{
    struct Case {
        Mode mode;
        bool tunnelUp;
        bool hostsReady;
        std::chrono::milliseconds left;
        int getStatus;
        int access;
        int offs;
        int silentChecks;
        bool userRefresh;
    };
    // In helper mode a resume asks the runner for neither status nor access. In packet tunnel mode
    // it reads the status, and asks for access only while the tunnel is down. The fourth row has 0
    // ms left with the tunnel up, which gives the single "off". The last row shows that the host
    // check takes the place of the refresh and of the configuration reload.
    const std::vector<Case> cases = {
        {Mode::Helper, false, true, 24h, 0, 0, 0, 0, true},
        {Mode::PacketTunnel, false, true, 24h, 1, 1, 0, 0, true},
        {Mode::PacketTunnel, true, true, 24h, 1, 0, 0, 0, true},
        // Up with no time left: switched off.
        {Mode::Helper, true, true, 0ms, 0, 0, 1, 0, true},
        // No host has answered yet: the silent host check first, no user refresh.
        {Mode::Helper, false, false, 24h, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.mode == Mode::Helper ? "helper" : "packet tunnel") << " up " << c.tunnelUp
                                          << " hosts " << c.hostsReady << " left " << c.left.count());
        // A fresh client: no status refresh of an earlier case counts as recent.
        h.m_api = std::make_shared<ApiClient>();
        startWith(c.mode);
        m_hostAnswered = c.hostsReady;
        m_silentHostChecks = 0;
        m_configReloads.clear();
        sessionWith(c.left);
        if (c.tunnelUp) {
            h.runner().setTunnelRunning(true);
            // Setting the runner's state alone does not tell the controller. The refresh makes it
            // take the tunnel as up, and the calls this needed are then dropped from the counts.
            h.run(h.connection().refreshStatus(true));
            h.runner().clearCalls();
        }
        statusAnswers();
        m_recorded->events.clear();
        home().onAppLifecycleChanged(QStringLiteral("resumed"));
        m_clock.advance(2s);
        idle();
        // Only whether the status was read is compared, not how often, so the expected value is 0
        // or 1. The access and "off" calls below are counted exactly.
        EXPECT_EQ(h.runner().countOf("get_status") > 0 ? 1 : 0, c.getStatus);
        EXPECT_EQ(h.runner().countOf("access"), c.access);
        EXPECT_EQ(h.runner().countOf("off"), c.offs);
        EXPECT_EQ(m_silentHostChecks, c.silentChecks);
        EXPECT_EQ(!h.m_service.requestsTo(kStatusPath).empty(), c.userRefresh);
        EXPECT_EQ(m_configReloads, c.hostsReady ? std::vector<std::chrono::milliseconds>{60s}
                                                : std::vector<std::chrono::milliseconds>{});
        EXPECT_EQ(m_recorded->count("app_open"), 1u);
        EXPECT_TRUE(h.m_preferences->getString(QStringLiteral("appLaunchTime")).has_value());
        h.m_service.clear();
    }
}

// Only a return to the front after a real absence is a resume with its wake-up ad: a window
// minimised or hidden meanwhile (the tray's Hide and Show too), or a long time in the
// background; another window taking the focus for a while is none. The ad shows a moment
// after the return, so the click that brought the window back is not lost under it.
TEST_F(HomePageTest, OnlyAReturnAfterARealAbsenceShowsTheWakeUpAdAndItWaitsForTheClick)
{
    startWith(Mode::Helper);
    sessionWith(24h);
    std::vector<QString> shown;
    homeSeams().showPlacementAd = [&shown](QString placement) { shown.push_back(placement); };
    using State = Qt::ApplicationState;
    const struct {
        const char* name;
        std::function<void()> away;
        bool resume;
    } cases[] = {
        {"focus elsewhere for a minute",
         [this] {
             // A minute without focus is shorter than kResumeAbsence, and the window stayed
             // visible, so neither reason for a resume applies.
             home().onApplicationStateChanged(State::ApplicationInactive);
             m_clock.advance(1min);
             home().onApplicationStateChanged(State::ApplicationActive);
         },
         false},
        {"in the background for the absence's length",
         [this] {
             home().onApplicationStateChanged(State::ApplicationInactive);
             m_clock.advance(HomePageState::kResumeAbsence);
             home().onApplicationStateChanged(State::ApplicationActive);
         },
         true},
        {"minimised and restored",
         [this] {
             // Two seconds would be far too short for an absence by time. The minimised window is
             // what makes this a return.
             home().onApplicationStateChanged(State::ApplicationInactive);
             home().onWindowVisibilityChanged(QWindow::Minimized);
             m_clock.advance(2s);
             home().onWindowVisibilityChanged(QWindow::Windowed);
             home().onApplicationStateChanged(State::ApplicationActive);
         },
         true},
        {"hidden and shown from the tray while the app stays active",
         [this] {
             // The application state does not change here at all, so the window's visibility has
             // to be enough by itself.
             home().onWindowVisibilityChanged(QWindow::Hidden);
             m_clock.advance(2s);
             home().onWindowVisibilityChanged(QWindow::Windowed);
         },
         true},
        {"hidden, the app going inactive after the window",
         [this] {
             // Both signs of an absence come for one and the same return. The comparison with a
             // list of exactly one "wakeup" would also catch an ad that is shown twice.
             home().onWindowVisibilityChanged(QWindow::Hidden);
             home().onApplicationStateChanged(State::ApplicationInactive);
             m_clock.advance(2s);
             home().onWindowVisibilityChanged(QWindow::Windowed);
             home().onApplicationStateChanged(State::ApplicationActive);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statusAnswers();
        shown.clear();
        c.away();
        idle();
        // All work due at the moment of the return has run and still no ad is up. It may come only
        // after kWakeUpAdDelay has passed.
        EXPECT_TRUE(shown.empty()) << "nothing covers the page as the window comes back";
        m_clock.advance(HomePageState::kWakeUpAdDelay);
        idle();
        EXPECT_EQ(shown, c.resume ? std::vector<QString>{QStringLiteral("wakeup")} : std::vector<QString>{});
        m_clock.advance(2s);
        idle();
        h.m_service.clear();
    }
}

TEST_F(HomePageTest, ASecondResumeWithinASecondAsksForAccessOnlyOnce)
{
    startWith(Mode::PacketTunnel);
    sessionWith(24h);
    statusAnswers();
    statusAnswers();
    // The request stays open for 300 ms, so the second resume arrives while the first one is still
    // waiting for its answer.
    h.runner().setDelay("access", 300ms);
    home().onAppLifecycleChanged(QStringLiteral("resumed"));
    home().onAppLifecycleChanged(QStringLiteral("resumed"));
    m_clock.advance(1s);
    idle();
    EXPECT_EQ(h.runner().countOf("access"), 1);
    // The request ended at 300 ms, so the mark falls at 1300 ms. At 1000 ms it is still set, and
    // at 2000 ms it is gone.
    EXPECT_TRUE(home().accessAsked());
    m_clock.advance(1s);
    idle();
    EXPECT_FALSE(home().accessAsked()) << "cleared 1 s after the request ended";
}

TEST_F(HomePageTest, TheNetworkComingBackRefreshesThePublicIpTwoSecondsLater)
{
    using engine::plugins::ConnectionKind;
    ASSERT_EQ(m_connectivity->listeners(), 1u);
    // Neither no connection nor a VPN connection alone counts as being online, so these two
    // reports must not schedule a lookup.
    m_connectivity->report({ConnectionKind::None});
    m_connectivity->report({ConnectionKind::Vpn});
    EXPECT_FALSE(home().seenOnline());
    EXPECT_FALSE(h.connection().publicIpLookupPending());

    // The first online report with no known IP schedules the refresh; one at a time.
    m_connectivity->report({ConnectionKind::Wifi});
    EXPECT_TRUE(home().seenOnline());
    EXPECT_TRUE(h.connection().publicIpLookupPending());
    m_connectivity->report({ConnectionKind::Ethernet});
    // Long enough for the delay of 2 s and for the lookup itself to end, so that the pending mark
    // is clear before the next part.
    m_clock.advance(30s);
    idle();
    EXPECT_FALSE(h.connection().publicIpLookupPending());

    // With the tunnel up nothing is scheduled.
    h.bringTunnelUp();
    // The same kinds of network scheduled a lookup above. The tunnel being up is the only
    // difference.
    m_connectivity->report({ConnectionKind::Wifi, ConnectionKind::Ethernet});
    EXPECT_FALSE(h.connection().publicIpLookupPending());

    // The listener goes with the page.
    m_router.reset();
    settle();
    EXPECT_EQ(m_connectivity->listeners(), 0u);
}

TEST_F(HomePageTest, TheCheckSwitchingAnUnverifiedTunnelOffShowsTheFailureOnceAndTheTimerFollowsTheTunnel)
{
    sessionWith(24h);
    h.bringTunnelUp();
    h.connection().setConnectedLevel(1);
    emit h.connection().changed();
    settle();
    EXPECT_TRUE(home().statusTimerRunning());

    m_remote[QStringLiteral("internet_test_status")] =
        QStringLiteral(R"({"status": "true", "domains": ["a"], "on_fail_action": "disconnect"})");
    h.connection().loadInternetTestConfig();
    h.connection().setConnectedLevel(-1);
    emit h.connection().changed();
    settle();
    // The check's full round finds no test host and switches the tunnel off.
    h.connection().setTestHostGetter(failingTestHost);
    // The check runs with no connect flow under way, so the dialog that follows comes from the
    // page watching the level go from -1 to a tunnel switched off.
    h.run(h.connection().checkInternet(true));
    idle();
    EXPECT_FALSE(h.connection().tunneled());
    EXPECT_FALSE(home().statusTimerRunning());
    EXPECT_EQ(topTitle(), QStringLiteral("[connection_failed_title]"));
    EXPECT_EQ(topMessageText(), QStringLiteral("[connection_failed_msg N/A]"));
    answerTop(RouteValue());
    // The state has not changed since the dialog was answered. A repeated signal must not be taken
    // for a new failure.
    emit h.connection().changed();
    idle();
    EXPECT_EQ(topDialog(), nullptr) << "once";
}

TEST_F(HomePageTest, TheUsersOwnSwitchOffDuringAFullCheckIsNoFailure)
{
    // A resume's check runs its full round over an unverified tunnel (its hosts take their
    // time) when the user switches the tunnel off: no connection-failed dialog, then or
    // when the check ends.
    sessionWith(24h);
    select(homeNode());
    h.bringTunnelUp();
    m_remote[QStringLiteral("internet_test_status")] =
        QStringLiteral(R"({"status": "true", "domains": ["a"], "on_fail_action": "disconnect"})");
    h.connection().loadInternetTestConfig();
    h.connection().setTestHostGetter(silentTestHost);
    h.connection().setConnectedLevel(-1);
    emit h.connection().changed();
    settle();
    // Started with spawn() and not run to its end, because the silent hosts would hold it for ten
    // minutes. The click then falls in the middle of the round.
    spawn(h.connection().checkInternet(true));
    settle();
    statusAnswers();
    click();
    EXPECT_FALSE(h.connection().tunneled());
    EXPECT_EQ(flowEvents(), (std::vector<std::string>{"connection_click:off", "connection_off"}));
    EXPECT_EQ(topDialog(), nullptr) << "the switch-off was the user's";
    // Passes the ten minutes of the hosts, so the check ends now with the tunnel already off. That
    // late end must not be read as the cause of the switch-off.
    m_clock.advance(15min);
    idle();
    EXPECT_EQ(topDialog(), nullptr) << "nor when the check ended";
}

TEST_F(HomePageTest, GoingFromGlobalToSplitRoutingChangesTheConnectionImage)
{
    idle();
    // The asset resolver returns the template itself, so the file name can be compared directly.
    // The two endings exclude each other: "connection_global.png" does not end in
    // "connection.png".
    EXPECT_TRUE(home().connectionImage().toString().endsWith(QStringLiteral("connection_global.png")))
        << home().connectionImage().toString().toStdString();
    h.connection().setSplitCapabilities({{QStringLiteral("split_mode_available"), true}});
    h.connection().setGlobalMode(false);
    emit h.connection().changed();
    idle();
    EXPECT_TRUE(home().connectionImage().toString().endsWith(QStringLiteral("connection.png")))
        << home().connectionImage().toString().toStdString();
}

TEST_F(HomePageTest, TheViewProbeIsRewrittenOnEachChange)
{
    QTemporaryDir folder;
    m_probePath = folder.filePath(QStringLiteral("probe.json"));
    rebuildHome();
    // Opens and parses the file again at each call, so each expectation sees the state after the
    // latest change and a missing rewrite shows up at once.
    const auto probe = [this] {
        QFile file(m_probePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    EXPECT_EQ(probe().value(QStringLiteral("statusWord")).toString(), QStringLiteral("disconnected"));
    home().setConnectButtonCentre(210, 300);
    EXPECT_EQ(probe().value(QStringLiteral("buttonCentre")).toObject().value(QStringLiteral("y")).toDouble(), 300.0);
    // Moves the clock away from the time the page was made. Without this a probe that reported the
    // page's start instead of the click could pass.
    m_clock.advance(40ms);
    const qint64 clickedAt = m_clock.elapsed().count();
    home().markBusy();
    EXPECT_EQ(probe().value(QStringLiteral("statusWord")).toString(), QStringLiteral("connecting"));
    EXPECT_TRUE(probe().value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(probe().value(QStringLiteral("clickedAtMs")).toInteger(), clickedAt);
    EXPECT_EQ(probe().value(QStringLiteral("statusSinceMs")).toInteger(), clickedAt);
    m_clock.advance(130ms);
    h.bringTunnelUp();
    emit h.connection().changed();
    settle();
    // The tunnel is already up when the busy mark goes, so the word turns from "connecting" to
    // "connected" without passing another state. The click's time has to survive these rewrites,
    // while the time of the word moves on by at least the 130 ms.
    home().clearBusy();
    const QJsonObject last = probe();
    EXPECT_EQ(last.value(QStringLiteral("statusWord")).toString(), QStringLiteral("connected"));
    EXPECT_TRUE(last.value(QStringLiteral("tunneled")).toBool());
    // The client's own click-to-connected: the word's time, unchanged by later rewrites.
    EXPECT_EQ(last.value(QStringLiteral("clickedAtMs")).toInteger(), clickedAt);
    EXPECT_GE(last.value(QStringLiteral("statusSinceMs")).toInteger(), clickedAt + 130);
    m_probePath.clear();
}

TEST_F(HomePageTest, TheViewProbeTellsWhatTheOverlayShowsAndIsRewrittenWhenThatChanges)
{
    QTemporaryDir folder;
    m_probePath = folder.filePath(QStringLiteral("probe.json"));
    QJsonArray overlays;
    QObject overlay;
    homeSeams().overlaysForProbe = [&overlays] { return overlays; };
    // A plain QObject's name change serves as the signal for changed overlays. The connection has
    // the page as its receiver, so it ends with the page.
    homeSeams().watchOverlays = [&overlay](QObject* receiver, std::function<void()> changed) {
        return QObject::connect(&overlay, &QObject::objectNameChanged, receiver, [changed](const QString&) { changed(); });
    };
    rebuildHome();
    const auto probed = [this] {
        QFile file(m_probePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("overlays")).toArray();
    };
    EXPECT_EQ(probed(), QJsonArray());
    // An ad comes over the page, then a tour over the ad; then the ad goes.
    const QJsonObject ad{{QStringLiteral("entry"), 1}, {QStringLiteral("kind"), QStringLiteral("ad")},
                         {QStringLiteral("close"), QJsonObject{{QStringLiteral("x"), 400}, {QStringLiteral("y"), 20}}},
                         {QStringLiteral("closeReady"), false}};
    const QJsonObject tour{{QStringLiteral("entry"), 2}, {QStringLiteral("kind"), QStringLiteral("tour")},
                           {QStringLiteral("close"), QJsonObject{{QStringLiteral("x"), 390}, {QStringLiteral("y"), 40}}},
                           {QStringLiteral("closeReady"), true}};
    for (const QJsonArray& shown : {QJsonArray{ad}, QJsonArray{ad, tour}, QJsonArray{tour}, QJsonArray{}}) {
        overlays = shown;
        // The signal is sent only for a name that differs from the current one. Putting the size
        // in front of the old name makes it longer each time ("1", "21", "121", "0121"), so each
        // round gives exactly one notice. The list is set before it, because the page reads the
        // overlays when notified.
        overlay.setObjectName(QString::number(shown.size()) + overlay.objectName());
        EXPECT_EQ(probed(), shown);
    }
    m_probePath.clear();
}

} // namespace
} // namespace velmor::app::testing
