// The ad views offscreen in the app's window: the three overlay presentations in the root
// overlay (between the pages and the snack bar), the close control by a click and by "Go
// Back" (the Back and Escape keys) while it has the focus, the inline view's ad label, and
// the pictures' proportions inline, pinned, fullscreen and on a tablet.
#include "tests/content/ads_fixture.h"
#include "tests/content/app_window.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/views/message_dialog.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Runs the ad views in the app's real QML window and checks them from two sides: the visible items
// found by objectName, and the root overlay's entries. A test files a record in the ad store, then
// either inserts it as an overlay entry or builds an inline `AdView` under the window's content
// item. `settle()` has to follow each change before the items are looked up, because the views are
// built and laid out by work that is still pending. Display times run on the fixture's virtual
// clock, so a lock ends only when a test advances it. Loops over several cases empty the overlay
// or drop the view between rounds, since a look-up returns the first visible match.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The base fixture is complete before `m_app` loads the QML, so the views find their models, store
// and image cache in place. On the way out the window goes first, and the base then takes those
// services down.
class AdViewsQml : public AdsTest {
protected:
    // Members are initialised before this body runs, so the settling covers the window that was
    // just loaded.
    AdViewsQml() { settle(); }

    [[nodiscard]] QQuickItem* item(const char* name) const { return m_app.item(name); }

    // Files a text ad under "connect", inserts it in the overlay and returns the top entry's
    // state, or null when no ad entry is on top. The behavior doubles as the title. The display
    // time is text, as in a record: with "0" the ad can be closed at once, with "1" only after a
    // virtual second.
    AdViewState* showOverlay(const char* behavior, const char* displayTime = "0")
    {
        const AdRecordPtr ad = addAd(QStringLiteral("connect"),
                                     Json{{"title", behavior}, {"body", "<p>text ad</p>"}, {"field_behavior", behavior},
                                          {"field_display_time", displayTime}});
        insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
        settle();
        return topOverlayAd();
    }

    // The key goes to the window, not to an item, so it reaches whichever item has the focus. This
    // is how the tests show that the close control holds it.
    void pressKey(Qt::Key key)
    {
        QTest::keyClick(m_window, key);
        settle();
    }

    // An inline view of an image ad of `media` with `behavior`, `width` wide.
    std::unique_ptr<QQuickItem> inlineImageAd(const QString& media, const char* behavior, double width)
    {
        const AdRecordPtr ad = addAd(QStringLiteral("home_footer"),
                                     Json{{"title", behavior}, {"field_type", "image"},
                                          {"field_remote_media", toUtf8String(media)}, {"field_behavior", behavior}});
        // The window's own engine builds the view, so `Velmor.App` resolves through the import
        // path that `AppWindow` added.
        QQmlComponent component(qmlEngine(m_window));
        component.setData("import QtQuick\nimport Velmor.App\nAdView {}", QUrl());
        // A failed compile is reported with the QML errors. The creation below then gives null, so
        // callers assert on the result.
        if (!component.isReady())
            ADD_FAILURE() << component.errorString().toStdString();
        // The properties are handed over at creation, so the view has its placement and ad from
        // its first evaluation instead of starting empty.
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("placement"), QStringLiteral("home_footer")},
             {QStringLiteral("adJson"), toQString(ad->dump())}})));
        if (!view)
            return view;
        // This sets the visual parent only: the returned pointer still owns the view, and dropping
        // it takes the view off the window. Without a visible parent the view would not count as
        // visible and `findVisible` would skip it. The height is left to the caller.
        view->setParentItem(m_window->contentItem());
        view->setWidth(width);
        return view;
    }

    AppWindow m_app{router()};
    // Declared after `m_app`, which it reads. It is null when the QML did not load, hence the
    // assertion that opens most tests.
    QQuickWindow* m_window = m_app.window();
};

