// The bought plans page: its load rule, the texts of its items, and the switch from the
// confirmation to either outcome.
#include "app/account/model/account_error.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/shell_seams.h"
#include "app/store/model/access_model.h"
#include "app/store/screens/my_plans_page_state.h"
#include "tests/account/account_harness.h"
#include "tests/store/screens/bracketed_texts.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// remainingDaysLine and devicesLine both take the translator as an argument. The `bracketed` one
// writes out the key and its parameters, so the expected strings show which text was picked and
// with what values.
TEST(MyPlansTexts, RemainingDaysAndDevices)
{
    // A day is 86400 seconds and only whole days are counted. 90000 is one day and an hour, so it
    // reads 1 with a plus; 86400 is exactly one day and has no plus; 2592000 is exactly 30 days.
    // Zero still gives a line, with 0 days.
    const struct {
        qint64 seconds;
        const char* line;
    } days[] = {
        {90000, "[plan_switch_days_remain_plus] day_plus=+ day_unit=[day_unit] days=1"},
        {86400, "[plan_switch_days_remain_plus] day_plus= day_unit=[day_unit] days=1"},
        {2592000, "[plan_switch_days_remain_plus] day_plus= day_unit=[day_unit] days=30"},
        {0, "[plan_switch_days_remain_plus] day_plus= day_unit=[day_unit] days=0"},
    };
    for (const auto& c : days)
        EXPECT_EQ(remainingDaysLine(c.seconds, bracketed), QString::fromLatin1(c.line)) << c.seconds;
    // Only a count of exactly 1 takes the singular key; 0 goes with the plural, like 2.
    const struct {
        qint64 link;
        const char* line;
    } devices[] = {{0, "[plan_device_plural] count=0"}, {1, "[plan_device] count=1"}, {2, "[plan_device_plural] count=2"}};
    for (const auto& c : devices)
        EXPECT_EQ(devicesLine(c.link, bracketed), QString::fromLatin1(c.line)) << c.link;
}

// Builds one order as the accesses reply carries it. `time` is the plan's duration in seconds, 30
// days by default. `paytime` and `end` are optional because the tests need orders that lack them.
Json access(const char* oid, const char* state, int link, std::optional<const char*> paytime, qint64 time = 2592000,
            std::optional<const char*> end = std::nullopt)
{
    // `name` is a string holding JSON text, hence the dump(), not a nested object.
    Json map{{"oid", oid},   {"state", state}, {"link", link}, {"time", time}, {"name", Json{{"en", oid}}.dump()},
             {"app", "velmor"}};
    // A missing pay time leaves the key out altogether instead of sending null; ord-3 depends on
    // this to get the "not_applicable" text.
    if (paytime)
        map["paytime"] = *paytime;
    if (end)
        map["end"] = *end;
    return map;
}

// Fixture that joins a real AccessModel and page state to a scripted service. The page's outward
// calls are replaced by fakes that write to m_log, so a test can compare the order of the steps as
// a list of strings.
class MyPlansPageTest : public VirtualTimeTest {
protected:
    MyPlansPageTest()
    {
        // The harness has to be started before its api and request routine are handed to the
        // access model.
        h.start();
        AccessModel::Dependencies dependencies;
        dependencies.api = h.m_api;
        dependencies.request = h.m_service.routine();
        dependencies.userModel = [this] { return &h.model(); };
        m_accesses = std::make_unique<AccessModel>(std::move(dependencies));
    }

    // Scripts the two replies that one load of the page uses: the status, which makes ord-1 the
    // current plan with 3 devices, and the list of orders. Call it before the step that triggers
    // the load.
    void scriptLoad()
    {
        AccountReply status;
        status.oid = QStringLiteral("ord-1");
        status.devices = 3;
        h.m_service.reply(kStatusPath, status.envelope());
        // The four orders differ on purpose. ord-1 is in use and alone has an end, ord-2 was paid
        // later and allows a single device, ord-3 has no pay time, and ord-4 is disabled.
        h.m_service.reply(QString::fromLatin1(kAccessesPath),
                          Json{{"data",
                                {{"status", "ok"},
                                 {"accesses", Json::array({access("ord-1", "enable", 3, "2024-03-01 10:00:00", 2592000,
                                                                  "2099-01-01 10:17:31"),
                                                           access("ord-2", "enable", 1, "2024-05-01 10:00:00"),
                                                           access("ord-3", "enable", 3, std::nullopt),
                                                           access("ord-4", "disable", 1, "2023-06-01 10:00:00")})}}}});
    }

