#include "runner/plugin_registration.h"

#include "platform/platform_plugins.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::runner {

void registerAllPlugins(engine::PluginRegistry& registry)
{
    platform::registerPlatformPlugins(registry);
}

void registerChannelPlugins(engine::PluginRegistry& registry)
{
    // The channels' handlers come with the VPN plugin and the updater; until then a call on
    // either channel gets the not-implemented answer.
    registry.registrarForPlugin(kVpnChannel);
    registry.registrarForPlugin(kInAppUpdateChannel);
}

} // namespace velmor::runner
