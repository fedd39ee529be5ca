// The ad views offscreen in the app's window: the three overlay presentations in the root
// overlay (between the pages and the snack bar), the close control by a click and by "Go
// Back" (the Back and Escape keys) while it has the focus, and the inline view's ad label.
#include "tests/content/ads_fixture.h"
#include "tests/content/app_window.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class AdViewsQml : public AdsTest {
protected:
    AdViewsQml() { settle(); }

    [[nodiscard]] QQuickItem* item(const char* name) const { return m_app.item(name); }

    AdViewState* showOverlay(const char* behavior, const char* displayTime = "0")
    {
        const AdRecordPtr ad = addAd(QStringLiteral("connect"),
                                     Json{{"title", behavior}, {"body", "<p>text ad</p>"}, {"field_behavior", behavior},
                                          {"field_display_time", displayTime}});
        insertOverlayAd(PlacementAd{QStringLiteral("connect"), ad});
        settle();
        return topOverlayAd();
    }

    void pressKey(Qt::Key key)
    {
        QTest::keyClick(m_window, key);
        settle();
    }

    AppWindow m_app{router()};
    QQuickWindow* m_window = m_app.window();
};

TEST_F(AdViewsQml, TheRootOverlaySitsBetweenThePagesAndTheSnackBar)
{
    ASSERT_NE(m_window, nullptr);
    EXPECT_TRUE(rootOverlay().shown());
    QQuickItem* root = m_window->contentItem()->childItems().value(0);
    ASSERT_NE(root, nullptr);
    QStringList order;
    for (QQuickItem* child : root->childItems())
        order << child->objectName();
    const auto stack = order.indexOf(QStringLiteral("rootStack"));
    const auto overlay = order.indexOf(QStringLiteral("rootOverlay"));
    ASSERT_GE(stack, 0);
    ASSERT_GT(overlay, stack);
    EXPECT_EQ(order.size(), overlay + 2) << "the snack bar comes last";
}

TEST_F(AdViewsQml, TheThreePresentationsDrawTheirBackgrounds)
{
    ASSERT_NE(m_window, nullptr);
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
        QQuickItem* backdrop = item("adBackdrop");
        EXPECT_EQ(backdrop != nullptr, c.backdrop) << c.behavior;
        if (backdrop)
            EXPECT_EQ(backdrop->property("color").value<QColor>(), c.color) << c.behavior;
        EXPECT_NE(item("adLabel"), nullptr);
        EXPECT_NE(item("adText"), nullptr) << "a text ad shows its body";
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
            const QRectF badge = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
            const QRectF body = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
            EXPECT_GE(body.left(), badge.right()) << "the label covers the text's start";
        }
        rootOverlay().clear();
        settle();
    }
}

TEST_F(AdViewsQml, TheCloseControlClosesByClickAndByGoBackOnceTheDisplayTimeIsOver)
{
    ASSERT_NE(m_window, nullptr);
    for (const int way : {0, 1, 2}) {
        AdViewState* state = showOverlay("", "1");
        ASSERT_NE(state, nullptr);
        QQuickItem* close = item("adCloseArea");
        ASSERT_NE(close, nullptr);
        ASSERT_NE(item("adCloseText"), nullptr) << "the display count shows";
        EXPECT_EQ(item("adCloseIcon"), nullptr);
        const auto closeNow = [&] {
            if (way == 0) {
                QTest::mouseClick(m_window, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
                settle();
            } else {
                pressKey(way == 1 ? Qt::Key_Back : Qt::Key_Escape);
            }
        };
        closeNow();
        EXPECT_EQ(rootOverlay().entries().size(), 1u) << "locked while the display time runs";
        m_clock.advance(1s);
        settle();
        ASSERT_NE(item("adCloseIcon"), nullptr);
        closeNow();
        EXPECT_TRUE(rootOverlay().entries().empty()) << way;
        EXPECT_FALSE(isAdShowing(QStringLiteral("connect")));
        settle();
    }
    EXPECT_EQ(eventsNamed("ad_dismiss").size(), 3u);
}

} // namespace
} // namespace velmor::app::testing
