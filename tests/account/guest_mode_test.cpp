// Guest mode against the stand-in's guest endpoint, with the fake runner answering the
// tunnel core's two values and the home screen's dialogs, first-node step and connect flow
// played by scripted hooks: when the offer is made, what installing a guest session does,
// and what each refusal shows.
#include "standins/service/guest_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/service/standin_harness.h"

#include "app/account/model/account_error.h"
#include "app/account/screens/guest_mode_flow.h"
#include "app/account/screens/guest_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/time/clock.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using standins::GuestEndpoints;
using namespace std::chrono_literals;

const QString kGuestPath = QString::fromLatin1(GuestEndpoints::kPath);

// Stands for a dialog that closes at once with a given answer. The value is a by-value parameter,
// so it lives in the coroutine frame and not in the hook that called it.
QCoro::Task<RouteValue> answerWith(RouteValue value)
{
    co_return value;
}

// Stands for work that takes a scripted time; the hooks and the flow's two reloads return it, with
// 0ms where the duration does not matter.
QCoro::Task<void> doneAfter(std::chrono::milliseconds wait)
{
    co_await delay(wait);
}

// A complete guest request from `device`.
Json guestFields(const std::string& device)
{
    // Both core values must be non-empty, because the endpoint answers "invalid request"
    // otherwise; their text does not matter here.
    return Json{{"security_version", "s"}, {"sign", "t"}, {"device", device}};
}

// Replaces the whole config map, so a key set earlier does not survive. The switches are the
// strings "1" and "0" nested under "config", not booleans.
void setSwitches(bool on, bool repeat)
{
    RemoteConfig::setConfigMap(Json{{"config",
                                     {{"guest_mode_status", on ? "1" : "0"},
                                      {"guest_mode_repeat_status", repeat ? "1" : "0"}}}});
}

// A request as the routine was asked for it.
struct SentRequest {
    // The body is recorded before the device is added to it, so assertions on it see what the flow
    // itself sent.
    QString path;
    Json body;
    bool sign = true;
    std::optional<QString> protocol;
};

// Drives GuestModeFlow with each outside effect replaced by a hook that appends a tag to m_events.
// Tests script the answers and delays through the members, run a step, then compare the exact
// sequence of tags, which proves order as well as occurrence.
class GuestModeTest : public AppRouterTest {
protected:
    // The order matters: the shared config and seams are cleared before anything reads them, the
    // harness starts before the model that borrows its parts, and the flow comes last because it
    // takes the model's address. Tests begin at "/" with guest mode on and repeats off.
    GuestModeTest()
    {
        RemoteConfig::resetForTesting();
        resetGuestSeams();
        h.start();
        startModel();
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        openGate();
        router().go(QStringLiteral("/"));
        settle();
        scriptHooks();
        setSwitches(true, false);
        makeFlow();
    }

    // The flow goes first, since it points at the harness's model. The seams are then reset
    // because their hooks capture this fixture and would otherwise outlive it.
    ~GuestModeTest() override
    {
        m_flow.reset();
        resetGuestSeams();
        RemoteConfig::resetForTesting();
    }

    // The account model with the guest endpoint behind its request routine, answering
    // after m_replyDelay; the common fields the request routine adds carry the device.
    void startModel(bool loadStoredSession = false)
    {
        UserModel::Dependencies dependencies;
        dependencies.api = h.m_api;
        // The lambda only forwards to a static coroutine. Were it a coroutine itself, its captured
        // pointer would live in the closure and not in the frame that waits through the delay.
        dependencies.request = [this](QString path, RequestOptions options) {
            return answer(this, std::move(path), std::move(options));
        };
        dependencies.preferences = h.m_preferences;
        dependencies.secureStore = h.m_secure;
        dependencies.connection = h.m_connection;
        dependencies.globalStatus = &h.m_status;
        dependencies.loadStoredSession = loadStoredSession;
        // The old model is destroyed before the current session is cleared and the next model is
        // built. A flow made earlier still points at the old one, so makeFlow() has to follow
        // every call made after the constructor.
        h.m_model.reset();
        resetCurrentSessionForTesting();
        h.m_model = std::make_unique<UserModel>(std::move(dependencies));
        // Has to be repeated for each model, as the pointer registered before died with its model.
        setAppUserModel(h.m_model.get());
    }

