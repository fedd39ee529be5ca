// The app menu and the account menu: their rows for nobody, a guest, a signed-in user and
// an administrator, gaps between sections, remote sizes, trailing values, taps and the
// log-in / log-out action.
#include "app/shell/screens/account_menu_page.h"
#include "app/shell/screens/app_menu_page.h"
#include "tests/shell/menus/menu_test_support.h"

namespace velmor::app::testing {
namespace {

// The object names of the rows, "gap" for a gap.
QStringList rowNames(const std::vector<AppMenuRow>& rows)
{
    QStringList names;
    for (const auto& row : rows)
        names.append(row.gap ? QStringLiteral("gap") : row.objectName);
    return names;
}

// A card without rows stays in the result as an empty list, so tests can see cards that contribute
// only their space.
std::vector<QStringList> cardRoutes(const std::vector<AccountMenuSection>& sections)
{
    std::vector<QStringList> all;
    for (const auto& section : sections) {
        QStringList routes;
        for (const auto& row : section.rows)
            routes.append(row.route);
        all.push_back(routes);
    }
    return all;
}

// Same shape as rowNames() and the inner lists of cardRoutes(), so results can be compared whole,
// including order.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList all;
    for (const char* name : list)
        all.append(QString::fromLatin1(name));
    return all;
}

// A log-out with nothing to wait for. It captures nothing, so the task does not depend on the
// lifetime of the lambda that returns it; captures of a coroutine lambda would live in the lambda
// object, not in the coroutine.
QCoro::Task<void> finishedLogout()
{
    co_return;
}

// Opens the two pages through the router, so the tests see the state object of the page that is
// really current.
class MenuPageTest : public MenuRouterTest {
protected:
    MenuPageTest()
    {
        // From here on every sign-in and applied configuration in a test reloads the menu lists,
        // and tests that set a list by hand have to reckon with that.
        installMenuHooks();
        // Covers only the texts the tests look at. Other keys show unchanged, which the test on
        // sizes uses for menu_about.
        useTranslations(Json{{"login", "Log in"},
                             {"logout", "Log out"},
                             {"menu_faq", "FAQ"},
                             {"menu_account", "Account"},
                             {"user_greeting", "Hello, {{username}}"},
                             {"visitor", "visitor"},
                             {"not_applicable", "N/A"}});
    }

    AppMenuPageState* openAppMenu()
    {
        goTo(QStringLiteral("/menu"));
        // Gives null when the current page is not the app menu, so callers assert on the result
        // before using it.
        return qobject_cast<AppMenuPageState*>(router().currentPage()->pageState());
    }

