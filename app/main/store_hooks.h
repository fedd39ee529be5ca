#pragma once
// Joins the store's bought plans to the flows above the store room: the start-up and the
// app identity switch wait for the access load, and the switch refreshes the check-in
// counters.

namespace velmor::app {

class AccessModel;

// The start-up's and the recovery's access loads, and the store screens' own hooks. The
// app root calls it once, when it made the model.
void installStoreHooks(AccessModel& accesses);

} // namespace velmor::app
