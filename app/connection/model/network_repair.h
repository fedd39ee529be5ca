// Network repair: the user's way out of a broken network. The tunnel goes off, the current
// service host is probed up to ten times a second apart, the host failover runs when the
// service never answered, and a tunnel that was up comes back on as soon as it does.
#pragma once

#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class ConnectionController;

// The host registry as the repair uses it.
struct RepairHostServices {
    // A probe of the current service host: its answer or failure record; none after an
    // internal failure.
    std::function<QCoro::Task<std::optional<Json>>()> probeCurrentHost;
    // The host failover; `onWinner` runs when a host wins.
    std::function<QCoro::Task<void>(std::function<void()> onWinner)> failover;
    // Some service host has answered since the host search last started over.
    std::function<bool()> hostAnswered;
};

// The app's host registry.
[[nodiscard]] RepairHostServices registryRepairServices();

inline constexpr int kRepairAttempts = 10;
inline constexpr std::chrono::seconds kRepairAttemptSpacing{1};

// Whether a probe's answer is the service's own, a service error included, as opposed to
// a failure of the exchange itself: no connection, a connect or request time-out, a TLS
// failure (a certificate for another name too), a reply that could not be read, or no
// answer at all. Only the service's answer proves the host reachable.
[[nodiscard]] bool isServiceAnswer(const Json& answer);

// The confirmation of the action route "repairNetwork": its answer (true to repair).
QCoro::Task<RouteValue> repairConfirmDialog(NavigationContext context);

// Runs the repair with a progress dialog on `context`; ends with the success dialog when a
// host answered. A context that goes away ends the attempts without failover or dialog.
QCoro::Task<void> repairNetwork(std::shared_ptr<ConnectionController> controller, NavigationContext context,
                                RepairHostServices services = registryRepairServices());

} // namespace velmor::app
