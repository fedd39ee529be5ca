// The tour overlay offscreen in the app's window: a three-image tour driven by clicks and
// keys through its steps to the finish, which goes to the next page; "Go Back" on the skip
// control; and a step whose picture fails, which shows its tour's title.
#include "tests/content/app_window.h"
#include "tests/content/tours/tours_fixture.h"

#include "app/foundation/async/spawn.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Links the app's QML module in as a static plugin, without which its types could not be found
// when the window loads. It stands outside the namespaces because the macro declares an external
// function by name.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

// Drives the real window with mouse and key events and reads the outcome from three places: the
// named items, the tour's state and the router. After every event the pending work is run out, so
// a check sees the finished result.
class TourOverlayQml : public ToursTest {
protected:
    // The window is a member and therefore already exists here; its first loading is finished
    // before a test begins.
    TourOverlayQml() { settle(); }

    // Gives null for an item that is not there. The tests use this as their check that a control
    // or the whole overlay is absent.
    [[nodiscard]] QQuickItem* item(const char* name) const { return m_app.item(name); }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        // A failed assertion leaves this helper but not the test that called it, which goes on
        // with its next line.
        ASSERT_NE(target, nullptr) << name;
        // The centre is worked out in the item's own coordinates and then mapped to the scene,
        // because the click is sent to the window and not to the item.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    void press(Qt::Key key)
    {
        // The key goes to the window, which hands it to whichever item has the focus, so a test
        // sets or checks the focus before it presses.
        QTest::keyClick(m_window, key);
        settle();
    }
    // A missing button reads as empty text, which fails the comparison instead of crashing the
    // test.
    [[nodiscard]] static QString textOf(QQuickItem* button) { return button ? button->property("text").toString() : QString(); }
    [[nodiscard]] bool focused(const char* name) const
    {
        QQuickItem* target = item(name);
        return target && target->hasActiveFocus();
    }

    AppWindow m_app{router()};
    // Taken from the window object above, so it has to stay declared after it: members are
    // initialised in the order of declaration.
    QQuickWindow* m_window = m_app.window();
};