    // Records the request first and waits afterwards, so m_sent already counts a request whose
    // reply is still pending; the test of a second start depends on that.
    static QCoro::Task<ReplyEnvelope> answer(GuestModeTest* test, QString path, RequestOptions options)
    {
        // The new session's mailbox fetch is not the guest request.
        if (path == QLatin1String(kInAppMessagePath))
            co_return Json{{"data", {{"status", "ok"}, {"in_app_messages", Json::array()}}}};
        test->m_sent.push_back({path, options.body.value_or(Json::object()), options.sign, options.protocol});
        // The device goes into a second copy, leaving the recorded body without it. "device-1" is
        // also the name under which the tests count sessions and use up the limit.
        Json fields = options.body.value_or(Json::object());
        fields["device"] = "device-1";
        co_await delay(test->m_replyDelay);
        // The endpoint is looked up after the delay, so m_guest may be replaced only when no
        // request is in flight.
        auto answering = test::answerInProcess(test->m_guest.get(), std::move(path), std::move(fields));
        co_return co_await std::move(answering);
    }

    // Builds a flow on the current model and the same preferences, with no memory of an earlier
    // flow's progress or connectAfter. What earlier runs stored in the preferences still applies.
    void makeFlow()
    {
        GuestModeFlow::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.preferences = h.m_preferences;
        // The scripted switches take effect as soon as the reload is called, before its task is
        // awaited. Without a script the current switches stay, as if the service had sent the same
        // config again.
        dependencies.reloadConfig = [this] {
            m_events.push_back("reload");
            if (m_configAfterReload)
                setSwitches(m_configAfterReload->first, m_configAfterReload->second);
            return doneAfter(0ms);
        };
        dependencies.reloadNodes = [this] {
            m_events.push_back("nodes");
            return doneAfter(m_nodeLoad);
        };
        dependencies.analytics = [this] { return m_flowAnalytics; };
        m_flow = std::make_unique<GuestModeFlow>(pageContext(), std::move(dependencies));
    }

    // The hooks capture this fixture and read the scripted answers when called, so a test can
    // change m_offerAnswer or m_failedAnswer between runs without installing them again.
    void scriptHooks()
    {
        GuestSeams& seams = guestSeams();
        seams.guestTrialDialog = [this](NavigationContext) {
            m_events.push_back("offer");
            return answerWith(m_offerAnswer);
        };
        seams.showGuestStatusDialog = [this](NavigationContext) {
            m_events.push_back("status");
            return doneAfter(0ms);
        };
        seams.guestModeOffDialog = [this](NavigationContext) {
            m_events.push_back("off");
            return doneAfter(0ms);
        };
        // The message becomes part of the tag, so a comparison of m_events also checks the text
        // shown.
        seams.guestModeFailedDialog = [this](NavigationContext, QString message) {
            m_events.push_back("failed:" + message.toStdString());
            return answerWith(m_failedAnswer);
        };
        seams.guestModeSuccessDialog = [this](NavigationContext) {
            m_events.push_back("success");
            return doneAfter(0ms);
        };
        // This tag and the connect tag carry the time, which tells whether the flow waited for the
        // node load: with a load of 2s, "firstNode@2000" means it did.
        seams.pickFirstFreeRegion = [this](NodeCatalog*) {
            m_events.push_back("firstNode@" + std::to_string(elapsedMs()));
            return doneAfter(0ms);
        };
        seams.onConnectPressed = [this] {
            m_events.push_back("connect@" + std::to_string(elapsedMs()));
            return doneAfter(0ms);
        };
        seams.showPlacementAd = [this](QString placement) { m_events.push_back("ad:" + placement.toStdString()); };
    }

