/*
 * Connects the help screens to the app by storing three page builders in the shared route table
 * and one view lookup in the shell seams. The lambdas capture nothing, so no page or address is
 * made until one of them is called.
 */
#include "app/content/screens/help/help_screens_install.h"

#include "app/content/screens/help/backup_domain.h"
#include "app/content/screens/help/faq_page.h"
#include "app/content/screens/help/help_menu_pages.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

void installHelpScreens()
{
    RoutePageBuilders& builders = routePageBuilders();
    builders.faq = [](const NavigationContext& context, FaqRouteArgs args) {
        return buildFaqPage(context, std::move(args));
    };
    builders.contact = [](const NavigationContext& context) { return buildContactPage(context); };
    builders.helpMenu = [](const NavigationContext& context) { return buildHelpMenuPage(context); };
    shellSeams().backupDomainView = [] { return std::optional<QUrl>(backupDomainViewUrl()); };
}

} // namespace velmor::app
