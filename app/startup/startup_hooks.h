#pragma once
// Connects the start-up room with the rooms around it, both ways: the sequence's hooks go
// to the host registry, the host re-check, the app identity switch and the node catalogue;
// the re-check's device registration and consent prompt and the desktop's platform flag go
// to this room. The app root calls it once (tests too, to run the sequence for real).
namespace velmor::app {

void installStartupHooks();

} // namespace velmor::app
