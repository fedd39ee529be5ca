// The routing-mode page over the controller and the fake runner: which modes it lists and
// how it names them, what a choice sends to the tunnel (and what it does not), the change
// notice's count, and the rule section's place.
#include "tests/content/routing/routing_test_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The subclass only gives these tests their own suite name. Each test calls start before openPage,
// because the page is handed the controller that start creates. Start may be called again within a
// test: it drops the page, the controller and the runner in that order and begins with empty
// preferences.
class RoutingModePage : public RoutingTest {};

TEST_F(RoutingModePage, ChoosingTheCurrentModeChangesNothing)
{
    start(Mode::Helper, "dynamic");
    RoutingModePageState& page = openPage();
    ASSERT_EQ(m_controller->modeName(), QStringLiteral("global_tun"));
    // Work left over from opening the page is finished before the record is cleared, so that any
    // call or event seen later comes from the selection.
    drain();
    m_runner->clearCalls();
    const std::size_t events = m_analytics->events.size();

    page.selectMode(QStringLiteral("global_tun"));
    drain();
    EXPECT_TRUE(m_runner->calls().empty());
    EXPECT_EQ(m_analytics->events.size(), events);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(page.popupCount(), 0);
}

// With the tunnel down a change sends the routing state and the rules but connects nothing;
// with it up the tunnel goes off and on once around them.
TEST_F(RoutingModePage, AChangeReachesTheTunnelAndReconnectsOnlyARunningOne)
{
    // Each pass gets new preferences from start, so both begin in global_tun and the selection
    // below is a real change.
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "tunnel up" : "tunnel down");
        // The old page goes while its controller still exists, and draining lets its pending work
        // end before the next pass.
        m_page.reset();
        drain();
        start(Mode::Helper, "dynamic");
        if (up)
            bringUp();
        RoutingModePageState& page = openPage();
        drain();
        m_runner->clearCalls();
        m_analytics->events.clear();

        page.selectMode(QStringLiteral("split_proxy_domain_included"));
        drain();
        EXPECT_EQ(m_controller->modeName(), QStringLiteral("split_proxy_domain_included"));
        const auto forced = m_runner->callsOf("set_force_routing");
        // The routing state is sent exactly once, even though the value it carries for this mode
        // is "off".
        ASSERT_EQ(forced.size(), 1u);
        EXPECT_EQ(m_runner->settings().at("state"), "off");
        EXPECT_EQ(m_runner->countOf("set_rules"), 1);
        EXPECT_EQ(m_runner->countOf("on"), up ? 1 : 0);
        EXPECT_EQ(m_runner->countOf("off"), up ? 1 : 0);
        EXPECT_EQ(m_runner->tunnelRunning(), up);
        if (up) {
            const std::vector<std::string> methods = m_runner->methods();
            // Gives the position of the first call with this name. A name that was never called
            // would give the list's size, so the counts above are checked first to make the order
            // below meaningful.
            const auto at = [&methods](const char* method) {
                return std::find(methods.begin(), methods.end(), method) - methods.begin();
            };
            // The tunnel must be down before the routing state changes and must come up only after
            // the rules are set; otherwise it would run for a moment with the new mode and the old
            // rules.
            EXPECT_LT(at("off"), at("set_force_routing"));
            EXPECT_LT(at("set_rules"), at("on"));
        }
        // Moving from global_tun to a split proxy mode changes both the scope and the use of the
        // proxy, so each reports its own event before the one for the mode as a whole.
        EXPECT_EQ(m_analytics->names(),
                  (std::vector<std::string>{"global_mode_change", "proxy_mode_change", "routing_mode_change"}));
        EXPECT_EQ(m_analytics->events.back().text("value"), "split_proxy_domain_included");
        // The mode isn't stored under its name but in parts: the filter and the proxy choice here
        // together lead back to split_proxy_domain_included.
        EXPECT_EQ(m_preferences->getString(QStringLiteral("splitModeFilter")), QStringLiteral("domain_included"));
        EXPECT_EQ(m_preferences->getBool(QStringLiteral("proxyPreferred")), true);
        EXPECT_TRUE(modeRow(QStringLiteral("split_proxy_domain_included")).value(QStringLiteral("selected")).toBool());
        EXPECT_FALSE(modeRow(QStringLiteral("global_tun")).value(QStringLiteral("selected")).toBool());
        // The change may have opened the notice; it is closed so that it can't remain on screen
        // into the next pass.
        if (dialog())
            dialog()->pressMain();
        settle();
    }
}

