#include "runner/plugin_registration.h"

#include "platform/platform_plugins.h"
#include "runner/vpn_plugin.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::runner {

void registerAllPlugins(engine::PluginRegistry& registry)
{
    platform::registerPlatformPlugins(registry);
}

void registerChannelPlugins(engine::PluginRegistry& registry)
{
    VPNPlugin::registerWithRegistrar(registry.registrarForPlugin(kVpnChannel));
    // The updater's handler comes with the updater; until then its calls get the
    // not-implemented answer.
    registry.registrarForPlugin(kInAppUpdateChannel);
}

} // namespace velmor::runner
