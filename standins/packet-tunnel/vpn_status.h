#pragma once
#include <QString>

#include <optional>

namespace velmor::standins {

// The six states of a VPN connection.
enum class VpnStatus { Invalid, Disconnected, Connecting, Connected, Reasserting, Disconnecting };

// "invalid", "disconnected", "connecting", "connected", "reasserting", "disconnecting": the
// words the provider process reports its state with.
[[nodiscard]] QString vpnStatusName(VpnStatus status);
[[nodiscard]] std::optional<VpnStatus> vpnStatusFromName(const QString& name);

// Error domain and codes of the framework's own errors.
inline constexpr const char* kVpnErrorDomain = "VPNErrorDomain";
enum VpnErrorCode {
    kConfigurationInvalid = 1,
    kConfigurationDisabled = 2,
    kConnectionFailed = 3,
    kConfigurationReadWriteFailed = 5,
};

} // namespace velmor::standins
