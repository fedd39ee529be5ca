#pragma once
// What the content room sets in the rooms built before it: the language model's picture
// prefetch goes to the platform's image cache, which the HTML view's pictures load through;
// the route table builds the in-app message page; the start-up, the configuration and
// background runs reach the local notifications.

namespace velmor::app {

// Sets the hooks; called once by the app root. Without an image cache among the platform
// plugins a prefetch does nothing.
void installContentHooks();

} // namespace velmor::app