    // Milliseconds on the test clock since m_since. Adding this result to m_since moves the origin
    // to the present moment, so later hook times count from 0 again.
    [[nodiscard]] long long elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.elapsed()).count() - m_since;
    }

    // Runs a flow step to its end, with what it started.
    void run(QCoro::Task<void> task)
    {
        // The task is started, not awaited, because time passes only when the test clock is
        // driven. Settling afterwards lets the pages and dialogs catch up before the test looks at
        // them.
        spawn(std::move(task));
        m_clock.runUntilIdle(500);
        settle();
    }

    // A preference that was never written, or was removed, counts as false.
    [[nodiscard]] bool guestPreference() const
    {
        return h.m_preferences->getBool(QStringLiteral("guest")).value_or(false);
    }

    // The title of the dialog on top of the root navigator; empty when none.
    [[nodiscard]] QString topDialogTitle() const
    {
        // Only a dialog whose page state is a ShellDialogState has a title here; with another kind
        // on top the result is empty too. The guest dialogs are hooks and do not appear on the
        // navigator, so in these tests the title tells of the account-required dialog.
        const auto dialog = topDialog();
        auto* state = dialog ? qobject_cast<ShellDialogState*>(dialog->pageState()) : nullptr;
        return state ? state->title() : QString();
    }

    // Closes the account-required dialog (as dismissed) so that its guard lets the next one.
    void closeTopDialog()
    {
        root().pop();
        settle();
    }

    // The pointers refer into the recorder's own list, so they must be used before the list is
    // cleared or the flow runs again.
    [[nodiscard]] std::vector<const RecordedEvent*> guestEvents() const
    {
        std::vector<const RecordedEvent*> found;
        for (const RecordedEvent& event : m_analytics->events) {
            if (event.name == "guest_mode")
                found.push_back(&event);
        }
        return found;
    }

public:
    // Accepts either integer width, so the tests do not depend on which one the event was built
    // with. A missing parameter or another type gives nullopt, which compares unequal to any
    // expected number.
    static std::optional<std::int64_t> intParameter(const RecordedEvent& event, const std::string& key)
    {
        const auto* value = event.parameters.find(key);
        if (!value)
            return std::nullopt;
        if (const auto* i = value->getIf<std::int32_t>())
            return *i;
        if (const auto* l = value->getIf<std::int64_t>())
            return *l;
        return std::nullopt;
    }

    // These members are public because the refusal table's lambdas reach them through a
    // GuestModeTest reference, and C++ does not let a derived test use protected members through a
    // reference to its base.
    AccountHarness h{m_clock};
    std::unique_ptr<GuestEndpoints> m_guest = std::make_unique<GuestEndpoints>();
    std::shared_ptr<AnalyticsService> m_flowAnalytics = std::make_shared<AnalyticsService>(m_analytics);
    std::unique_ptr<GuestModeFlow> m_flow;
    std::vector<SentRequest> m_sent;
    std::vector<std::string> m_events;
    // By default the offer is accepted. An empty RouteValue stands for a dismissed dialog, which
    // is the default for the failure dialog below.
    RouteValue m_offerAnswer = RouteValue(QStringLiteral("guest"));
    RouteValue m_failedAnswer;
    // First is the guest switch, second the repeat switch, in the order setSwitches() takes them.
    std::optional<std::pair<bool, bool>> m_configAfterReload;
    std::chrono::milliseconds m_replyDelay = 0ms;
    std::chrono::milliseconds m_nodeLoad = 0ms;
    // Hook times are counted from here.
    long long m_since = 0;
};