TEST_F(TourOverlayQml, AThreeImageTourIsDrivenByClicksAndKeysToTheFinishAndTheNextPage)
{
    ASSERT_NE(m_window, nullptr);
    markReady();
    // Three images make steps 0 to 2. The extra configuration is passed as JSON text with the
    // opacity as text too, so the path from the stored form to the shade is covered.
    take(tour("1", "/plain/a.png|/plain/b.png|/plain/c.png", "home",
              Json{{"field_next_step_page", "nodes"}, {"field_next_step_label", "See the nodes"},
                   {"field_extra_config", R"({"backgroundOpacity":"0.6","skipPosition":{"left":12}})"}}));
    take(tour("2", "/plain/n.png", "nodes"));
    // The tour runs until the user ends it, so it is started on its own and not waited for;
    // waiting would block the clicks that are to end it.
    spawn(showTourForPage(QStringLiteral("home")));
    settle();
    // Used up to the last step but not after the finish, when the state may be gone along with the
    // overlay.
    TourOverlayState* state = topTour();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(TourStore::instance().tourShowing);
    ASSERT_NE(item("tourOverlay"), nullptr);
    EXPECT_DOUBLE_EQ(item("tourShade")->opacity(), 0.6);
    EXPECT_EQ(item("tourImage")->property("source").toString(), QStringLiteral("/plain/a.png"));
    // The skip control sits on the left as configured; at least 27 x 27.
    QQuickItem* skip = item("tourSkip");
    ASSERT_NE(skip, nullptr);
    EXPECT_LT(skip->mapToScene(QPointF(0, 0)).x(), m_window->width() / 2);
    EXPECT_GE(skip->width(), 27);
    EXPECT_GE(skip->height(), 27);
    // The first step has nothing before it, so the control is not created at all, as opposed to
    // being hidden.
    EXPECT_EQ(item("tourPrevious"), nullptr);
    EXPECT_GE(item("tourNext")->width(), 180);
    EXPECT_GE(item("tourNext")->height(), 50);
    EXPECT_EQ(textOf(item("tourNext")), m_locale->translate(QStringLiteral("tours_next")));
    EXPECT_TRUE(focused("tourNext"));

    click("tourNext");
    EXPECT_EQ(state->currentIndex(), 1);
    EXPECT_EQ(item("tourImage")->property("source").toString(), QStringLiteral("/plain/b.png"));
    ASSERT_NE(item("tourPrevious"), nullptr);
    EXPECT_EQ(textOf(item("tourPrevious")), m_locale->translate(QStringLiteral("tours_prev")));

    // Left on next focuses previous; right comes back; up goes to skip, down to next.
    item("tourNext")->forceActiveFocus();
    press(Qt::Key_Left);
    EXPECT_TRUE(focused("tourPrevious"));
    press(Qt::Key_Right);
    EXPECT_TRUE(focused("tourNext"));
    press(Qt::Key_Up);
    EXPECT_TRUE(focused("tourSkip"));
    press(Qt::Key_Down);
    EXPECT_TRUE(focused("tourNext"));

    // Both buttons share the row.
    EXPECT_DOUBLE_EQ(item("tourPrevious")->width(), item("tourNext")->width());
    click("tourPrevious");
    EXPECT_EQ(state->currentIndex(), 0);
    EXPECT_EQ(item("tourPrevious"), nullptr);
    click("tourNext");
    click("tourNext");
    EXPECT_EQ(state->currentIndex(), 2);
    // The configured label appears on the last step alone; the earlier steps showed the common
    // "next" text.
    EXPECT_EQ(textOf(item("tourNext")), QStringLiteral("See the nodes"));
    // Space presses the focused button: past the last step the tour ends and goes on.
    item("tourNext")->forceActiveFocus();
    press(Qt::Key_Space);
    EXPECT_EQ(item("tourOverlay"), nullptr);
    EXPECT_FALSE(TourStore::instance().tourShowing);
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/nodes"));
    // Just the finished tour is noted as seen. Arriving at the nodes page does not by itself mark
    // that page's tour.
    EXPECT_EQ(parseJsonOrNone(toUtf8String(seenText())), (Json{{"home", Json::array({"1"})}}));
}

TEST_F(TourOverlayQml, GoBackOnTheSkipControlAndAClickOnItEndTheTour)
{
    ASSERT_NE(m_window, nullptr);
    markReady();
    take(tour("1", "/plain/a.png|/plain/b.png"));
    take(tour("2", "/plain/c.png", "account"));
    spawn(showTourForPage(QStringLiteral("home")));
    settle();
    ASSERT_NE(item("tourSkip"), nullptr);
    item("tourSkip")->forceActiveFocus();
    // The key ends the tour and goes no further: the location checked below is still "/", so it
    // did not also act as a step back between pages.
    press(Qt::Key_Back);
    EXPECT_EQ(item("tourOverlay"), nullptr);
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));

    // The second tour belongs to the account page, so the router is taken there before it is asked
    // for.
    router().go(QStringLiteral("/account"));
    settle();
    spawn(showTourForPage(QStringLiteral("account")));
    settle();
    click("tourSkipArea");
    EXPECT_EQ(item("tourOverlay"), nullptr);
    EXPECT_FALSE(TourStore::instance().tourShowing);
    // Skipping counts as seen just as finishing does, whether by key or by click.
    EXPECT_EQ(parseJsonOrNone(toUtf8String(seenText())),
              (Json{{"home", Json::array({"1"})}, {"account", Json::array({"2"})}}));
}

