// The Linux connectivity plugin: what the system's network information becomes, and that
// asking never fails, with or without a backend.
#include "platform/connectivity_plugin.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

using engine::plugins::ConnectionKind;
using Reachability = QNetworkInformation::Reachability;
using Medium = QNetworkInformation::TransportMedium;

// Disconnected wins over the medium, so WiFi with Disconnected still gives None. Local and Site
// count as connected just as Online does, and there the medium alone picks the kind.
TEST(ConnectivityPlugin, MapsReachabilityAndMediumToConnectionKinds)
{
    const struct {
        Reachability reachability;
        Medium medium;
        ConnectionKind kind;
    } cases[] = {
        {Reachability::Disconnected, Medium::WiFi, ConnectionKind::None},
        {Reachability::Disconnected, Medium::Unknown, ConnectionKind::None},
        {Reachability::Online, Medium::Ethernet, ConnectionKind::Ethernet},
        {Reachability::Online, Medium::WiFi, ConnectionKind::Wifi},
        {Reachability::Site, Medium::Cellular, ConnectionKind::Mobile},
        {Reachability::Local, Medium::Bluetooth, ConnectionKind::Bluetooth},
        {Reachability::Online, Medium::Unknown, ConnectionKind::Other},
        // Nothing to ask: not taken for offline.
        {Reachability::Unknown, Medium::Unknown, ConnectionKind::Other},
    };
    for (const auto& c : cases) {
        // The number identifies a failing row: with Qt's enum values, Online (4) and WiFi (3)
        // trace as 43. Both enums stay below ten, so the two digits cannot run into each other.
        SCOPED_TRACE(static_cast<int>(c.reachability) * 10 + static_cast<int>(c.medium));
        // Comparing whole vectors also checks the length, so an extra kind beside the right one
        // would fail.
        EXPECT_EQ(connectionKindsFor(c.reachability, c.medium), std::vector<ConnectionKind>{c.kind});
    }
}

TEST(ConnectivityPlugin, AnswersWithOneKindAndKeepsListenersApart)
{
    LinuxConnectivity connectivity;
    const std::vector<ConnectionKind> kinds = app::runTask(connectivity.checkConnectivity());
    // Which kind comes back depends on the machine running the test, so only the count is checked.
    ASSERT_EQ(kinds.size(), 1u);
    const int first = connectivity.addListener([](const std::vector<ConnectionKind>&) {});
    const int second = connectivity.addListener([](const std::vector<ConnectionKind>&) {});
    // An id is the only handle removeListener() gets, so two equal ids would make the listeners
    // impossible to tell apart.
    EXPECT_NE(first, second);
    connectivity.removeListener(first);
    connectivity.removeListener(second);
}

} // namespace
} // namespace velmor::platform
