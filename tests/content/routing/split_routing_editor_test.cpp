// The rule editor over the controller's rule map: the first visit's default entry, typed
// domains and links, names taken in any case, popular sites in and out of the list, logos
// that land with their own entry, the update notice while the tunnel is up, and the input
// error's three seconds.
#include "tests/content/routing/routing_test_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Opens the editor in the included proxy mode and lets a test compare two sides of each change:
// the JSON list held by the controller and the rows the editor state offers to the view.
class SplitRoutingEditor : public RoutingTest {
protected:
    // The mode is set before the page opens, as the editor is expected to exist right afterwards.
    // The state belongs to the open page, so the reference must not be used after m_page.reset().
    SplitRoutingEditorState& openEditor()
    {
        startInIncludedSplitMode();
        openPage();
        SplitRoutingEditorState* state = editor();
        EXPECT_NE(state, nullptr);
        return *state;
    }
    // Takes the same two steps as a user: the text goes into the input, then the add action reads
    // it from there.
    void add(SplitRoutingEditorState& state, const QString& text)
    {
        state.setInput(text);
        state.addCustomRule();
    }
    // Looks into the controller's current rules, so a test that needs the earlier content has to
    // copy it into a Json before making its change.
    [[nodiscard]] const Json& list(const char* mode = "split_proxy_domain_included")
    {
        return m_controller->splitRouteRules()[mode];
    }
    // An entry without a name gives an empty string instead of being left out, so the indexes
    // still match those of the list.
    [[nodiscard]] static QStringList names(const Json& rules)
    {
        QStringList all;
        for (const Json& entry : rules)
            all << toQString(entry.value("name", std::string()));
        return all;
    }
    // Returns the first row of that name. Without one the map is empty, and a flag read from it
    // comes out as false.
    [[nodiscard]] static QVariantMap rowNamed(const SplitRoutingEditorState& state, const QString& name)
    {
        for (const QVariant& row : state.ruleRows()) {
            if (row.toMap().value(QStringLiteral("name")).toString() == name)
                return row.toMap();
        }
        return {};
    }
};

TEST_F(SplitRoutingEditor, AFirstVisitShowsTheDefaultEntryAndItsRemovalKeepsTheOtherModes)
{
    SplitRoutingEditorState& state = openEditor();
    const QVariantList rows = state.ruleRows();
    ASSERT_EQ(rows.size(), 1);
    // The row's title is a translated label, although the entry itself is stored under the name
    // "default".
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("title")).toString(), tr("split_routing_rules_label"));
    EXPECT_FALSE(rows[0].toMap().value(QStringLiteral("showMatchType")).toBool());

    state.removeRule(0);
    drain();
    EXPECT_TRUE(state.ruleRows().isEmpty());
    const Json stored = storedRules();
    ASSERT_TRUE(stored.is_object());
    // Removing the last entry leaves an empty array under the mode's key. The other five modes
    // keep the default entry they got on the first visit.
    EXPECT_EQ(stored["split_proxy_domain_included"], Json::array());
    for (const char* other : {"split_tun_domain_included", "split_net_ext_domain_included", "split_tun_domain_excluded",
                              "split_proxy_domain_excluded", "split_net_ext_domain_excluded"})
        EXPECT_EQ(stored[other], Json::array({Json{{"name", "default"}}})) << other;
    // Out of range: nothing.
    state.removeRule(0);
    EXPECT_EQ(list(), Json::array());
}

