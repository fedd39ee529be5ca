/*
 * Translates between connection states and their words through one table, so both directions
 * agree.
 */
#include "standins/packet-tunnel/vpn_status.h"

#include <array>
#include <utility>

namespace velmor::standins {

namespace {

constexpr std::array<std::pair<VpnStatus, const char*>, 6> kNames{{
    {VpnStatus::Invalid, "invalid"},
    {VpnStatus::Disconnected, "disconnected"},
    {VpnStatus::Connecting, "connecting"},
    {VpnStatus::Connected, "connected"},
    {VpnStatus::Reasserting, "reasserting"},
    {VpnStatus::Disconnecting, "disconnecting"},
}};

} // namespace

QString vpnStatusName(VpnStatus status)
{
    for (const auto& [value, name] : kNames)
        if (value == status)
            return QString::fromLatin1(name);
    // Reached just for a value outside the table, such as a cast integer.
    return QStringLiteral("invalid");
}

// The match is exact, case included: "connected" is found, "Connected" gives none.
std::optional<VpnStatus> vpnStatusFromName(const QString& name)
{
    for (const auto& [value, text] : kNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

} // namespace velmor::standins
