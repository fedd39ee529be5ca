// The navigation shell's bar: which entry the location highlights, the clamped index, the
// bar's presence by brand style and entry count, and taps that go to an entry's route.
#include "app/shell/screens/navigation_shell.h"
#include "app/shell/router/open_route.h"
#include "tests/shell/menus/menu_test_support.h"

namespace velmor::app::testing {
namespace {

// Tests the bar's free functions on plain values, with no router or shell state.
class NavigationBarTest : public MenuTest {};

TEST_F(NavigationBarTest, LocationsHighlightTheFirstMatchingEntry)
{
    // The default order, as the cases show, is topSites 0, store 1, home 2, helpMenu 3 and
    // accountMenu 4.
    const auto entries = shellBarEntries(defaultBottomNavbarMenus());
    ASSERT_EQ(entries.size(), 5u);
    // The previous index is the answer when no entry matches: "/nodes" with 4 stays 4, and the
    // empty path with 3 stays 3. A path below an entry counts as that entry, so "/store/vip" gives
    // 1, but a shared beginning is not enough: "/storeVip" keeps 3 and "/account" does not light
    // accountMenu.
    struct Case {
        const char* path;
        int previous;
        int selected;
    } cases[] = {
        {"/", 0, 2},          {"/home", 4, 2},       {"/store", 2, 1},     {"/store/vip", 2, 1},
        {"/storeVip", 3, 3},  {"/nodes", 4, 4},      {"/topSites", 2, 0},  {"/helpMenu", 0, 3},
        {"/accountMenu", 0, 4}, {"/account", 1, 1},  {"", 3, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectedBarIndex(entries, QString::fromLatin1(c.path), c.previous), c.selected) << c.path;
    EXPECT_EQ(locationPath(QStringLiteral("/store?type=vip#top")), QStringLiteral("/store"));
    // The cut falls at whichever of the two marks comes first; cutting only at the question mark
    // would leave "/faq#a".
    EXPECT_EQ(locationPath(QStringLiteral("/faq#a?b")), QStringLiteral("/faq"));
}

TEST_F(NavigationBarTest, TheShownIndexIsClamped)
{
    // The arguments are the index and the entry count. Index 4 of 3 entries becomes 2, the last
    // one, and -1 becomes 0; an empty bar has no valid index and gives -1.
    EXPECT_EQ(shownBarIndex(4, 3), 2);
    EXPECT_EQ(shownBarIndex(-1, 3), 0);
    EXPECT_EQ(shownBarIndex(1, 3), 1);
    EXPECT_EQ(shownBarIndex(2, 0), -1);
}

TEST_F(NavigationBarTest, EntriesCarryIconLabelAndImage)
{
    useTranslations(Json{{"menu_home", "Home"}});
    MenuSections sections = defaultBottomNavbarMenus();
    // Only the first entry of this local list gets an asset, so entry 2 can show the case without
    // an image. The edit must come before shellBarEntries() reads the list.
    sections[0][0]["asset"] = "assets/images/alias/{{source}}/icon.png";
    const auto entries = shellBarEntries(sections);
    EXPECT_EQ(entries[2].label, QStringLiteral("Home"));
    EXPECT_EQ(entries[2].icon, 0xE318u);
    EXPECT_TRUE(entries[2].image.isEmpty());
    EXPECT_FALSE(entries[0].image.isEmpty()) << "an entry with an asset shows its brand image";
}

class NavigationShellTest : public MenuRouterTest {
protected:
    // Tests navigate first and then call this, because a new state takes its highlight from the
    // location it finds. The caller owns the state, which is gone before the fixture's router.
    std::unique_ptr<NavigationShellState> makeShell()
    {
        return std::make_unique<NavigationShellState>(NavigationContext(router().rootNavigator()),
                                                      router().shellNavigator());
    }
};

// No rebuild() is called here: the state follows the router by itself once the work has settled.
TEST_F(NavigationShellTest, TheHighlightFollowsTheRouterLocation)
{
    goTo(QStringLiteral("/"));
    auto navigation = makeShell();
    EXPECT_TRUE(navigation->showBar());
    EXPECT_EQ(navigation->currentIndex(), 2);

    goTo(QStringLiteral("/store"));
    EXPECT_EQ(navigation->currentIndex(), 1);
    goTo(QStringLiteral("/nodes"));
    EXPECT_EQ(navigation->currentIndex(), 1) << "a location of no entry leaves the highlight where it was";
    goTo(QStringLiteral("/home"));
    EXPECT_EQ(navigation->currentIndex(), 2);
}

// The stack grows from home to nodes to store, with the highlight at 2, 2 and 1. After the pop the
// location is "/nodes" again, which has no entry, so keeping the last highlight would wrongly give
// 1; the home page below decides and gives 2.
TEST_F(NavigationShellTest, ComingBackToAPageOfNoEntryHighlightsThePageUnderIt)
{
    goTo(QStringLiteral("/"));
    auto navigation = makeShell();
    router().push(QStringLiteral("/nodes"));
    settle();
    EXPECT_EQ(navigation->currentIndex(), 2);
    router().push(QStringLiteral("/store"));
    settle();
    EXPECT_EQ(navigation->currentIndex(), 1);
    router().pop();
    settle();
    ASSERT_EQ(router().currentLocation(), QStringLiteral("/nodes"));
    EXPECT_EQ(navigation->currentIndex(), 2) << "the store left, the nodes page lies over home";
}

// A row of the account menu opens its page with go: the account menu's entry stays lit over
// it, and Back leaves it for home, the page under it.
TEST_F(NavigationShellTest, APageOpenedFromTheAccountMenuKeepsItsEntryLit)
{
    goTo(QStringLiteral("/"));
    auto navigation = makeShell();
    // Entry 4 is the account menu, so the highlight to be kept differs from home's 2.
    navigation->tapEntry(4);
    settle();
    ASSERT_EQ(navigation->currentIndex(), 4);
    OpenRouteOptions options;
    // With go the new page takes the menu's place instead of lying over it, so the later pop lands
    // on home.
    options.useGo = true;
    openRoute(QStringLiteral("myPlans"), router().shellNavigator()->context(), options);
    settle();
    ASSERT_EQ(router().currentLocation(), QStringLiteral("/myPlans"));
    // Home is the page underneath, yet 4 stays lit: the rule for a page uncovered by a pop does
    // not apply to one opened with go.
    EXPECT_EQ(navigation->currentIndex(), 4);
    router().pop();
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));
    EXPECT_EQ(navigation->currentIndex(), 2);
}

TEST_F(NavigationShellTest, ATapGoesToTheEntryAndTheLocationMovesTheHighlight)
{
    goTo(QStringLiteral("/"));
    auto navigation = makeShell();
    navigation->tapEntry(4);
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/accountMenu"));
    EXPECT_EQ(navigation->currentIndex(), 4);
    // The tapped page lies over home, so Back from an entry has somewhere to go.
    EXPECT_EQ(pageNames(shell()), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("accountMenu")}));
    // Tapping the selected entry opens it again; an index outside the bar does nothing.
    navigation->tapEntry(4);
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/accountMenu"));
    // The default bar has five entries, so 9 is out of range and must leave the location
    // unchanged.
    navigation->tapEntry(9);
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/accountMenu"));
}

