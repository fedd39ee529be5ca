#pragma once

#include <string>

#include <QCoroTask>

namespace velmor::engine::plugins {

// The project options the hosted analytics and push-message service is started with.
struct HostedServiceOptions {
    std::string apiKey;
    std::string appId;
    std::string messagingSenderId;
    std::string projectId;
    std::string storageBucket;
    std::string bundleId;

    friend bool operator==(const HostedServiceOptions&, const HostedServiceOptions&) = default;
};

// Start-up of the hosted service's default application; the analytics and push plugins
// work only once it has run.
class HostedServiceCore {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.HostedServiceCore";

    virtual ~HostedServiceCore() = default;

    // True when the default application runs with these options.
    virtual QCoro::Task<bool> initializeApp(HostedServiceOptions options) = 0;
    [[nodiscard]] virtual bool isInitialized() const = 0;
};

} // namespace velmor::engine::plugins
