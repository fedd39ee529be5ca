// The menu views as QML, offscreen: the app menu and the account menu in the app's window
// show their rows by object name and navigate when tapped, the app bar's test-hub sign
// starts the host re-check, and the navigation shell's bar opens its entries.
#include "app/shell/screens/navigation_shell.h"
#include "app/shell/screens/screen_app_bar.h"
#include "app/shell/views/shell_views_install.h"
#include "tests/shell/menus/menu_test_support.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Names the statically linked QML module's plugin so the linker keeps it; without a reference, a
// static build can drop it together with the types it registers. It stands at global scope because
// the macro declares a symbol defined outside these namespaces.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

// Depth-first search by object name that sees only what is shown. A parent is tested before its
// children, and the first hit ends the search.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    // A hidden item ends the search for its whole subtree, so nullptr means either absent or not
    // shown. Tests that expect nullptr rely on both meanings.
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    // Later siblings are painted over earlier ones at equal z, so walking backwards finds the
    // topmost match first. With two stacked pages that both hold an item of the same name, the
    // upper page's item is returned.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* found = findItem(*it, name))
            return found;
    }
    return nullptr;
}

int startupResets = 0;

// Stands in for the startup run and counts only calls with reset set. A re-check started without a
// reset therefore leaves the count at 0.
QCoro::Task<void> countStartupRun(NavigationContext, bool, bool reset)
{
    startupResets += reset ? 1 : 0;
    co_return;
}

class MenuViews : public MenuRouterTest {
protected:
    // The base fixture's constructor has already reset the seams, so the hooks must be installed
    // here, after it. The startup seam is set last so that installing the hooks cannot replace the
    // counter.
    MenuViews()
    {
        installSharedDialogHooks();
        installMenuHooks();
        useTranslations(Json{{"login", "Log in"}, {"logout", "Log out"}, {"user_greeting", "Hello, {{username}}"},
                             {"menu_settings", "Settings"}});
        startupResets = 0;
        menuSeams().runStartupOnce = countStartupRun;
    }

    // Goes to `location` (none: stays) and shows the app's window.
    void show(const QString& location)
    {
        if (!location.isEmpty())
            goTo(location);
        // Initial properties apply only to root objects created afterwards, so they must be set
        // before load(). The cast makes the variant hold a plain QObject pointer rather than one
        // of the router's own type.
        m_views.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(&router()))}});
        // The rooms' modules live under their resource paths, as in the app's view tree.
        m_views.addImportPath(QStringLiteral("qrc:/"));
        m_views.load(QUrl(QStringLiteral("qrc:/Velmor/Shell/Main.qml")));
        // A failed load leaves no root object and m_window stays null, which is why each test
        // asserts the window right after show().
        if (!m_views.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow*>(m_views.rootObjects().first());
        settle();
    }

    // Without a window this also gives nullptr, so a check that an item is absent proves something
    // only once the window has been asserted.
    [[nodiscard]] QQuickItem* item(const QString& name) const
    {
        return m_window ? findItem(m_window->contentItem(), name) : nullptr;
    }

    // A tap in the middle of the named item.
    void tap(const QString& name)
    {
        QQuickItem* target = item(name);
        // The assertion leaves only tap(), not the calling test, which goes on and then fails its
        // own check of the location or count.
        ASSERT_NE(target, nullptr) << name.toStdString();
        // The click needs window coordinates, while the size is in the item's own. An unscaled
        // item of 100 by 40 at scene position (10, 200) is clicked at (60, 220).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    QQmlApplicationEngine m_views;
    // Owned by m_views as its root object, so it must not be deleted here.
    QQuickWindow* m_window = nullptr;
};

TEST_F(MenuViews, TheAppMenuShowsItsRowsAndNavigates)
{
    show(QStringLiteral("/menu"));
    ASSERT_NE(m_window, nullptr);
    // Expectations rather than assertions let one run report each missing row by name.
    for (const char* name : {"menu_account", "menu_store", "menu_couponCenter", "menu_share", "menu_refer",
                             "menu_contact", "menu_topSites", "menu_setting", "menu_about", "route_action"})
        EXPECT_NE(item(QString::fromLatin1(name)), nullptr) << name;
    ASSERT_NE(item(QStringLiteral("route_action_title")), nullptr);
    // No session was set, so the action row offers the login.
    EXPECT_EQ(item(QStringLiteral("route_action_title"))->property("text").toString(), QStringLiteral("Log in"));

    tap(QStringLiteral("menu_setting"));
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/setting"));
}

TEST_F(MenuViews, TheAppMenusBackButtonReturnsToThePageBelow)
{
    // Opened over the home page, as the home screen's menu button does.
    goTo(QStringLiteral("/"));
    // A push keeps home underneath, which gives the back button a page to return to; the empty
    // location given to show() then leaves this stack alone.
    router().push(QStringLiteral("/menu"));
    show(QString());
    ASSERT_NE(m_window, nullptr);
    EXPECT_EQ(item(QStringLiteral("app_bar_back")), nullptr) << "the page's own back button replaces the frame's";
    tap(QStringLiteral("app_menu_back"));
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));
    // The exact stack proves that the menu was popped and no second home page was put on top.
    EXPECT_EQ(pageNames(shell()), std::vector<QString>{QStringLiteral("home")});
}

TEST_F(MenuViews, TheActionRowReplacesTheMenuWithTheLogin)
{
    show(QStringLiteral("/menu"));
    ASSERT_NE(m_window, nullptr);
    tap(QStringLiteral("route_action"));
    // The menu must be gone from the stack: Back from the login leads to home, not to the menu.
    EXPECT_EQ(pageNames(shell()), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("login")}));
}