TEST_F(GuestModeTest, GuestFromTheConnectButtonInstallsTheSessionAndConnectsAfterTheNodeLoad)
{
    // A load that takes time separates "after the load" from "at once": the first-node step and
    // the connection must both come at 2000 ms.
    m_nodeLoad = 2s;
    // The values must not have been read yet, or the count of two property reads below would prove
    // nothing.
    ASSERT_TRUE(h.connection().securityVersionProperty().isEmpty());
    run(m_flow->offerGuestMode(/*connectAfter=*/true));

    // With a connection to follow, no "success" tag appears: the connect step takes the place of
    // the success dialog.
    EXPECT_EQ(m_events, (std::vector<std::string>{"reload", "offer", "ad:guest", "nodes", "firstNode@2000",
                                                  "connect@2000"}));
    EXPECT_EQ(h.model().userClass(), QStringLiteral("guest"));
    EXPECT_FALSE(h.model().isLoggedIn());
    EXPECT_TRUE(guestPreference());
    EXPECT_FALSE(m_flow->progressOpen());
    EXPECT_EQ(m_guest->sessionsOf("device-1"), 1);

    // The tunnel core's values were read once, before the one request, which is unsigned
    // and carries them as they came.
    EXPECT_EQ(h.runner().countOf("tunnel_property"), 2);
    ASSERT_EQ(m_sent.size(), 1u);
    const SentRequest& sent = m_sent[0];
    EXPECT_EQ(sent.path, kGuestPath);
    EXPECT_FALSE(sent.sign);
    EXPECT_EQ(sent.protocol, QStringLiteral("post"));
    EXPECT_EQ(sent.body["security_version"], FakeRunner::kTestSecurityVersion);
    EXPECT_EQ(sent.body["sign"], FakeRunner::kTestSign);
    EXPECT_EQ(sent.body["device_brand"], "apple");
    EXPECT_FALSE(sent.body.contains("timestamp"));
    // Text equal to its own lower-case form holds no capitals, which checks the rule without
    // knowing the machine's name or model.
    for (const char* field : {"device_name", "device_model", "device_os_version"}) {
        const QString text = toQString(sent.body[field].get<std::string>());
        EXPECT_EQ(text, text.toLower()) << field;
    }

    const auto events = guestEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(intParameter(*events[0], "value"), 1);

    // Stored, and restored by a fresh model.
    const std::optional<Json> stored = h.storedRecord();
    ASSERT_TRUE(stored);
    // A copy, because startModel() destroys the model and the session it holds, and the restored
    // token is compared with this one.
    const QString token = h.model().session()->token;
    EXPECT_FALSE(token.isEmpty());
    startModel(/*loadStoredSession=*/true);
    const std::optional<User> restored = h.run(h.model().storedSessionLoaded());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->token, token);
    EXPECT_EQ(h.model().userClass(), QStringLiteral("guest"));

    // The values are kept: a later request reads none again.
    h.runner().clearCalls();
    // The endpoint already gave device-1 its session, so without repeats this second start would
    // be refused as over the limit.
    m_guest->setAllowRepeats(true);
    // The earlier flow still points at the model that startModel() destroyed.
    makeFlow();
    m_events.clear();
    // Sets the origin to now, so the 2000 below is the length of this run's node load and not the
    // time since the test began.
    m_since += elapsedMs();
    run(m_flow->startGuestMode(false));
    // The connection controller was not replaced along with the model, so the values it read for
    // the first request are still there.
    EXPECT_EQ(h.runner().countOf("tunnel_property"), 0);
    EXPECT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_events, (std::vector<std::string>{"ad:guest", "nodes", "success", "firstNode@2000"}))
        << "from the account prompt the node load is not awaited and no connection follows";
}