    // Opened signed in while a load of the plans runs for 100 ms.
    MyPlansPageState& openWhileALoadRuns()
    {
        h.model().setSession(AccountReply{}.session());
        // This reply is held back for 100 ms of virtual time, so the load stays unfinished until a
        // test advances the clock.
        h.m_service.reply(QString::fromLatin1(kAccessesPath),
                          Json{{"data", {{"status", "ok"}, {"accesses", Json::array()}}}}, 100ms);
        // The load has to be running before the page is made, since the page decides at that point
        // whether it may load. open() drains but does not advance the clock, so the load is still
        // running on return.
        spawn(m_accesses->load(QStringLiteral("tok-alice")));
        return open();
    }

    // Makes the page with the fakes and lets its first work finish. Each call replaces m_page, so
    // a reference from an earlier call must not be used afterwards.
    MyPlansPageState& open()
    {
        MyPlansPageState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.accessModel = [this] { return m_accesses.get(); };
        deps.translate = bracketed;
        deps.confirmSwitch = [this](bool warn) { return answerConfirmation(this, warn); };
        deps.switchPlan = [this](UserModel&, QString oid, ErrorCallback onError, SessionCallback onSuccess) {
            // The UserModel argument is ignored; the fake reports its result only through the two
            // callbacks.
            return fakeSwitch(this, std::move(oid), std::move(onError), std::move(onSuccess));
        };
        deps.showProgress = [this] { m_log << QStringLiteral("progress"); };
        deps.dismissProgress = [this] { m_log << QStringLiteral("dismiss"); };
        deps.showSwitchFailed = [this](QString message) { m_log << QStringLiteral("failed ") + message; };
        deps.showSwitchSucceeded = [this] { m_log << QStringLiteral("succeeded"); };
        deps.logEvent = [this](QString event) { m_log << QStringLiteral("event ") + event; };
        // The switch and the app id are read through `this` at each call, so the fakes follow the
        // current values of the fixture's fields.
        deps.upgrade.switchedOn = [this] { return m_upgradeOn; };
        deps.upgrade.appId = [this] { return m_appId; };
        deps.upgrade.openUpgrade = [this](RouteValue extra) {
            const RouteValue* devices = extra.find(QStringLiteral("devices"));
            // Logs the device count passed to the upgrade, or "-" when the extra has no integer
            // under "devices". That is how the add-device and upgrade buttons are told apart in
            // the log.
            m_log << QStringLiteral("upgrade devices=")
                    + (devices && devices->integer() ? QString::number(*devices->integer()) : QStringLiteral("-"));
        };
        // The new page is built before the assignment destroys the old one, so both exist for a
        // moment unless the caller resets m_page first.
        m_page = std::make_unique<MyPlansPageState>(std::move(deps));
        h.drain();
        return *m_page;
    }

    // A static coroutine that takes the fixture as a parameter: parameters are copied into the
    // coroutine's frame, whereas the captures of a coroutine lambda live in the lambda object and
    // can be gone when it resumes.
    static QCoro::Task<bool> answerConfirmation(MyPlansPageTest* test, bool warn)
    {
        test->m_log << (warn ? QStringLiteral("confirm with warning") : QStringLiteral("confirm"));
        co_return test->m_confirm;
    }

