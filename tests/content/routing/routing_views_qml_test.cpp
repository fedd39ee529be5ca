// The routing-mode page's view offscreen: its rows and the current mode's highlight, a click
// on a mode that applies it, and the rule editor's input and add button, delete and popular
// site buttons driving the state.
#include "tests/content/routing/routing_test_fixture.h"
#include "tests/support/page_view.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class RoutingViews : public RoutingTest {
protected:
    // Stores `length` sites "site<i>.example" as the included proxy mode's list.
    void storeSites(int length)
    {
        Json list = Json::array();
        for (int i = 0; i < length; ++i)
            list.push_back(Json{{"name", "site" + std::to_string(i) + ".example"},
                                {"aliasURL", Json::array({"site" + std::to_string(i) + ".example"})},
                                {"matchType", "equals"}});
        Json rules = Json::object();
        rules["split_proxy_domain_included"] = list;
        (void)runTask(m_clock, m_preferences->setString(QStringLiteral("splitRouteRules"), toQString(rules.dump())));
    }
};

TEST_F(RoutingViews, AClickedModeIsAppliedAndTheEditorAddsAndRemovesThroughItsButtons)
{
    start(Mode::Helper, "dynamic");
    RoutingModePageState& state = openPage();
    PageView view("RoutingModePage", &state);
    view.layOut();
    ASSERT_NE(view.item(QStringLiteral("routing_mode_row_global_tun")), nullptr);
    EXPECT_EQ(view.text(QStringLiteral("routing_mode_title"), view.item(QStringLiteral("routing_mode_row_global_tun"))),
              tr("global_tun_mode"));
    EXPECT_FALSE(view.shown(QStringLiteral("routing_mode_read_more")));
    EXPECT_FALSE(view.shown(QStringLiteral("routing_rules_section")));

    view.click(view.item(QStringLiteral("routing_mode_row_split_proxy_domain_included")));
    settle();
    EXPECT_EQ(m_controller->modeName(), QStringLiteral("split_proxy_domain_included"));
    if (dialog())
        dialog()->pressMain();
    drain();
    view.layOut();
    ASSERT_TRUE(view.shown(QStringLiteral("routing_rules_section")));
    ASSERT_TRUE(view.shown(QStringLiteral("split_routing_editor")));
    EXPECT_EQ(view.text(QStringLiteral("routing_rules_mode_title")), tr("split_proxy_domain_included_mode"));

    QQuickItem* input = view.item(QStringLiteral("inputFieldText"), view.item(QStringLiteral("split_rule_input")));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    view.type(QStringLiteral("example.org"));
    EXPECT_EQ(editor()->input(), QStringLiteral("example.org"));
    view.click(view.item(QStringLiteral("split_rule_add")));
    view.layOut();
    EXPECT_EQ(toQString(m_controller->splitRouteRules()["split_proxy_domain_included"][0]["name"].get<std::string>()),
              QStringLiteral("example.org"));
    EXPECT_EQ(view.text(QStringLiteral("split_rule_title"), view.item(QStringLiteral("split_rule_row_0"))),
              QStringLiteral("example.org"));
    EXPECT_TRUE(view.shown(QStringLiteral("site_logo_ring")));
    EXPECT_EQ(input->property("text").toString(), QString());

    view.click(view.item(QStringLiteral("popular_site_add"), view.item(QStringLiteral("popular_site_row_0"))));
    view.layOut();
    EXPECT_EQ(view.text(QStringLiteral("split_rule_title"), view.item(QStringLiteral("split_rule_row_0"))),
              QStringLiteral("Google"));
    EXPECT_EQ(view.item(QStringLiteral("popular_site_row_0")), nullptr);

    view.click(view.item(QStringLiteral("split_rule_delete"), view.item(QStringLiteral("split_rule_row_0"))));
    view.layOut();
    EXPECT_NE(view.item(QStringLiteral("popular_site_row_0")), nullptr);

    // The header hides the mode list and brings it back.
    view.click(view.item(QStringLiteral("routing_rules_header_tap")));
    view.layOut();
    EXPECT_EQ(view.item(QStringLiteral("routing_mode_row_global_tun")), nullptr);
    view.click(view.item(QStringLiteral("routing_rules_header_tap")));
    view.layOut();
    EXPECT_NE(view.item(QStringLiteral("routing_mode_row_global_tun")), nullptr);

    view.click(view.item(QStringLiteral("split_rule_add")));
    view.layOut();
    EXPECT_TRUE(view.shown(QStringLiteral("split_rule_error")));
    EXPECT_EQ(view.text(QStringLiteral("split_rule_error_text")), tr("required_field_empty"));
}

