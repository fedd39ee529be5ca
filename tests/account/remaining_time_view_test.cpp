// The remaining-time card on virtual time: the day text and the last day's countdown, the
// expiry with its dialog once per order, the tunnel switched off once a host has answered,
// and the faces.
#include "tests/account/account_harness.h"

#include "app/account/screens/remaining_time_view_state.h"
#include "app/foundation/l10n/locale_model.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The answer is taken by value, so it lives in the coroutine's own frame and the caller may pass a
// temporary. With nothing to await, the task is finished when the caller gets it, like a dialog
// closed at once.
QCoro::Task<RouteValue> closedWith(RouteValue answer)
{
    co_return answer;
}

class RemainingTimeViewTest : public AccountTest {
protected:
    RemainingTimeViewTest()
    {
        h.start();
        // Any key but day_unit comes back in brackets, so an unexpected key would show in a
        // compared text. The template below is returned whatever keys are asked for, and
        // LocaleModel's own code fills it: a day and a second gives "1 d+".
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return key == QLatin1String("day_unit") ? QStringLiteral("d") : QStringLiteral("[") + key + QStringLiteral("]");
        };
        shellSeams().translateFirst = [](const QStringList&) { return QStringLiteral("{{days}} {{day_unit}}{{day_plus}}"); };
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& values) {
            return LocaleModel::fillPlaceholders(text, values);
        };
    }

    ~RemainingTimeViewTest() override
    {
        // The view goes first, while the model, connection and store it was given still stand in
        // the base fixture; drain() runs with no view left.
        view.reset();
        h.drain();
    }

    // The session ends `left` from now (none: no session).
    void sessionFor(std::optional<std::chrono::milliseconds> left, std::optional<double> flow = 1e9,
                    QString oid = QStringLiteral("ord-7"))
    {
        if (!left) {
            h.model().setSession(std::nullopt);
        } else {
            User user = AccountReply{}.session();
            // The end is counted from the virtual clock, so the time left shrinks only as a test
            // advances it. A `left` of 0ms is a session that has just ended, which differs from
            // none: it still carries an order id.
            user.endTime = DateTime::fromMillisecondsSinceEpoch(clock().nowMs() + left->count(), true);
            user.flow = flow;
            user.oid = oid;
            h.model().setSession(user);
        }
        h.model().notifyListeners();
    }

    void makeView()
    {
        RemainingTimeViewState::Dependencies dependencies;
        dependencies.userModel = &h.model();
        dependencies.connection = h.m_connection;
        dependencies.secureStore = h.m_secure;
        dependencies.hostAnswered = [this] { return hostAnswered; };
        dependencies.showExpiredDialog = [this](NavigationContext, bool loggedIn) {
            dialogs.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.elapsed()), loggedIn});
            return closedWith(RouteValue());
        };
        // The new view is built before the assignment destroys the old one, so a test that acts
        // out a restart calls view.reset() first.
        view = std::make_unique<RemainingTimeViewState>(std::move(dependencies));
    }

    struct Shown {
        std::chrono::milliseconds at;
        bool loggedIn;
    };

    std::unique_ptr<RemainingTimeViewState> view;
    std::vector<Shown> dialogs;
    bool hostAnswered = true;
};

TEST_F(RemainingTimeViewTest, TheDayTextAndTheClockText)
{
    struct Case {
        std::chrono::seconds left;
        const char* text;
    };
    // The edge is one full day: 86400 s is "1 d", a second more adds the plus, and a second less
    // turns to the clock text, 23 h 59 min 59 s. Hours are not padded there, minutes and seconds
    // are.
    for (const Case& c : std::vector<Case>{{86400s, "1 d"},
                                           {86401s, "1 d+"},
                                           {3 * 86400s, "3 d"},
                                           {3 * 86400s + 5s, "3 d+"},
                                           {86399s, "23:59:59"},
                                           {5h + 3min + 2s, "5:03:02"},
                                           {0s, "0:00:00"}})
        EXPECT_EQ(remainingTimeText(c.left), QString::fromLatin1(c.text)) << c.left.count();
}