    // The oid and both callbacks are taken by value because they are used after the co_await, when
    // the caller's arguments may no longer exist.
    static QCoro::Task<CallOutcome> fakeSwitch(MyPlansPageTest* test, QString oid, ErrorCallback onError,
                                               SessionCallback onSuccess)
    {
        // Records whether the page is already busy when the switch is called; "busy=1" in the
        // expected logs shows that the flag is set before the request.
        test->m_log << QStringLiteral("switch ") + oid + QStringLiteral(" busy=")
                + (test->m_page->busy() ? QStringLiteral("1") : QStringLiteral("0"));
        // With the default of zero there is no wait, so the switch finishes without the clock
        // being moved.
        if (test->m_switchDelay.count() > 0)
            co_await delay(test->m_switchDelay);
        // One of the two callbacks runs, and the outcome is Ran either way: a refusal is told by
        // onError and not by the returned value.
        if (test->m_switchFails) {
            onError(std::make_exception_ptr(AccountError(QStringLiteral("not found oid"))));
        } else {
            // The new session carries the chosen oid, which is what makes that plan the current
            // one afterwards.
            AccountReply reply;
            reply.oid = oid;
            reply.devices = 1;
            onSuccess(reply.session());
        }
        co_return CallOutcome::Ran;
    }

    [[nodiscard]] QVariantMap item(const QVariantList& items, int index) const { return items.at(index).toMap(); }
    [[nodiscard]] std::size_t accessRequests() const
    {
        return h.m_service.requestsTo(QString::fromLatin1(kAccessesPath)).size();
    }

    // The order of these three matters: members are destroyed in reverse, so the page goes before
    // the access model it points to, and both go before the harness.
    AccountHarness h{m_clock};
    std::unique_ptr<AccessModel> m_accesses;
    std::unique_ptr<MyPlansPageState> m_page;
    QStringList m_log;
    // What the fakes answer. They are read when a fake runs, so a test may set them after open().
    bool m_confirm = true;
    bool m_switchFails = false;
    std::chrono::milliseconds m_switchDelay{0};
    bool m_upgradeOn = true;
    QString m_appId = QStringLiteral("velmor");
};

TEST_F(MyPlansPageTest, SignedOutItLoadsNothingAndSigningInLoadsOnce)
{
    MyPlansPageState& page = open();
    EXPECT_EQ(accessRequests(), 0u);
    EXPECT_TRUE(page.enabledItems().isEmpty());

    // The replies are scripted before the session is set, so they are ready when the notification
    // starts the load.
    scriptLoad();
    h.model().setSession(AccountReply{}.session());
    h.model().notifyListeners();
    h.drain();
    EXPECT_EQ(accessRequests(), 1u);
    EXPECT_EQ(h.m_service.requestsTo(kStatusPath).size(), 1u);
    EXPECT_EQ(page.deviceCount(), 3) << "the refreshed session's devices";
    // A second notification for the same user must not load again, or every change in the user
    // model would send a request.
    h.model().notifyListeners();
    h.drain();
    EXPECT_EQ(accessRequests(), 1u) << "a signed-in user is loaded once";
}

TEST_F(MyPlansPageTest, ALoadRunningKeepsTheLoadDue)
{
    MyPlansPageState& page = openWhileALoadRuns();
    // The page wants to load but another load is running, so it keeps the wish and sends nothing;
    // the status request, which belongs to the page's own load, has not gone out.
    EXPECT_TRUE(page.needsLoad());
    EXPECT_TRUE(h.m_service.requestsTo(kStatusPath).empty());
    scriptLoad();
    // Ends the first load. The notification that follows makes the page look again, and the load
    // it had put off is now sent.
    m_clock.advance(100ms);
    h.drain();
    h.model().notifyListeners();
    h.drain();
    EXPECT_FALSE(page.needsLoad());
    // One request from the load the helper started and one from the page.
    EXPECT_EQ(accessRequests(), 2u);
}

// A sign-out while the load was put off: the load that was due is dropped rather than sent
// for a user who has gone, and the next sign-in loads again.
TEST_F(MyPlansPageTest, ASignOutWhileTheLoadWasPutOffLoadsNothing)
{
    MyPlansPageState& page = openWhileALoadRuns();
    ASSERT_TRUE(page.needsLoad());
    // The running load ends before the sign-out, so a busy access model can no longer be what
    // holds the page back; only the missing user can.
    m_clock.advance(100ms);
    h.drain();
    h.model().setSession(std::nullopt);
    h.model().notifyListeners();
    h.drain();
    EXPECT_FALSE(page.needsLoad());
    EXPECT_EQ(accessRequests(), 1u) << "only the load that was already running";
    EXPECT_TRUE(h.m_service.requestsTo(kStatusPath).empty());

    scriptLoad();
    h.model().setSession(AccountReply{}.session());
    h.model().notifyListeners();
    h.drain();
    // One request from the helper's load and one for the new sign-in; the dropped load added none.
    EXPECT_EQ(accessRequests(), 2u);
}

