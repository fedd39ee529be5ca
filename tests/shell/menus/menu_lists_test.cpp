// The six menu lists: built-in defaults (also in review mode and by audience), the flat
// and sectioned loaders with their validation, filtering and failure fallbacks, and the
// reload when the configuration is applied or the user class changes.
#include "app/shell/screens/menu_lists.h"
#include "app/shell/style/material_icons.h"
#include "tests/shell/menus/menu_test_support.h"

namespace velmor::app::testing {
namespace {

using Sections = std::vector<QStringList>;

// Turns literals into the type routesOf() yields for a flat list, so expected and actual routes
// compare directly and in order.
QStringList list(std::initializer_list<const char*> routes)
{
    QStringList all;
    for (const char* route : routes)
        all.append(QString::fromLatin1(route));
    return all;
}

// Holds deleteAccount because the lists themselves do not look at the deletion switch; the account
// menu page drops that row later when deletion is off.
const QStringList kSignedInAccountSection =
    list({"accountManage", "myPlans", "share", "unbind", "deleteAccount", "logout"});

class MenuListsTest : public MenuTest {
protected:
    // Starts the load and then drives the fixture's clock until nothing is pending, so the lists
    // can be read straight after the call.
    void loadAll()
    {
        loadRemoteMenus();
        m_clock.runUntilIdle(200);
    }
};

TEST_F(MenuListsTest, ListsHoldTheirDefaultsBeforeAnyLoad)
{
    // This list has no built-in items, so empty is its default and not a sign of a failed load.
    EXPECT_TRUE(homeAppbarActionMenus().empty());
    EXPECT_EQ(routesOf(menuRegions()), (Sections{list({"account"}), list({"store", "couponCenter"}),
                                                 list({"share", "refer"}),
                                                 list({"contact", "topSites", "setting", "about"})}));
    EXPECT_EQ(routesOf(bottomNavbarMenus()), (Sections{list({"topSites", "store", "home", "helpMenu", "accountMenu"})}));
    EXPECT_EQ(routesOf(helpMenus()),
              (Sections{list({"notice", "faq", "repairNetwork"}), list({"liveChat", "telegram", "telegramGroup"}),
                        list({"website", "backupDomain"}), list({"featureRequest", "bugReport"}), list({"toursReset"})}));
    // The contact menu is normalised but not validated: nothing dropped, no link checks.
    EXPECT_EQ(routesOf(contactMenus()),
              list({"notice", "toursReset", "repairNetwork", "faq", "liveChat", "telegram", "telegramGroup", "website",
                    "backupDomain", "featureRequest", "bugReport"}));
    for (const auto& item : contactMenus()) {
        // Validation leaves valid_route on the links it checks, so the absence of the key shows
        // that it has not run.
        EXPECT_FALSE(item.contains("valid_route")) << item.dump();
        // The general link icon is handed out by validation only; before that each item has just
        // the icon of its route.
        EXPECT_NE(menuItemIcon(item), iconNamed(kMenuLinkIcon)) << item.dump();
    }
    EXPECT_TRUE(m_checkedLinks.isEmpty());
}

TEST_F(MenuListsTest, DefaultItemsCarryTitlesIconsAndLinks)
{
    // Set before the defaults are built, because the items are normalised while being built and
    // take their links from the configuration then.
    configure(Json{{"contact_telegram", "https://t.example/velmor"}});
    const auto help = defaultHelpMenus();
    // Second item of the second section, the telegram entry between liveChat and telegramGroup in
    // the default order.
    const MenuItem& telegram = help[1][1];
    EXPECT_EQ(menuItemText(telegram, "route"), QStringLiteral("https://t.example/velmor"));
    EXPECT_EQ(menuItemText(telegram, "title"), QStringLiteral("contact_telegram"));
    EXPECT_EQ(menuItemIcon(telegram), 0xF0586u);
    EXPECT_EQ(telegram["external"], true);
    EXPECT_EQ(menuItemText(help[0][0], "title"), QStringLiteral("notice_contact_title"));
}

TEST_F(MenuListsTest, ReviewModeDropsTheCouponCentreFromTheDefaultAppMenu)
{
    RemoteConfig::apply(Json{{"config", {{"app_review_switch", R"({"status": true, "seo": "all"})"}}}}, "en");
    ASSERT_TRUE(RemoteConfig::reviewMode());
    EXPECT_EQ(routesOf(defaultMenuRegions())[1], list({"store"}));
    // An empty configuration object ends the mode. The default is built anew on each call, so
    // couponCenter is back without any reload.
    RemoteConfig::apply(Json{{"config", Json::object()}}, "en");
    ASSERT_FALSE(RemoteConfig::reviewMode());
    EXPECT_EQ(routesOf(defaultMenuRegions())[1], list({"store", "couponCenter"}));
}

// Only the first section depends on who is signed in; nobody and a guest get the single login
// item, and an administrator gets the same items as a user.
TEST_F(MenuListsTest, DefaultAccountMenuFollowsTheAudience)
{
    struct Case {
        Audience audience;
        QStringList first;
    } cases[] = {
        {Audience::Nobody, list({"login"})},
        {Audience::Guest, list({"login"})},
        {Audience::User, kSignedInAccountSection},
        {Audience::Administrator, kSignedInAccountSection},
    };
    for (const auto& c : cases) {
        signIn(c.audience);
        const Sections sections = routesOf(defaultAccountMenus());
        // Asserted rather than expected, because the lines below index the three sections.
        ASSERT_EQ(sections.size(), 3u);
        EXPECT_EQ(sections[0], c.first) << audienceName(c.audience);
        EXPECT_EQ(sections[1], list({"setting", "share", "refer"}));
        EXPECT_EQ(sections[2], list({"couponCenter", "about"}));
    }
    // The points item keeps its own title and icon.
    signIn(Audience::User);
    // This is the share entry, third in the signed-in section. Its explicit title and icon win
    // over those of its route, which would give 0xE45C.
    const MenuItem points = defaultAccountMenus()[0][2];
    EXPECT_EQ(menuItemText(points, "title"), QStringLiteral("my_point"));
    EXPECT_EQ(menuItemIcon(points), 0xE5F9u);
}

// Without a user model the section is that of a signed-in user, in contrast to a model with nobody
// signed in, which yields login alone.
TEST_F(MenuListsTest, DefaultAccountMenuWithoutAnyUserModelShowsTheSignedInItems)
{
    setAppUserModel(nullptr);
    EXPECT_EQ(routesOf(defaultAccountMenus())[0], kSignedInAccountSection);
}

// A configuration text and the sections it must load as. No expectation means that the text is
// rejected as a whole and the default is returned.
struct SectionsCase {
    const char* name;
    const char* value;
    // None: the default (the help menu's, as given).
    std::optional<Sections> expected;
};

// A list that begins with a nested list is read as sections, and elements beside it that are no
// lists add nothing. A list of plain objects is a single section. One element of a section that is
// no object spoils the entire value, so no part of it is kept. An empty list is valid and gives an
// empty menu, not the default.
const SectionsCase kSectionsCases[] = {
    {"items_without_sections_are_one_section", R"([{"route": "faq"}, {"route": "about"}])",
     Sections{list({"faq", "about"})}},
    {"sections_in_order", R"([[{"route": "faq"}], [{"route": "about"}, {"route": "setting"}]])",
     Sections{list({"faq"}), list({"about", "setting"})}},
    {"objects_after_a_list_are_empty_sections", R"([[{"route": "faq"}], {"route": "about"}, "text"])",
     Sections{list({"faq"})}},
    {"hidden_items_and_empty_sections_dropped", R"([[{"route": "menu"}], [], [{"route": "faq"}, {"title": ""}]])",
     Sections{list({"faq"})}},
    {"empty_list_is_an_empty_menu", R"([])", Sections{}},
    {"unopenable_link_kept", R"([[{"route": "ftp://files.example/x", "title": "Files"}]])",
     Sections{list({"ftp://files.example/x"})}},
    {"not_json", R"(not json)", std::nullopt},
    {"not_a_list", R"({"route": "faq"})", std::nullopt},
    {"element_no_object", R"([[{"route": "faq"}, 7]])", std::nullopt},
    {"single_section_element_no_object", R"([{"route": "faq"}, "about"])", std::nullopt},
};

class SectionsLoaderTest : public MenuListsTest, public ::testing::WithParamInterface<SectionsCase> {};

TEST_P(SectionsLoaderTest, LoadsOrFallsBack)
{
    const auto& c = GetParam();
    const MenuSections loaded = run(loadMenuSections(QString::fromUtf8(c.value), defaultHelpMenus()));
    // The fallback is compared with its routes unchanged, so a rejected value must neither drop
    // nor reorder default items.
    EXPECT_EQ(routesOf(loaded), c.expected.value_or(routesOf(defaultHelpMenus())));
}

INSTANTIATE_TEST_SUITE_P(Menus, SectionsLoaderTest, ::testing::ValuesIn(kSectionsCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MenuListsTest, SectionedLoaderWithoutValueGivesTheDefaultUnvalidated)
{
    // No value stands for a key that is not configured. It differs from the text [], which asks
    // for an empty menu.
    const MenuSections loaded = run(loadMenuSections(std::nullopt, defaultHelpMenus()));
    EXPECT_EQ(routesOf(loaded), routesOf(defaultHelpMenus()));
    EXPECT_TRUE(m_checkedLinks.isEmpty());
}

// The counterpart for the flat loader, where the expected result is one list of routes.
struct FlatCase {
    const char* name;
    const char* value;
    // None: the default.
    std::optional<QStringList> expected;
};

// Unlike the sectioned loader, this one drops links that cannot be opened instead of keeping them.
// The telegram item goes for the same reason, as no address is configured for it.
const FlatCase kFlatCases[] = {
    {"kept_in_order", R"([{"route": "faq"}, {"route": "https://example.com/a", "title": "A"}, {"route": "about"}])",
     list({"faq", "https://example.com/a", "about"})},
    {"unopenable_link_dropped", R"([{"route": "ftp://files.example/x", "title": "Files"}, {"route": "faq"}])",
     list({"faq"})},
    {"unconfigured_link_route_dropped", R"([{"route": "telegram"}, {"route": "faq"}])", list({"faq"})},
    {"hidden_dropped", R"([{"route": "menu"}, {"route": "faq", "include": []}, {"route": "about"}])", list({"about"})},
    {"empty_list", R"([])", QStringList{}},
    {"not_json", R"([{"route": )", std::nullopt},
    {"not_a_list", R"("faq")", std::nullopt},
    {"element_no_object", R"([{"route": "faq"}, ["about"]])", std::nullopt},
};

class FlatLoaderTest : public MenuListsTest, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(FlatLoaderTest, LoadsOrFallsBack)
{
    const auto& c = GetParam();
    // The route setting occurs in none of the case texts, so finding it in the result can only
    // mean that the fallback was used.
    MenuList fallback{normalisedMenuItem(Json{{"route", "setting"}})};
    const MenuList loaded = run(loadMenuList(QString::fromUtf8(c.value), fallback));
    EXPECT_EQ(routesOf(loaded), c.expected.value_or(list({"setting"})));
}

INSTANTIATE_TEST_SUITE_P(Menus, FlatLoaderTest, ::testing::ValuesIn(kFlatCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MenuListsTest, ValidationGivesLinksTheLinkIconAndDecidesOpenability)
{
    // validateMenuItem() takes raw items: it normalises them itself, as the titles, links and
    // icons checked below show. This link has no icon of its own, so passing the check earns it
    // the link icon.
    const MenuItem web = run(validateMenuItem(Json::parse(R"({"route": "https://example.com/a", "title": "A"})")));
    EXPECT_EQ(menuItemIcon(web), iconNamed(kMenuLinkIcon));
    EXPECT_EQ(web["valid_route"], true);

    const MenuItem broken = run(validateMenuItem(Json::parse(R"({"route": "ftp://x", "title": "X"})")));
    // A link that fails the check gets no icon, and valid_route records the refusal instead of the
    // item being removed here.
    EXPECT_FALSE(broken.contains("icon"));
    EXPECT_EQ(broken["valid_route"], false);

    // A page with an icon is not checked and counts as openable.
    const MenuItem page = run(validateMenuItem(Json::parse(R"({"route": "faq"})")));
    EXPECT_FALSE(page.contains("valid_route"));
    EXPECT_TRUE(menuItemOpenable(page));
    // Lists the addresses checked so far, in order. The faq page is not among them, and the
    // comparison has to stand before the next validations, which add more.
    EXPECT_EQ(m_checkedLinks, list({"https://example.com/a", "ftp://x"}));

    // The service cannot declare a target openable; only the check decides.
    const MenuItem claimed = run(validateMenuItem(Json::parse(R"({"route": "ftp://y", "title": "Y", "valid_route": true})")));
    // The true that came with the item is overwritten by the outcome of the check.
    EXPECT_EQ(claimed["valid_route"], false);

    // An external link with an icon of its own is checked and keeps its icon.
    configure(Json{{"live_chat_link", "https://chat.example/"}});
    const MenuItem chat = run(validateMenuItem(Json::parse(R"({"route": "liveChat"})")));
    EXPECT_EQ(chat["valid_route"], true);
    EXPECT_EQ(menuItemIcon(chat), 0xE4A9u);
}

// Each key is loaded on its own: the unreadable account_menus falls back to its default without
// touching the others, and the empty help_menus really empties its list. The flat menu_regions
// value becomes one section.
TEST_F(MenuListsTest, LoadRemoteMenusReplacesEachListIndependently)
{
    // The menus are given as JSON text inside JSON, the form in which the loaders receive them.
    configure(Json{
        {"home_appbar_action_menus", R"([{"route": "https://example.com/promo", "title": "Promo"}, {"route": "ftp://x"}])"},
        {"menu_regions", R"([{"route": "faq"}])"},
        {"bottom_navbar_menus", R"([[{"route": "home"}, {"route": "store"}]])"},
        {"account_menus", "this is no JSON"},
        {"help_menus", R"([])"},
        {"live_chat_link", "https://chat.example/"},
    });
    loadAll();
    EXPECT_EQ(routesOf(homeAppbarActionMenus()), list({"https://example.com/promo"}));
    EXPECT_EQ(routesOf(menuRegions()), (Sections{list({"faq"})}));
    EXPECT_EQ(routesOf(bottomNavbarMenus()), (Sections{list({"home", "store"})}));
    EXPECT_EQ(routesOf(accountMenus()), routesOf(defaultAccountMenus()));
    EXPECT_TRUE(helpMenus().empty());
    // The default contact menu is validated: unconfigured links go, the configured one stays.
    EXPECT_EQ(routesOf(contactMenus()), list({"notice", "toursReset", "repairNetwork", "faq", "https://chat.example/",
                                             "backupDomain"}));
}

TEST_F(MenuListsTest, AbsentKeysGiveTheDefaults)
{
    // Both lists are first set to something other than their defaults, so the checks below can
    // only pass if the load put the defaults back.
    setMenuRegions({});
    setHomeAppbarActionMenus({normalisedMenuItem(Json{{"route", "faq"}})});
    loadAll();
    EXPECT_TRUE(homeAppbarActionMenus().empty());
    EXPECT_EQ(routesOf(menuRegions()), routesOf(defaultMenuRegions()));
}

TEST_F(MenuListsTest, ConfigurationApplyAndSignInReloadTheMenus)
{
    // Installed before the sign-in, since it is the hooks that turn a change of user or
    // configuration into a reload. No list is loaded by hand in this test.
    installMenuHooks();
    signIn(Audience::Guest);
    m_clock.runUntilIdle(200);
    EXPECT_EQ(routesOf(accountMenus())[0], list({"login"}));

    int notified = 0;
    // Context object of the connection. It is declared after the counter and so destroyed before
    // it, which cuts the connection while the captured reference is still valid.
    QObject guard;
    QObject::connect(&menuListsNotifier(), &MenuListsNotifier::listsChanged, &guard, [&notified] { ++notified; });
    signIn(Audience::User);
    m_clock.runUntilIdle(200);
    EXPECT_EQ(routesOf(accountMenus())[0], kSignedInAccountSection);
    // Asks only that a notice came; how many one reload sends is left open.
    EXPECT_GT(notified, 0);

    // Applying a configuration is enough to reload the lists once the clock has run.
    RemoteConfig::apply(Json{{"config", {{"menu_regions", R"([[{"route": "about"}]])"}}}}, "en");
    m_clock.runUntilIdle(200);
    EXPECT_EQ(routesOf(menuRegions()), (Sections{list({"about"})}));
}

} // namespace
} // namespace velmor::app::testing
