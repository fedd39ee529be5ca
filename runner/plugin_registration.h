#pragma once

#include <QString>

namespace velmor::engine {
class PluginRegistry;
}

namespace velmor::runner {

// The platform plugins, each under its own name, in their fixed order. False, with nothing
// registered and `problem` saying why, when the user has no private data folder.
[[nodiscard]] bool registerAllPlugins(engine::PluginRegistry& registry, QString* problem = nullptr);

// The runner's own two channel plugins, each under the name of its channel; always after
// the platform plugins.
void registerChannelPlugins(engine::PluginRegistry& registry);

inline constexpr const char* kVpnChannel = "com.zorvane.app/vpn";
inline constexpr const char* kInAppUpdateChannel = "com.zorvane.app/inAppUpdate";

} // namespace velmor::runner