TEST_F(MyPlansPageTest, TheItemsShowTheCurrentPlanTheOthersAndTheDisabledOnes)
{
    h.model().setSession(AccountReply{}.session());
    scriptLoad();
    MyPlansPageState& page = open();
    const QVariantList enabled = page.enabledItems();
    ASSERT_EQ(enabled.size(), 3);
    // The rows also fix the order: the payment of May 2024 comes before the one of March, and the
    // unpaid order is last. Among the enabled plans, only the current one cannot be chosen.
    const struct {
        const char* oid;
        bool current;
        bool choosable;
        const char* payTime;
        const char* devices;
    } rows[] = {
        {"ord-2", false, true, "2024/05/01", "[plan_device] count=1"},
        {"ord-1", true, false, "2024/03/01", "[plan_device_plural] count=3"},
        {"ord-3", false, true, "[not_applicable]", "[plan_device_plural] count=3"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].oid);
        const QVariantMap row = item(enabled, i);
        EXPECT_EQ(row.value(QStringLiteral("oid")).toString(), QString::fromLatin1(rows[i].oid));
        EXPECT_EQ(row.value(QStringLiteral("current")).toBool(), rows[i].current);
        EXPECT_EQ(row.value(QStringLiteral("checked")).toBool(), rows[i].current);
        EXPECT_EQ(row.value(QStringLiteral("choosable")).toBool(), rows[i].choosable);
        EXPECT_EQ(row.value(QStringLiteral("payTime")).toString(), QString::fromLatin1(rows[i].payTime));
        EXPECT_EQ(row.value(QStringLiteral("devices")).toString(), QString::fromLatin1(rows[i].devices));
    }
    // ord-2 is not in use, so its 2592000 seconds are shown as they are: exactly 30 days, with no
    // plus.
    EXPECT_EQ(item(enabled, 0).value(QStringLiteral("days")).toString(),
              QStringLiteral("[plan_switch_days_remain_plus] day_plus= day_unit=[day_unit] days=30"))
        << "a plan not in use shows its whole duration";
    // Only the plus is checked, since the number of days depends on the time at which the line is
    // made.
    EXPECT_TRUE(item(enabled, 1).value(QStringLiteral("days")).toString().contains(QStringLiteral("day_plus=+")))
        << "the plan in use counts the time left to its end";
    const QVariantList disabled = page.disabledItems();
    ASSERT_EQ(disabled.size(), 1);
    // A disabled plan keeps the dashes of the date, while the enabled ones above use slashes.
    EXPECT_EQ(item(disabled, 0).value(QStringLiteral("payTime")).toString(), QStringLiteral("2023-06-01"));
    EXPECT_FALSE(item(disabled, 0).value(QStringLiteral("choosable")).toBool());
    // The order still carries a duration of 30 days, but a disabled plan shows 0.
    EXPECT_TRUE(item(disabled, 0).value(QStringLiteral("days")).toString().contains(QStringLiteral("days=0")));
}

