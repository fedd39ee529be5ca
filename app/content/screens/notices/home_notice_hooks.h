#pragma once
// The home page's notices: its hooks for the expiry notice and the home popup, which it
// calls after its first frame and (the popup) on resume, go to one HomePopupState for the
// app. The popup tells the page while it is open, so that a resume opens no second one.
namespace velmor::app {

class HomePopupState;

// Sets the home page's two notice hooks; called once by the app root.
void installHomeNoticeHooks();

// The app's home popup state; made by installHomeNoticeHooks.
[[nodiscard]] HomePopupState* appHomePopupState();

} // namespace velmor::app
