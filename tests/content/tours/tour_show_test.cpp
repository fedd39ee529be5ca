// When a screen's tour shows: after the first load, one at a time, never over an overlay ad
// or on a screen that is not on top; what skipping and finishing remember, and where a
// finished tour goes next.
#include "tests/content/tours/tours_fixture.h"

#include "app/foundation/async/spawn.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class TourShowTest : public ToursTest {
protected:
    TourShowTest() { rootOverlay().setShown(true); }
    ~TourShowTest() override { rootOverlay().setShown(false); }

    void show(const char* screen)
    {
        spawn(showTourForPage(QString::fromLatin1(screen)));
        settle();
    }
    [[nodiscard]] Json seen() const { return parseJsonOrNone(toUtf8String(seenText())).value_or(Json()); }
    [[nodiscard]] QString translated(const char* key) const { return m_locale->translate(QString::fromLatin1(key)); }
};

TEST_F(TourShowTest, CallsBeforeTheFirstLoadWaitAndOnlyTheFirstShows)
{
    take(tour("1", "/plain/a.png|/plain/b.png"));
    show("home");
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_FALSE(TourStore::instance().tourShowing);
    markReady();
    settle();
    EXPECT_EQ(tourEntries(), 1);
    EXPECT_TRUE(TourStore::instance().tourShowing);
    ASSERT_NE(topTour(), nullptr);
    EXPECT_EQ(topTour()->stepCount(), 2);
    // Once on screen it stays the tour showing; a later call does nothing either.
    m_clock.advance(0ms);
    settle();
    EXPECT_TRUE(TourStore::instance().tourShowing);
    show("home");
    EXPECT_EQ(tourEntries(), 1);
}

TEST_F(TourShowTest, AnOpenOverlayAdBlocksTheTourWhichShowsAtTheNextCallAfterTheAdClosed)
{
    markReady();
    take(tour("1", "/plain/a.png"));
    const AdRecordPtr ad = addAd(QStringLiteral("launch"), Json{{"title", "launch"}, {"body", "<p>ad</p>"}});
    const std::shared_ptr<OverlayEntry> adEntry = insertOverlayAd(PlacementAd{QStringLiteral("launch"), ad});
    auto* adState = qobject_cast<AdViewState*>(adEntry->state());
    ASSERT_NE(adState, nullptr);
    ASSERT_EQ(AdViewState::openOverlayAdCount(), 1);
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_FALSE(TourStore::instance().tourShowing);

    adState->dismiss();
    settle();
    ASSERT_EQ(AdViewState::openOverlayAdCount(), 0);
    EXPECT_EQ(tourEntries(), 0);
    show("home");
    EXPECT_EQ(tourEntries(), 1);
}

TEST_F(TourShowTest, AScreenThatIsNotOnTopShowsNoTour)
{
    markReady();
    take(tour("1", "/plain/a.png", "home|nodes"));
    router().go(QStringLiteral("/nodes"));
    settle();
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_FALSE(TourStore::instance().tourShowing);
    // A name the router does not know is no screen on top either.
    show("nowhere");
    EXPECT_FALSE(TourStore::instance().tourShowing);
    show("nodes");
    EXPECT_EQ(tourEntries(), 1);
}

TEST_F(TourShowTest, AScreenWithoutMediasShowsNothingAndAShowThatMissedTheScreenClearsTheFlag)
{
    markReady();
    take(tour("1", "|"));
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_FALSE(TourStore::instance().tourShowing);

    take(tour("2", "/plain/a.png"));
    rootOverlay().setShown(false);
    spawn(showTourForPage(QStringLiteral("home")));
    // Set while the overlay is put in, cleared once it turns out nobody sees it.
    EXPECT_TRUE(TourStore::instance().tourShowing);
    m_clock.advance(0ms);
    settle();
    EXPECT_FALSE(TourStore::instance().tourShowing);
    EXPECT_EQ(tourEntries(), 1);
}

TEST_F(TourShowTest, SkippingMarksEveryMergedTourSeenAndTheScreenShowsNoTourAgain)
{
    markReady();
    take(tour("1", "/plain/a.png|/plain/b.png"));
    take(tour("2", "/plain/c.png", "home|account"));
    show("home");
    TourOverlayState* state = topTour();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->stepCount(), 3);
    state->next();
    state->skip();
    settle();
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_FALSE(TourStore::instance().tourShowing);
    EXPECT_EQ(seen(), (Json{{"home", Json::array({"1", "2"})}}));
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    // The tour filed under the account page too is still unseen there.
    EXPECT_TRUE(pageHasTour(QStringLiteral("account")));
}

TEST_F(TourShowTest, GoBackOnAControlSkipsTheTour)
{
    markReady();
    take(tour("1", "/plain/a.png|/plain/b.png"));
    show("home");
    TourOverlayState* state = topTour();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->keyPressed(QStringLiteral("next"), Qt::Key_Escape));
    settle();
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_EQ(seen(), (Json{{"home", Json::array({"1"})}}));
}

struct NextPageCase {
    const char* name;
    // The home tour's next page, and whether it has an unseen tour of its own.
    const char* nextPage;
    bool nextHasTour;
    const char* label;
    // What the last button says ("" for the label itself) and where the finish goes.
    const char* lastKey;
    const char* location;
};

class TourNextPage : public TourShowTest, public ::testing::WithParamInterface<NextPageCase> {};

TEST_P(TourNextPage, TheLastButtonAndTheFinishFollowTheNextPage)
{
    const NextPageCase& c = GetParam();
    markReady();
    take(tour("1", "/plain/a.png|/plain/b.png", "home",
              Json{{"field_next_step_page", c.nextPage}, {"field_next_step_label", c.label}}));
    if (c.nextHasTour)
        take(tour("7", "/plain/n.png", c.nextPage));
    show("home");
    TourOverlayState* state = topTour();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->nextLabel(), translated("tours_next"));
    EXPECT_FALSE(state->showPrevious());
    state->next();
    EXPECT_TRUE(state->showPrevious());
    EXPECT_EQ(state->previousLabel(), translated("tours_prev"));
    EXPECT_EQ(state->nextLabel(), *c.lastKey ? translated(c.lastKey) : QString::fromUtf8(c.label));
    state->next();
    settle();
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_FALSE(TourStore::instance().tourShowing);
    EXPECT_EQ(router().currentLocation(), QString::fromLatin1(c.location));
    EXPECT_EQ(seen()["home"], Json::array({"1"}));
    // The page gone to shows its own tour when it asks.
    if (c.nextHasTour && QString::fromLatin1(c.location) != QLatin1String("/")) {
        show(c.nextPage);
        EXPECT_EQ(tourEntries(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TourNextPage,
    ::testing::Values(NextPageCase{"NoNextPage", "", false, "", "tours_close", "/"},
                      NextPageCase{"NextPageWithoutUnseenTours", "nodes", false, "See nodes", "tours_close", "/"},
                      NextPageCase{"TheScreenItself", "home", false, "Again", "tours_close", "/"},
                      NextPageCase{"NextPageWithItsLabel", "nodes", true, "See nodes", "", "/nodes"},
                      NextPageCase{"NextPageWithoutALabel", "nodes", true, "", "tours_next", "/nodes"},
                      // A page with a tour that is no route of the app: the button only closes.
                      NextPageCase{"ANextPageThatIsNoRoute", "nowhere", true, "See nowhere", "tours_close", "/"}),
    [](const ::testing::TestParamInfo<NextPageCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace velmor::app::testing