TEST_F(MyPlansPageTest, TheSwitchRunsFromTheConfirmationToEitherOutcome)
{
    // The session has 3 devices. ord-2 allows 1, fewer than are signed in, so the confirmation
    // warns; ord-3 allows 3, so it does not. A cancelled confirmation stops before the progress
    // display, and both real outcomes dismiss it first and end with the same event.
    const struct {
        const char* name;
        const char* oid;
        bool confirm;
        bool fails;
        QStringList log;
        const char* currentAfter;
    } cases[] = {
        {"cancelled", "ord-3", false, false, {"confirm"}, "ord-1"},
        {"fewer devices than signed in", "ord-2", true, false,
         {"confirm with warning", "progress", "switch ord-2 busy=1", "dismiss", "succeeded", "event switch_plan"},
         "ord-2"},
        {"refused", "ord-3", true, true,
         {"confirm", "progress", "switch ord-3 busy=1", "dismiss", "failed not found oid", "event switch_plan"},
         "ord-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.model().setSession(AccountReply{}.session());
        scriptLoad();
        // Drops the page of the previous case first, so that two pages never listen to the same
        // models at once.
        m_page.reset();
        MyPlansPageState& page = open();
        // Cleared after open(), so the log holds only the steps of the choice itself.
        m_log.clear();
        m_confirm = c.confirm;
        m_switchFails = c.fails;
        h.run(page.onPlanChosen(QString::fromLatin1(c.oid)));
        EXPECT_EQ(m_log, c.log);
        EXPECT_FALSE(page.busy());
        // The selection is given up after every outcome, the cancelled one included.
        EXPECT_FALSE(page.selectedOid().has_value());
        EXPECT_EQ(page.currentOid(), QString::fromLatin1(c.currentAfter));
        // Removes what this case left in the service and signs the user out, so the next case
        // starts from a fresh load, whose status reply makes ord-1 current again.
        h.m_service.clear();
        h.model().setSession(std::nullopt);
        h.model().notifyListeners();
        h.drain();
    }
}

TEST_F(MyPlansPageTest, ASwitchWhileOneRunsDoesNothing)
{
    h.model().setSession(AccountReply{}.session());
    scriptLoad();
    MyPlansPageState& page = open();
    m_log.clear();
    // The clock moves only when the test advances it, so this delay keeps the first switch running
    // for as long as needed.
    m_switchDelay = 1s;
    spawn(page.switchPlan());
    ASSERT_TRUE(page.busy());
    // The second call has to return while the first still waits; run() could not finish if it
    // queued behind it.
    h.run(page.switchPlan());
    // The log holds a single switch. No plan was chosen, so the oid is empty and leaves two spaces
    // in the line.
    EXPECT_EQ(m_log, (QStringList{"progress", "switch  busy=1"}));
    m_clock.advance(1s);
    h.drain();
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(m_log.count(QStringLiteral("event switch_plan")), 1);
}

TEST_F(MyPlansPageTest, TheViewShowsEveryPlanAndLetsOnlyTheOtherEnabledOnesBeChosen)
{
    h.model().setSession(AccountReply{}.session());
    scriptLoad();
    MyPlansPageState& page = open();
    PageView view("MyPlansPage", &page);
    const struct {
        const char* oid;
        bool choosable;
    } rows[] = {{"ord-1", false}, {"ord-2", true}, {"ord-3", true}, {"ord-4", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.oid);
        QQuickItem* item = view.item(QStringLiteral("plan_") + QString::fromLatin1(row.oid));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isVisible());
        // The radio is found by its class name among the row's direct children, since it has no
        // object name to search for here. The value stays false where none is found.
        bool radioEnabled = false;
        for (QQuickItem* child : item->childItems()) {
            if (QString::fromLatin1(child->metaObject()->className()).contains(QStringLiteral("RadioButton")))
                radioEnabled = child->isEnabled();
        }
        EXPECT_EQ(radioEnabled, row.choosable);
    }
}

