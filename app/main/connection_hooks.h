// Joins the connection controller to the rooms that reach it through hooks: the
// configuration's routing and internet-test loads, the start-up's routing step, the
// action route's repair, and the test-host GETs of the internet check.
#pragma once

#include "app/connection/model/connection_controller.h"

#include <memory>

namespace velmor::app {

class ApiClient;

// The internet check's GET through `client`: absolute, unsigned, without common fields or
// retries, with the client's usual certificate checks, through the given proxy.
[[nodiscard]] ConnectionController::TestHostGetter testHostGetterFor(std::shared_ptr<ApiClient> client);

// Sets the hooks to `controller`'s operations (nothing without a controller). The app root
// calls it once with the process's controller.
void installConnectionHooks(const std::shared_ptr<ConnectionController>& controller);

} // namespace velmor::app
