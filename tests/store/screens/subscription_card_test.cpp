// The subscription card on virtual time: the minute countdown of the last hour, the two
// warnings, the toggle and the points' way to the share page.
#include "app/shell/style/brand_style.h"
#include "app/store/screens/subscription_card_state.h"
#include "tests/account/account_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Puts the card on the clock that the tests advance: the harness takes m_clock from the base
// class, so the plan's end and the countdown share one time. A test signs in first, then opens a
// card on the harness's user model. The cards' callbacks hold this fixture, so a card must not
// outlive it.
class SubscriptionCardTest : public VirtualTimeTest {
protected:
    SubscriptionCardTest() { h.start(); }

    // Signs in with a plan that ends `left` from now; `flow` as the service sends it.
    void signInEndingIn(std::chrono::seconds left, const char* flow = "1073741824", const char* infinite = "false")
    {
        AccountReply reply;
        // The end is written as local time without a zone and in whole seconds, so any fraction of
        // a second is lost.
        const QDateTime end = clock().now().toLocalTime().addSecs(left.count());
        reply.endtime = end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        Json data = reply.data();
        // The fields are overwritten in the finished response, as texts, so they pass through the
        // same parsing as a real reply.
        data["user"]["allflow"] = flow;
        data["user"]["flow_infinite"] = infinite;
        data["user"]["score"] = "570"; // tenths of a point
        h.model().setSession(User::fromResponse(data));
        // Lets the work started by the new session finish before a card is opened on it.
        h.drain();
    }

    std::unique_ptr<SubscriptionCardState> open()
    {
        SubscriptionCardState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        // Counts the calls instead of opening a page, so a test can tell one opening from none or
        // two.
        deps.openShare = [this] { ++m_shares; };
        return std::make_unique<SubscriptionCardState>(std::move(deps));
    }

    AccountHarness h{m_clock};
    int m_shares = 0;
};

// The countdown goes in steps of 60 s: 1800 s is 30 steps. After tick 29 there are still 60 s left
// and no warning; tick 30 reaches zero, turns the warning on and ends the countdown.
TEST_F(SubscriptionCardTest, HalfAnHourLeftTurnsRedAtTheThirtiethTick)
{
    signInEndingIn(1800s);
    auto card = open();
    ASSERT_TRUE(card->countingDown());
    EXPECT_FALSE(card->expiryWarning());
    for (int tick = 1; tick < 30; ++tick) {
        m_clock.advance(60s);
        ASSERT_FALSE(card->expiryWarning()) << "tick " << tick;
    }
    m_clock.advance(60s);
    EXPECT_TRUE(card->expiryWarning());
    EXPECT_FALSE(card->countingDown());
    EXPECT_FALSE(card->showingData()) << "the expiry side stays";
}

TEST_F(SubscriptionCardTest, AnHourOrMoreStartsNoCountdown)
{
    for (const std::chrono::seconds left : {3600s, 86400s}) {
        SCOPED_TRACE(left.count());
        // The extra second makes up for the fraction lost when the end is written, which could
        // otherwise leave just under 3600 s and start the countdown.
        signInEndingIn(left + 1s);
        auto card = open();
        EXPECT_FALSE(card->countingDown());
        EXPECT_FALSE(card->expiryWarning());
    }
}

// Each row gives a session and the warnings it must raise. The data side opens only when the data
// warning stands alone: without a user both warnings are on and the expiry side shows. The score
// of 570 reads as 57 points.
TEST_F(SubscriptionCardTest, TheWarningsDecideTheSideShown)
{
    const struct {
        const char* name;
        bool signedIn;
        std::chrono::seconds left;
        const char* flow;
        const char* infinite;
        bool expiryWarning;
        bool dataWarning;
        bool showingData;
        qint64 points;
    } cases[] = {
        {"nobody signed in", false, 0s, "0", "false", true, true, false, 0},
        {"no data left", true, 86400s, "0", "false", false, true, true, 57},
        {"unlimited data", true, 86400s, "0", "true", false, false, false, 57},
        {"ran out of time", true, -60s, "1073741824", "false", true, false, false, 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn)
            signInEndingIn(c.left, c.flow, c.infinite);
        else
            h.model().setSession(std::nullopt);
        // A new card for each row, so no side chosen in the row before is carried over.
        auto card = open();
        EXPECT_EQ(card->expiryWarning(), c.expiryWarning);
        EXPECT_EQ(card->dataWarning(), c.dataWarning);
        EXPECT_EQ(card->showingData(), c.showingData);
        EXPECT_EQ(card->points(), c.points);
        // Compared as text, since comparing the two char pointers would compare addresses.
        if (QString::fromLatin1(c.infinite) == QLatin1String("true")) {
            EXPECT_EQ(card->dataText(), QStringLiteral("∞"));
        }
    }
}