TEST_F(MyPlansPageTest, TheUpgradeRowShowsUnderThePlanInUseOfThisAppWhileSwitchedOn)
{
    const struct {
        const char* name;
        bool switchedOn;
        const char* appId;
        bool shown;
    } cases[] = {
        {"switched on", true, "velmor", true},
        {"switched off", false, "velmor", false},
        {"another app's order", true, "other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before open(), so the page and its view start with the values of this case. The
        // orders all carry the app "velmor", which is what the app id is compared with.
        m_upgradeOn = c.switchedOn;
        m_appId = QString::fromLatin1(c.appId);
        m_log.clear();
        h.model().setSession(AccountReply{}.session());
        scriptLoad();
        MyPlansPageState& page = open();
        // The view is local to the pass and goes away before the next open() destroys the page it
        // shows.
        PageView view("MyPlansPage", &page);
        view.layOut();
        EXPECT_EQ(view.shown(QStringLiteral("addDeviceButton")), c.shown);
        EXPECT_EQ(view.shown(QStringLiteral("upgradeButton")), c.shown);
        if (!c.shown)
            continue;
        // The row sits under the plan in use, not under the other plans.
        QQuickItem* current = view.item(QStringLiteral("plan_ord-1"));
        QQuickItem* add = view.item(QStringLiteral("addDeviceButton"));
        ASSERT_TRUE(current && add);
        // The plan's item and the buttons share a wrapper, so the search goes through the parent;
        // the same search under ord-2's wrapper must find nothing.
        EXPECT_TRUE(current->parentItem()->isAncestorOf(add));
        EXPECT_FALSE(view.item(QStringLiteral("addDeviceButton"), view.item(QStringLiteral("plan_ord-2"))->parentItem()));
        view.click(add);
        view.click(view.item(QStringLiteral("upgradeButton")));
        // Adding a device asks for one more than the plan has, 3 + 1 = 4, while the plain upgrade
        // names no count.
        EXPECT_EQ(m_log, QStringList({QStringLiteral("upgrade devices=4"), QStringLiteral("upgrade devices=-")}))
            << "the plan in use has 3 devices";
    }
}

TEST_F(MyPlansPageTest, TheStoresUpgradeButtonShowsForAnEnabledOrderOfThisAppWhileSwitchedOn)
{
    const struct {
        const char* name;
        bool switchedOn;
        const char* appId;
        const char* sessionOid;
        bool shown;
    } cases[] = {
        {"the session's enabled order", true, "velmor", "ord-1", true},
        {"switched off", false, "velmor", "ord-1", false},
        {"another app", true, "other", "ord-1", false},
        {"a disabled order", true, "velmor", "ord-4", false},
    };
    h.model().setSession(AccountReply{}.session());
    scriptLoad();
    // Opened only to fill the access model with the scripted orders; the button under test has its
    // own state below.
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the session with another oid. The state is built after it is set, so no
        // notification is needed.
        User session = *h.model().session();
        session.oid = QString::fromLatin1(c.sessionOid);
        h.model().setSession(session);
        int opened = 0;
        PlanUpgradeViewState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.accessModel = [this] { return m_accesses.get(); };
        deps.switchedOn = [&c] { return c.switchedOn; };
        deps.appId = [&c] { return QString::fromLatin1(c.appId); };
        deps.openUpgrade = [&opened](RouteValue extra) {
            // This button passes no extra at all, and a click must open the upgrade exactly once.
            EXPECT_TRUE(extra.isNull());
            ++opened;
        };
        PlanUpgradeViewState state(std::nullopt, std::move(deps));
        PageView view("PlanUpgradeButton", &state, "viewState");
        EXPECT_EQ(view.shown(QStringLiteral("page")), c.shown);
        if (c.shown) {
            view.click(view.item(QStringLiteral("page")));
            EXPECT_EQ(opened, 1);
        }
    }
}