// Siblings with equal z are painted in child order, so the order of the root item's children is
// the stacking order under test.
TEST_F(AdViewsQml, TheRootOverlaySitsBetweenThePagesAndTheSnackBar)
{
    ASSERT_NE(m_window, nullptr);
    EXPECT_TRUE(rootOverlay().shown());
    // `value(0)` gives null for an empty list, where `first()` would not be allowed.
    QQuickItem* root = m_window->contentItem()->childItems().value(0);
    ASSERT_NE(root, nullptr);
    QStringList order;
    for (QQuickItem* child : root->childItems())
        order << child->objectName();
    const auto stack = order.indexOf(QStringLiteral("rootStack"));
    const auto overlay = order.indexOf(QStringLiteral("rootOverlay"));
    const auto dialogs = order.indexOf(QStringLiteral("rootDialogs"));
    // `indexOf` gives -1 for a missing name, so this check and the next also prove that the stack
    // and the overlay exist.
    ASSERT_GE(stack, 0);
    ASSERT_GT(overlay, stack);
    EXPECT_EQ(dialogs, overlay + 1) << "the root navigator's dialogs draw over the overlay";
    // Exactly one child may follow the dialogs: with the stack at 0, the overlay at 1 and the
    // dialogs at 2, the size must be 4.
    EXPECT_EQ(order.size(), dialogs + 2) << "the snack bar comes last";
}

// A prompt that opens while an overlay entry shows (the update prompt at launch over the
// tour) is drawn and clicked over it.
TEST_F(AdViewsQml, ADialogOfTheRootNavigatorDrawsOverTheOverlay)
{
    showOverlay("dialog_fullscreen");
    ASSERT_EQ(rootOverlay().entries().size(), 1u);
    MessageDialogOptions options;
    options.title = QStringLiteral("Update");
    // The task is spawned rather than awaited, so the test goes on while the dialog is still open.
    spawn(showMessageDialog(pageContext(), options));
    settle();
    ASSERT_EQ(dialogCount(), 1);
    QQuickItem* dialog = item("rootDialogs");
    ASSERT_NE(dialog, nullptr);
    const QPointF centre(m_window->width() / 2.0, m_window->height() / 2.0);
    QQuickItem* root = m_window->contentItem()->childItems().value(0);
    ASSERT_NE(root, nullptr);
    // The topmost child of the window's root under the centre is the dialog layer.
    QQuickItem* top = root->childAt(centre.x(), centre.y());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->objectName(), QStringLiteral("rootDialogs"));
    // Being topmost says nothing about what the layer holds, so one of its children must also be a
    // visible dialog route.
    bool routeThere = false;
    for (QQuickItem* child : dialog->childItems())
        routeThere = routeThere || (child->objectName() == QStringLiteral("dialogRoute") && child->isVisible());
    EXPECT_TRUE(routeThere);
}

TEST_F(AdViewsQml, TheThreePresentationsDrawTheirBackgrounds)
{
    ASSERT_NE(m_window, nullptr);
    // An empty behavior gives the dialog presentation. Its backdrop is black with alpha 0x8A, 138
    // of 255, or about 54 percent. The float case has no backdrop, so its invalid color is never
    // compared.
    const struct {
        const char* behavior;
        const char* presentation;
        bool backdrop;
        QColor color;
    } cases[] = {{"dialog_fullscreen", "fullscreen", true, QColor(Qt::black)},
                 {"", "dialog", true, QColor(0, 0, 0, 0x8A)},
                 {"dialog_float", "float", false, QColor()}};
    for (const auto& c : cases) {
        AdViewState* state = showOverlay(c.behavior);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->presentationName(), QString::fromLatin1(c.presentation));
        ASSERT_NE(item("adOverlay"), nullptr) << c.behavior;
        // A missing backdrop and a hidden one both come back as null, which is what the float
        // presentation expects.
        QQuickItem* backdrop = item("adBackdrop");
        EXPECT_EQ(backdrop != nullptr, c.backdrop) << c.behavior;
        if (backdrop)
            EXPECT_EQ(backdrop->property("color").value<QColor>(), c.color) << c.behavior;
        EXPECT_NE(item("adLabel"), nullptr);
        EXPECT_NE(item("adText"), nullptr) << "a text ad shows its body";
        // The next case must start from an empty overlay, or the look-ups could find this ad's
        // items.
        rootOverlay().clear();
        settle();
        EXPECT_EQ(item("adOverlay"), nullptr);
    }
}