TEST_F(SplitRoutingEditor, TypedDomainsAndLinksAreAddedByTheirNameAndTakenNamesRefusedInAnyCase)
{
    SplitRoutingEditorState& state = openEditor();
    // The spaces, scheme, path and query go and the host is lower-cased, which leaves
    // "news.example.org" as both name and only alias. No match type has been chosen yet, so the
    // entry gets "contains".
    add(state, QStringLiteral("   https://News.Example.org/world/today?page=2  "));
    EXPECT_EQ(state.input(), QString());
    EXPECT_FALSE(state.errorShown());
    ASSERT_EQ(names(list()), (QStringList{QStringLiteral("news.example.org"), QStringLiteral("default")}));
    EXPECT_EQ(list()[0]["aliasURL"], Json::array({"news.example.org"}));
    EXPECT_EQ(list()[0]["matchType"], "contains");

    // The chosen type applies to the next rule added. The text that follows has no scheme, so its
    // mixed case is kept in the name and the alias.
    state.chooseMatchType(QStringLiteral("wildcard"));
    add(state, QStringLiteral("MyShop.TEST"));
    EXPECT_EQ(list()[0], (Json{{"name", "MyShop.TEST"}, {"aliasURL", {"MyShop.TEST"}}, {"matchType", "wildcard"}}));
    EXPECT_EQ(rowNamed(state, QStringLiteral("MyShop.TEST")).value(QStringLiteral("matchTypeText")).toString(),
              tr("regex_operator") + QStringLiteral(": ") + tr("regex_operator_wildcard"));

    // A copy of the list, so that the two refused additions below can be compared with what stood
    // there before them.
    const Json before = list();
    add(state, QStringLiteral("myshop.test"));
    EXPECT_TRUE(state.errorShown());
    EXPECT_EQ(state.errorKey(), QStringLiteral("duplicate_entry_msg"));
    EXPECT_EQ(state.errorText(), tr("duplicate_entry_msg"));
    EXPECT_EQ(list(), before);

    add(state, QStringLiteral("   "));
    // No time has passed since the duplicate error, so a different error replaces the one showing
    // at once.
    EXPECT_EQ(state.errorKey(), QStringLiteral("required_field_empty"));
    EXPECT_EQ(list(), before);
    drain();
    EXPECT_EQ(storedRules()["split_proxy_domain_included"], before);
}

TEST_F(SplitRoutingEditor, PopularSitesLeaveTheListWhenAddedAndComeBackWhenDeleted)
{
    SplitRoutingEditorState& state = openEditor();
    // The order of RemoteConfig::popularSites(), where index 1 is YouTube. A site that comes back
    // must take its old place in it.
    const QStringList all{QStringLiteral("Google"), QStringLiteral("YouTube"), QStringLiteral("Facebook")};
    EXPECT_EQ(column(state.siteRows(), "name"), all);

    state.addPopularSite(QStringLiteral("YouTube"));
    EXPECT_EQ(column(state.siteRows(), "name"), (QStringList{QStringLiteral("Google"), QStringLiteral("Facebook")}));
    EXPECT_EQ(list()[0], RemoteConfig::popularSites()[1]);
    // Additions go to the front, so position 0 is the YouTube entry just added.
    state.removeRule(0);
    EXPECT_EQ(column(state.siteRows(), "name"), all);

    // A typed name that differs only in case: the site is still offered, but adds nothing.
    add(state, QStringLiteral("google"));
    EXPECT_EQ(column(state.siteRows(), "name"), all);
    const Json before = list();
    state.addPopularSite(QStringLiteral("Google"));
    EXPECT_EQ(list(), before);
}

