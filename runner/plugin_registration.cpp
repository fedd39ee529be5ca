/*
 * Hands the engine's registry to the platform plugins and to the runner's two channel plugins.
 */
#include "runner/plugin_registration.h"

#include "platform/platform_plugins.h"
#include "runner/in_app_update.h"
#include "runner/vpn_plugin.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::runner {

bool registerAllPlugins(engine::PluginRegistry& registry, QString* problem)
{
    return platform::registerPlatformPlugins(registry, problem);
}

void registerChannelPlugins(engine::PluginRegistry& registry)
{
    VPNPlugin::registerWithRegistrar(registry.registrarForPlugin(kVpnChannel));
    // The plugin opens its method channel under the registrar's name, so this must be the name the
    // app calls.
    InAppUpdate::registerWithRegistrar(registry.registrarForPlugin(kInAppUpdateChannel));
}

} // namespace velmor::runner
