#pragma once
// The help screens' joins: the route table's "faq", "contact" and "helpMenu" pages and the
// backup-domain dialog's view.

namespace velmor::app {

void installHelpScreens();

} // namespace velmor::app
