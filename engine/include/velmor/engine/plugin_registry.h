#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velmor/engine/binary_messenger.h"
#include "velmor/engine/export.h"

namespace velmor::engine {

class PluginRegistry;

// What one plugin gets at registration: the host side's messenger, and a way to publish
// the interface it implements so the app can look it up by type.
class VELMOR_ENGINE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(PluginRegistry& registry, std::string name, BinaryMessenger& messenger);

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] BinaryMessenger& messenger() const { return m_messenger; }

    // T is a platform plugin interface declaring `static constexpr const char* kInterfaceId`.
    template <class T>
    void publish(std::shared_ptr<T> plugin);

private:
    PluginRegistry& m_registry;
    std::string m_name;
    BinaryMessenger& m_messenger;
};

class VELMOR_ENGINE_EXPORT PluginRegistry {
public:
    explicit PluginRegistry(BinaryMessenger& hostMessenger);
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The registrar of the named plugin, made on first request; names keep that order.
    PluginRegistrar& registrarForPlugin(const std::string& name);
    [[nodiscard]] bool hasPlugin(const std::string& name) const;
    [[nodiscard]] std::vector<std::string> pluginNames() const;

    template <class T>
    [[nodiscard]] T* plugin() const
    {
        return static_cast<T*>(findInterface(T::kInterfaceId));
    }
    template <class T>
    [[nodiscard]] std::shared_ptr<T> sharedPlugin() const
    {
        return std::static_pointer_cast<T>(findShared(T::kInterfaceId));
    }

    // Publishes directly, for tests that install fakes without a registrar.
    template <class T>
    void publish(std::shared_ptr<T> plugin)
    {
        publishInterface(T::kInterfaceId, std::move(plugin));
    }

    void publishInterface(const std::string& interfaceId, std::shared_ptr<void> plugin);
    [[nodiscard]] void* findInterface(const std::string& interfaceId) const;
    [[nodiscard]] std::shared_ptr<void> findShared(const std::string& interfaceId) const;

private:
    BinaryMessenger& m_hostMessenger;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
    std::map<std::string, std::shared_ptr<void>> m_interfaces;
};

template <class T>
void PluginRegistrar::publish(std::shared_ptr<T> plugin)
{
    m_registry.publishInterface(T::kInterfaceId, std::move(plugin));
}

} // namespace velmor::engine