// A text ad's text starts beside its label, not under it; an ad with nothing to show shows
// no label alone.
TEST_F(AdViewsQml, TheLabelCoversNoTextAndStandsNotAlone)
{
    ASSERT_NE(m_window, nullptr);
    // The title is empty in each case, so the body alone decides whether there is something to
    // show. A body of blanks counts as nothing.
    const struct {
        const char* body;
        bool shown;
    } cases[] = {{"<p>text ad</p>", true}, {"", false}, {"  ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const AdRecordPtr ad = addAd(QStringLiteral("connect"),
                                     Json{{"title", ""}, {"body", c.body}, {"field_behavior", "dialog_float"}});
        insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
        settle();
        QQuickItem* label = item("adLabel");
        EXPECT_EQ(label != nullptr, c.shown);
        if (c.shown) {
            QQuickItem* text = item("adText");
            ASSERT_NE(text, nullptr);
            // Both rectangles are mapped to the scene because the label and the text need not
            // share a parent, and their own x values could not be compared.
            const QRectF badge = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
            const QRectF body = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
            // Touching edges pass: a label that ends at x = 40 allows text from x = 40 on.
            EXPECT_GE(body.left(), badge.right()) << "the label covers the text's start";
        }
        rootOverlay().clear();
        settle();
    }
}