    AccountMenuPageState* openAccountMenu()
    {
        goTo(QStringLiteral("/accountMenu"));
        // As with the app menu, null means that the navigation ended on some other page.
        return qobject_cast<AccountMenuPageState*>(router().currentPage()->pageState());
    }
};

TEST_F(MenuPageTest, AppMenuRowsAndActionByAudience)
{
    // Four sections with a gap between each pair and none at either end. The rows are the same for
    // all four audiences; only the action below them changes.
    const QStringList defaultRows =
        names({"menu_account", "gap", "menu_store", "menu_couponCenter", "gap", "menu_share", "menu_refer", "gap",
               "menu_contact", "menu_topSites", "menu_setting", "menu_about"});
    struct Case {
        Audience audience;
        const char* action;
        const char* title;
        char32_t icon;
    } cases[] = {
        {Audience::Nobody, "login", "Log in", 0xF88A},
        {Audience::Guest, "login", "Log in", 0xF88A},
        {Audience::User, "logout", "Log out", 0xF88B},
        {Audience::Administrator, "logout", "Log out", 0xF88B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(audienceName(c.audience));
        // Done before the page is opened, so each round starts from a page opened for that
        // audience.
        signIn(c.audience);
        AppMenuPageState* page = openAppMenu();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(rowNames(page->menuRows()), defaultRows);
        EXPECT_EQ(page->actionRoute(), QString::fromLatin1(c.action));
        EXPECT_EQ(page->actionTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(static_cast<char32_t>(page->actionIcon()), c.icon);
    }
}

TEST_F(MenuPageTest, AppMenuFollowsASignInWhileOpen)
{
    AppMenuPageState* page = openAppMenu();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->actionRoute(), QStringLiteral("login"));
    signIn(Audience::User);
    // Read from the same page object directly after the sign-in, without reopening it or letting
    // the clock run.
    EXPECT_EQ(page->actionRoute(), QStringLiteral("logout"));
}

TEST_F(MenuPageTest, AppMenuSizesGapsAndColours)
{
    configure(Json{{"menu_font_scale", "1.5"}, {"menu_region_margin", "24"}});
    // The empty section in the middle is there to show that gaps follow the sections that have
    // rows, not their number.
    const MenuSections sections = {
        {normalisedMenuItem(Json{{"route", "faq"}, {"color", "0xFF112233"}})},
        {},
        {normalisedMenuItem(Json{{"route", "about"}, {"font_size", "13"}})},
    };
    // Calls the row builder directly with the configured numbers; 1 and 16 would apply if the keys
    // were not set.
    const auto rows = appMenuRows(sections, configNumber(QStringLiteral("menu_font_scale"), 1),
                                  configNumber(QStringLiteral("menu_region_margin"), 16));
    ASSERT_EQ(rowNames(rows), names({"menu_faq", "gap", "menu_about"})) << "an empty section adds no second gap";
    EXPECT_EQ(rows[0].title, QStringLiteral("FAQ"));
    EXPECT_EQ(rows[0].color, 0xFF112233u);
    // The scale of 1.5 applies to text and icon alike: 30 and 36 correspond to 20 and 24 at scale
    // 1.
    EXPECT_DOUBLE_EQ(rows[0].fontSize, 30);
    EXPECT_DOUBLE_EQ(rows[0].iconSize, 36);
    EXPECT_DOUBLE_EQ(rows[1].gapHeight, 24);
    // The item's 13 is taken as it is and not multiplied by the scale, which would give 19.5.
    EXPECT_DOUBLE_EQ(rows[2].fontSize, 13) << "the item's own size wins";
    EXPECT_EQ(rows[2].title, QStringLiteral("menu_about")) << "a title without translation shows unchanged";
    EXPECT_FALSE(rows[2].color.has_value());

    struct Case {
        const char* value;
        // A negative number is raised to 0 rather than replaced by the default, while text that is
        // no number, the empty one included, gives the default of 6.
        double number;
    } numbers[] = {{"-2", 0}, {"abc", 6}, {"7.5", 7.5}, {"", 6}};
    for (const auto& c : numbers) {
        configure(Json{{"menu_vertical_padding", c.value}});
        EXPECT_DOUBLE_EQ(configNumber(QStringLiteral("menu_vertical_padding"), 6), c.number) << c.value;
    }
}

TEST_F(MenuPageTest, AppMenuTapsGoToOpenableRowsOnly)
{
    MenuItem broken = normalisedMenuItem(Json{{"route", "ftp://files.example"}, {"title", "Files"}});
    // Writes the result of a failed link check by hand, after normalising, so the test needs no
    // validation run.
    broken["valid_route"] = false;
    setMenuRegions({{normalisedMenuItem(Json{{"route", "faq"}}), broken}});
    AppMenuPageState* page = openAppMenu();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowNames(page->menuRows()), names({"menu_faq", "menu_ftp://files.example"}));
    // The row stays visible although its link cannot be opened; it merely stops reacting.
    EXPECT_FALSE(page->menuRows()[1].tappable);

    page->tapRow(1);
    // Lets any navigation finish before the location is read, otherwise a wrongly accepted tap
    // could go unnoticed.
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/menu"));
    page->tapRow(0);
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/faq"));
    // The menu is gone from the stack, so going back from faq leads to home.
    EXPECT_EQ(pageNames(shell()), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("faq")}))
        << "rows navigate with go";
}

TEST_F(MenuPageTest, LogInReplacesTheMenuAndLogOutReturnsToThePageBelow)
{
    AppMenuPageState* page = openAppMenu();
    ASSERT_NE(page, nullptr);
    page->tapAction();
    settle();
    // Login takes the place of the menu instead of lying on top of it.
    EXPECT_EQ(pageNames(shell()), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("login")}));

    int logouts = 0;
    shellSeams().logout = [&logouts] {
        ++logouts;
        return finishedLogout();
    };
    signIn(Audience::User);
    goTo(QStringLiteral("/faq"));
    // Pushed rather than reached with goTo(), so that faq stays below the menu and there is a page
    // to return to.
    router().push(QStringLiteral("/menu"));
    settle();
    // Fetched again because the menu opened at the start of the test has been left; this is a new
    // page.
    page = qobject_cast<AppMenuPageState*>(router().currentPage()->pageState());
    ASSERT_NE(page, nullptr);
    page->tapAction();
    settle();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/faq"));
}

