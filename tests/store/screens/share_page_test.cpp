// The share page: what a point plan costs and how the dropdowns read, the checks before a
// withdrawal and the three failure tables, the loads on the first visit and after an
// account switch, the section scroll with the agent card's flash on the virtual clock, the
// redeem, withdraw and agent flows with their dialogs, and the page drawn offscreen with its
// referral code read back from the picture.
#include "app/account/model/account_error.h"
#include "app/foundation/models/formatters.h"
#include "app/foundation/text/placeholders.h"
#include "app/store/model/rewards_requests.h"
#include "app/shell/style/brand_style.h"
#include "app/store/screens/share_page_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Translations of a table; a key without a text reads "[key]", and an empty last key makes
// the empty text the default.
struct Texts {
    QHash<QString, QString> table;

    // The keys are tried in order, so a specific text wins over a shared one. When none has a text
    // the first key comes back in brackets, which lets an expectation show exactly which text the
    // page asked for first.
    QString operator()(const QStringList& keys, const PlaceholderValues& args) const
    {
        for (const QString& key : keys) {
            if (table.contains(key))
                return fillPlaceholders(table.value(key), {}, args);
        }
        // This is how an optional text is seen to be absent: a confirmation whose message has no
        // translation is logged with nothing after its title.
        if (keys.isEmpty() || keys.back().isEmpty())
            return QString();
        return QStringLiteral("[") + keys.front() + QStringLiteral("]");
    }
};

// Singular and plural have their own keys, and the bars between the placeholders let a test see
// each value by itself, including one that is empty.
Texts pointTexts()
{
    Texts texts;
    texts.table.insert(QStringLiteral("point_count"), QStringLiteral("{{count}} point"));
    texts.table.insert(QStringLiteral("point_count_plural"), QStringLiteral("{{count}} points"));
    texts.table.insert(QStringLiteral("plan_device"), QStringLiteral("{{count}} device"));
    texts.table.insert(QStringLiteral("plan_device_plural"), QStringLiteral("{{count}} devices"));
    texts.table.insert(QStringLiteral("plan_select_option"), QStringLiteral("{{name}}|{{device}}|{{count}}|{{points}}"));
    texts.table.insert(QStringLiteral("withdraw_select_option"), QStringLiteral("{{points}}|{{count}}|{{amount}}"));
    return texts;
}

// Builds a plan from JSON of the service's shape, where link is the number of devices. The id,
// such as id-301, differs from the pid 301, so a call that sent the wrong one of the two would
// show in the log.
Plan pointPlan(const char* pid, std::optional<const char*> points, qint64 link = 1)
{
    Json map{{"id", std::string("id-") + pid}, {"pid", pid}, {"method", "point"}, {"link", link},
             {"name", std::string("Plan ") + pid}};
    // Without points the price is still a map, only an empty one, which is the case of a plan with
    // no points entry.
    Json price = Json::object();
    if (points)
        price["points"] = *points;
    map["price"] = price.dump(); // the service sends the price map as its text
    return Plan::fromJson(map);
}

TEST(SharePoints, PlanCostsAndDropdownTexts)
{
    const Texts texts = pointTexts();
    // The cost is a tenth of the points entry, rounded down: 995 gives 99 and 9 gives 0. A missing
    // or unreadable entry gives no cost, and the text then ends after its last bar. With no
    // devices the device part is empty, but the count still reads 0.
    const struct {
        const char* what;
        std::optional<const char*> points;
        qint64 link;
        std::optional<qint64> cost;
        const char* text;
    } cases[] = {
        {"995 rounds down to 99 (plural)", "995", 1, 99, "Plan 301|1 device|1|99 points"},
        {"10 costs one point (singular)", "10", 1, 1, "Plan 301|1 device|1|1 point"},
        {"9 costs nothing", "9", 1, 0, "Plan 301|1 device|1|0 points"},
        {"no points entry", std::nullopt, 1, std::nullopt, "Plan 301|1 device|1|"},
        {"points that do not read", "lots", 1, std::nullopt, "Plan 301|1 device|1|"},
        {"no devices", "100", 0, 10, "Plan 301||0|10 points"},
        {"three devices", "100", 3, 10, "Plan 301|3 devices|3|10 points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan plan = pointPlan("301", c.points, c.link);
        // planPointCost() tells a plan without a cost from one that costs 0; planPointCostOrZero()
        // folds the two together for callers that need a number.
        EXPECT_EQ(planPointCost(plan), c.cost);
        EXPECT_EQ(planPointCostOrZero(plan), c.cost.value_or(0));
        EXPECT_EQ(planOptionText(plan, texts), QString::fromUtf8(c.text));
    }
    // No plan at all also counts as 0.
    EXPECT_EQ(planPointCostOrZero(std::nullopt), 0);
}

TEST(SharePoints, WithdrawOptionsShowTheirAmountAsItComes)
{
    const Texts texts = pointTexts();
    const RedeemOption option =
        RedeemOption::fromJson(Json{{"id", "w500"}, {"points", "500"}, {"rmb", "20"}, {"currency", "usdt"}});
    // The exact form of the currency text is not fixed here, so the amount is only searched for
    // its currency and its number.
    const QStringList parts = withdrawOptionText(option, texts).split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QStringLiteral("500 points"));
    EXPECT_EQ(parts[1], QStringLiteral("500"));
    EXPECT_TRUE(parts[2].contains(QStringLiteral("USDT"))) << parts[2].toStdString();
    EXPECT_TRUE(parts[2].contains(QStringLiteral("20"))) << parts[2].toStdString();
    // Read as hundredths, 20 would have become 0.20; unlike a plan's points entry, the option's
    // values are taken without any division.
    EXPECT_FALSE(parts[2].contains(QStringLiteral("0.2"))) << "not scaled";

    // The singular goes by the number of points, so 1 takes point_count and not its plural.
    const RedeemOption one = RedeemOption::fromJson(Json{{"id", "w1"}, {"points", "1"}, {"amount", "7"}});
    EXPECT_TRUE(withdrawOptionText(one, texts).startsWith(QStringLiteral("1 point|1|")));
}

