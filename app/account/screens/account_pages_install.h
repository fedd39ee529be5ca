#pragma once
// The account pages' joins to the rest of the app. The app root calls it once at start-up.

namespace velmor::app {

// Sets the account menu's display name (a phone number shows its national digits), the
// route table's account pages and the account deletion's confirmation.
void installAccountPageHooks();

} // namespace velmor::app
