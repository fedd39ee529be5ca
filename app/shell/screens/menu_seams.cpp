/*
 * Keeps one process-wide set of replaceable hooks and connects the menus to the router and the
 * configuration. The hooks start with callable defaults, so a caller need not test for an unset
 * one. installMenuHooks registers the page builders and the menu loading hook, while the app bar
 * looks its hook up through menuSeams() at each press and so picks up a replacement made in
 * between.
 */
#include "app/shell/screens/menu_seams.h"

#include "app/foundation/config/config_seams.h"
#include "app/shell/screens/account_menu_page.h"
#include "app/shell/screens/app_menu_page.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/screens/navigation_shell.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

namespace {

// The co_return makes this a coroutine, so callers get a real task to await or spawn; an empty
// std::function would throw when called.
QCoro::Task<void> noStartupRun(NavigationContext, bool, bool)
{
    co_return;
}

QCoro::Task<bool> shellCanOpenUrl(QString link)
{
    co_return co_await canOpenUrl(std::move(link));
}

MenuSeams defaultMenuSeams()
{
    MenuSeams seams;
    seams.runStartupOnce = noStartupRun;
    seams.currentPlanDeviceLimit = [] { return std::optional<qint64>(); };
    seams.displayUserName = [](const QString& name) { return name; };
    seams.canOpenUrl = shellCanOpenUrl;
    return seams;
}

} // namespace

MenuSeams& menuSeams()
{
    static MenuSeams seams = defaultMenuSeams();
    return seams;
}

void resetMenuSeams()
{
    // Assigns into the existing object, so references taken earlier from menuSeams() stay valid
    // and see the defaults.
    menuSeams() = defaultMenuSeams();
}

void installNotFoundView()
{
    shellSeams().notFoundView = QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/NotFoundPage.qml"));
}

void installMenuHooks()
{
    installNotFoundView();
    configSeams().loadRemoteMenus = [] { loadRemoteMenus(); };
    auto& builders = routePageBuilders();
    builders.menu = [](const NavigationContext& context) { return buildAppMenuPage(context); };
    builders.accountMenu = [](const NavigationContext& context) { return buildAccountMenuPage(context); };
    builders.shell = [](const NavigationContext& context, const RouterState& state, NavigatorStack* shellNavigator) {
        return navigationShellPage(context, state, shellNavigator);
    };
}

} // namespace velmor::app