TEST_F(MenuViews, TheAccountMenuShowsTrailingValuesAndTheGreeting)
{
    signIn(Audience::User);
    settle();
    show(QStringLiteral("/accountMenu"));
    ASSERT_NE(m_window, nullptr);
    QQuickItem* plans = item(QStringLiteral("menu_myPlans"));
    ASSERT_NE(plans, nullptr);
    // The session ends on 2999-03-14 at 12:00:00, and the row shows the date without the time.
    EXPECT_EQ(plans->property("trailingText").toString(), QStringLiteral("2999-03-14"));
    ASSERT_NE(item(QStringLiteral("account_greeting")), nullptr);
    // The name "alice" from the session fills {{username}} in the translated "Hello,
    // {{username}}".
    EXPECT_EQ(item(QStringLiteral("account_greeting"))->property("text").toString(), QStringLiteral("Hello, alice"));
    ASSERT_NE(item(QStringLiteral("app_bar_title")), nullptr);

    tap(QStringLiteral("menu_setting"));
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/setting"));
}

TEST_F(MenuViews, TheTestHubSignShowsOnFramedPagesAndRechecksTheHosts)
{
    // The current host lies outside the working list, which is what raises the test-hub flag. The
    // flag is computed on request, so the update has to follow both setters.
    ApiHosts::setWorkingHosts({QStringLiteral("https://a.example")});
    ApiHosts::setCurrent(QStringLiteral("https://override.example"));
    // An answered host keeps the warning away, so the sign is the only one of the two host buttons
    // shown.
    ApiHosts::setHostAnswered(true);
    ApiHosts::updateTestHubFlag();
    show(QStringLiteral("/menu"));
    ASSERT_NE(m_window, nullptr);
    EXPECT_EQ(item(QStringLiteral("host_warning")), nullptr);
    tap(QStringLiteral("test_hub_sign"));
    EXPECT_EQ(startupResets, 1);
}

// Both looks build both menu pages: the frame, the rows and the look's own background.
class MenuViewsInBothLooks : public MenuViews, public ::testing::WithParamInterface<bool> {};

TEST_P(MenuViewsInBothLooks, BothMenuPagesBuild)
{
    const bool brello = GetParam();
    // The style must be chosen before show() builds the pages. For true, the style left by the
    // fixture's reset stays in place.
    if (!brello)
        useZorvane();
    signIn(Audience::User);
    settle();
    show(QStringLiteral("/menu"));
    ASSERT_NE(m_window, nullptr);
    ASSERT_NE(item(QStringLiteral("appMenuPage")), nullptr);
    EXPECT_NE(item(QStringLiteral("menu_account")), nullptr);
    EXPECT_EQ(item(QStringLiteral("route_action_title"))->property("text").toString(), QStringLiteral("Log out"));
    // Compares presence with the look: the background item must exist for false and be missing for
    // true.
    EXPECT_EQ(item(QStringLiteral("app_bar_background")) != nullptr, !brello)
        << "only the Zorvane look puts its plain picture behind the app menu";

    // Moves on within the same window, so the account menu is also built after other pages have
    // been shown.
    tap(QStringLiteral("menu_setting"));
    router().go(QStringLiteral("/accountMenu"));
    settle();
    ASSERT_NE(item(QStringLiteral("accountMenuPage")), nullptr);
    EXPECT_NE(item(QStringLiteral("menu_logout")), nullptr);
    EXPECT_NE(item(QStringLiteral("account_badge")), nullptr);
}

// The generator turns the flag into a readable suffix, so the first run is named
// Looks/MenuViewsInBothLooks.BothMenuPagesBuild/brello.
INSTANTIATE_TEST_SUITE_P(Looks, MenuViewsInBothLooks, ::testing::Values(true, false),
                         [](const auto& testCase) { return std::string(testCase.param ? "brello" : "zorvane"); });

// Builds the bar's QML alone, with its own engine and window, instead of loading the app's window
// through show(). The locals are destroyed in reverse order, so the view goes before the window,
// the state and the engine it uses.
TEST_F(MenuViews, TheNavigationShellsBarOpensItsEntries)
{
    goTo(QStringLiteral("/"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/NavigationShell.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    NavigationShellState state(NavigationContext(router().rootNavigator()), router().shellNavigator());
    QQuickWindow window;
    window.resize(420, 720);
    // The properties are set before creation completes, so the first bindings already see the
    // state and navigator. The caller owns the created object, hence the unique_ptr.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("pageState"), QVariant::fromValue(static_cast<QObject*>(&state))},
         {QStringLiteral("navigator"), QVariant::fromValue(static_cast<QObject*>(router().shellNavigator()))}}));
    auto* view = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(view, nullptr);
    // An item is drawn and receives clicks only inside a window's item tree. The visual parent
    // does not take ownership, and the size is set by hand because nothing here lays the view out.
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(420, 720));
    window.show();
    settle();

    QQuickItem* store = findItem(window.contentItem(), QStringLiteral("bar_store"));
    ASSERT_NE(store, nullptr);
    const QPointF centre = store->mapToScene(QPointF(store->width() / 2, store->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/store"));
    // Home is entry 2, so index 1 shows that the highlight moved along with the location.
    EXPECT_EQ(state.currentIndex(), 1);
}

} // namespace
} // namespace velmor::app::testing
