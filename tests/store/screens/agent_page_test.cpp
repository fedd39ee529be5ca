// The agent page: the withdrawal switch from the configuration, filling the fields once
// (kept record, the account's e-mail and a status load), the save with its dialogs, the
// two navigation buttons with and without a way back, and the layout offscreen.
#include "app/account/model/account_error.h"
#include "app/store/screens/agent_page_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The switch is on unless told otherwise: an absent value, a null or a map without withdraw leaves
// it enabled, while "off" or "0" turns it off. The text {"apply": "off"} gives true because the
// off belongs to another key.
TEST(AgentWithdrawalSwitch, ReadsTheFeatureStatusAsJsonOrText)
{
    const struct {
        const char* what;
        // Json built from a raw string is a JSON string, not a parsed object, so those rows hold
        // text that withdrawalEnabled still has to parse. The row with double braces passes a real
        // object.
        std::optional<Json> value;
        bool enabled;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"null", Json(nullptr), true},
        {"a map saying off", Json(R"({"withdraw": "off"})"), false},
        {"a map object saying 0", Json{{"withdraw", "0"}}, false},
        {"a map saying on", Json(R"({"withdraw": "1"})"), true},
        {"a map without withdraw", Json(R"({"apply": "off"})"), true},
        {"on", Json("on"), true},
        {"off", Json("off"), false},
        {"true as a boolean", Json(true), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withdrawalEnabled(c.value), c.enabled) << c.what;
}

// Runs the page state against fakes that write each call to m_log in order. The load and update
// fakes only keep the callbacks they are given, and a test calls m_loaded or m_update itself to
// play the service's answer. The log thus proves what was asked for and when, while the test
// decides the outcome.
class AgentPageTest : public VirtualTimeTest {
protected:
    AgentPageTest() { h.start(); }

    void signIn()
    {
        AccountReply reply;
        reply.email = QStringLiteral("alice@example.com");
        h.signIn(reply);
    }

    // Each call destroys the page opened before, so a reference from an earlier call must not be
    // used after it. m_log is kept, so a test that opens a second page clears the log itself.
    AgentPageState& open(TextCallback onBack = {}, std::optional<Json> feature = std::nullopt)
    {
        AgentPageState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.featureStatus = [feature] { return feature; };
        deps.translate = [](const QStringList& keys, const PlaceholderValues&) {
            // Texts come out as "[key]", so an expected text shows which key the page asked for,
            // and a text without brackets did not pass through here.
            return keys.front().isEmpty() ? QString() : QStringLiteral("[") + keys.front() + QStringLiteral("]");
        };
        deps.isTablet = [] { return false; };
        deps.loadStatus = [this](UserModel&, std::chrono::milliseconds maxAge, AgentCallback onLoaded) {
            // The age limit is logged in whole seconds, cut and not rounded: 60 s gives "load 60".
            m_log << QStringLiteral("load %1").arg(std::chrono::duration_cast<std::chrono::seconds>(maxAge).count());
            m_loaded = std::move(onLoaded);
            // The task ends here although m_loaded has not been called, so its end does not mean
            // that a status has arrived.
            return finished();
        };
        deps.update = [this](UserModel&, QString email, QString wallet, ErrorCallback onError, DoneCallback onDone,
                             AgentCallback onSuccess) {
            m_log << QStringLiteral("update ") + email + QLatin1Char('|') + wallet;
            m_update = {std::move(onError), std::move(onDone), std::move(onSuccess)};
            return finished();
        };
        deps.showProgress = [this] { m_log << QStringLiteral("progress"); };
        deps.dismissProgress = [this] { m_log << QStringLiteral("dismiss"); };
        deps.showSaveFailure = [this](QString title, QString message) {
            m_log << QStringLiteral("failure ") + title + QLatin1Char(' ') + message;
        };
        deps.showSaved = [this](QString title, QString message) {
            m_log << QStringLiteral("saved ") + title + QLatin1Char(' ') + message;
        };
        deps.openRoute = [this](QString name, RouteValue extra, bool replace) {
            // The extra may hold no scrollTo, in which case find() gives a null pointer, or one
            // that is no text, so both are checked before anything is appended.
            const RouteValue* scrollTo = extra.find(QStringLiteral("scrollTo"));
            m_log << QStringLiteral("open ") + name + (replace ? QStringLiteral(" replacing") : QString())
                    + (scrollTo && scrollTo->text() ? QStringLiteral(" scrollTo=") + *scrollTo->text() : QString());
        };
        deps.close = [this] { m_log << QStringLiteral("close"); };
        m_page = std::make_unique<AgentPageState>(std::move(onBack), std::nullopt, std::move(deps));
        // Lets the work that opening started run out, so the test sees a settled page.
        h.drain();
        return *m_page;
    }

