/*
 * Keeps one registrar per plugin name, all on the same host messenger, and a table of objects that
 * are published under string ids. Both interface look-ups read that table, one sharing ownership
 * and the other giving a bare pointer.
 */
#include "velmor/engine/plugin_registry.h"

#include <algorithm>

namespace velmor::engine {

PluginRegistrar::PluginRegistrar(PluginRegistry& registry, std::string name, BinaryMessenger& messenger)
    : m_registry(registry), m_name(std::move(name)), m_messenger(messenger)
{
}

PluginRegistry::PluginRegistry(BinaryMessenger& hostMessenger) : m_hostMessenger(hostMessenger) {}

PluginRegistry::~PluginRegistry() = default;

PluginRegistrar& PluginRegistry::registrarForPlugin(const std::string& name)
{
    auto it = std::find_if(m_registrars.begin(), m_registrars.end(),
                           [&](const auto& registrar) { return registrar->name() == name; });
    if (it != m_registrars.end())
        return **it;
    // Each registrar is its own heap object, so references handed out earlier stay valid when the
    // vector grows.
    m_registrars.push_back(std::make_unique<PluginRegistrar>(*this, name, m_hostMessenger));
    return *m_registrars.back();
}

bool PluginRegistry::hasPlugin(const std::string& name) const
{
    return std::any_of(m_registrars.begin(), m_registrars.end(),
                       [&](const auto& registrar) { return registrar->name() == name; });
}

std::vector<std::string> PluginRegistry::pluginNames() const
{
    std::vector<std::string> names;
    names.reserve(m_registrars.size());
    for (const auto& registrar : m_registrars)
        names.push_back(registrar->name());
    return names;
}

// A later object under the same id replaces the earlier one. The type is erased, so users must
// cast back to the type it was published as.
void PluginRegistry::publishInterface(const std::string& interfaceId, std::shared_ptr<void> plugin)
{
    m_interfaces[interfaceId] = std::move(plugin);
}

// Null when nothing is published under the id; the pointer does not keep the object alive.
void* PluginRegistry::findInterface(const std::string& interfaceId) const
{
    return findShared(interfaceId).get();
}

std::shared_ptr<void> PluginRegistry::findShared(const std::string& interfaceId) const
{
    auto it = m_interfaces.find(interfaceId);
    return it == m_interfaces.end() ? nullptr : it->second;
}

} // namespace velmor::engine