// The first card and the greeting follow the audience. Nobody and a guest are both greeted as
// visitor, the others by name.
TEST_F(MenuPageTest, AccountMenuRowsByAudience)
{
    struct Case {
        Audience audience;
        std::vector<QStringList> cards;
        const char* greeting;
    } cases[] = {
        {Audience::Nobody,
         {names({"login"}), names({"setting", "share", "refer"}), names({"couponCenter", "about"})},
         "Hello, visitor"},
        {Audience::Guest,
         {names({"login"}), names({"setting", "share", "refer"}), names({"couponCenter", "about"})},
         "Hello, visitor"},
        {Audience::User,
         {names({"accountManage", "myPlans", "share", "unbind", "logout"}), names({"setting", "share", "refer"}),
          names({"couponCenter", "about"})},
         "Hello, alice"},
        {Audience::Administrator,
         {names({"accountManage", "myPlans", "share", "unbind", "logout"}), names({"setting", "share", "refer"}),
          names({"couponCenter", "about"})},
         "Hello, root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(audienceName(c.audience));
        signIn(c.audience);
        // Lets the reload caused by the sign-in finish first, so that it cannot replace the list
        // set next.
        m_clock.runUntilIdle(200);
        // The defaults are built for the audience now.
        setAccountMenus(defaultAccountMenus());
        AccountMenuPageState* page = openAccountMenu();
        ASSERT_NE(page, nullptr);
        // The default list does contain deleteAccount; the page leaves it out, which is why five
        // rows are expected here and not six.
        EXPECT_EQ(cardRoutes(page->menuSections()), c.cards) << "account deletion is off by default";
        EXPECT_EQ(page->greeting(), QString::fromLatin1(c.greeting));
        EXPECT_EQ(page->title(), QStringLiteral("Account"));
    }
}

TEST_F(MenuPageTest, AccountMenuTrailingValues)
{
    // Set before the page opens, as the device figure is worked out when the rows are built: 2
    // devices in use and a limit of 3 give 2/3.
    menuSeams().currentPlanDeviceLimit = [] { return std::optional<qint64>(3); };
    signIn(Audience::User);
    setAccountMenus(defaultAccountMenus());
    AccountMenuPageState* page = openAccountMenu();
    ASSERT_NE(page, nullptr);
    const auto& first = page->menuSections().at(0).rows;
    // Guards the indexes below. With deletion off, logout is the fifth row and unbind sits at
    // index 3.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[1].trailingText, QStringLiteral("2999-03-14"));
    EXPECT_EQ(first[2].trailingText, QStringLiteral("1250"));
    EXPECT_EQ(first[3].trailingText, QStringLiteral("2/3"));
    EXPECT_EQ(first[0].trailingText, QString());

    // A plan that allows no device shows no figure.
    menuSeams().currentPlanDeviceLimit = [] { return std::optional<qint64>(0); };
    // The rows hold texts worked out earlier, so the page has to build them again to pick up the
    // new limit.
    page->rebuild();
    // Asks the page again instead of using first, which refers to the rows as they were before the
    // rebuild.
    EXPECT_EQ(page->menuSections().at(0).rows[3].trailingText, QString());
}

TEST_F(MenuPageTest, TrailingValueNames)
{
    // Left at its defaults: no session, no device limit and deletion not allowed. Points then read
    // 0 and the device figure is blank.
    AccountMenuInputs signedOut;
    AccountMenuInputs signedIn;
    signedIn.session = sessionFor(Audience::User);
    // Without an end time the plan row shows the translated not_applicable text instead of a date.
    signedIn.session->endTime.reset();
    signedIn.deviceLimit = 5;
    struct Case {
        const char* raw;
        const AccountMenuInputs* inputs;
        // An empty text keeps the row and shows nothing beside its title; no value at all means
        // that the row is left out.
        std::optional<QString> text;
    } cases[] = {
        {R"({"route": "faq", "trailing": "share"})", &signedIn, QStringLiteral("1250")},
        {R"({"route": "share"})", &signedOut, QStringLiteral("0")},
        {R"({"route": "myPlans"})", &signedIn, QStringLiteral("N/A")},
        {R"({"route": "unbind"})", &signedIn, QStringLiteral("2/5")},
        {R"({"route": "unbind"})", &signedOut, QString()},
        {R"({"route": "faq", "trailing": "v2.0"})", &signedIn, QStringLiteral("v2.0")},
        {R"({"route": "faq"})", &signedIn, QString()},
        {R"({"route": "deleteAccount"})", &signedIn, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountMenuTrailingText(normalisedMenuItem(Json::parse(c.raw)), *c.inputs), c.text) << c.raw;

    AccountMenuInputs allowed = signedIn;
    allowed.deletionAllowed = true;
    // With deletion allowed the result changes from no value to an empty text, so the row appears
    // without a figure.
    EXPECT_EQ(accountMenuTrailingText(normalisedMenuItem(Json{{"route", "deleteAccount"}}), allowed), QString());
}

TEST_F(MenuPageTest, AccountDeletionRowFollowsItsSwitch)
{
    signIn(Audience::User);
    setAccountMenus(defaultAccountMenus());
    // Turns the switch on before the page is opened. The list set above stays as it is; what
    // changes is whether the page keeps its deleteAccount row, now giving six.
    configure(Json{{"acc_deletion_status", R"({"status": true, "seo": "all"})"}});
    AccountMenuPageState* page = openAccountMenu();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->deletionAllowed());
    EXPECT_EQ(cardRoutes(page->menuSections())[0],
              names({"accountManage", "myPlans", "share", "unbind", "deleteAccount", "logout"}));
}

TEST_F(MenuPageTest, AccountMenuSectionsSpacingAndDisabledRows)
{
    MenuItem broken = normalisedMenuItem(Json{{"route", "ftp://x"}, {"title", "X"}});
    broken["valid_route"] = false;
    // Traced through: the first section yields no card, faq opens the list with no space, the
    // third yields a card without rows but with its space of 10, the empty fourth yields nothing,
    // and the broken link comes last with a space of 10.
    const MenuSections sections = {
        {normalisedMenuItem(Json{{"route", "deleteAccount"}})},
        {normalisedMenuItem(Json{{"route", "faq"}})},
        {normalisedMenuItem(Json{{"route", "deleteAccount"}})},
        {},
        {broken},
    };
    // Default inputs do not allow deletion, which is what empties the first and third sections.
    const auto cards = accountMenuSections(sections, AccountMenuInputs{});
    // The first section loses its only row and adds nothing; the third adds only its space.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cardRoutes(cards), (std::vector<QStringList>{names({"faq"}), QStringList{}, names({"ftp://x"})}));
    EXPECT_DOUBLE_EQ(cards[0].spaceBefore, 0);
    EXPECT_DOUBLE_EQ(cards[1].spaceBefore, 10);
    EXPECT_DOUBLE_EQ(cards[2].spaceBefore, 10);
    // A failed link check disables the row but does not remove it, just as in the app menu.
    EXPECT_FALSE(cards[2].rows[0].enabled);
}

TEST_F(MenuPageTest, AccountMenuTapsAndBadges)
{
    // The second argument sets the user class, which selects the badge.
    signIn(Audience::User, QStringLiteral("regular"));
    setAccountMenus({{normalisedMenuItem(Json{{"route", "faq"}})}});
    AccountMenuPageState* page = openAccountMenu();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->badgeKind(), QStringLiteral("regular"));
    // The theme placeholder is still unfilled here; the page hands out a template, not a finished
    // path.
    EXPECT_EQ(page->badgeTemplate(), QStringLiteral("assets/images/themes/{{theme}}/regular_badge.png"));
    // Takes the section first and the row within it second.
    page->tapRow(0, 0);
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/faq"));

    EXPECT_EQ(accountBadgeKind(QStringLiteral("vip")), QStringLiteral("vip"));
    // The class has to match exactly: svip is not treated as vip but ends up, like a null class,
    // with the free badge.
    EXPECT_EQ(accountBadgeKind(QStringLiteral("svip")), QStringLiteral("free"));
    EXPECT_EQ(accountBadgeKind(QString()), QStringLiteral("free"));
}

TEST_F(MenuPageTest, APhoneNumberNameShowsItsDigits)
{
    // Replaces only the one name and passes others through. It is in place before the sign-in and
    // the opening of the page, so the page shows the replaced name.
    menuSeams().displayUserName = [](const QString& name) { return name == QLatin1String("alice") ? QStringLiteral("13800138000") : name; };
    signIn(Audience::User);
    AccountMenuPageState* page = openAccountMenu();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->username(), QStringLiteral("13800138000"));
    // The class comes from the user and is not affected by the name shown in its place.
    EXPECT_EQ(page->userType(), QStringLiteral("vip"));
}

} // namespace
} // namespace velmor::app::testing