    // Nothing is awaited, so the task is already complete when the caller receives it.
    static QCoro::Task<void> finished() { co_return; }

    struct UpdateCallbacks {
        ErrorCallback onError;
        DoneCallback onDone;
        AgentCallback onSuccess;
    };

    AccountHarness h{m_clock};
    // Declared after the harness and so destroyed before it, because the page reaches the account
    // model through a pointer into h.
    std::unique_ptr<AgentPageState> m_page;
    QStringList m_log;
    AgentCallback m_loaded;
    UpdateCallbacks m_update;
};

TEST_F(AgentPageTest, ASignedOutUserSeesEmptyFieldsUntilSigningInFillsTheEmailAndLoads)
{
    AgentPageState& page = open();
    EXPECT_TRUE(page.emailText().isEmpty());
    EXPECT_TRUE(page.walletText().isEmpty());
    // Staying uninitialised is what leaves room for the later sign-in to fill the fields; an empty
    // form must not count as filled.
    EXPECT_FALSE(page.initialised());
    EXPECT_TRUE(m_log.isEmpty());

    signIn();
    h.model().notifyListeners();
    EXPECT_EQ(page.emailText(), QStringLiteral("alice@example.com"));
    EXPECT_EQ(m_log, QStringList{"load 60"});
    ASSERT_TRUE(m_loaded);

    // The typed text stays through later changes; the load's record fills both once.
    page.setWalletText(QStringLiteral("typed"));
    h.model().notifyListeners();
    EXPECT_EQ(page.walletText(), QStringLiteral("typed"));
    EXPECT_EQ(m_log, QStringList{"load 60"}) << "filled once";
    // The reply wins even over text the user has typed: "typed" becomes "TWallet", and the
    // account's address gives way to the agent's.
    m_loaded(AgentStatus::fromJson(Json{{"email", "agent@example.com"}, {"usdt_wallet_address", "TWallet"}}));
    EXPECT_EQ(page.walletText(), QStringLiteral("TWallet"));
    EXPECT_EQ(page.emailText(), QStringLiteral("agent@example.com"));
}