// The notice shows while the count is below the configured limit; a ticked box raises the
// count to the limit at once.
TEST_F(RoutingModePage, TheChangeNoticeShowsUpToTheLimit)
{
    // A null limit leaves the configuration without one, and the default of 3 applies. The stored
    // value -1 stands for a preference that was never written: with a limit of 0 no notice shows
    // and nothing is counted.
    const struct {
        const char* name;
        const char* limit;
        bool tickOnFirst;
        int shown;
        qint64 stored;
    } cases[] = {
        {"limit 3", nullptr, false, 3, 3},
        {"box ticked", nullptr, true, 1, 3},
        {"limit 0", "0", false, 0, -1},
    };
    // Each entry differs from the one before it, and the first from the starting mode global_tun,
    // so all five are real changes. Five is more than the default limit, which lets the test see
    // the notice stop after the third.
    const QString modes[] = {QStringLiteral("global_proxy"), QStringLiteral("split_proxy_domain_included"),
                             QStringLiteral("split_proxy_domain_excluded"), QStringLiteral("global_tun"),
                             QStringLiteral("global_proxy")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_page.reset();
        drain();
        // Start doesn't touch the remote configuration, so a limit from an earlier case would
        // carry over without this reset.
        RemoteConfig::resetForTesting();
        if (c.limit) {
            // Applying the configuration may hand back a task with work still to do; it is run to
            // its end on the virtual clock before the page is built.
            auto scheduling = RemoteConfig::apply(Json{{"config", {{"popup_display_limit", c.limit}}}}, QStringLiteral("en"));
            if (scheduling)
                runTask(m_clock, std::move(*scheduling));
        }
        start(Mode::Helper, "dynamic");
        RoutingModePageState& page = openPage();
        int shown = 0;
        bool first = true;
        for (const QString& mode : modes) {
            page.selectMode(mode);
            settle();
            if (MessageDialogState* notice = dialog()) {
                ++shown;
                EXPECT_EQ(notice->title(), tr("routing_mode_title"));
                // The box is ticked only on the first notice. The count then jumps from its start
                // straight to 3, and the four remaining changes show nothing.
                if (c.tickOnFirst && first)
                    notice->setNotShowAgain(true);
                // The notice has to be closed before the next selection, or the same dialog would
                // be found and counted again.
                notice->pressMain();
                drain();
            }
            first = false;
            drain();
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(m_preferences->getInt(QStringLiteral("routeModePopupCount")).value_or(-1), c.stored);
    }
}

TEST_F(RoutingModePage, ListsTheModesOfTheConfigurationUnderTheirTitles)
{
    // The packet tunnel offers no proxy modes and has its own keys. With "fixed" there is one
    // split mode under a general title, with "dynamic" the included and excluded variants each
    // have their own, and "off" leaves only the global ones.
    const struct {
        const char* name;
        Mode mode;
        const char* splitDomain;
        QStringList keys;
        QStringList titleKeys;
    } cases[] = {
        {"helper, fixed", Mode::Helper, "fixed",
         {"global_tun", "global_proxy", "split_proxy_domain_included"},
         {"global_tun_mode", "global_proxy_mode", "split_proxy_mode"}},
        {"packet tunnel, fixed", Mode::PacketTunnel, "fixed",
         {"global_net_ext", "split_net_ext_domain_included"},
         {"global_net_ext_mode", "split_net_ext_mode"}},
        {"helper, dynamic", Mode::Helper, "dynamic",
         {"global_tun", "global_proxy", "split_proxy_domain_included", "split_proxy_domain_excluded"},
         {"global_tun_mode", "global_proxy_mode", "split_proxy_domain_included_mode", "split_proxy_domain_excluded_mode"}},
        {"helper, split domains off", Mode::Helper, "off", {"global_tun", "global_proxy"},
         {"global_tun_mode", "global_proxy_mode"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_page.reset();
        drain();
        start(c.mode, c.splitDomain);
        RoutingModePageState& page = openPage();
        EXPECT_EQ(column(page.modeRows(), "key"), c.keys);
        // The expected titles come from the same locale model the page uses, so the test checks
        // which key is chosen and not the wording of a language.
        QStringList titles;
        for (const QString& key : c.titleKeys)
            titles << m_locale.translate(key);
        EXPECT_EQ(column(page.modeRows(), "title"), titles);
        // Every case starts in a global mode, which has no rules to edit.
        EXPECT_EQ(page.rulesSection(), nullptr);
    }
}

// A mode whose description has no translation shows none, not the key.
TEST_F(RoutingModePage, AMissingDescriptionStaysEmpty)
{
    start(Mode::Helper, "fixed");
    openPage();
    // The translation returns the key itself when there is no text for it. The test needs such a
    // key, so it stops here if this description is ever translated.
    ASSERT_EQ(tr("split_proxy_mode_desc"), QStringLiteral("split_proxy_mode_desc"));
    EXPECT_EQ(modeRow(QStringLiteral("split_proxy_domain_included")).value(QStringLiteral("description")).toString(),
              QString());
    // A mode that does have a description still shows it, so the empty one above isn't simply how
    // all rows look.
    EXPECT_EQ(modeRow(QStringLiteral("global_tun")).value(QStringLiteral("description")).toString(),
              tr("global_tun_mode_desc"));
}

TEST_F(RoutingModePage, TheRuleSectionFollowsAConfigurableSplitModeAndHidesTheModeList)
{
    start(Mode::Helper, "dynamic");
    RoutingModePageState& page = openPage();
    EXPECT_EQ(page.rulesSection(), nullptr);
    page.selectMode(QStringLiteral("split_proxy_domain_excluded"));
    settle();
    RoutingRulesPageState* section = page.rulesSection();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->modeTitle(), tr("split_proxy_domain_excluded_mode"));
    ASSERT_NE(section->editor(), nullptr);
    // The editor must be bound to the mode just chosen, since the included and excluded variants
    // are separate modes.
    EXPECT_EQ(section->editor()->modeName(), QStringLiteral("split_proxy_domain_excluded"));

    // The switch sits in the section but governs the page's list, so both must report the same
    // state after each press.
    section->toggleModeList();
    EXPECT_FALSE(page.modeListVisible());
    EXPECT_FALSE(section->modeListVisible());
    section->toggleModeList();
    EXPECT_TRUE(page.modeListVisible());
    EXPECT_TRUE(section->modeListVisible());

    // Choosing the split mode may have opened the change notice; it is closed before the next mode
    // is selected.
    if (dialog())
        dialog()->pressMain();
    drain();
    page.selectMode(QStringLiteral("global_tun"));
    settle();
    EXPECT_EQ(page.rulesSection(), nullptr);
}

// In the fixed split mode the rules are the service's: the mode shows no section.
TEST_F(RoutingModePage, AFixedSplitModeShowsNoRuleSection)
{
    // The last three arguments store globalMode false, proxyPreferred true and the included
    // filter, so the page opens in the split mode without a selection.
    start(Mode::Helper, "fixed", false, true, QStringLiteral("domain_included"));
    RoutingModePageState& page = openPage();
    // This confirms that a split mode is really in force; otherwise the missing section would only
    // show that the mode was global.
    EXPECT_EQ(m_controller->routingScope(), QStringLiteral("split"));
    EXPECT_EQ(page.rulesSection(), nullptr);
}

TEST_F(RoutingModePage, TheReadMoreLinkShowsOnlyWhenItCanBeOpened)
{
    // The link needs both a configured address and a system able to open it. The first case
    // answers yes to opening but has no address, and the second has an address that can't be
    // opened.
    const struct {
        const char* link;
        bool canOpen;
        bool available;
    } cases[] = {{nullptr, true, false}, {"https://help.example.com/routing", false, false},
                 {"https://help.example.com/routing", true, true}};
    for (const auto& c : cases) {
        m_page.reset();
        RemoteConfig::resetForTesting();
        if (c.link)
            RemoteConfig::setConfigMap(Json{{"config", {{"routing_mode_read_more_link", c.link}}}});
        // The answer is set before the page opens, because the page asks whether the link can be
        // opened as it starts.
        m_canOpen = c.canOpen;
        start(Mode::Helper, "dynamic");
        RoutingModePageState& page = openPage();
        drain();
        // The check counts as done even when the answer is no or there is no link, so an
        // unavailable link can be told from one still being checked.
        EXPECT_TRUE(page.readMoreChecked());
        EXPECT_EQ(page.readMoreAvailable(), c.available) << (c.link ? c.link : "no link");
    }
}

} // namespace
} // namespace velmor::app::testing