TEST_F(TourOverlayQml, TheSkipControlsPlaceIsToldToTheLayerAndAClickThereEndsTheTour)
{
    ASSERT_NE(m_window, nullptr);
    markReady();
    struct Case {
        const char* page;
        const char* config;
        bool left;
    };
    const Case cases[] = {{"home", R"({"skipPosition":{"left":12}})", true},
                          {"account", R"({"skipPosition":{"top":24,"right":16}})", false}};
    int id = 0;
    for (const Case& c : cases) {
        // The counter gives each round a tour with its own id, so the second round does not depend
        // on what the first left noted as seen.
        take(tour(std::to_string(++id).c_str(), "/plain/a.png|/plain/b.png", c.page, Json{{"field_extra_config", c.config}}));
        // The home page lives at "/", while any other page in the table is reached under its own
        // name.
        router().go(QStringLiteral("/") + (QLatin1String(c.page) == QLatin1String("home") ? QString() : QString::fromLatin1(c.page)));
        settle();
        spawn(showTourForPage(QString::fromLatin1(c.page)));
        settle();
        const QQuickItem* skip = item("tourSkip");
        ASSERT_NE(skip, nullptr) << c.page;
        // This is a copy taken at this moment. The checks after the next step ask the layer again,
        // since this list would not show a change.
        const std::vector<OverlayCloseControl> told = rootOverlay().closeControls();
        ASSERT_EQ(told.size(), 1u) << c.page;
        EXPECT_EQ(told.front().kind, QStringLiteral("tour"));
        EXPECT_TRUE(told.front().ready);
        EXPECT_EQ(told.front().centre, skip->mapToScene(QPointF(skip->width() / 2, skip->height() / 2))) << c.page;
        // With "left" at 12 the centre falls in the left half of the window, with "right" at 16 in
        // the right half.
        EXPECT_EQ(told.front().centre.x() < m_window->width() / 2, c.left) << c.page;
        // A later step keeps the place told.
        click("tourNext");
        ASSERT_EQ(rootOverlay().closeControls().size(), 1u);
        EXPECT_EQ(rootOverlay().closeControls().front().centre, skip->mapToScene(QPointF(skip->width() / 2, skip->height() / 2)));
        // The click uses the place the layer was told, not the item's, which shows that the told
        // point really hits the control.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, rootOverlay().closeControls().front().centre.toPoint());
        settle();
        EXPECT_EQ(item("tourOverlay"), nullptr) << c.page;
        // The place is withdrawn together with the tour; one left behind would point at a control
        // that no longer exists.
        EXPECT_TRUE(rootOverlay().closeControls().empty());
    }
}

TEST_F(TourOverlayQml, AStepWhosePictureFailsShowsItsToursTitle)
{
    ASSERT_NE(m_window, nullptr);
    // Just this picture is given to the recording cache. The other path has no entry, and that is
    // what makes the first step's picture fail.
    m_cache.pictures[QStringLiteral("/plain/shown.png")] = QSize(36, 64);
    markReady();
    take(tour("1", "/plain/missing.png", "home", Json{{"title", "Connect in <b>one</b> tap"}}));
    // Both tours belong to the home page and are shown as one run, each giving one step. The first
    // step therefore has to take the title of the first tour, not of the second.
    take(tour("2", "/plain/shown.png", "home", Json{{"title", "Pick a location"}}));
    spawn(showTourForPage(QStringLiteral("home")));
    settle();
    TourOverlayState* state = topTour();
    ASSERT_NE(state, nullptr);
    QQuickItem* text = item("tourText");
    ASSERT_NE(text, nullptr) << "the failed picture leaves its tour's title";
    // The tags are taken out of the title before it is shown.
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Connect in one tap"));
    EXPECT_NE(item("tourNext"), nullptr);

    click("tourNext");
    ASSERT_EQ(state->currentIndex(), 1);
    // The property arrives as a plain number, so the enumerator is cast for the comparison.
    EXPECT_EQ(item("tourImage")->property("status").toInt(), static_cast<int>(CachedImage::Status::Ready));
    EXPECT_EQ(item("tourText"), nullptr) << "a picture that loads stands alone";
}

} // namespace
} // namespace velmor::app::testing