// With the preference set and repeats off, the offer is withheld. The caller and the session then
// decide between the account-required dialog and the guest status; only the prompt with a guest
// session gets the status.
TEST_F(GuestModeTest, WhoGetsTheOfferOnceThisInstallationHadItsGuestSession)
{
    struct Case {
        const char* what;
        bool repeat;
        bool connectAfter;
        bool guestSession;
        std::vector<std::string> events;
        bool accountRequired;
    };
    const std::vector<Case> cases = {
        {"connect button", false, true, true, {"reload"}, true},
        {"prompt with a guest session", false, false, true, {"reload", "status"}, false},
        {"prompt without a session", false, false, false, {"reload"}, true},
        {"repeat on", true, true, true, {"reload", "offer"}, false},
    };
    // Set directly, so the cases depend on the stored mark alone and not on a guest session having
    // been installed by the flow.
    ASSERT_TRUE(h.run(h.m_preferences->setBool(QStringLiteral("guest"), true)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSwitches(true, c.repeat);
        // The session comes straight from the endpoint, past the request routine, so m_sent stays
        // empty. The case name serves as the device, which keeps one case from using up another's
        // limit.
        h.model().setSession(c.guestSession ? std::optional<User>(User::fromGuestResponse(
                                                  m_guest->answer(guestFields(c.what))))
                                            : std::nullopt);
        m_events.clear();
        // The offer is dismissed, so the case that gets one ends right after "offer", with no ad
        // and no request.
        m_offerAnswer = RouteValue();
        run(m_flow->offerGuestMode(c.connectAfter));
        EXPECT_EQ(m_events, c.events);
        EXPECT_EQ(topDialogTitle(), c.accountRequired ? QStringLiteral("[account_required_title]") : QString());
        if (c.accountRequired)
            closeTopDialog();
    }
    EXPECT_TRUE(m_sent.empty());
}

// Each case is refused twice over: the first offer checks the text, the event and the stored mark,
// the second whether the offer is still made.
TEST_F(GuestModeTest, EachRefusalShowsItsTextAndOnlyOverTheLimitEndsTheOffer)
{
    struct Case {
        const char* what;
        std::function<void(GuestModeTest&)> script;
        const char* shown;
        bool blocks;
    };
    // Two rows script no refusal and bring it about instead: "invalid request" empties the
    // runner's sign value, and "over limit guest" uses up the one session of device-1 beforehand.
    // The others set the reason directly.
    const std::vector<Case> cases = {
        {"not connect redis", [](GuestModeTest& t) { t.m_guest->setRefusal("not connect redis"); },
         "[guest_mode_off_msg]", false},
        {"not found pid", [](GuestModeTest& t) { t.m_guest->setRefusal("not found pid"); }, "[guest_mode_off_msg]",
         false},
        {"record not found", [](GuestModeTest& t) { t.m_guest->setRefusal("record not found"); },
         "[guest_mode_off_msg]", false},
        {"invalid client ip", [](GuestModeTest& t) { t.m_guest->setRefusal("invalid client ip"); },
         "[guest_mode_limit_reached]", false},
        {"invalid request",
         [](GuestModeTest& t) { t.h.runner().setProperty(FakeRunner::kSignPropertyId, std::string()); },
         "[guest_mode_limit_reached]", false},
        {"over limit guest", [](GuestModeTest& t) { (void)t.m_guest->answer(guestFields("device-1")); },
         "[guest_mode_limit_reached]", true},
        {"a reason of its own", [](GuestModeTest& t) { t.m_guest->setRefusal("service busy"); }, "service busy", false},
        {"no reason", [](GuestModeTest& t) { t.m_guest->setRefusal(std::string()); }, "[unexpected_error]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.start();
        startModel();
        // A fresh endpoint forgets the previous case's refusal and sessions. The script has to run
        // after this, or what it sets would be lost with the old endpoint.
        m_guest = std::make_unique<GuestEndpoints>();
        c.script(*this);
        makeFlow();
        m_events.clear();
        m_analytics->events.clear();
        // The over-limit case leaves this preference set. Left in place, it would stop the next
        // case after "reload", before any offer.
        ASSERT_TRUE(h.run(h.m_preferences->remove(QStringLiteral("guest"))));
        run(m_flow->offerGuestMode(true));

        EXPECT_EQ(m_events, (std::vector<std::string>{"reload", "offer", "ad:guest", std::string("failed:") + c.shown}));
        EXPECT_FALSE(h.model().hasSession());
        EXPECT_FALSE(m_flow->progressOpen());
        EXPECT_EQ(guestPreference(), c.blocks);
        const auto events = guestEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(intParameter(*events[0], "value"), 0);
        // The event reports the service's reason, not the text shown: "invalid client ip" is
        // reported as such while the dialog says "[guest_mode_limit_reached]". Only an empty
        // reason is replaced, by the same fallback text the dialog uses.
        const std::string type = std::string(c.what) == "no reason" ? "[unexpected_error]"
                                 : std::string(c.what) == "a reason of its own" ? "service busy"
                                                                                : c.what;
        EXPECT_EQ(events[0]->text("type"), type);

        // A later offer from the connect button.
        m_events.clear();
        run(m_flow->offerGuestMode(true));
        // A refusal that does not block leads through the whole sequence again and fails the same
        // way, as the script still holds. The blocking one stops after the reload, where the
        // account-required dialog takes the offer's place.
        const std::vector<std::string> later = c.blocks ? std::vector<std::string>{"reload"}
                                                        : std::vector<std::string>{"reload", "offer", "ad:guest",
                                                                                   std::string("failed:") + c.shown};
        EXPECT_EQ(m_events, later);
        if (c.blocks) {
            EXPECT_EQ(topDialogTitle(), QStringLiteral("[account_required_title]"));
            closeTopDialog();
        }
    }
}

TEST_F(GuestModeTest, TheOfferAndFailureDialogsAnswersOpenTheAccountPages)
{
    // The failure dialog answers true for the code page and "login" for the login page; an empty
    // answer leaves the user where they were.
    const std::vector<std::pair<RouteValue, QString>> cases = {
        {RouteValue(true), QStringLiteral("/code")},
        {RouteValue(QStringLiteral("login")), QStringLiteral("/login")},
        {RouteValue(), QStringLiteral("/")},
    };
    // Every start in the first loop is refused, which is what brings up the failure dialog whose
    // answers are tested.
    m_guest->setRefusal("not found pid");
    for (const auto& [answer, location] : cases) {
        SCOPED_TRACE(location.toStdString());
        // The previous case may have left the router on an account page, and the last case expects
        // to find it still at "/".
        router().go(QStringLiteral("/"));
        settle();
        makeFlow();
        m_failedAnswer = answer;
        run(m_flow->startGuestMode(false));
        EXPECT_EQ(router().currentLocation(), location);
    }

    // The offer's own answers: an account page, or nothing when dismissed.
    m_sent.clear();
    // The offer names the code page with the string "code", unlike the failure dialog's true. None
    // of these three answers may start a request, hence the cleared m_sent.
    for (const auto& [answer, location] : std::vector<std::pair<RouteValue, QString>>{
             {RouteValue(QStringLiteral("code")), QStringLiteral("/code")},
             {RouteValue(QStringLiteral("login")), QStringLiteral("/login")},
             {RouteValue(), QStringLiteral("/")}}) {
        SCOPED_TRACE(location.toStdString());
        router().go(QStringLiteral("/"));
        settle();
        makeFlow();
        m_offerAnswer = answer;
        run(m_flow->offerGuestMode(true));
        EXPECT_EQ(router().currentLocation(), location);
    }
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(GuestModeTest, ASwitchedOffGuestModeAsksForAnAccountOrSaysItIsOff)
{
    // Found off by the reload that the offer starts.
    m_configAfterReload = std::make_pair(false, false);
    run(m_flow->offerGuestMode(false));
    EXPECT_EQ(m_events, (std::vector<std::string>{"reload"}));
    EXPECT_EQ(topDialogTitle(), QStringLiteral("[account_required_title]"));
    closeTopDialog();

    // Off already: no reload, and a start says so.
    m_events.clear();
    run(m_flow->offerGuestMode(true));
    EXPECT_EQ(m_events, std::vector<std::string>{});
    EXPECT_EQ(topDialogTitle(), QStringLiteral("[account_required_title]"));
    closeTopDialog();
    run(m_flow->startGuestMode(true));
    // The ad is asked for before the switch is checked, so it appears even though no request
    // follows.
    EXPECT_EQ(m_events, (std::vector<std::string>{"ad:guest", "off"}));
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(GuestModeTest, ASecondStartWhileTheProgressDialogIsUpSendsNothing)
{
    m_replyDelay = 3s;
    // Spawned and not run to the end, because the test needs to stop 1 s into the 3 s reply, with
    // the progress dialog still up.
    spawn(m_flow->startGuestMode(false));
    m_clock.advance(1s);
    settle();
    ASSERT_TRUE(m_flow->progressOpen());
    ASSERT_EQ(m_sent.size(), 1u);
    // Asks for a connection where the first start did not, so a start that was wrongly accepted
    // would show in connectAfter() and as a "connect" tag.
    spawn(m_flow->startGuestMode(true));
    m_clock.runUntilIdle(500);
    settle();
    EXPECT_EQ(m_sent.size(), 1u);
    EXPECT_FALSE(m_flow->connectAfter()) << "the ignored start changes nothing";
    // The second "ad:guest" comes from the ignored start, whose ad is asked for before the
    // progress check turns it away. The node load takes no time here, so 3000 is the reply's delay
    // alone.
    EXPECT_EQ(m_events, (std::vector<std::string>{"ad:guest", "ad:guest", "nodes", "success", "firstNode@3000"}));
    EXPECT_FALSE(m_flow->progressOpen());
}

// ---------------------------------------------------------------- the endpoint

// A guest's trial starts when the session is given and lasts the configured length, so a
// new guest is never told at once that the trial is over.
TEST(GuestEndpoint, ATrialStartsNowAndRunsItsConfiguredLength)
{
    // A fixed moment makes both the created text and the end time exact.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000));
    // A negative length, a number given as text and one beyond the range fall back to the default;
    // only the plain 90 is taken over.
    const struct {
        const char* name;
        Json fixture;
        long long minutes;
    } cases[] = {
        {"default", Json::object(), GuestEndpoints::kDefaultTrialMinutes},
        {"configured", Json{{"trial_minutes", 90}}, 90},
        {"negative", Json{{"trial_minutes", -5}}, GuestEndpoints::kDefaultTrialMinutes},
        {"text", Json{{"trial_minutes", "90"}}, GuestEndpoints::kDefaultTrialMinutes},
        {"past a year", Json{{"trial_minutes", 1e18}}, GuestEndpoints::kDefaultTrialMinutes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new endpoint for each case, since the same device would be refused a second session.
        GuestEndpoints endpoints(c.fixture);
        endpoints.setClock([now] { return now; });
        const Json reply = endpoints.answer(Json{{"security_version", "v"}, {"sign", "s"}, {"device", "d1"}});
        // 1'900'000'000 s is 2030-03-17 17:46:40 UTC.
        EXPECT_EQ(reply["guest"]["token"]["created"], "2030-03-17 17:46:40");
        const User guest = User::fromGuestResponse(reply);
        ASSERT_TRUE(guest.endTime);
        // The length is in minutes and the end time in milliseconds: for 90 minutes, 5'400'000 is
        // added, giving 1'900'005'400'000.
        EXPECT_EQ(guest.endTime->millisecondsSinceEpoch(), 1'900'000'000'000LL + c.minutes * 60'000);
    }
}

TEST(GuestEndpoint, OneSessionPerDeviceUnlessRepeatsAreAllowed)
{
    // The fixture ties a refusal to a device name, so one endpoint can refuse "redis-down" while
    // it serves the others.
    GuestEndpoints endpoints(Json{{"refusals", {{"redis-down", "not connect redis"}}}});
    const Json full = {{"security_version", "v"}, {"sign", "s"}, {"device", "d1"}, {"app", "brello"}};
    const Json first = endpoints.answer(full);
    EXPECT_EQ(first["status"], "ok");
    EXPECT_EQ(first["guest"]["token"]["app"], "brello");
    const User guest = User::fromGuestResponse(first);
    EXPECT_FALSE(guest.token.isEmpty());
    EXPECT_EQ(guest.type, QStringLiteral("free"));
    ASSERT_TRUE(guest.endTime);
    EXPECT_GT(*guest.flow, 0.0);

    EXPECT_EQ(endpoints.answer(full)["reason"], "over limit guest");
    Json other = full;
    other["device"] = "d2";
    EXPECT_EQ(endpoints.answer(other)["status"], "ok");
    other["device"] = "redis-down";
    EXPECT_EQ(endpoints.answer(other)["reason"], "not connect redis");
    // Device d1 has already had its session, yet the answer is "invalid request" and not "over
    // limit guest": the fields are checked before the limit.
    for (const char* field : {"security_version", "sign"}) {
        Json missing = full;
        missing[field] = "";
        EXPECT_EQ(endpoints.answer(missing)["reason"], "invalid request") << field;
    }
    endpoints.setAllowRepeats(true);
    EXPECT_EQ(endpoints.answer(full)["status"], "ok");
    // Only the first and the last request for d1 were granted; the refused ones in between do not
    // count as sessions.
    EXPECT_EQ(endpoints.sessionsOf("d1"), 2);
}

// The guest request through the app's request routine to the stand-in over HTTPS, on the
// event loop: unsigned, the tunnel core's values in the body, the common fields there.
class GuestOverHttps : public ::testing::Test {
protected:
    GuestOverHttps()
    {
        ApiHosts::resetForTesting();
        m_port = m_standin.listen();
        ApiHosts::setWorkingHosts({m_standin.baseUrl(m_port)});
        ApiHosts::setCurrent(m_standin.baseUrl(m_port));
        ApiHosts::setHostAnswered(true);
        // Supplies the common fields that the request routine adds: the test finds "brello" in the
        // session's app and "device-7" in the body.
        m_api->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-7"),
                                       QStringLiteral("seo")};
        };
        ConnectionController::Dependencies connection;
        connection.messenger = &m_engine.appMessenger();
        connection.preferences = m_preferences;
        connection.osVersionText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        m_connection = std::make_shared<ConnectionController>(std::move(connection));
    }
    ~GuestOverHttps() override
    {
        // The controller holds a pointer to the engine's messenger, so it is released while the
        // engine still exists.
        m_connection.reset();
        ApiHosts::resetForTesting();
    }

    test::StandinHarness m_standin;
    int m_port = 0;
    // Declared before the runner and the connection, which both use its messengers: members are
    // destroyed in reverse order, so the engine goes after them.
    engine::Engine m_engine;
    FakeRunner m_runner{m_engine.hostMessenger(), FakeRunner::Mode::Helper};
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    std::shared_ptr<ApiClient> m_api = std::make_shared<ApiClient>();
    std::shared_ptr<ConnectionController> m_connection;
};

TEST_F(GuestOverHttps, TheRequestIsUnsignedAndCarriesTheTunnelCoreValues)
{
    std::shared_ptr<ApiClient> api = m_api;
    // A plain forwarding lambda that shares ownership of the client, so the client lives as long
    // as the routine does.
    RequestRoutine routine = [api](QString path, RequestOptions options) {
        return api->request(std::move(path), std::move(options));
    };
    const User guest = runTask(guestSessionRequest(routine, m_connection), 10s);
    EXPECT_FALSE(guest.token.isEmpty());
    EXPECT_EQ(guest.app, QStringLiteral("brello"));

    const auto requests = m_standin.service().requests(m_port);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, GuestEndpoints::kPath);
    const Json body = Json::parse(requests[0].body);
    EXPECT_FALSE(body.contains("timestamp"));
    EXPECT_EQ(body["sign"], FakeRunner::kTestSign);
    EXPECT_EQ(body["security_version"], FakeRunner::kTestSecurityVersion);
    // The device comes from the client's identity, which shows that an unsigned request still gets
    // the common fields.
    EXPECT_EQ(body["device"], "device-7");

    // The same device is over the limit now.
    bool refused = false;
    // The refusal arrives as an exception carrying the service's reason. Without a throw, or with
    // another reason, the flag stays false and the test fails.
    try {
        (void)runTask(guestSessionRequest(routine, m_connection), 10s);
    } catch (const AccountError& e) {
        refused = e.message() == QLatin1String("over limit guest");
    }
    EXPECT_TRUE(refused);
}

} // namespace
} // namespace velmor::app::testing