TEST_F(AgentPageTest, AKeptRecordFillsTheFieldsWithoutALoad)
{
    signIn();
    // The record has to be in the model before open(), since the page looks for one while filling
    // and would otherwise ask for a load.
    h.model().setAgentStatus(AgentStatus::fromJson(Json{{"status", "active"}, {"usdt_wallet_address", "TKept"}, {"email", ""}}));
    AgentPageState& page = open();
    EXPECT_EQ(page.walletText(), QStringLiteral("TKept"));
    EXPECT_EQ(page.emailText(), QStringLiteral("alice@example.com")) << "the account's e-mail fills an empty one";
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(AgentPageTest, SavingSendsTheFieldsAsTypedAndShowsTheOutcomeAfterDone)
{
    signIn();
    h.model().setAgentStatus(AgentStatus::fromJson(Json{{"status", "active"}, {"email", "a@example.com"}}));
    AgentPageState& page = open();
    // The blanks around TNew must arrive in the update untouched, as the page does not trim what
    // was typed.
    page.setWalletText(QStringLiteral(" TNew "));
    page.save();
    h.drain();
    // The update task has ended by now, yet the page is still busy: a save lasts until the
    // callbacks are called, not until the task returns.
    EXPECT_TRUE(page.busy());
    page.save();
    h.drain();
    EXPECT_EQ(m_log, (QStringList{"progress", "update a@example.com| TNew "})) << "a second save waits";

    m_log.clear();
    // onDone comes first and takes the progress away, so the dialog that follows does not share
    // the screen with it.
    m_update.onDone();
    m_update.onSuccess(AgentStatus::fromJson(Json{{"status", "active"}}));
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(m_log, (QStringList{"dismiss", "saved [agent_save_success_title] [agent_save_success_msg]"}));

    m_log.clear();
    page.save();
    h.drain();
    m_update.onDone();
    m_update.onError(std::make_exception_ptr(AccountError(QStringLiteral("invalid_withdrawal_info_msg"))));
    // The message has no brackets while the title has them, so the error's own text goes to the
    // dialog without passing through translate.
    EXPECT_EQ(m_log, (QStringList{"progress", "update a@example.com| TNew ", "dismiss",
                                  "failure [agent_update_failed_title] invalid_withdrawal_info_msg"}));
    EXPECT_EQ(page.walletText(), QStringLiteral(" TNew ")) << "the typed texts stay";
}

TEST_F(AgentPageTest, TheWithdrawButtonGoesBackOrOpensTheShareSection)
{
    QStringList backs;
    AgentPageState& withBack = open([&backs](QString section) { backs << section; });
    withBack.openWithdrawal();
    // With a way back, the page hands over the section to show and closes itself; no route is
    // opened.
    EXPECT_EQ(backs, QStringList{"withdraw"});
    EXPECT_EQ(m_log, QStringList{"close"});

    m_log.clear();
    AgentPageState& plain = open();
    plain.openWithdrawal();
    plain.openSharePoster();
    // Without a way back the two buttons differ: share is opened with the section to scroll to,
    // while sharePoster takes this page's place.
    EXPECT_EQ(m_log, (QStringList{"open share scrollTo=withdraw", "open sharePoster replacing"}));
}

TEST_F(AgentPageTest, TheNavigationButtonsStackBelow350Units)
{
    const struct {
        const char* what;
        std::optional<Json> feature;
        int windowWidth;
        bool withdrawShown;
        bool sideBySide;
    } cases[] = {
        // The column keeps 20 units of margin on each side.
        {"350 wide", std::nullopt, 390, true, true},
        {"349 wide", std::nullopt, 389, true, false},
        {"withdrawal off", Json{{"withdraw", "off"}}, 420, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentPageState& page = open({}, c.feature);
        PageView view("AgentPage", &page);
        view.window()->setWidth(c.windowWidth);
        // Positions and widths are read below, so the layout has to run again after the window's
        // width changed.
        view.layOut();
        EXPECT_EQ(view.shown(QStringLiteral("agentWithdrawButton")), c.withdrawShown);
        QQuickItem* share = view.item(QStringLiteral("goToShareButton"));
        QQuickItem* withdraw = view.item(QStringLiteral("agentWithdrawButton"));
        // Both items must exist even in the row that hides the withdraw button. Hiding changes
        // what is shown, not what the page contains.
        ASSERT_TRUE(share && withdraw);
        EXPECT_EQ(view.text(QStringLiteral("goToShareButton")), QStringLiteral("[go_to_share_btn]"));
        if (c.withdrawShown) {
            // An equal y means one row. A window of 390 leaves 390 - 40 = 350 units and keeps the
            // buttons side by side; 389 leaves 349 and stacks them.
            EXPECT_EQ(share->y() == withdraw->y(), c.sideBySide);
            if (c.sideBySide) {
                EXPECT_DOUBLE_EQ(share->width(), withdraw->width());
            }
        }
        EXPECT_TRUE(view.shown(QStringLiteral("agentDescText")));
        EXPECT_FALSE(view.shown(QStringLiteral("agentDescHtml")));
    }
}

} // namespace
} // namespace velmor::app::testing
