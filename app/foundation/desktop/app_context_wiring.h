#pragma once
// Hands the app context to the rooms that read it through their hooks: the identity, the
// language and the start language to the remote configuration and the translations, the
// headless flag to the configuration refresh, the device model to the host report.
namespace velmor::app {

void connectAppContextSeams();

} // namespace velmor::app