// The new row shows the ring until its logo lands, and the logo lands with that entry
// wherever it stands by then; a removed entry's logo lands nowhere.
TEST_F(SplitRoutingEditor, ALogoLandsWithItsOwnEntryAfterOtherAdditionsAndRemovals)
{
    // The two logos differ, so the comparison with the red one below would fail if gone.test's
    // logo landed in first.test's entry.
    const QString red = pngLogo(0xFFFF0000u);
    const QString blue = pngLogo(0xFF0000FFu);
    m_logos.logos[QStringLiteral("first.test")] = red;
    m_logos.logos[QStringLiteral("gone.test")] = blue;
    SplitRoutingEditorState& state = openEditor();
    drain();

    add(state, QStringLiteral("first.test"));
    EXPECT_TRUE(rowNamed(state, QStringLiteral("first.test")).value(QStringLiteral("loading")).toBool());
    m_clock.advance(400ms);
    add(state, QStringLiteral("second.test"));
    m_clock.advance(100ms);
    add(state, QStringLiteral("gone.test"));
    // gone.test, second.test, first.test, default: the first entry now stands third.
    EXPECT_TRUE(rowNamed(state, QStringLiteral("first.test")).value(QStringLiteral("loading")).toBool());
    EXPECT_TRUE(rowNamed(state, QStringLiteral("second.test")).value(QStringLiteral("loading")).toBool());
    // Removes gone.test while its logo is still on the way. The list is now second.test,
    // first.test, default.
    state.removeRule(0);
    ASSERT_EQ(names(list()).front(), QStringLiteral("second.test"));

    // first.test was added 1100 ms ago by now and second.test only 700 ms ago, so the first answer
    // is in and the second is still awaited. The logo goes to index 1, although first.test stood
    // at index 0 when it was asked for.
    m_clock.advance(600ms);
    EXPECT_EQ(list()[1]["name"], "first.test");
    EXPECT_EQ(list()[1].value("logo", std::string()), red.toStdString());
    EXPECT_FALSE(list()[0].contains("logo"));
    const QVariantMap first = rowNamed(state, QStringLiteral("first.test"));
    EXPECT_FALSE(first.value(QStringLiteral("loading")).toBool());
    EXPECT_TRUE(first.value(QStringLiteral("image")).toUrl().toString().startsWith(QStringLiteral("data:image/png;base64,")));
    EXPECT_TRUE(rowNamed(state, QStringLiteral("second.test")).value(QStringLiteral("loading")).toBool());

    // second.test gets no logo and gone.test's lands on no other entry.
    m_clock.advance(1s);
    // An answer without a logo also ends the loading, so the ring doesn't stay for a site that has
    // none.
    EXPECT_FALSE(rowNamed(state, QStringLiteral("second.test")).value(QStringLiteral("loading")).toBool());
    EXPECT_TRUE(rowNamed(state, QStringLiteral("second.test")).value(QStringLiteral("image")).toUrl().isEmpty());
    EXPECT_FALSE(list()[0].contains("logo"));
    drain();
    // The logo is saved with the rules and not just held in memory.
    EXPECT_EQ(storedRules()["split_proxy_domain_included"], list());
}

// A logo answer after the page closed changes nothing and reaches no state.
TEST_F(SplitRoutingEditor, ALogoThatLandsAfterThePageClosedIsDropped)
{
    m_logos.logos[QStringLiteral("late.test")] = pngLogo(0xFF00FF00u);
    SplitRoutingEditorState& state = openEditor();
    add(state, QStringLiteral("late.test"));
    // Closes the page while the answer is pending. From here on the test reads only the
    // controller, which still holds the added entry.
    m_page.reset();
    m_clock.advance(2s);
    drain();
    EXPECT_FALSE(m_controller->splitRouteRules()["split_proxy_domain_included"][0].contains("logo"));
}

TEST_F(SplitRoutingEditor, PopularSiteLogosAreFetchedOnceForSitesWithout)
{
    const QString logo = pngLogo(0xFF123456u);
    m_logos.logos[QStringLiteral("youtube.com")] = logo;
    SplitRoutingEditorState& state = openEditor();
    // Opening the page is enough to ask for the logos, once for each site and in site order.
    // YouTube, which also has the alias ytimg.com, is asked for by youtube.com alone.
    EXPECT_EQ(m_logos.asked, (QStringList{QStringLiteral("google.com"), QStringLiteral("youtube.com"),
                                         QStringLiteral("facebook.com")}));
    EXPECT_TRUE(state.siteLogoLoading(1));
    m_clock.advance(1100ms);
    EXPECT_FALSE(state.siteLogoLoading(1));
    // The logo is written into the popular sites themselves. Google got none, so its entry has no
    // logo key at all, not an empty one.
    EXPECT_EQ(RemoteConfig::popularSites()[1].value("logo", std::string()), logo.toStdString());
    EXPECT_FALSE(RemoteConfig::popularSites()[0].contains("logo"));
    const QVariantList rows = state.siteRows();
    EXPECT_FALSE(rows[1].toMap().value(QStringLiteral("image")).toUrl().isEmpty());
    EXPECT_TRUE(rows[0].toMap().value(QStringLiteral("image")).toUrl().isEmpty());
}

