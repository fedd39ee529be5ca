#pragma once
// What the content room sets in the rooms built before it: the language model's picture
// prefetch goes to the platform's image cache, which the HTML view's pictures load through;
// the route table builds the in-app message page; the start-up, the configuration and
// background runs reach the local notifications; the start-up awaits the launch ad.

namespace velmor::app {

// Sets the hooks; called once by the app root. Without an image cache among the platform
// plugins a prefetch does nothing.
void installContentHooks();

// Fills the hooks of the start-up, the configuration and the background runs with the
// local notifications, and registers the push handler.
void installNotificationHooks();
// Registers the background handler of push messages with the platform's push service.
void registerPushBackgroundHandler();

} // namespace velmor::app