// The rows of a long list: the editor makes only the rows the page's viewport shows, makes
// the last ones once it is scrolled there, and a removal changes the rows shown in place
// (no reset, no row made again for every entry), whatever the list's length.
TEST_F(RoutingViews, ALongRuleListMakesOnlyTheRowsOnScreenAndEditsThemInPlace)
{
    startInIncludedSplitMode();
    for (const int length : {2000, 10000}) {
        SCOPED_TRACE(length);
        storeSites(length);
        RoutingModePageState& state = openPage();
        PageView view("RoutingModePage", &state);
        view.layOut();
        ASSERT_NE(editor(), nullptr);
        SplitRuleRowsModel* model = editor()->ruleModel();
        const auto rowsMade = [&view] {
            int made = 0;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                made += item->objectName().startsWith(QLatin1String("split_rule_row_")) ? 1 : 0;
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(view.window()->contentItem());
            return made;
        };
        ASSERT_NE(view.item(QStringLiteral("split_rule_row_0")), nullptr);
        EXPECT_EQ(view.text(QStringLiteral("split_rule_title"), view.item(QStringLiteral("split_rule_row_0"))),
                  QStringLiteral("site0.example"));
        const int shown = rowsMade();
        EXPECT_GT(shown, 0);
        EXPECT_LT(shown, 40) << "rows made for a list of " << length;
        EXPECT_LT(model->rowsRead(), 40 * 8);

        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        const qint64 readBefore = model->rowsRead();
        view.click(view.item(QStringLiteral("split_rule_delete"), view.item(QStringLiteral("split_rule_row_0"))));
        view.layOut();
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(inserted.count(), 0) << "the rows shown stay; they show what now stands there";
        EXPECT_LT(model->rowsRead() - readBefore, 40 * 8) << "one removal reads only the rows shown";
        EXPECT_EQ(view.text(QStringLiteral("split_rule_title"), view.item(QStringLiteral("split_rule_row_0"))),
                  QStringLiteral("site1.example"));
        EXPECT_EQ(m_controller->splitRouteRules()["split_proxy_domain_included"].size(), std::size_t(length - 1));

        // Scrolled to the end, the last entries have rows, and still only a screenful.
        auto* scroll = qobject_cast<QQuickItem*>(view.item(QStringLiteral("routing_mode_scroll")));
        ASSERT_NE(scroll, nullptr);
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        view.layOut();
        EXPECT_NE(view.item(QStringLiteral("split_rule_row_%1").arg(length - 2)), nullptr);
        EXPECT_EQ(view.item(QStringLiteral("split_rule_row_0")), nullptr);
        EXPECT_LT(rowsMade(), 40);
    }
}

// However long the list, the input for a new site and the popular sites stay within reach:
// the page scrolls by keyboard (End, Home, Page Down, Page Up; a text field keeps Home and
// End), and from the middle of the list a button brings the input into view and gives it the
// keyboard, so a site can be typed and added there.
TEST_F(RoutingViews, TheInputAndThePopularSitesAreReachableFromAnyLengthOfList)
{
    startInIncludedSplitMode();
    storeSites(10000);
    RoutingModePageState& state = openPage();
    PageView view("RoutingModePage", &state);
    view.layOut();
    auto* scroll = qobject_cast<QQuickItem*>(view.item(QStringLiteral("routing_mode_scroll")));
    ASSERT_NE(scroll, nullptr);
    const auto contentY = [scroll] { return scroll->property("contentY").toReal(); };
    const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
    ASSERT_GT(end, 500000.0) << "the list is as long as 10,000 rows";
    // Inside the window, where a user sees it.
    const auto onScreen = [&view](const QString& name) {
        QQuickItem* item = view.item(name);
        if (!item || !item->isVisible())
            return false;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return box.top() >= 0 && box.bottom() <= view.window()->height();
    };
    EXPECT_FALSE(onScreen(QStringLiteral("split_rule_input")));
    EXPECT_FALSE(onScreen(QStringLiteral("popular_site_row_0")));

    view.press(Qt::Key_End);
    view.layOut();
    EXPECT_DOUBLE_EQ(contentY(), end);
    EXPECT_TRUE(onScreen(QStringLiteral("popular_site_row_0")));
    EXPECT_TRUE(onScreen(QStringLiteral("split_rule_input")));
    EXPECT_FALSE(view.shown(QStringLiteral("split_rule_jump_to_input")));
    view.press(Qt::Key_Home);
    view.layOut();
    EXPECT_DOUBLE_EQ(contentY(), 0.0);
    EXPECT_TRUE(onScreen(QStringLiteral("split_rule_row_0")));
    view.press(Qt::Key_PageDown);
    view.layOut();
    const qreal screen = contentY();
    EXPECT_GT(screen, scroll->height() / 2);
    EXPECT_LE(screen, scroll->height());
    view.press(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(contentY(), 2 * screen);
    view.press(Qt::Key_PageUp);
    view.press(Qt::Key_PageUp);
    view.press(Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(contentY(), 0.0) << "Page Up stops at the top";

    // From the middle of the list, the button brings the input and gives it the keyboard.
    scroll->setProperty("contentY", end / 2);
    view.layOut();
    ASSERT_TRUE(view.shown(QStringLiteral("split_rule_jump_to_input")));
    view.click(view.item(QStringLiteral("split_rule_jump_to_input")));
    view.layOut();
    EXPECT_TRUE(onScreen(QStringLiteral("split_rule_input")));
    EXPECT_TRUE(onScreen(QStringLiteral("popular_site_row_0")));
    EXPECT_FALSE(view.shown(QStringLiteral("split_rule_jump_to_input")));
    QQuickItem* field = view.item(QStringLiteral("inputFieldText"), view.item(QStringLiteral("split_rule_input")));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasActiveFocus());
    view.type(QStringLiteral("new.example"));
    // In the field, Home moves its cursor; the page stays where it is.
    const qreal atInput = contentY();
    view.press(Qt::Key_Home);
    EXPECT_DOUBLE_EQ(contentY(), atInput);
    view.press(Qt::Key_Return);
    view.layOut();
    ASSERT_EQ(editor()->ruleCount(), 10001);
    EXPECT_EQ(m_controller->splitRouteRules()["split_proxy_domain_included"][0]["name"], "new.example");
}

} // namespace
} // namespace velmor::app::testing
