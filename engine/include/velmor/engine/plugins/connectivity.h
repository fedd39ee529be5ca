#pragma once

#include <QCoroTask>

#include <functional>
#include <vector>

namespace velmor::engine::plugins {

// The kinds of network connection the system reports. `None` is reported alone when the
// machine has no usable connection.
enum class ConnectionKind {
    Bluetooth,
    Wifi,
    Ethernet,
    Mobile,
    Vpn,
    Other,
    None,
};

// The system's view of network reachability.
class Connectivity {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.Connectivity";

    using Listener = std::function<void(const std::vector<ConnectionKind>& kinds)>;

    virtual ~Connectivity() = default;

    // The connection kinds right now; never empty (`None` when offline). Never throws.
    [[nodiscard]] virtual QCoro::Task<std::vector<ConnectionKind>> checkConnectivity() = 0;

    // Calls `listener` on the UI thread whenever the reported kinds change; answers an id
    // for removeListener. Listeners are called in the order they were added.
    virtual int addListener(Listener listener) = 0;
    virtual void removeListener(int id) = 0;
};

} // namespace velmor::engine::plugins
