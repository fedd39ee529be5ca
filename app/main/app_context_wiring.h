#pragma once
// Hands the app context to the rooms that read it through their hooks: the identity, the
// language and the start language to the remote configuration and the translations, the
// headless flag to the configuration refresh, the device model to the host report; and
// sets the app context up, handing the identity to the connection controller.
#include <QCoroTask>

#include <memory>

namespace velmor::app {

class ConnectionController;

void connectAppContextSeams();

// Fixes the device identity and hands it to the connection controller, the status map, the
// analytics defaults and the registered request routine. Fails when the device information
// cannot be read or the connection controller is not registered.
QCoro::Task<void> setUpAppContext();

// Hands the device identity to the runner's tunnel core ("init"), then starts reading the
// tunnel properties.
QCoro::Task<void> startNativeTunnel(std::shared_ptr<ConnectionController> controller);

} // namespace velmor::app