// A day and 1073741824 of flow raise no warning, so the card starts on the expiry side and the
// toggle alone decides.
TEST_F(SubscriptionCardTest, TheToggleKeepsTheUsersChoiceAndPointsOpenTheSharePage)
{
    signInEndingIn(86400s);
    auto card = open();
    EXPECT_FALSE(card->showingData());
    card->toggle();
    EXPECT_TRUE(card->showingData());
    // Makes the card read the unchanged model again; such a refresh must not undo the toggle.
    h.model().notifyListeners();
    EXPECT_TRUE(card->showingData()) << "no warning overrides the choice";
    card->openPoints();
    EXPECT_EQ(m_shares, 1);
}

TEST_F(SubscriptionCardTest, TheViewShowsTheSideChosenInRedWhileItsWarningIsOn)
{
    // The look's red that reads on the card.
    const QColor red = currentBrandStyle().errorTextColor();
    // One label shows the value of both sides, so its colour has to follow whichever side is in
    // front.
    const auto valueColor = [](const PageView& view) {
        return view.item(QStringLiteral("cardLeftValue"))->property("color").value<QColor>();
    };
    {
        // The inner scope ends this card and its view before the signed-in pair is made. Within it
        // the view goes first, as it was declared after the card it draws.
        h.model().setSession(std::nullopt);
        auto card = open();
        PageView view("SubscriptionCard", card.get(), "cardState");
        EXPECT_NE(view.text(QStringLiteral("cardLeftValue")), QString()) << "the expiry shows a text without a user";
        EXPECT_FALSE(view.shown(QStringLiteral("cardLeftSuffix"))) << "and no time";
        EXPECT_EQ(valueColor(view), red);
        // Without a user both warnings are on, so the value must stay red after the switch from
        // expiry to data.
        view.click(view.item(QStringLiteral("cardLeft")));
        EXPECT_EQ(view.text(QStringLiteral("cardLeftValue")), QStringLiteral("0 B"));
        EXPECT_EQ(valueColor(view), red);
        EXPECT_EQ(view.text(QStringLiteral("cardRightValue")), QStringLiteral("0"));
    }
    signInEndingIn(86400s);
    auto card = open();
    PageView view("SubscriptionCard", card.get(), "cardState");
    // The expected texts come from the end time the session holds, so zone and rounding match what
    // the card reads.
    const QDateTime end = h.model().session()->endTime->toLocal().toQDateTime();
    // The trailing space belongs to the date and parts it from the time in the suffix.
    EXPECT_EQ(view.text(QStringLiteral("cardLeftValue")), end.toString(QStringLiteral("yyyy-MM-dd ")));
    EXPECT_EQ(view.text(QStringLiteral("cardLeftSuffix")), end.toString(QStringLiteral("HH:mm")));
    EXPECT_NE(valueColor(view), red);
    EXPECT_EQ(view.text(QStringLiteral("cardRightValue")), QStringLiteral("57"));
    view.click(view.item(QStringLiteral("cardLeft")));
    EXPECT_NE(card->dataText(), QStringLiteral("0 B"));
    EXPECT_EQ(view.text(QStringLiteral("cardLeftValue")), card->dataText());
    EXPECT_NE(valueColor(view), red);
    // Still zero after the click on the left half: only the right half leads to the share page.
    EXPECT_EQ(m_shares, 0);
    view.click(view.item(QStringLiteral("cardRight")));
    EXPECT_EQ(m_shares, 1);
}

} // namespace
} // namespace velmor::app::testing
