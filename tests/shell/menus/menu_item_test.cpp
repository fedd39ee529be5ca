// Menu items: normalisation (route, icon, title, links, colour, size, hiding), the
// audience rules, version ranges, the title and icon tables and the wildcard patterns.
#include "app/foundation/text/wildcard.h"
#include "app/shell/screens/menu_item.h"
#include "tests/shell/menus/menu_test_support.h"

#include <QString>

#include <optional>

namespace velmor::app::testing {
namespace {

// Adds nothing to MenuTest. It gives the plain tests a suite name and serves as the common base of
// the two parameterised fixtures, so their cases start from the same set-up.
class MenuItemTest : public MenuTest {};

// One raw item with the configuration it is normalised under and what must come out. The name
// becomes the test's suffix, so it has to be unique in the table and free of blanks and
// punctuation.
struct NormaliseCase {
    const char* name;
    const char* raw;
    // Configuration values in force.
    const char* config;
    // The route after normalisation. For a link route with a configured address this is the
    // address itself; without one it is the route's own spelling, as in live-chat becoming
    // liveChat.
    const char* route;
    // No value means that the icon key must be absent from the normalised item, not that its value
    // is zero.
    std::optional<char32_t> icon;
    const char* title;
    bool external;
    // Decides two checks: what menuItemHidden() answers and whether the is_excluded key exists at
    // all.
    bool hidden;
};

// An icon is tried as a number first-hand or as the name of another route, and the item's own
// route is the last resort. 58873 and 0xe5f9 are the same code point, "share" borrows 0xE45C, and
// "sparkles" means nothing, so home gets its 0xE318. The route 42 becomes the text "42", which
// then reads as icon 42.
const NormaliseCase kNormaliseCases[] = {
    {"alias_route", R"({"route": "storefront"})", "{}", "storeFront", 0xE60C, "storeFront", false, false},
    {"link_configured", R"({"route": "live-chat"})", R"({"live_chat_link": "https://chat.example/room"})",
     "https://chat.example/room", 0xE4A9, "online_support", true, false},
    {"link_not_configured", R"({"route": "live-chat"})", "{}", "liveChat", 0xE4A9, "online_support", true, false},
    {"icon_code_point", R"({"route": "home", "icon": "0xe5f9"})", "{}", "home", 0xE5F9, "menu_home", false, false},
    {"icon_decimal", R"({"route": "home", "icon": 58873})", "{}", "home", 0xE5F9, "menu_home", false, false},
    {"icon_meaningless_falls_back", R"({"route": "home", "icon": "sparkles"})", "{}", "home", 0xE318, "menu_home",
     false, false},
    {"icon_of_other_route", R"({"route": "home", "icon": "share"})", "{}", "home", 0xE45C, "menu_home", false, false},
    {"unknown_route_no_icon", R"({"route": "https://example.com/x", "title": "Web"})", "{}", "https://example.com/x",
     std::nullopt, "Web", false, false},
    {"menu_always_hidden", R"({"route": "menu"})", "{}", "menu", 0xE669, "menu_menu", false, true},
    {"empty_title_hidden", R"({"route": "home", "title": ""})", "{}", "home", 0xE318, "", false, true},
    {"nothing_hidden", R"({})", "{}", "", std::nullopt, "", false, true},
    {"given_hide_flag_discarded", R"({"route": "faq", "is_excluded": true})", "{}", "faq", 0xF0B0, "menu_faq", false,
     false},
    {"route_not_text", R"({"route": 42, "title": "x"})", "{}", "42", 42, "x", false, false},
    {"title_placeholder", R"({"route": "faq", "title": "Help for {{channel}}"})", "{}", "faq", 0xF0B0,
     "Help for seo", false, false},
};

class NormaliseTest : public MenuItemTest, public ::testing::WithParamInterface<NormaliseCase> {};

TEST_P(NormaliseTest, NormalisesRouteIconTitleAndHiding)
{
    const auto& c = GetParam();
    // Has to come before the normalising call, which reads the configuration: link_configured
    // takes its route from live_chat_link at that moment.
    configure(Json::parse(c.config));
    MenuItem item = Json::parse(c.raw);
    // Changes the item in place, whereas normalisedMenuItem() in the later tests returns the
    // result.
    normaliseMenuItem(item);

    EXPECT_EQ(menuItemText(item, "route"), QString::fromUtf8(c.route));
    // The absent case asks for the key rather than the value, so an unreadable icon left in the
    // item would fail as well.
    if (c.icon)
        EXPECT_EQ(menuItemIcon(item), *c.icon);
    else
        EXPECT_FALSE(item.contains("icon"));
    EXPECT_EQ(menuItemText(item, "title"), QString::fromUtf8(c.title));
    // contains() is asked first because operator[] on a non-const item would insert a null under
    // an absent key and so alter the item being checked.
    EXPECT_EQ(item.contains("external") && item["external"] == true, c.external);
    EXPECT_EQ(menuItemHidden(item), c.hidden);
    // A flag that comes with the raw item must not survive. The faq case arrives with is_excluded
    // set to true and has to leave without the key, since only the item's own rules decide hiding.
    EXPECT_EQ(item.contains("is_excluded"), c.hidden) << "the flag is absent for a shown item";
}

// Names each case after its name field instead of its index, so a failure points to the row of the
// table.
INSTANTIATE_TEST_SUITE_P(Items, NormaliseTest, ::testing::ValuesIn(kNormaliseCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Both values may come as text or as a number. 4294901760 is 65535 * 65536, which is 0xFFFF0000,
// and 0x1FF112233 loses its ninth digit to become 0xFF112233. A value that cannot be read takes
// its key with it.
TEST_F(MenuItemTest, ColourAndSizeAreReadOrRemoved)
{
    struct Case {
        const char* raw;
        // No value expects the key to be gone too, whether the raw item lacked it or held
        // something unreadable.
        std::optional<quint32> color;
        std::optional<double> fontSize;
    } cases[] = {
        {R"({"route": "faq", "color": "0xFF112233", "font_size": "18.5"})", 0xFF112233u, 18.5},
        {R"({"route": "faq", "color": "4294901760", "font_size": 16})", 0xFFFF0000u, 16.0},
        // Only the low 32 bits of a wider integer make the colour.
        {R"({"route": "faq", "color": "0x1FF112233"})", 0xFF112233u, std::nullopt},
        {R"({"route": "faq", "color": "blue", "font_size": "big"})", std::nullopt, std::nullopt},
        {R"({"route": "faq", "color": "0x", "font_size": ""})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        MenuItem item = normalisedMenuItem(Json::parse(c.raw));
        EXPECT_EQ(menuItemColor(item), c.color);
        // Checked apart from the value: the getter could answer nothing for "blue" while the bad
        // text still sat in the item for others to read.
        EXPECT_EQ(item.contains("color"), c.color.has_value());
        EXPECT_EQ(menuItemFontSize(item), c.fontSize);
        EXPECT_EQ(item.contains("font_size"), c.fontSize.has_value());
        EXPECT_FALSE(menuItemHidden(item)) << "a bad colour or size never hides the item";
    }
}

TEST_F(MenuItemTest, UnknownKeysSurviveAndAudienceValuesBecomeLists)
{
    MenuItem item = normalisedMenuItem(Json::parse(
        R"({"badge": "new", "route": "share", "exclude": "logged-out", "asset": "assets/x.png", "trailing": "t"})"));
    EXPECT_EQ(item["badge"], "new");
    EXPECT_EQ(item["asset"], "assets/x.png");
    EXPECT_EQ(item["trailing"], "t");
    // A single token given as plain text becomes a list of one, so code that reads the rules after
    // normalisation meets one shape only.
    EXPECT_EQ(item["exclude"], Json::array({"logged-out"}));
    // In a container sorted by key, asset would come first. Seeing badge here shows that the order
    // of the raw text is kept and that added keys do not go in front.
    EXPECT_EQ(item.begin().key(), "badge") << "keys keep their order";
}

// The second argument of menuItemIcon() names the key to read. Both notations of the main icon
// work here as well: a route name and a hexadecimal code point.
TEST_F(MenuItemTest, TrailingIconIsReadLikeTheIcon)
{
    EXPECT_EQ(menuItemIcon(normalisedMenuItem(Json::parse(R"({"route": "faq", "trailing_icon": "share"})")),
                           "trailing_icon"),
              0xE45Cu);
    EXPECT_EQ(menuItemIcon(normalisedMenuItem(Json::parse(R"({"route": "faq", "trailing_icon": "0xe5e1"})")),
                           "trailing_icon"),
              0xE5E1u);
    // Unlike the main icon, this one has no fallback: faq has an icon of its own, yet it is not
    // used when trailing_icon is absent or means nothing.
    EXPECT_FALSE(normalisedMenuItem(Json::parse(R"({"route": "faq"})")).contains("trailing_icon"));
    EXPECT_FALSE(normalisedMenuItem(Json::parse(R"({"route": "faq", "trailing_icon": "nope"})")).contains("trailing_icon"));
}

// The same routes are looked up under both brands. Most differ, while home and telegram-group have
// one icon for both.
TEST_F(MenuItemTest, IconsFollowTheBrandStyle)
{
    struct Case {
        const char* route;
        char32_t brello;
        char32_t zorvane;
    } cases[] = {
        {"menu", 0xE669, 0xE3DC}, {"accountMenu", 0xE042, 0xE043}, {"store", 0xF37D, 0xE59C},
        {"faq", 0xF0B0, 0xF00CF}, {"backup-domain", 0xF6DF, 0xE172}, {"home", 0xE318, 0xE318},
        {"telegram-group", 0xF0586, 0xF0586},
    };
    // Runs under the style the fixture starts with, so it has to stay ahead of useZorvane().
    for (const auto& c : cases)
        EXPECT_EQ(menuIconForRoute(QString::fromLatin1(c.route)), c.brello) << c.route;
    useZorvane();
    for (const auto& c : cases)
        EXPECT_EQ(menuIconForRoute(QString::fromLatin1(c.route)), c.zorvane) << c.route;
    // A route made of digits is taken as a code point, here 58873 for 0xE5F9. This is the rule
    // that gives the route 42 its icon in the table above.
    EXPECT_EQ(menuIconForRoute(QStringLiteral("58873")), 0xE5F9u);
    // An unknown route and a null string both give no icon rather than a default one, which lets
    // normalisation leave the key out.
    EXPECT_EQ(menuIconForRoute(QStringLiteral("nothing")), std::nullopt);
    EXPECT_EQ(menuIconForRoute(QString()), std::nullopt);
    // The answer depends on the code point alone: the two values are the menu route's icons in the
    // two styles, and only the first is mirrored.
    EXPECT_TRUE(isMirroredMenuIcon(0xE669));
    EXPECT_FALSE(isMirroredMenuIcon(0xE3DC));
}

// Routes are accepted in camel case, in lower case and with hyphens, and several may share one
// key, as store and storeVip do. An unknown route is its own key, so somewhere comes back
// unchanged.
TEST_F(MenuItemTest, TitleKeys)
{
    struct Case {
        const char* route;
        const char* key;
    } cases[] = {
        // A row is named as its page is titled (the page's own title key).
        {"nodes-vip", "nodes_title"},          {"account", "my_account_title"},
        {"accountMenu", "menu_account"},       {"store", "store_title"},
        {"storeVip", "store_title"},           {"topSites", "top_sites"},
        {"shareHistory", "history_title"},     {"share", "share_title"},
        {"couponCenter", "coupon_center_title"}, {"unbind", "device_unbind_title"},
        {"accountManage", "account_manage_title"}, {"inAppMessage", "in_app_message_title"},
        {"country", "country_title"},
        {"setting", "menu_settings"},    {"notice", "notice_contact_title"},
        {"tour-reset", "tours_reset"},    {"telegram", "contact_telegram"}, {"bug-report", "menu_bug_report"},
        {"login", "login"},               {"storefront", "storeFront"},    {"somewhere", "somewhere"},
        // No language model: "refer_app_title" has no text.
        {"refer", "computer_refer_mobile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuTitleKeyForRoute(QString::fromLatin1(c.route)), QString::fromLatin1(c.key)) << c.route;
}

TEST_F(MenuItemTest, WithoutALanguageModelTextsGoThroughTheShellsTranslateHook)
{
    // Stands in for the shell's translator with texts for two keys only. For the rest it returns
    // the default text or else the key, so an untranslated key can be told by its coming back
    // unchanged.
    shellSeams().translate = [](const QString& key, const std::optional<QString>& defaultText) {
        if (key == QLatin1String("menu_faq") || key == QLatin1String("refer_app_title"))
            return QStringLiteral("text of ") + key;
        return defaultText.value_or(key);
    };
    EXPECT_EQ(translateMenuText(QStringLiteral("menu_faq")), QStringLiteral("text of menu_faq"));
    EXPECT_EQ(translateMenuText(QStringLiteral("menu_about")), QStringLiteral("menu_about"));
    // The key for refer depends on whether refer_app_title has a text. The hook supplies one here,
    // so the fallback computer_refer_mobile is not taken.
    EXPECT_EQ(menuTitleKeyForRoute(QStringLiteral("refer")), QStringLiteral("refer_app_title"));

    // Once a language model is set, the hook is no longer asked, even for keys the model lacks.
    // The model knows only menu_faq, so refer falls back to computer_refer_mobile although the
    // hook could still translate refer_app_title.
    useTranslations(Json{{"menu_faq", "FAQ"}});
    EXPECT_EQ(translateMenuText(QStringLiteral("menu_faq")), QStringLiteral("FAQ")) << "the language model wins";
    EXPECT_EQ(menuTitleKeyForRoute(QStringLiteral("refer")), QStringLiteral("computer_refer_mobile"));
}

// One item with its visibility for three audiences. A guest has a session and nobody has none, yet
// both count as logged out; the classes guest and anonymous tell them apart.
struct AudienceCase {
    const char* name;
    const char* raw;
    // Shown for: nobody, a guest, a signed-in user.
    bool nobody;
    bool guest;
    bool user;
};

// An item shows when its include list, if given, matches and its exclude list does not. An empty
// include therefore hides from all three audiences and an empty exclude from none. In
// exclude_and_include the user passes logged-in but is of class vip, so the exclusion still hides
// the item.
const AudienceCase kAudienceCases[] = {
    {"exclude_logged_out_alone", R"({"route": "share", "exclude": "logged-out"})", false, false, true},
    {"include_logged_out_list", R"({"route": "login", "include": ["logged-out"]})", true, true, false},
    {"include_empty_list", R"({"route": "share", "include": []})", false, false, false},
    {"exclude_empty_list", R"({"route": "share", "exclude": []})", true, true, true},
    // Tokens compare by their letters only, lower-cased.
    {"include_logged_in_mixed_case", R"({"route": "share", "include": ["Logged_In"]})", false, false, true},
    {"include_user_class_letters", R"({"route": "share", "include": ["V.I.P"]})", false, false, true},
    {"include_guest_class", R"({"route": "share", "include": ["GUEST"]})", false, true, false},
    {"include_anonymous_class", R"({"route": "share", "include": ["anonymous"]})", true, false, false},
    {"exclude_platform", R"({"route": "share", "exclude": ["macos"]})", false, false, false},
    {"include_channel", R"({"route": "share", "include": ["seo"]})", true, true, true},
    {"include_channel_wildcard", R"({"route": "share", "include": ["s*"]})", true, true, true},
    {"include_other_channel", R"({"route": "share", "include": ["store?"]})", false, false, false},
    {"exclude_and_include", R"({"route": "share", "include": "logged-in", "exclude": ["vip"]})", false, false, false},
    {"review_token_while_off", R"({"route": "share", "include": ["app-review"]})", false, false, false},
};

class AudienceTest : public MenuItemTest, public ::testing::WithParamInterface<AudienceCase> {};

// Runs one raw item past the three audiences in turn, each sign-in replacing the one before.
TEST_P(AudienceTest, HidesByAudience)
{
    const auto& c = GetParam();
    const std::pair<Audience, bool> expectations[] = {
        {Audience::Nobody, c.nobody}, {Audience::Guest, c.guest}, {Audience::User, c.user}};
    for (const auto& [audience, shown] : expectations) {
        signIn(audience);
        // Normalised anew for each audience, because the hidden flag is settled during
        // normalisation and would otherwise stay that of the previous audience.
        const MenuItem item = normalisedMenuItem(Json::parse(c.raw));
        EXPECT_EQ(!menuItemHidden(item), shown) << audienceName(audience) << " class " << m_user->userClass().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Items, AudienceTest, ::testing::ValuesIn(kAudienceCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MenuItemTest, AudienceWithoutAnyUserModelMatchesNoUserToken)
{
    // Having no user model is not the same as nobody being signed in: with a model, nobody matches
    // logged-out, while here neither logged-out nor loggedin matches.
    setAppUserModel(nullptr);
    EXPECT_FALSE(matchesAudience(Json::array({"logged-out", "loggedin", "guest"})));
    // Platform tokens do not need a user, and a single matching token is enough for the whole
    // list.
    EXPECT_TRUE(matchesAudience(Json::array({"nothing", "macos"})));
    // An empty list matches nothing, which is why an empty include hides an item and an empty
    // exclude does not.
    EXPECT_FALSE(matchesAudience(Json::array()));
    // A given model is used instead of the app's.
    signIn(Audience::User);
    // A bare string is accepted in place of a list and counts as its only token.
    EXPECT_TRUE(matchesAudience(Json("logged-in"), m_user.get()));
}

TEST_F(MenuItemTest, ReviewTokenMatchesOnlyInReviewMode)
{
    const MenuItem raw = Json::parse(R"({"route": "share", "include": ["App_Review"]})");
    EXPECT_TRUE(menuItemHidden(normalisedMenuItem(raw)));
    // The switch is JSON text inside the configuration object, not a nested object, hence the raw
    // string within the braces.
    RemoteConfig::apply(Json{{"config", {{"app_review_switch", R"({"status": true, "seo": "all"})"}}}}, "en");
    // Stops the test when the mode did not come on, since the next check would then say nothing
    // about the token.
    ASSERT_TRUE(RemoteConfig::reviewMode());
    // The same raw item is normalised a second time; the earlier hidden result lives only in the
    // copy made for it.
    EXPECT_FALSE(menuItemHidden(normalisedMenuItem(raw)));
}

TEST_F(MenuItemTest, VersionRanges)
{
    struct Case {
        const char* min;
        const char* max;
        const char* app;
        bool out;
    } cases[] = {
        {"2.0.0", "", "1.9.9", true},   {"2.0.0", "", "2.0.0", false}, {"", "1.5.0", "1.5.1", true},
        {"", "1.5.0", "1.5.0", false},  {"1.2", "", "1.2.0", false},   {"1.2", "", "1.1.9", true},
        {"1.x.3", "", "1.0.3", false},  {"", "", "0.0.1", false},      {"1.0.0", "3.0.0", "2.10.0", false},
        {"1.10.0", "", "1.9.0", true},
    };
    for (const auto& c : cases) {
        // The function takes the maximum before the minimum, while the cases list the minimum
        // first. Swapping the two arguments would compile without complaint.
        EXPECT_EQ(isVersionOutOfRange(QString::fromLatin1(c.max), QString::fromLatin1(c.min), QString::fromLatin1(c.app)),
                  c.out)
            << c.min << " .. " << c.max << " with " << c.app;
    }
    // An absent bound behaves like the empty text in the cases above: that side is open.
    EXPECT_FALSE(isVersionOutOfRange(std::nullopt, std::nullopt, QStringLiteral("1.0.0")));
}

TEST_F(MenuItemTest, ItemsOutsideTheirVersionRangeAreHidden)
{
    // Makes the app report version 3.1.0, which the normalising calls below compare with each
    // item's range.
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.version = QStringLiteral("3.1.0");
        return identity;
    };
    EXPECT_TRUE(menuItemHidden(normalisedMenuItem(Json::parse(R"({"route": "faq", "min_version": "3.2.0"})"))));
    // 3.1 is read as 3.1.0 and so equals the app's version, which is still inside the range.
    EXPECT_FALSE(menuItemHidden(normalisedMenuItem(Json::parse(R"({"route": "faq", "min_version": "3.1"})"))));
    EXPECT_TRUE(menuItemHidden(normalisedMenuItem(Json::parse(R"({"route": "faq", "max_version": "3.0.9"})"))));
    const MenuItem kept = normalisedMenuItem(Json::parse(R"({"route": "faq", "max_version": "3.1.0"})"));
    EXPECT_FALSE(menuItemHidden(kept));
    // The bound stays in the item after it has been evaluated; normalisation reads it without
    // using it up.
    EXPECT_EQ(kept["max_version"], "3.1.0");
    // Blanks around a part's digits are ignored.
    EXPECT_FALSE(menuItemHidden(normalisedMenuItem(Json::parse(R"({"route": "faq", "min_version": "3.1 .0"})"))));
    // With the blank ignored this is 3.2, above 3.1.0, so the item is hidden. Had the part counted
    // as zero, the minimum would be 3.0 and the item would show.
    EXPECT_TRUE(menuItemHidden(normalisedMenuItem(Json::parse(R"({"route": "faq", "min_version": "3. 2"})"))));
    EXPECT_FALSE(menuItemHidden(normalisedMenuItem(Json::parse(R"({"route": "faq", "max_version": " 3 .1 .0"})"))));
}

TEST(MenuWildcard, Patterns)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"seo*", "seo", true},       {"seo*", "seo_google", true}, {"seo*", "xseo", false},
        {"s?o", "seo", true},        {"s?o", "so", false},         {"s?o", "seeo", false},
        {"a.b", "a.b", true},        {"a.b", "axb", false},        {"store", "store", true},
        {"store", "Store", false},   {"store", "stores", false},   {"*", "", true},
        {"(x)+", "(x)+", true},      {"(x)+", "xx", false},        {"*mid*", "a mid b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardMatch(QString::fromLatin1(c.pattern), QString::fromLatin1(c.text)), c.match)
            << c.pattern << " ~ " << c.text;
    }
}

} // namespace
} // namespace velmor::app::testing