TEST_F(AdViewsQml, TheCloseControlClosesByClickAndByGoBackOnceTheDisplayTimeIsOver)
{
    ASSERT_NE(m_window, nullptr);
    // Way 0 is a mouse click, 1 the Back key and 2 the Escape key. Each round shows a new ad with
    // its own display time.
    for (const int way : {0, 1, 2}) {
        AdViewState* state = showOverlay("", "1");
        ASSERT_NE(state, nullptr);
        QQuickItem* close = item("adCloseArea");
        ASSERT_NE(close, nullptr);
        ASSERT_NE(item("adCloseText"), nullptr) << "the display count shows";
        EXPECT_EQ(item("adCloseIcon"), nullptr);
        // The same area item serves both attempts: while locked it shows the count, afterwards the
        // icon. The lambda can therefore keep using `close` after the clock has moved.
        const auto closeNow = [&] {
            if (way == 0) {
                QTest::mouseClick(m_window, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
                settle();
            } else {
                pressKey(way == 1 ? Qt::Key_Back : Qt::Key_Escape);
            }
        };
        // This attempt comes too early and must change nothing, whichever way it is made.
        closeNow();
        EXPECT_EQ(rootOverlay().entries().size(), 1u) << "locked while the display time runs";
        // Only virtual time passes here. Settling lets the view swap the count for the icon before
        // the second attempt.
        m_clock.advance(1s);
        settle();
        ASSERT_NE(item("adCloseIcon"), nullptr);
        closeNow();
        EXPECT_TRUE(rootOverlay().entries().empty()) << way;
        EXPECT_FALSE(isAdShowing(QStringLiteral("connect")));
        settle();
    }
    // The recorded events add up over the three rounds. Three in all means that each close logged
    // one dismissal and the locked attempts logged none.
    EXPECT_EQ(eventsNamed("ad_dismiss").size(), 3u);
}

// Holds three accounts of the close control against each other: the item as drawn,
// `closeControls()`, and the probe's variant list. Clicks at the told position then prove that it
// works.
TEST_F(AdViewsQml, EachPresentationTellsWhereItsCloseControlIsAndAClickThereClosesItOnceItMay)
{
    ASSERT_NE(m_window, nullptr);
    const auto probed = [] { return rootOverlay().closeControlsForProbe().toVariantList(); };
    for (const char* behavior : {"dialog_fullscreen", "", "dialog_float"}) {
        AdViewState* state = showOverlay(behavior, "1");
        ASSERT_NE(state, nullptr);
        const QQuickItem* close = item("adCloseArea");
        ASSERT_NE(close, nullptr);
        const QPointF drawn = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        // Asks the overlay afresh on each call, so the readiness is current. Anything but exactly
        // one control gives nullopt, and the assertions on `told()` keep the dereferences after
        // them valid.
        const auto told = [] {
            const std::vector<OverlayCloseControl> controls = rootOverlay().closeControls();
            return controls.size() == 1 ? std::optional(controls.front()) : std::nullopt;
        };
        ASSERT_TRUE(told()) << behavior;
        EXPECT_EQ(told()->kind, QStringLiteral("ad"));
        EXPECT_EQ(told()->entryId, rootOverlay().entries().front()->id());
        // The told centre is in scene coordinates, the same space as `mapToScene` and the mouse
        // clicks.
        EXPECT_EQ(told()->centre, drawn) << behavior;
        EXPECT_FALSE(told()->ready) << "the display time runs";
        // What the view probe writes tells the same.
        const QVariantList shown = probed();
        ASSERT_EQ(shown.size(), 1);
        const QVariantMap entry = shown.front().toMap();
        EXPECT_EQ(entry.value(QStringLiteral("kind")).toString(), QStringLiteral("ad"));
        EXPECT_EQ(entry.value(QStringLiteral("close")).toMap().value(QStringLiteral("x")).toDouble(), drawn.x());
        EXPECT_EQ(entry.value(QStringLiteral("close")).toMap().value(QStringLiteral("y")).toDouble(), drawn.y());
        EXPECT_FALSE(entry.value(QStringLiteral("closeReady")).toBool());

        // The point is taken while the control is locked and used again once it is ready, so the
        // change from count to icon must not move the control away from it.
        const QPoint at = told()->centre.toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
        settle();
        ASSERT_EQ(rootOverlay().entries().size(), 1u) << "locked while the display time runs";
        m_clock.advance(1s);
        settle();
        ASSERT_TRUE(told());
        EXPECT_TRUE(told()->ready) << behavior;
        EXPECT_TRUE(probed().front().toMap().value(QStringLiteral("closeReady")).toBool());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
        settle();
        EXPECT_TRUE(rootOverlay().entries().empty()) << behavior;
        // With the entry gone, both lists must be empty too: no control is told for an ad that has
        // closed.
        EXPECT_TRUE(rootOverlay().closeControls().empty());
        EXPECT_TRUE(probed().isEmpty());
    }
}

// The rectangle is in the coordinates of the item's parent, not of the scene, so the expected
// values below count from the top left of the inline view.
QRectF placeOf(const QQuickItem* item)
{
    return QRectF(item->x(), item->y(), item->width(), item->height());
}

TEST_F(AdViewsQml, APictureKeepsItsProportions)
{
    ASSERT_NE(m_window, nullptr);
    const QString card = QStringLiteral("https://pictures.example/card-300x250.png");
    const QString banner = QStringLiteral("https://pictures.example/banner-800x200.png");
    // The sizes are set before a view is built, because the cache gives no picture for an address
    // it does not know.
    m_cache.pictures[card] = QSize(300, 250);
    m_cache.pictures[banner] = QSize(800, 200);
    // The views are 372 wide. The card is centred at (372 - 300) / 2 = 36. The banner shrinks by
    // 372 / 800 = 0.465, so 200 becomes 93. In a box 60 high the card shrinks by 60 / 250 = 0.24
    // to 72 wide, at x = (372 - 72) / 2 = 150. On the tablet it grows by 372 / 300 = 1.24 to 310
    // high.
    const struct {
        const char* what;
        QString media;
        const char* behavior;
        // Without a value the view gets the height it asks for; with one it is pinned to that
        // height.
        std::optional<double> boxHeight;
        // The implicit height, read before a box height is set. That is why the pinned cases still
        // expect 250.
        double ownHeight;
        QRectF drawn;
        const char* fit;
        bool tablet;
    } cases[] = {
        {"its own size, centred", card, "", std::nullopt, 250, QRectF(36, 0, 300, 250), "contain", false},
        {"wider than the view: scaled to its width", banner, "", std::nullopt, 93, QRectF(0, 0, 372, 93), "contain", false},
        {"in a lower pinned box: scaled to fit it", card, "anchor", 60.0, 250, QRectF(150, 0, 72, 60), "contain", false},
        {"cover in a pinned box: fills it, cropped", card, "anchor|cover", 60.0, 250, QRectF(0, 0, 372, 60), "cover", false},
        {"cover without anchor inline: its own size", card, "cover", std::nullopt, 250, QRectF(36, 0, 300, 250), "contain",
         false},
        {"on a tablet: fitted to the box", card, "anchor|cover", std::nullopt, 310, QRectF(0, 0, 372, 310), "contain", true},
    };
    for (const auto& c : cases) {
        // The flag is shared by the whole process and is set before the view is built. It is put
        // back after the loop.
        AppContext::setTabletForTesting(c.tablet);
        auto view = inlineImageAd(c.media, c.behavior, 372);
        ASSERT_NE(view, nullptr) << c.what;
        settle();
        EXPECT_DOUBLE_EQ(view->implicitHeight(), c.ownHeight) << c.what;
        view->setHeight(c.boxHeight.value_or(view->implicitHeight()));
        const QQuickItem* image = AppWindow::findVisible(view.get(), QStringLiteral("adImage"));
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(placeOf(image), c.drawn) << c.what;
        EXPECT_EQ(image->property("fit").toString(), QString::fromLatin1(c.fit)) << c.what;
        const QQuickItem* label = AppWindow::findVisible(view.get(), QStringLiteral("adLabel"));
        ASSERT_NE(label, nullptr) << c.what;
        // The label hangs 8 by 8 inside the picture's corner, not the view's: for the card at x =
        // 36 it sits at (44, 8).
        EXPECT_EQ(QPointF(label->x(), label->y()), c.drawn.topLeft() + QPointF(8, 8)) << c.what;
        // The view goes before the store is emptied, and the next case then starts without this
        // one's record.
        view.reset();
        settle();
        AdStore::instance().resetForTesting();
    }
    AppContext::setTabletForTesting(false);

    // A fullscreen cover ad fills the window; a dialog one has its picture's own size.
    for (const char* behavior : {"dialog_fullscreen|cover", ""}) {
        const AdRecordPtr ad = addAd(QStringLiteral("connect"), Json{{"title", behavior}, {"field_type", "image"},
                                                                     {"field_remote_media", toUtf8String(card)},
                                                                     {"field_behavior", behavior}});
        insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
        settle();
        const QQuickItem* image = item("adImage");
        ASSERT_NE(image, nullptr) << behavior;
        const QSizeF drawn(image->width(), image->height());
        // Tests the first character: the empty behavior is the dialog case and keeps 300 by 250,
        // the other one fills the window.
        if (*behavior)
            EXPECT_EQ(drawn, m_window->contentItem()->size()) << behavior;
        else
            EXPECT_EQ(drawn, QSizeF(300, 250)) << behavior;
        rootOverlay().clear();
        settle();
    }
}

// An overlay ad taller than the window fits it: a picture is made smaller, keeping its
// proportions, a text scrolls within the ad; in every presentation the close control stays
// on screen, and a click on it closes the ad.
TEST_F(AdViewsQml, AnAdTallerThanTheWindowKeepsItsCloseControlOnScreen)
{
    ASSERT_NE(m_window, nullptr);
    const QString tall = QStringLiteral("https://pictures.example/tall-300x3000.png");
    // Width to height is 0.1 here, the figure checked after scaling.
    m_cache.pictures[tall] = QSize(300, 3000);
    QString longText;
    for (int i = 0; i < 600; ++i)
        longText += QStringLiteral("<p>line %1 of a long text ad</p>").arg(i);
    // The content item starts at the scene's origin, so rectangles mapped to the scene can be
    // compared with this one directly.
    const QRectF window(QPointF(0, 0), m_window->contentItem()->size());
    for (const char* behavior : {"dialog_fullscreen", "", "dialog_float"}) {
        for (const bool picture : {true, false}) {
            SCOPED_TRACE(::testing::Message() << behavior << (picture ? " picture" : " text"));
            Json record{{"title", behavior}, {"field_behavior", behavior}, {"field_display_time", "0"}};
            if (picture) {
                record["field_type"] = "image";
                record["field_remote_media"] = toUtf8String(tall);
            } else {
                record["body"] = toUtf8String(longText);
            }
            insertOverlayAd(PlacementAd{QStringLiteral("connect"), addAd(QStringLiteral("connect"), record)});
            settle();
            const QQuickItem* close = item("adCloseArea");
            ASSERT_NE(close, nullptr);
            const QRectF closeRect = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
            EXPECT_TRUE(window.contains(closeRect)) << closeRect.y();
            // For a text the visible area is measured, not the full text, which is longer than the
            // window by design.
            const QQuickItem* shown = item(picture ? "adImage" : "adTextArea");
            ASSERT_NE(shown, nullptr);
            const QRectF drawn = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
            // Half a pixel of slack on both edges allows for rounding when the picture or area is
            // fitted.
            EXPECT_GE(drawn.top(), window.top() - 0.5);
            EXPECT_LE(drawn.bottom(), window.bottom() + 0.5);
            if (picture)
                EXPECT_NEAR(drawn.width() / drawn.height(), 0.1, 0.01) << "its proportions kept";
            else
                EXPECT_GT(shown->property("contentHeight").toDouble(), shown->height()) << "the rest scrolls";
            QTest::mouseClick(m_window, Qt::LeftButton, {}, closeRect.center().toPoint());
            settle();
            EXPECT_TRUE(rootOverlay().entries().empty());
            // Empties the overlay even when the expectation above failed, so one bad case does not
            // spoil the next.
            rootOverlay().clear();
            settle();
        }
    }
}

// An inline ad stays within its place's bound, and a picture thin as a strip keeps a
// readable height, filling it cropped at its sides.
TEST_F(AdViewsQml, AnInlineAdKeepsWithinItsPlace)
{
    ASSERT_NE(m_window, nullptr);
    const QString strip = QStringLiteral("https://pictures.example/strip-4000x10.png");
    const QString tall = QStringLiteral("https://pictures.example/tall-300x3000.png");
    m_cache.pictures[strip] = QSize(4000, 10);
    m_cache.pictures[tall] = QSize(300, 3000);
    {
        auto view = inlineImageAd(strip, "", 372);
        ASSERT_NE(view, nullptr);
        // At 372 wide the strip would be only 10 * 372 / 4000 = 0.93 high. The least height of 40
        // wins, and the fit changes to cover to fill it.
        view->setProperty("leastImageHeight", 40);
        settle();
        EXPECT_DOUBLE_EQ(view->implicitHeight(), 40);
        view->setHeight(view->implicitHeight());
        const QQuickItem* image = AppWindow::findVisible(view.get(), QStringLiteral("adImage"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(placeOf(image), QRectF(0, 0, 372, 40));
        EXPECT_EQ(image->property("fit").toString(), QStringLiteral("cover"));
    }
    // The block above has already destroyed its view; the pending work is done before the store
    // drops the record.
    settle();
    AdStore::instance().resetForTesting();
    {
        auto view = inlineImageAd(tall, "", 372);
        ASSERT_NE(view, nullptr);
        // The bound cuts the height from 3000 to 200, a factor of 1 / 15. The picture becomes 300
        // / 15 = 20 wide and is centred at (372 - 20) / 2 = 176.
        view->setProperty("mostHeight", 200);
        settle();
        EXPECT_DOUBLE_EQ(view->implicitHeight(), 200);
        view->setHeight(view->implicitHeight());
        const QQuickItem* image = AppWindow::findVisible(view.get(), QStringLiteral("adImage"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(placeOf(image), QRectF(176, 0, 20, 200));
    }
}

} // namespace
} // namespace velmor::app::testing