TEST(SharePoints, TheWithdrawalCheckTakesTheFirstReasonInOrder)
{
    const auto agent = [](const char* status, const char* wallet) {
        return std::optional<AgentStatus>(AgentStatus::fromJson(Json{{"status", status}, {"usdt_wallet_address", wallet}}));
    };
    const RedeemOption option = RedeemOption::fromJson(Json{{"id", "w50"}, {"points", "50"}});
    // Several rows fail more than one check, to show which comes first: the agent's status, then
    // the points, then the wallet. So 49 points against 50 with no wallet reports the points. A
    // balance equal to the option's points is enough, and without an option there is nothing to
    // refuse, even at a balance of 0.
    const struct {
        const char* what;
        std::optional<AgentStatus> agent;
        qint64 balance;
        std::optional<RedeemOption> option;
        std::optional<QString> reason;
    } cases[] = {
        {"no agent record", std::nullopt, 100, option, QStringLiteral("not active agent")},
        {"in review, also short of points", agent("in_review", "TW"), 1, option, QStringLiteral("not active agent")},
        {"active, short of points and no wallet", agent("active", ""), 49, option, QStringLiteral("not enough score")},
        {"active, a wallet of blanks", agent("active", "  \t "), 50, option, QStringLiteral("invalid withdrawal info")},
        {"active with a wallet and the points", agent("active", "TW"), 50, option, std::nullopt},
        {"no option selected", agent("active", "TW"), 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withdrawalRefusal(c.agent, c.balance, c.option), c.reason) << c.what;
}

TEST(SharePoints, TheFailureTablesMapEachReason)
{
    // The table is empty, so a message in brackets names the key that was looked up, and one
    // without brackets is the reason passed through unchanged.
    const Texts texts;
    // Each dialog is given as its type, title key, message and button label. The action says where
    // the button leads, and the rows without a label have the action None. A reason the table does
    // not know, the empty one included, becomes a plain error.
    const struct {
        const char* reason;
        OutcomeDialog dialog;
        WithdrawFailureAction action;
    } withdrawCases[] = {
        {"not active agent", {"error", "withdraw_failed", "[not_active_agent_msg]", QStringLiteral("[become_agent_btn]")},
         WithdrawFailureAction::ScrollToAgent},
        {"not enough score", {"warning", "point_insufficient_title", "[withdraw_point_insufficient_msg]", std::nullopt},
         WithdrawFailureAction::None},
        {"invalid withdrawal info",
         {"error", "withdraw_failed", "[invalid_withdrawal_info_msg]", QStringLiteral("[agent_page_btn]")},
         WithdrawFailureAction::OpenAgentPage},
        {"not qualified", {"error", "withdraw_failed", "[not_qualified_msg]", QStringLiteral("[view_rules_btn]")},
         WithdrawFailureAction::ViewRules},
        {"server busy", {"error", "withdraw_failed", "server busy", std::nullopt}, WithdrawFailureAction::None},
        {"", {"error", "withdraw_failed", "", std::nullopt}, WithdrawFailureAction::None},
    };
    for (const auto& c : withdrawCases) {
        SCOPED_TRACE(c.reason);
        const WithdrawFailure failure = withdrawFailureFor(QString::fromUtf8(c.reason), texts);
        EXPECT_EQ(failure.dialog, c.dialog);
        EXPECT_EQ(failure.action, c.action);
    }

    // The same reason goes through both functions because they differ: "invalid withdrawal info"
    // has its own message when applying as an agent, but a redemption shows it as it came.
    const struct {
        const char* reason;
        OutcomeDialog redeem;
        OutcomeDialog apply;
    } otherCases[] = {
        {"not enough score",
         {"warning", "point_insufficient_title", "[redeem_point_insufficient_msg]", std::nullopt},
         {"warning", "point_insufficient_title", "[agent_point_insufficient_msg]", std::nullopt}},
        {"invalid withdrawal info",
         {"error", "redeem_failed", "invalid withdrawal info", std::nullopt},
         {"error", "agent_apply_failed_title", "[invalid_withdrawal_info_msg]", std::nullopt}},
        {"Network is down",
         {"error", "redeem_failed", "Network is down", std::nullopt},
         {"error", "agent_apply_failed_title", "Network is down", std::nullopt}},
    };
    for (const auto& c : otherCases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(redeemFailureFor(QString::fromUtf8(c.reason), texts), c.redeem);
        EXPECT_EQ(agentApplyFailureFor(QString::fromUtf8(c.reason), texts), c.apply);
    }

    // The shared message stands in when the specific one has no text.
    Texts shared;
    // Only the shared key has a text, so the lookup has to go past the specific key to reach it.
    shared.table.insert(QStringLiteral("point_insufficient_msg"), QStringLiteral("too few"));
    EXPECT_EQ(redeemFailureFor(QStringLiteral("not enough score"), shared).message, QStringLiteral("too few"));
    EXPECT_EQ(withdrawFailureFor(QStringLiteral("not enough score"), shared).dialog.message, QStringLiteral("too few"));
}

// The page runs on the harness's account model with its surroundings replaced by entries in m_log,
// whose order the tests compare. Redeem, withdraw and apply do not finish by themselves: their
// callbacks wait in m_calls until a test calls them, so the busy time lasts as long as it needs.
// Dialogs answer at once with the m_...Answer flags.
class SharePageTest : public VirtualTimeTest {
protected:
    SharePageTest() { h.start(); }
    ~SharePageTest() override
    {
        // The page goes first and its queued work is run afterwards, while the members that the
        // dependencies reach through this still exist.
        m_page.reset();
        h.drain();
    }

    // Starts from the standard account reply and replaces the user, the token and the points.
    // Called again with another uid while the page is open, it is an account switch.
    void signIn(const char* uid = "1001", const char* token = "tok-alice", qint64 points = 0)
    {
        User session = AccountReply{}.session();
        session.uid = QString::fromLatin1(uid);
        session.token = QString::fromLatin1(token);
        session.point = points;
        h.model().setSession(session);
        // The sign-in flows notify once the session is in; setting it alone does not.
        h.model().notifyListeners();
        // The loads that the notification sets off have run when signIn() returns, so a test can
        // compare the log directly.
        h.drain();
    }

    // Writes the record straight into the model and notifies nobody. Tests that open the page
    // afterwards put the same record into m_nextAgent, so that the stubbed load keeps it.
    void setAgent(const char* status, const char* wallet = "TWallet")
    {
        h.model().setAgentStatus(AgentStatus::fromJson(Json{{"status", status}, {"usdt_wallet_address", wallet}}));
    }

    // Replaces the former page by a new one on the same model. The flags and plans are read
    // through this at the time of each call, so a test can change them after opening; m_realCalls
    // is the exception, as it is looked at only here.
    SharePageState& open(std::optional<QString> scrollTo = std::nullopt)
    {
        SharePageState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.storeModel = [] { return nullptr; };
        // The written return type keeps this a reference to m_plans; a deduced one would make it a
        // copy.
        deps.pointPlans = [this]() -> const std::vector<Plan>& { return m_plans; };
        deps.translate = [this](const QStringList& keys, const PlaceholderValues& args) { return m_texts(keys, args); };
        deps.featureStatus = [this] { return m_feature; };
        deps.isTablet = [] { return false; };
        deps.referralLink = [](const QString& code) { return QStringLiteral("https://join.example/?u=") + code; };
        deps.pointPlansFetching = [this] { return m_plansFetching; };
        deps.agentStatusFetching = [this] { return m_agentFetching; };
        // The age that the page accepts is logged in milliseconds: 60000 on a usual visit and 0
        // after an account switch, when nothing already held may be used again.
        deps.loadAgentStatus = [this](UserModel&, std::chrono::milliseconds age) {
            m_log << QStringLiteral("load agent %1").arg(age.count());
            return applyAgentLoad(this);
        };
        deps.loadWithdrawalOptions = [this](UserModel&, std::chrono::milliseconds age) {
            m_log << QStringLiteral("load options %1").arg(age.count());
            return applyOptionLoad(this);
        };
        // The token is part of the entry, so a load for nobody, with an empty token, can be told
        // from one for an account.
        deps.loadPointPlans = [this](std::chrono::milliseconds age, QString token) {
            m_log << QStringLiteral("load plans %1 token=%2").arg(age.count()).arg(token);
            return finished();
        };
        // With m_realCalls set these three are left as the dependencies have them by default, and
        // the requests reach the scripted service.
        if (!m_realCalls) {
            deps.redeem = [this](UserModel&, QString pid, QString method, ErrorCallback onError, DoneCallback onDone,
                                 RewardReplyCallback onSuccess) {
                m_log << QStringLiteral("redeem %1 %2").arg(pid, method);
                // The callbacks are kept and not called. The coroutine ends at once, but the page
                // stays busy until the test calls onDone. The last place is for an agent
                // application and stays empty here.
                m_calls = {std::move(onError), std::move(onDone), std::move(onSuccess), {}};
                return finished();
            };
            deps.withdraw = [this](UserModel&, QString optionId, ErrorCallback onError, DoneCallback onDone,
                                   RewardReplyCallback onSuccess) {
                m_log << QStringLiteral("withdraw ") + optionId;
                m_calls = {std::move(onError), std::move(onDone), std::move(onSuccess), {}};
                return finished();
            };
            deps.applyForAgent = [this](UserModel&, ErrorCallback onError, DoneCallback onDone, AgentCallback onSuccess) {
                m_log << QStringLiteral("apply");
                // An application has its own kind of success callback, so the third place, for the
                // replies of redeem and withdraw, stays empty.
                m_calls = {std::move(onError), std::move(onDone), {}, std::move(onSuccess)};
                return finished();
            };
        }
        deps.showProgress = [this] { m_log << QStringLiteral("progress"); };
        deps.dismissProgress = [this] { m_log << QStringLiteral("dismiss"); };
        // The entry gets its " action=" part only when the dialog has a button, so a button too
        // many or too few changes the log.
        deps.showOutcome = [this](OutcomeDialog dialog) {
            m_log << QStringLiteral("outcome %1 %2 %3%4")
                         .arg(dialog.type, dialog.titleKey, dialog.message,
                              dialog.actionLabel ? QStringLiteral(" action=") + *dialog.actionLabel : QString());
            // True stands for a user who takes the button, false for one who just closes the
            // dialog.
            return answer(m_outcomeAnswer);
        };
        deps.showSuccess = [this](SharePageState::SuccessDialog dialog) {
            m_log << QStringLiteral("success %1 %2%3%4")
                         .arg(dialog.title, dialog.message, dialog.closeIcon ? QStringLiteral(" close") : QString(),
                              dialog.actionLabel ? QStringLiteral(" action=") + *dialog.actionLabel : QString());
            return answer(m_successAnswer);
        };
        deps.confirm = [this](QString title, QString message) {
            m_log << QStringLiteral("confirm %1 %2").arg(title, message);
            return answer(m_confirmAnswer);
        };
        deps.requireAccount = [this] { m_log << QStringLiteral("requireAccount"); };
        deps.openRoute = [this](QString name, RouteValue extra) {
            m_log << QStringLiteral("open ") + name;
            // The extra is kept whole, since the log holds only the route's name; tests read the
            // card and the way back from it.
            m_lastExtra = std::move(extra);
        };
        deps.showSnack = [this](QString text) { m_log << QStringLiteral("snack ") + text; };
        deps.showPlacementAd = [this](QString placement) { m_log << QStringLiteral("ad ") + placement; };
        deps.showTour = [this](QString page) { m_tours << page; };
        m_page = std::make_unique<SharePageState>(std::move(scrollTo), std::nullopt, std::move(deps));
        // Loading begins with start() and not in the constructor. The drain lets the first visit's
        // loads finish, so tests that look only at later steps clear the log after open().
        m_page->start();
        h.drain();
        return *m_page;
    }

    static QCoro::Task<void> finished() { co_return; }
    // The dialogs wait for nobody: the coroutine carries the answer that was chosen when the
    // dialog was shown.
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    // A static function with the fixture as a parameter, so the coroutine keeps the pointer itself
    // and depends on no lambda that may be gone when it resumes.
    static QCoro::Task<void> applyAgentLoad(SharePageTest* test)
    {
        // Lets the load end after the page's call has returned, as a request would, instead of
        // inside it.
        co_await delay(0ms);
        // Without a prepared record the model keeps the one it has.
        if (test->m_nextAgent)
            test->h.model().setAgentStatus(*test->m_nextAgent);
    }
    static QCoro::Task<void> applyOptionLoad(SharePageTest* test)
    {
        co_await delay(0ms);
        // Always replaces the options, so a test that prepares none ends up with an empty list.
        test->h.model().withdrawalOptions() = test->m_nextOptions;
    }

    // Hands over the entries and empties the log, so each comparison covers only what happened
    // since the last one.
    QStringList takeLog()
    {
        QStringList log = m_log;
        m_log.clear();
        return log;
    }

    // The callbacks of the latest action. A new action overwrites them, and only those that belong
    // to its kind are set.
    struct Calls {
        ErrorCallback onError;
        DoneCallback onDone;
        RewardReplyCallback onSuccess;
        AgentCallback onApplied;
    };

    // Comes before m_page in the order of members, so the model outlives the page.
    AccountHarness h{m_clock};
    std::unique_ptr<SharePageState> m_page;
    std::vector<Plan> m_plans;
    Texts m_texts;
    std::optional<Json> m_feature;
    bool m_plansFetching = false;
    bool m_agentFetching = false;
    bool m_realCalls = false;
    // What the next stubbed loads will put into the model; these have to be set before the sign-in
    // or open() that starts a load.
    std::optional<AgentStatus> m_nextAgent;
    std::vector<RedeemOption> m_nextOptions;
    bool m_outcomeAnswer = false;
    bool m_successAnswer = false;
    // Confirmations are accepted unless a test says otherwise, while the buttons of the other
    // dialogs are not taken.
    bool m_confirmAnswer = true;
    QStringList m_log;
    QStringList m_tours;
    RouteValue m_lastExtra;
    Calls m_calls;
};

TEST_F(SharePageTest, AFirstVisitSignedOutLoadsThePlansWithoutTokenAndNothingOfTheAccount)
{
    SharePageState& page = open();
    EXPECT_FALSE(page.signedIn());
    EXPECT_FALSE(page.referralCode());
    EXPECT_TRUE(page.referralLink().isEmpty());
    EXPECT_EQ(page.balance(), 0);
    EXPECT_EQ(takeLog(), QStringList{"load plans 60000 token="});
    EXPECT_FALSE(m_tours.isEmpty());
    // The number of requests for the tour is left open; each of them only has to be for this page.
    EXPECT_TRUE(std::all_of(m_tours.begin(), m_tours.end(), [](const QString& p) { return p == "share"; }));

    // Later notifications load nothing while the account stays the same.
    h.model().notifyListeners();
    h.drain();
    EXPECT_TRUE(takeLog().isEmpty());

    // Every account action asks for an account and sends nothing.
    m_plans = {pointPlan("301", "10")};
    page.confirmRedeem(QStringLiteral("plan"));
    page.submitWithdraw();
    page.onAgentButton();
    h.drain();
    // Redeeming and withdrawing ask for their placement ad before they check the account, and the
    // agent button asks for none. There is no confirmation and no progress.
    EXPECT_EQ(takeLog(), (QStringList{"ad redeem_point", "requireAccount", "ad withdraw", "requireAccount",
                                      "requireAccount"}));
}

TEST_F(SharePageTest, SigningInWhileOpenCountsAsASwitchAndLoadsFresh)
{
    SharePageState& page = open();
    takeLog();
    // Moves to the agent rules first, so that the reset by the sign-in can be seen.
    page.setRulesTabIndex(1);
    // The agent is active, but there is no text for the agent rules, so the automatic step is used
    // up without leaving the normal rules.
    m_nextAgent = AgentStatus::fromJson(Json{{"status", "active"}});
    signIn("1001", "tok-alice", 40);
    EXPECT_TRUE(page.signedIn());
    EXPECT_EQ(page.referralCodeText(), QStringLiteral("1001"));
    EXPECT_EQ(page.referralLink(), QStringLiteral("https://join.example/?u=1001"));
    EXPECT_EQ(page.balance(), 40);
    EXPECT_EQ(page.rulesTabIndex(), 0) << "back to the normal rules";
    EXPECT_FALSE(page.rulesTabAnimated());
    // The page has already seen the state with nobody signed in, so this sign-in is a change of
    // account and all three loads go out with age 0.
    EXPECT_EQ(takeLog(), (QStringList{"load agent 0", "load options 0", "load plans 0 token=tok-alice"}));
    EXPECT_EQ(page.loadAge(), 60s) << "the next load may use the age again";
    EXPECT_TRUE(page.agentRulesTabDone()) << "armed again and used by the load";
}

TEST_F(SharePageTest, AnAccountSwitchResetsTheRulesAndReloadsWithAgeZeroOnce)
{
    // The agent rules exist only when this key has a text; without it the automatic step has no
    // tab to go to.
    m_texts.table.insert(QStringLiteral("rule_agent_body"), QStringLiteral("agents earn more"));
    m_nextAgent = AgentStatus::fromJson(Json{{"status", "active"}});
    signIn("1001");
    SharePageState& page = open();
    // The page finds the account already there when it opens, so the loads may use data up to
    // 60000 ms old.
    EXPECT_EQ(takeLog(), (QStringList{"load agent 60000", "load options 60000", "load plans 60000 token=tok-alice"}))
        << "the first visit is no switch";
    EXPECT_EQ(page.rulesTabIndex(), 1) << "an active agent with agent rules sees them";
    EXPECT_TRUE(page.rulesTabAnimated());

    // The user goes back to the normal rules; nothing switches again for this account.
    page.setRulesTabIndex(0);
    // The same account is notified again with its agent still active. The automatic step was used
    // on opening, so the user's own choice of tab stays.
    h.model().notifyListeners();
    h.drain();
    EXPECT_EQ(page.rulesTabIndex(), 0);
    EXPECT_TRUE(takeLog().isEmpty());

    // Another account: rules reset without animation, loads at age 0, one automatic switch.
    m_nextAgent = AgentStatus::fromJson(Json{{"status", "in_review"}});
    // Leaves the agent rules selected, so that index 0 after the switch can only come from the
    // reset.
    page.setRulesTabIndex(1);
    signIn("2002", "tok-bob");
    EXPECT_EQ(takeLog(), (QStringList{"load agent 0", "load options 0", "load plans 0 token=tok-bob"}));
    EXPECT_EQ(page.rulesTabIndex(), 0) << "a pending agent stays on the normal rules";
    // The one automatic step of an account is used up by its agent record even when that record
    // does not lead to the agent rules.
    EXPECT_TRUE(page.agentRulesTabDone());
}

TEST_F(SharePageTest, WithoutAgentRulesAnActiveAgentStaysOnTheNormalRules)
{
    m_nextAgent = AgentStatus::fromJson(Json{{"status", "active"}});
    signIn();
    SharePageState& page = open();
    EXPECT_EQ(page.rulesTabIndex(), 0);
    // The step counts as done although the tab did not change, because the agent is active but
    // rule_agent_body has no text.
    EXPECT_TRUE(page.agentRulesTabDone());
}

TEST_F(SharePageTest, ALoadInFlightDefersThePageLoadsUntilTheNextChange)
{
    signIn();
    m_plansFetching = true;
    open();
    // The running load of the plans holds back the account's loads as well, not only its own kind.
    EXPECT_TRUE(takeLog().isEmpty());
    m_plansFetching = false;
    m_agentFetching = true;
    // The page does not watch the two flags; it looks at them again when the model notifies, which
    // is why each change here is followed by a notification.
    h.model().notifyListeners();
    h.drain();
    EXPECT_TRUE(takeLog().isEmpty()) << "the agent record is being fetched";
    m_agentFetching = false;
    h.model().notifyListeners();
    h.drain();
    // The delayed loads still count as those of a first visit, so they keep the age 60000.
    EXPECT_EQ(takeLog(), (QStringList{"load agent 60000", "load options 60000", "load plans 60000 token=tok-alice"}));
}

TEST_F(SharePageTest, TheOptionStepKeepsAnEqualOptionElseTakesTheFirst)
{
    signIn();
    const auto option = [](const char* id, const char* points) {
        return RedeemOption::fromJson(Json{{"id", id}, {"points", points}});
    };
    m_nextOptions = {option("a", "10"), option("b", "20")};
    SharePageState& page = open();
    ASSERT_TRUE(page.selectedOption());
    EXPECT_EQ(page.selectedOption()->id, QStringLiteral("a"));
    // Takes the second option, because with the first one selected, keeping it and falling back to
    // it would look the same.
    page.selectOption(1);
    EXPECT_EQ(page.selectedOptionIndex(), 1);

    // The cases build on each other. Option b is kept in the first although its points went from
    // 20 to 99, so the id decides. In the second b is gone and d, the first of the new list, takes
    // its place; the last leaves no selection.
    const struct {
        const char* what;
        std::vector<RedeemOption> reload;
        std::optional<QString> selected;
    } cases[] = {
        {"b is still there, with another amount", {option("c", "5"), option("b", "99")}, QStringLiteral("b")},
        {"b is gone", {option("d", "1"), option("e", "2")}, QStringLiteral("d")},
        {"nothing left", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_nextOptions = c.reload;
        signIn(c.what); // a new account loads the options again
        EXPECT_EQ(page.selectedOption() ? std::optional<QString>(page.selectedOption()->id) : std::nullopt, c.selected);
    }
    // With an empty list the index is -1, not 0, so nothing points into it.
    EXPECT_EQ(page.selectedOptionIndex(), -1);
    EXPECT_TRUE(page.optionTexts().isEmpty());
}

TEST_F(SharePageTest, TheFeatureStatusDecidesTheWithdrawTab)
{
    // The status comes as a plain word, as a map, or as text that holds a map. Withdrawing goes
    // away for "off" as a whole and for a withdraw entry of "0"; a map that only speaks of apply
    // leaves it on.
    const struct {
        const char* what;
        std::optional<Json> feature;
        int tabs;
    } cases[] = {
        {"absent", std::nullopt, 2},
        {"{withdraw: 0}", Json{{"withdraw", "0"}}, 1},
        {"off", Json("off"), 1},
        {"a map without withdraw", Json(R"({"apply": "off"})"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_feature = c.feature;
        SharePageState& page = open();
        EXPECT_EQ(page.pointsTabCount(), c.tabs);
        page.setPointsTabIndex(1);
        // Index 1 is asked for in each case and limited to the last tab: it stays 1 with two tabs
        // and becomes 0 with one.
        EXPECT_EQ(page.pointsTabIndex(), c.tabs - 1);
    }
}

TEST_F(SharePageTest, ScrollingToASectionMovesTheTabsAndFlashesTheAgentCardOnTheClock)
{
    const struct {
        const char* what;
        std::optional<Json> feature;
        const char* section;
        int pointsTab;
        bool scrolls;
    } cases[] = {
        {"withdraw with the feature", std::nullopt, "withdraw", 1, true},
        {"withdraw without the feature", Json{{"withdraw", "off"}}, "withdraw", 0, true},
        {"rules", std::nullopt, "rules", 0, true},
        {"an unknown name", std::nullopt, "nowhere", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_feature = c.feature;
        SharePageState& page = open(QString::fromLatin1(c.section));
        // The section was given on opening, so the tab has moved already, before scrollToSection()
        // is called.
        EXPECT_EQ(page.pointsTabIndex(), c.pointsTab);
        // The spy is attached only after open(), so the scroll that belongs to opening is not
        // counted.
        QSignalSpy spy(&page, &SharePageState::scrollRequested);
        page.scrollToSection(QString::fromLatin1(c.section));
        EXPECT_EQ(spy.count(), 0) << "after the next frame";
        h.drain();
        // An unknown name asks for no scroll at all, and reading the first signal is therefore
        // limited to the cases that have one.
        ASSERT_EQ(spy.count(), c.scrolls ? 1 : 0);
        if (c.scrolls) {
            EXPECT_EQ(spy.front().front().toString(), QString::fromLatin1(c.section));
        }
    }

    SharePageState& page = open();
    // Starts from the withdraw tab, so that the redeem section has to bring the tabs back.
    page.setPointsTabIndex(1);
    page.scrollToSection(QStringLiteral("redeem"));
    EXPECT_EQ(page.pointsTabIndex(), 0);

    // The flash begins when a scroll ends, not when it is asked for, and only for the agent
    // section.
    page.onScrollEnded(QStringLiteral("rules"));
    EXPECT_FALSE(page.agentHighlight());
    page.onScrollEnded(QStringLiteral("agent"));
    EXPECT_TRUE(page.agentHighlight());
    // One millisecond before the end the card is still lit; the next step reaches 1200 ms. The
    // clock moves only by these steps, so the limit can be checked exactly.
    m_clock.advance(1199ms);
    EXPECT_TRUE(page.agentHighlight());
    m_clock.advance(1ms);
    EXPECT_FALSE(page.agentHighlight()) << "1200 ms of flash";
}

// Too few points for a plan: the redeem's own text, not the withdrawal's. The confirmation of
// a plan for one device reads in the singular.
TEST_F(SharePageTest, TheRedeemCheckComparesTheBalanceWithTheRoundedDownCost)
{
    m_texts.table.insert(QStringLiteral("redeem_confirmation_msg"), QStringLiteral("{{points}} for {{plan}} x{{devices}}"));
    m_texts.table.insert(QStringLiteral("redeem_confirmation_msg_one"), QStringLiteral("{{points}} for {{plan}}, one device"));
    // The price 995 costs 99 points, so a balance of 99 is just enough and 98 is not. A plan
    // without a price costs 0 and passes with nothing. The confirmation texts leave out the number
    // in front, which is added below.
    const struct {
        const char* what;
        std::optional<const char*> price;
        qint64 devices;
        qint64 balance;
        bool passes;
        const char* confirmation;
    } cases[] = {
        {"99 of 995", "995", 2, 99, true, " for Plan 301 x2"},
        {"98 of 995", "995", 2, 98, false, ""},
        {"no price with nothing", std::nullopt, 2, 0, true, " for Plan 301 x2"},
        {"a plan for one device", "995", 1, 99, true, " for Plan 301, one device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signIn("1001", "tok-alice", c.balance);
        m_plans = {pointPlan("301", c.price, c.devices)};
        SharePageState& page = open();
        takeLog();
        // Declining ends the flow at the confirmation, so no redemption starts and the next case
        // begins with a page that is not busy.
        m_confirmAnswer = false;
        page.confirmRedeem(QStringLiteral("plan"));
        h.drain();
        const QString cost = c.price ? QStringLiteral("99") : QStringLiteral("0");
        const QStringList expected = c.passes
            ? QStringList{"ad redeem_point",
                          "confirm [redeem_plan_confirmation_title] " + cost + QString::fromLatin1(c.confirmation)}
            : QStringList{"ad redeem_point", "outcome warning point_insufficient_title [redeem_point_insufficient_msg]"};
        EXPECT_EQ(takeLog(), expected);
    }
}

TEST_F(SharePageTest, AGiftCodeRedeemOffersTheGiftCodePageWithTheCardOverThePlanName)
{
    m_texts.table.insert(QStringLiteral("redeem_success_msg"), QStringLiteral("code {{code}}"));
    m_texts.table.insert(QStringLiteral("redeem_success_action_btn"), QStringLiteral("see it"));
    signIn("1001", "tok-alice", 500);
    // The plan costs 10 of the 500 points, so the balance plays no part in this test.
    m_plans = {pointPlan("301", "100")};
    SharePageState& page = open();
    takeLog();
    page.confirmRedeem(QStringLiteral("store_credit"));
    h.drain();
    EXPECT_EQ(takeLog(), (QStringList{"ad redeem_point", "confirm [redeem_store_credit_confirmation_title] ",
                                      "progress", "redeem 301 store_credit"}));
    // The test holds the callbacks of the redemption, so it counts as running until onDone.
    EXPECT_TRUE(page.busy());

    // A second action while busy sends nothing.
    page.confirmRedeem(QStringLiteral("plan"));
    page.onAgentButton();
    h.drain();
    // The second redemption gets as far as its confirmation, which is accepted, but then neither
    // progress nor a request follows. The agent button leaves no entry at all.
    EXPECT_EQ(takeLog(), (QStringList{"ad redeem_point", "confirm [redeem_plan_confirmation_title] "}));

    m_successAnswer = true;
    // onDone comes first: it closes the progress dialog and ends the busy state, so the success
    // dialog never stands on top of the progress.
    m_calls.onDone();
    // The reply names the code twice, by itself and in a card record. That record has no plan
    // name, which the page has to add before it passes the card on.
    m_calls.onSuccess(Json{{"status", "ok"}, {"cardno", "PC1"}, {"card", {{"number", "PC1"}, {"state", "enable"}}}});
    h.drain();
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(takeLog(), (QStringList{"dismiss", "success [redeem_store_credit_success] code PC1 close action=see it",
                                      "open giftCode"}));
    const RouteValue* cardNo = m_lastExtra.find(QStringLiteral("card_no"));
    ASSERT_TRUE(cardNo && cardNo->text());
    EXPECT_EQ(*cardNo->text(), QStringLiteral("PC1"));
    const RouteValue* card = m_lastExtra.find(QStringLiteral("card"));
    ASSERT_TRUE(card && card->isObject());
    const StoreCredit* record = card->objectAs<StoreCredit>();
    // The route's extra holds an object of some type; the cast gives null when it is not a
    // StoreCredit, so it is checked before its fields are read.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->number, QStringLiteral("PC1"));
    EXPECT_EQ(record->planName, Json("Plan 301")) << "the plan's name under the card's entries";

    // A reply without any code ends with the plain dialog.
    page.confirmRedeem(QStringLiteral("store_credit"));
    h.drain();
    takeLog();
    m_calls.onDone();
    m_calls.onSuccess(Json{{"status", "ok"}});
    h.drain();
    // Without a code the placeholder stays empty and the dialog has neither its close icon nor its
    // button. The answer is still set to true from before, yet no gift-code page opens.
    EXPECT_EQ(takeLog(), (QStringList{"dismiss", "success [redeem_store_credit_success] code "}));
}

TEST_F(SharePageTest, APendingAgentsWithdrawalLeadsToTheAgentCardWhichFlashes)
{
    signIn("1001", "tok-alice", 500);
    setAgent("in_review");
    // The page loads the agent on opening, and this makes that load bring the same record.
    m_nextAgent = h.model().agentStatus();
    m_nextOptions = {RedeemOption::fromJson(Json{{"id", "w50"}, {"points", "50"}})};
    SharePageState& page = open();
    takeLog();
    QSignalSpy spy(&page, &SharePageState::scrollRequested);
    // The user takes the button of the failure dialog, which is what starts the scroll.
    m_outcomeAnswer = true;
    page.submitWithdraw();
    h.drain();
    // The refusal is found before anything is sent, so there is no confirmation and no progress.
    // With 500 points against 50, the agent in review is the reason.
    EXPECT_EQ(takeLog(), (QStringList{"ad withdraw",
                                      "outcome error withdraw_failed [not_active_agent_msg] action=[become_agent_btn]"}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.front().front().toString(), QStringLiteral("agent"));
    // No view is attached that could scroll, so the test itself reports the end of the scroll,
    // which is when the flash begins.
    page.onScrollEnded(QStringLiteral("agent"));
    EXPECT_TRUE(page.agentHighlight());
}

TEST_F(SharePageTest, ABlankWalletLeadsToTheAgentPageWhichCanComeBackToASection)
{
    signIn("1001", "tok-alice", 500);
    // A wallet of three blanks counts as no wallet, although the agent is active and the points
    // are enough.
    setAgent("active", "   ");
    m_nextAgent = h.model().agentStatus();
    m_nextOptions = {RedeemOption::fromJson(Json{{"id", "w50"}, {"points", "50"}})};
    SharePageState& page = open();
    takeLog();
    m_outcomeAnswer = true;
    page.submitWithdraw();
    h.drain();
    EXPECT_EQ(takeLog(), (QStringList{"ad withdraw",
                                      "outcome error withdraw_failed [invalid_withdrawal_info_msg] action=[agent_page_btn]",
                                      "open agentPage"}));
    // The agent page is handed a function that takes the name of a section, so it can send the
    // user back to a given place on this page.
    const RouteValue* onBack = m_lastExtra.find(QStringLiteral("onBack"));
    ASSERT_TRUE(onBack && onBack->isCallback());
    const auto* back = onBack->callbackAs<void(QString)>();
    // Both are checked before the call: that the value holds a function of this signature, and
    // that the function is not empty.
    ASSERT_TRUE(back && *back);
    (*back)(QStringLiteral("withdraw"));
    EXPECT_EQ(page.pointsTabIndex(), 1) << "the agent page's way back to the withdrawal";
}

TEST_F(SharePageTest, AGoodWithdrawalConfirmsThenSendsTheOption)
{
    // The balance is exactly the option's 50 points, the lowest that passes.
    signIn("1001", "tok-alice", 50);
    setAgent("active");
    m_nextAgent = h.model().agentStatus();
    m_nextOptions = {RedeemOption::fromJson(Json{{"id", "w50"}, {"points", "50"}})};
    SharePageState& page = open();
    takeLog();
    page.submitWithdraw();
    h.drain();
    // What is sent is the option's id, w50, and only after the confirmation was accepted.
    EXPECT_EQ(takeLog(), (QStringList{"ad withdraw", "confirm [withdraw_confirmation_title] ", "progress", "withdraw w50"}));
    m_calls.onDone();
    m_calls.onSuccess(Json{{"status", "ok"}});
    h.drain();
    // Unlike a redeemed gift code, a withdrawal ends in a dialog without close icon and button, so
    // no route follows.
    EXPECT_EQ(takeLog(), (QStringList{"dismiss", "success [withdraw_success_title] [withdraw_success_msg]"}));
}

TEST_F(SharePageTest, TheAgentButtonSignsInOpensTheAgentPageOrApplies)
{
    SharePageState& page = open();
    takeLog();
    page.onAgentButton();
    EXPECT_EQ(takeLog(), QStringList{"requireAccount"});

    signIn();
    takeLog();
    // An agent record that is still in review is enough for the button to open the agent page
    // instead of applying again.
    setAgent("in_review");
    page.onAgentButton();
    EXPECT_EQ(takeLog(), QStringList{"open agentPage"});

    // Without a record the same button applies.
    h.model().setAgentStatus(std::nullopt);
    page.onAgentButton();
    h.drain();
    EXPECT_EQ(takeLog(), (QStringList{"progress", "apply"}));
    m_calls.onDone();
    // The application succeeded but brought no agent record; the page still confirms it and opens
    // the agent page.
    m_calls.onApplied(std::nullopt);
    EXPECT_EQ(takeLog(), (QStringList{"dismiss", "snack [agent_apply_success]", "open agentPage"}));

    // The success above left the model without a record, so the button applies once more and this
    // time the test lets it fail.
    page.onAgentButton();
    h.drain();
    takeLog();
    m_calls.onDone();
    // The reason travels as the text of the exception, and the agent's failure table turns it into
    // the warning about points.
    m_calls.onError(std::make_exception_ptr(AccountError(QStringLiteral("not enough score"))));
    h.drain();
    EXPECT_EQ(takeLog(), (QStringList{"dismiss",
                                      "outcome warning point_insufficient_title [agent_point_insufficient_msg]"}));
    EXPECT_FALSE(page.busy());
}

// The account model's own redeem and withdrawal over the scripted service: the status
// refresh that follows decides what the user sees.
class ShareRefreshTest : public SharePageTest {
protected:
    // Set in the constructor, as open() decides there and then whether to put in the stubbed
    // calls.
    ShareRefreshTest() { m_realCalls = true; }

    // A reply that carries an error in place of data; scripted for the status path, it makes the
    // refresh fail after an action that went through.
    static ReplyEnvelope refused() { return Json{{"error", {{"message", "status lost"}, {"reason", "test"}}}}; }
};

TEST_F(ShareRefreshTest, AFailedRefreshAfterAPlanRedeemShowsTheFailureAndNoSuccess)
{
    signIn("1001", "tok-alice", 500);
    m_plans = {pointPlan("301", "100")};
    SharePageState& page = open();
    takeLog();
    // The redemption itself is accepted; only the status request that follows it is refused.
    h.m_service.reply(QString::fromLatin1(kRedeemPointsPath), Json{{"data", {{"status", "ok"}, {"oid", "o1"}}}});
    h.m_service.reply(kStatusPath, refused());
    page.confirmRedeem(QStringLiteral("plan"));
    h.drain();
    const QStringList log = takeLog();
    // Makes sure that the entries read next exist. The first two are the ad and the confirmation.
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log[2], QStringLiteral("progress"));
    EXPECT_EQ(log[3], QStringLiteral("dismiss"));
    // Exactly five entries: after the failure dialog no success may follow. On a mismatch the
    // whole log is printed.
    ASSERT_EQ(log.size(), 5) << log.join(QLatin1Char('\n')).toStdString();
    // Only the beginning is compared, because the rest is the error's own text.
    EXPECT_TRUE(log[4].startsWith(QStringLiteral("outcome error redeem_failed "))) << log[4].toStdString();
    EXPECT_FALSE(page.busy());
}

TEST_F(ShareRefreshTest, AFailedRefreshAfterAWithdrawalShowsTheFailureThenTheSuccess)
{
    signIn("1001", "tok-alice", 500);
    setAgent("active");
    m_nextAgent = h.model().agentStatus();
    m_nextOptions = {RedeemOption::fromJson(Json{{"id", "w50"}, {"points", "50"}})};
    SharePageState& page = open();
    takeLog();
    h.m_service.reply(QString::fromLatin1(kWithdrawPath), Json{{"data", {{"status", "ok"}}}});
    h.m_service.reply(kStatusPath, refused());
    page.submitWithdraw();
    h.drain();
    const QStringList log = takeLog();
    // One entry more than for a plan: here the failed refresh does not hold back the success of
    // the withdrawal, which comes after the failure dialog.
    ASSERT_EQ(log.size(), 6) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log[2], QStringLiteral("progress"));
    EXPECT_EQ(log[3], QStringLiteral("dismiss"));
    EXPECT_TRUE(log[4].startsWith(QStringLiteral("outcome error withdraw_failed "))) << log[4].toStdString();
    EXPECT_EQ(log[5], QStringLiteral("success [withdraw_success_title] [withdraw_success_msg]"));
}

// The page drawn offscreen.
class SharePageViewTest : public SharePageTest {};

// The text of the QR code in a picture, read by zbarimg; none without the reader.
std::optional<QString> readQr(const QImage& image)
{
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // A missing reader gives no value, while a picture that cannot be saved or a reader that runs
    // out of time gives an empty text, so a real failure is not taken for an absent program.
    if (reader.isEmpty())
        return std::nullopt;
    // The directory lives until the function returns, so the picture is there for as long as the
    // reader needs it.
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("share.png"));
    if (!image.save(file))
        return QString();
    QProcess process;
    process.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST_F(SharePageViewTest, SignedOutThePageHasNoReferralBoxButTheShareButton)
{
    SharePageState& page = open();
    PageView view("SharePage", &page);
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("referralBox")));
    EXPECT_TRUE(view.shown(QStringLiteral("shareButton")));
    EXPECT_TRUE(view.shown(QStringLiteral("redeemSection")));
    // The page opens on the redeem tab, and the withdrawal belongs to the other one.
    EXPECT_FALSE(view.shown(QStringLiteral("withdrawSection")));
    EXPECT_FALSE(view.shown(QStringLiteral("rulesTabBar"))) << "no agent rules";
    EXPECT_TRUE(view.shown(QStringLiteral("builtInRules")));
    EXPECT_EQ(view.text(QStringLiteral("agentButton")), QStringLiteral("[become_agent_btn]"));
}

TEST_F(SharePageViewTest, TheReferralCodeOfTheDrawnPageReadsBackAsTheLink)
{
    // Checked before anything is built; otherwise readQr() would return no value and the
    // comparison at the end would fail.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    // The uid is the referral code, and the stubbed referralLink puts it after the address, which
    // gives the link expected at the end.
    signIn("5002");
    SharePageState& page = open();
    PageView view("SharePage", &page);
    view.layOut();
    ASSERT_TRUE(view.shown(QStringLiteral("referralBox")));
    EXPECT_EQ(view.text(QStringLiteral("referralCode")), QStringLiteral("5002"));
    QQuickItem* ground = view.item(QStringLiteral("referralQrGround"));
    ASSERT_TRUE(ground && ground->isVisible());
    EXPECT_LE(ground->width(), 160);
    EXPECT_LE(ground->height(), 160);
    const QImage shot = view.window()->grabWindow();
    // Items are measured in the window's units, but the picture in device pixels. At a ratio of 2,
    // a ground 160 wide at (10, 20) is cut out from (20, 40) with a width of 320.
    const QRectF area = ground->mapRectToScene(QRectF(0, 0, ground->width(), ground->height()));
    const qreal ratio = shot.devicePixelRatio();
    // Only the ground of the code is cut out, so the reader cannot pick up anything else on the
    // page.
    const QImage code = shot.copy(QRect((area.topLeft() * ratio).toPoint(), (area.size() * ratio).toSize()));
    EXPECT_EQ(readQr(code), QStringLiteral("https://join.example/?u=5002"));
}

// The contrast of two colours as the accessibility guidelines reckon it: from 1 (the same)
// to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the colour's gamma curve, with a straight piece for dark values, because
        // luminance adds up only in linear light. The three weights that follow sum to 1, so white
        // has the luminance 1.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter. Black
    // on white gives 1.05 / 0.05 = 21, and the added 0.05 also keeps black from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every tab label reads against the ground it is drawn on, selected or not, in both looks:
// the labels take the theme's colours, and nothing of a toolkit's own tab fill lies behind.
TEST_F(SharePageViewTest, TheTabLabelsReadAgainstTheirGroundInBothLooks)
{
    // Gives the page agent rules, without which the rules have no tab bar and the two rules tabs
    // below would be missing.
    m_texts.table.insert(QStringLiteral("rule_agent_body"), QStringLiteral("Agents earn a share of every sale."));
    signIn("5002");
    for (const bool brello : {true, false}) {
        SCOPED_TRACE(brello ? "brello" : "zorvane");
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        // Runs at the end of each pass, and also when an assertion leaves the test early, so the
        // style chosen here does not stay.
        const auto restore = qScopeGuard([] { refreshBrandStyle(); });
        SharePageState& page = open();
        PageView view("SharePage", &page);
        // Tall enough for the rules card to be drawn too.
        view.window()->resize(420, 2400);
        view.layOut();
        // One picture serves all four tabs of a look, so the selected and the unselected ones are
        // judged in the same state.
        const QImage shot = view.window()->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        for (const char* name : {"pointsTab_0", "pointsTab_1", "rulesTab_0", "rulesTab_1"}) {
            SCOPED_TRACE(name);
            QQuickItem* tab = view.item(QString::fromLatin1(name));
            ASSERT_TRUE(tab && tab->isVisible());
            QQuickItem* label = view.item(QStringLiteral("tabLabel"), tab);
            ASSERT_NE(label, nullptr);
            // The ground: inside the tab, in its left padding, above the selection line.
            const QPointF inTab = tab->mapToScene(QPointF(2, tab->height() / 2));
            // A point below the window is not in the picture and has no colour to read.
            ASSERT_LT(inTab.y(), view.window()->height());
            const QColor ground = shot.pixelColor((inTab * ratio).toPoint());
            // The label's colour is taken from its property, because the drawn letters have
            // smoothed edges that mix with the ground.
            const QColor text = label->property("color").value<QColor>();
            // 4.5 to 1 is the least contrast that the accessibility guidelines ask for text of
            // normal size.
            EXPECT_GE(contrast(text, ground), 4.5)
                << "label " << text.name(QColor::HexArgb).toStdString() << " on " << ground.name().toStdString()
                << (tab->property("checked").toBool() ? " (selected)" : "");
            EXPECT_EQ(text, QColor(currentBrandStyle().foregroundColor())) << "the theme's label colour";
        }
    }
}

TEST_F(SharePageViewTest, WithoutOptionsTheDropdownIsOffAndThereIsNoSubmit)
{
    signIn("1001", "tok-alice", 10);
    setAgent("active");
    // Only the agent is prepared. m_nextOptions stays empty, so the load on opening leaves the
    // page without options.
    m_nextAgent = h.model().agentStatus();
    // Opened at the withdraw section, as the withdrawal is not shown on the tab the page starts
    // with.
    SharePageState& page = open(QStringLiteral("withdraw"));
    PageView view("SharePage", &page);
    view.layOut();
    ASSERT_TRUE(view.shown(QStringLiteral("withdrawSection")));
    QQuickItem* dropdown = view.item(QStringLiteral("optionDropdown"));
    ASSERT_NE(dropdown, nullptr);
    // The dropdown stays in its place but cannot be used, whereas the submit button is not shown
    // at all.
    EXPECT_FALSE(dropdown->isEnabled());
    EXPECT_FALSE(view.shown(QStringLiteral("withdrawSubmitButton")));
    // The wallet of the agent record is shown even when there is nothing to withdraw; the address
    // is the default of setAgent().
    EXPECT_EQ(view.text(QStringLiteral("walletAddress")), QStringLiteral("TWallet"));
}

} // namespace
} // namespace velmor::app::testing
