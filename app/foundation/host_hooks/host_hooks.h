#pragma once
// Connects the host registry with the remote configuration, which itself calls the
// registry: the configuration's merge hook goes to ApiHosts::applyConfigLists, and the
// registry's own hooks read the remote configuration, the app identity and the signed-in
// user through the configuration hooks.
// Called once at start-up (and by tests).
namespace velmor::app {

void installHostHooks();

} // namespace velmor::app