TEST_F(SplitRoutingEditor, RuleChangesTellOfTheUpdateOncePerThreeSecondsOnlyWhileTheTunnelIsUp)
{
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "tunnel up" : "tunnel down");
        // Closes the previous round's page and empties the snack bar queue, so that each round
        // starts without a notice showing.
        m_page.reset();
        drain();
        snackBarQueue().clear();
        SplitRoutingEditorState& state = openEditor();
        if (up)
            bringUp();
        // The serial is compared with its value at this point, so notices counted earlier don't
        // matter.
        const int before = snackBarQueue().serial();
        add(state, QStringLiteral("one.test"));
        EXPECT_EQ(snackBarQueue().showing(), up);
        if (up) {
            EXPECT_EQ(snackBarQueue().text(), tr("routing_rules_update_notice"));
        }
        m_clock.advance(2s);
        state.removeRule(0);
        // The removal comes 2 s after the addition, while the first notice still shows, so the
        // count stays at 1.
        EXPECT_EQ(snackBarQueue().serial() - before, up ? 1 : 0);
        m_clock.advance(1100ms);
        // 3.1 s after the first notice it is gone, so the removal at 2 s didn't extend it. The
        // popular site added next therefore brings a second notice.
        EXPECT_FALSE(snackBarQueue().showing());
        state.addPopularSite(QStringLiteral("Google"));
        EXPECT_EQ(snackBarQueue().serial() - before, up ? 2 : 0);
        drain();
        // The rules are saved in both rounds, as the tunnel's state decides only about the notice.
        EXPECT_EQ(names(storedRules()["split_proxy_domain_included"]),
                  (QStringList{QStringLiteral("Google"), QStringLiteral("default")}));
    }
}

TEST_F(SplitRoutingEditor, TheSameErrorAgainDoesNotExtendItsThreeSeconds)
{
    SplitRoutingEditorState& state = openEditor();
    add(state, QString());
    m_clock.advance(2s);
    // Spaces count as empty input, so this is the same error as the one 2 s earlier. It has to be
    // gone at 3.1 s; a restarted timer would keep it until 5 s.
    add(state, QStringLiteral("  "));
    EXPECT_TRUE(state.errorShown());
    m_clock.advance(1100ms);
    EXPECT_FALSE(state.errorShown());
    EXPECT_EQ(state.errorText(), QString());

    // Another error starts its own three seconds.
    add(state, QString());
    m_clock.advance(2s);
    // The list starts with the default entry, so this name is taken and gives a different error.
    add(state, QStringLiteral("default"));
    EXPECT_EQ(state.errorKey(), QStringLiteral("duplicate_entry_msg"));
    // 4 s after the first error and 2 s after the second: the end of the first one's three seconds
    // must not clear the second. At 5.1 s the second one's own time is over too.
    m_clock.advance(2s);
    EXPECT_TRUE(state.errorShown());
    m_clock.advance(1100ms);
    EXPECT_FALSE(state.errorShown());
}

TEST_F(SplitRoutingEditor, TheDescriptionDialogShowsTheDescOrTheAliases)
{
    SplitRoutingEditorState& state = openEditor();
    state.addPopularSite(QStringLiteral("YouTube"));
    // The added site stands at position 0 and shows its aliases joined by ", ". The default entry
    // has moved to position 1 and shows a translated text.
    const struct {
        int position;
        QString text;
    } cases[] = {{0, QStringLiteral("youtube.com, ytimg.com")}, {1, tr("split_routing_rules_desc")}};
    for (const auto& c : cases) {
        state.openRuleDescription(c.position);
        settle();
        MessageDialogState* shown = dialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->messageLines(), QStringList{c.text});
        // Closes the dialog before the next round, so that dialog() then finds the one opened for
        // the next position.
        root().pop();
        settle();
    }
}

} // namespace
} // namespace velmor::app::testing