TEST_F(RemainingTimeViewTest, TheLastDayCountsDownOnOneTimerThatGoesOnFromEachReading)
{
    sessionFor(86399s);
    makeView();
    EXPECT_EQ(view->timeText(), QStringLiteral("23:59:59"));
    EXPECT_TRUE(view->countdownRunning());
    const std::size_t timers = m_clock.activeTimerCount();
    m_clock.advance(1s);
    EXPECT_EQ(view->timeText(), QStringLiteral("23:59:58"));

    // A new reading while it runs: no second timer, the next tick counts on from it.
    sessionFor(10s);
    // The 10 s reading is not shown at once. The text keeps its old value until the next tick,
    // which shows 10 - 1 = 9 seconds.
    EXPECT_EQ(view->timeText(), QStringLiteral("23:59:58"));
    EXPECT_EQ(m_clock.activeTimerCount(), timers);
    m_clock.advance(1s);
    EXPECT_EQ(view->timeText(), QStringLiteral("0:00:09"));

    // A day or more again stops the countdown.
    sessionFor(2 * 86400s);
    EXPECT_FALSE(view->countdownRunning());
    EXPECT_EQ(view->timeText(), QStringLiteral("2 d"));
}

TEST_F(RemainingTimeViewTest, ReachingZeroExpiresOnTheNextTickSwitchesOffAndShowsTheDialogOncePerOrder)
{
    h.bringTunnelUp();
    // Two seconds take three ticks to expire: 0:00:01, then 0:00:00 with timeExpired() still
    // false, then the expiry itself, which also ends the countdown.
    sessionFor(2s);
    makeView();
    m_clock.advance(1s);
    EXPECT_EQ(view->timeText(), QStringLiteral("0:00:01"));
    m_clock.advance(1s);
    EXPECT_EQ(view->timeText(), QStringLiteral("0:00:00"));
    EXPECT_FALSE(view->timeExpired()) << "zero shows for one tick";
    m_clock.advance(1s);
    EXPECT_TRUE(view->timeExpired());
    EXPECT_FALSE(view->showingData());
    EXPECT_FALSE(view->countdownRunning());
    h.drain();
    EXPECT_EQ(h.runner().countOf("off"), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].loggedIn);
    EXPECT_EQ(h.run(h.m_secure->read(QStringLiteral("lastOid"))), std::optional<QString>(QStringLiteral("ord-7")));

    // The same order after a restart: no dialog; another order: one.
    view.reset();
    // The order id kept under lastOid outlives the view, so a new view on the same ended session
    // stays quiet about ord-7. The id ord-8 differs from the stored one and gets a dialog of its
    // own.
    makeView();
    h.drain();
    EXPECT_EQ(dialogs.size(), 1u);
    sessionFor(0ms, 1e9, QStringLiteral("ord-8"));
    h.drain();
    EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(RemainingTimeViewTest, TheDialogWaitsAndManyNotificationsScheduleOnlyOne)
{
    hostAnswered = false;
    h.bringTunnelUp();
    sessionFor(0ms);
    makeView();
    for (int i = 0; i < 5; ++i)
        h.model().notifyListeners();
    // The wait is 350 ms: after 349 the dialog is still pending, and one more makes it due. Five
    // notifications during the wait and one after it still lead to a single dialog.
    m_clock.advance(349ms);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(view->expiryDialogPending());
    m_clock.advance(1ms);
    h.model().notifyListeners();
    h.drain();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(h.runner().countOf("off"), 0) << "no host has answered: the tunnel stays";
}

TEST_F(RemainingTimeViewTest, WithoutASessionBothValuesAreRedAndNothingIsAsked)
{
    h.bringTunnelUp();
    sessionFor(std::nullopt);
    makeView();
    h.drain();
    EXPECT_EQ(view->timeText(), QStringLiteral("0:00:00"));
    EXPECT_EQ(view->dataLeftText(), QStringLiteral("0 B"));
    EXPECT_TRUE(view->timeExpired());
    EXPECT_TRUE(view->dataExhausted());
    EXPECT_FALSE(view->showingData()) << "the face stays where it was";
    EXPECT_TRUE(dialogs.empty()) << "no order";
    EXPECT_GE(h.runner().countOf("off"), 1);
}

TEST_F(RemainingTimeViewTest, TheFacesFollowWhatRanOutAndTheClick)
{
    // showingData() goes true, false, true, false through this test: no data turns the card to the
    // data face, a click turns it back, a second click shows data again, and the end of the time
    // brings the time face. An absent flow counts as unlimited, not as zero.
    sessionFor(24h, 0.0);
    makeView();
    EXPECT_TRUE(view->dataExhausted());
    EXPECT_TRUE(view->showingData()) << "time left, no data: the data face";
    view->toggleFace();
    EXPECT_FALSE(view->showingData());

    sessionFor(24h, std::nullopt);
    EXPECT_EQ(view->dataLeftText(), QStringLiteral("\u221E"));
    EXPECT_FALSE(view->dataExhausted());
    view->toggleFace();
    EXPECT_TRUE(view->showingData());
    sessionFor(0ms, std::nullopt);
    EXPECT_FALSE(view->showingData()) << "time out, data left: the time face";
    h.drain();
}

} // namespace
} // namespace velmor::app::testing
