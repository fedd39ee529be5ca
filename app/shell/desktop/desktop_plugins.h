#pragma once
// The platform plugins the desktop integration talks to, from the registry the services
// were set up with.
#include "app/foundation/services/service_environment.h"
#include "velmor/engine/plugin_registry.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace velmor::app {

// The plugin, or null when there is none (no registry, or the platform lacks it).
template <class T>
[[nodiscard]] std::shared_ptr<T> desktopPlugin()
{
    engine::PluginRegistry* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->sharedPlugin<T>() : nullptr;
}

// The plugin; throws std::runtime_error naming `what` when there is none.
template <class T>
[[nodiscard]] std::shared_ptr<T> requireDesktopPlugin(const char* what)
{
    auto plugin = desktopPlugin<T>();
    if (!plugin)
        throw std::runtime_error(std::string("no ") + what + " on this platform");
    return plugin;
}

} // namespace velmor::app