// Inside another page's scrolling (as the account page shows it), a user with 500 plans gets
// the rows that page's window shows, not 500; scrolling the page makes the rows it reaches,
// drawn where the page shows them, down to the last.
TEST_F(MyPlansPageTest, InsideAScrollingPageOnlyTheRowsInViewAreMade)
{
    h.model().setSession(AccountReply{}.session());
    Json accesses = Json::array();
    // Every seventh order is disabled: 6, 13 and so on up to 496, which makes 71 disabled and 429
    // enabled. The temporary behind constData() lasts until the end of the statement, and access()
    // has copied the text by then.
    for (int i = 0; i < 500; ++i)
        accesses.push_back(access(QStringLiteral("ord-%1").arg(i).toLatin1().constData(), i % 7 == 6 ? "disable" : "enable",
                                  1 + i % 3, "2024-03-01 10:00:00"));
    AccountReply status;
    status.oid = QStringLiteral("ord-0");
    status.devices = 1;
    h.m_service.reply(kStatusPath, status.envelope());
    h.m_service.reply(QString::fromLatin1(kAccessesPath), Json{{"data", {{"status", "ok"}, {"accesses", accesses}}}});
    MyPlansPageState& page = open();
    ASSERT_EQ(page.enabledItems().size() + page.disabledItems().size(), 500);

    QQmlEngine engine;
    // The app's QML module is looked up under the resource root; without this path the import of
    // Velmor.App would fail.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The grey block puts the list 300 pixels below the top of the scrolled content, so the list
    // has to reckon with its own offset in the page, not just with contentY.
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Velmor.App
        Window {
            property alias pageState: plans.pageState
            width: 420; height: 760; visible: true
            Flickable {
                objectName: "scrolling"
                anchors.fill: parent
                contentWidth: width
                contentHeight: content.implicitHeight
                clip: true
                Column {
                    id: content
                    width: parent.width
                    spacing: 12
                    Rectangle { width: parent.width; height: 300; color: "grey" }
                    MyPlansList { id: plans; width: parent.width }
                }
            }
        }
    )",
                      QUrl());
    // The page state is given as an initial property, so it is there while the list is created.
    // The window is declared after the engine and so is destroyed before it.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("pageState"), QVariant::fromValue<QObject*>(&page)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    // Grabbing the window forces a frame. Several rounds are needed because rows made in one can
    // change the heights that the next one lays out.
    const auto layOut = [&window] {
        for (int i = 0; i < 4; ++i) {
            processPendingEvents();
            (void)window->grabWindow();
        }
        processPendingEvents();
    };
    // The rows made, and the highest index of those the window shows.
    const auto rows = [&window] {
        QList<QQuickItem*> found;
        PageView::collect(window->contentItem(), QStringLiteral("plan_ord-"), found);
        return found;
    };
    const auto shownRows = [&window, &rows] {
        QList<QQuickItem*> shown;
        for (QQuickItem* row : rows()) {
            // Mapped to the scene so that the scroll offset counts. A row that is partly inside
            // the window is counted as shown.
            const QRectF place = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            if (row->isVisible() && place.bottom() > 0 && place.top() < window->height())
                shown << row;
        }
        return shown;
    };
    layOut();
    EXPECT_GT(shownRows().size(), 3);
    // The block leaves 460 of the 760 pixels, room for about 9 rows of 48. The limit of 60 allows
    // for rows made beyond the edges and still rules out a list that makes all of them.
    EXPECT_LT(rows().size(), 60) << "a screenful of rows, not 500";

    QQuickItem* scrolling = PageView::find(window->contentItem(), QStringLiteral("scrolling"));
    ASSERT_NE(scrolling, nullptr);
    const double contentHeight = scrolling->property("contentHeight").toDouble();
    EXPECT_GT(contentHeight, 500 * 48.0) << "the page scrolls over every row";
    scrolling->setProperty("contentY", contentHeight / 2);
    layOut();
    const QList<QQuickItem*> middle = shownRows();
    ASSERT_GT(middle.size(), 3) << "the rows half way down are drawn where the page shows them";
    EXPECT_LT(rows().size(), 60);
    // Starts above every index, so the first row lowers it. mid(9) cuts off "plan_ord-", leaving
    // the number.
    int lowest = 500;
    for (QQuickItem* row : middle)
        lowest = std::min(lowest, row->objectName().mid(9).toInt());
    // Half way down is around row 250, so a low index here would mean that the rows from the top
    // are still the ones shown.
    EXPECT_GT(lowest, 100);

    // The height is read again because it may have changed as more rows were made. Taking off the
    // window's height gives the furthest scroll position.
    scrolling->setProperty("contentY", scrolling->property("contentHeight").toDouble() - window->height());
    layOut();
    bool lastShown = false;
    // The disabled plans come after the enabled ones, so the last row is 496, the highest index
    // with a remainder of 6 by 7, and not 499, which is enabled.
    for (QQuickItem* row : shownRows())
        lastShown = lastShown || row->objectName() == QLatin1String("plan_ord-496");
    EXPECT_TRUE(lastShown) << "the page's end shows the last plan, the last disabled one";
}

} // namespace
} // namespace velmor::app::testing
