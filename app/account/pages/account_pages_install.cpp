/*
 * Makes the menus show a user name in the form that displayAccountName gives it.
 */
#include "app/account/pages/account_pages_install.h"

#include "app/account/input_rules.h"
#include "app/shell/menus/menu_seams.h"

namespace velmor::app {

void installAccountPageHooks()
{
    menuSeams().displayUserName = [](const QString& name) { return displayAccountName(name); };
}

} // namespace velmor::app