TEST_F(NavigationShellTest, ABarOfFewerThanTwoEntriesOrTheOtherStyleIsNotShown)
{
    goTo(QStringLiteral("/accountMenu"));
    auto navigation = makeShell();
    // selectedIndex() is the stored index, while currentIndex() is the one fitted to the present
    // entries. Starting at 4 makes the two differ once the list shrinks.
    ASSERT_EQ(navigation->selectedIndex(), 4);

    // Three entries after the index was 4: the last one shows until a location matches.
    setBottomNavbarMenus({{normalisedMenuItem(Json{{"route", "faq"}}), normalisedMenuItem(Json{{"route", "about"}}),
                           normalisedMenuItem(Json{{"route", "setting"}})}});
    // The lists are replaced behind the state's back, so it has to be told to read them again.
    navigation->rebuild();
    EXPECT_TRUE(navigation->showBar());
    // Three entries allow at most index 2, so the stored 4 is shown as 2.
    EXPECT_EQ(navigation->currentIndex(), 2);
    goTo(QStringLiteral("/faq"));
    EXPECT_EQ(navigation->currentIndex(), 0);

    setBottomNavbarMenus({{normalisedMenuItem(Json{{"route", "home"}})}});
    navigation->rebuild();
    EXPECT_FALSE(navigation->showBar());
    setBottomNavbarMenus({});
    navigation->rebuild();
    EXPECT_FALSE(navigation->showBar());

    // The full list is restored first, so the entry count can no longer be the reason for hiding
    // the bar and only the style is left.
    setBottomNavbarMenus(defaultBottomNavbarMenus());
    useZorvane();
    navigation->rebuild();
    EXPECT_FALSE(navigation->showBar());
    EXPECT_TRUE(navigation->entries().isEmpty());
}

// Checks the page description without loading its QML: the view's file, the navigator handed over
// as a property, and the type of the state that the page carries.
TEST_F(NavigationShellTest, TheShellPageWrapsTheShellNavigator)
{
    const RoutePage page = navigationShellPage(NavigationContext(router().rootNavigator()), RouterState{},
                                               router().shellNavigator());
    EXPECT_TRUE(page.view.toString().endsWith(QStringLiteral("NavigationShell.qml")));
    EXPECT_EQ(page.properties.value(QStringLiteral("navigator")).value<QObject*>(), router().shellNavigator());
    ASSERT_NE(qobject_cast<NavigationShellState*>(page.state.get()), nullptr);
}

} // namespace
} // namespace velmor::app::testing
