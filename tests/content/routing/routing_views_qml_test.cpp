// The routing-mode page's view offscreen: its rows and the current mode's highlight, a click
// on a mode that applies it, and the rule editor's input and add button, delete and popular
// site buttons driving the state.
#include "tests/content/routing/routing_test_fixture.h"
#include "tests/support/page_view.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class RoutingViews : public RoutingTest {};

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

} // namespace
} // namespace velmor::app::testing
