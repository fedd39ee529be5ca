/*
 * Connects the account pages to the router, the menu and the shell by assigning functions to their
 * shared hook objects. No page is built here: each lambda runs only when its hook is called, and
 * passes the route's context and arguments to the matching builder. Calling the installer again
 * puts equivalent functions in the same places, while a hook set elsewhere before the call is
 * replaced.
 */
#include "app/account/screens/account_pages_install.h"

#include "app/account/model/input_rules.h"
#include "app/account/screens/code_request_page_state.h"
#include "app/account/screens/account_deletion_flow.h"
#include "app/account/screens/account_manage_page_state.h"
#include "app/account/screens/account_page_state.h"
#include "app/account/screens/completion_page_state.h"
#include "app/account/screens/code_request_page_state.h"
#include "app/account/screens/devices_page_state.h"
#include "app/account/screens/login_page_state.h"
#include "app/account/screens/recover_username_page_state.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

void installAccountPageHooks()
{
    menuSeams().displayUserName = [](const QString& name) { return displayAccountName(name); };
    // The arguments arrive by value and are moved on, so the builder gets its own set; the context
    // is passed through and not kept by the lambda.
    routePageBuilders().login = [](const NavigationContext& context, LoginRouteArgs args) {
        return buildLoginPage(context, std::move(args));
    };
    routePageBuilders().code = [](const NavigationContext& context, CodeRouteArgs args) {
        return buildCodeRequestPage(context, std::move(args));
    };
    routePageBuilders().completion = [](const NavigationContext& context, CompletionRouteArgs args) {
        return buildCompletionPage(context, std::move(args));
    };
    routePageBuilders().unbind = [](const NavigationContext& context, DevicesRouteArgs args) {
        return buildDevicesPage(context, std::move(args));
    };
    routePageBuilders().account = [](const NavigationContext& context) { return buildAccountPage(context); };
    routePageBuilders().accountManage = [](const NavigationContext& context) {
        return buildAccountManagePage(context);
    };
    // Taken by value, unlike in the builders, because the confirmation is awaited and can outlast
    // the caller's own context object.
    shellSeams().confirmAccountDeletion = [](NavigationContext context) {
        return confirmAccountDeletion(std::move(context));
    };
    routePageBuilders().recoverUsername = [](const NavigationContext& context, RecoverUsernameRouteArgs args) {
        return buildRecoverUsernamePage(context, std::move(args));
    };
}

} // namespace velmor::app
