#pragma once
// What the app's services are built from: the platform plugins, the app's side of the
// method channels, the app key and the analytics options. Start-up sets it once before the
// services are registered; every room reads the plugins through it.
#include "app/foundation/services/analytics_options.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::engine {
class BinaryMessenger;
class PluginRegistry;
}

namespace velmor::app {

// What the services are built from; set once by start-up before registerServices.
struct ServiceEnvironment {
    // Where the platform plugins are found; none leaves every service without its platform
    // part (no preference store, no secure storage, no analytics).
    engine::PluginRegistry* plugins = nullptr;
    // The app's side of the method channels; none leaves the connection controller out.
    engine::BinaryMessenger* appMessenger = nullptr;
    // The app key: the 44-character base64 text of a 32-byte AES-256 key.
    QString appKey;
    // The current app id, read when the secure store is created.
    std::function<QString()> appId = [] { return QStringLiteral("brello"); };
    // Analytics options by bundle id.
    AnalyticsOptionsValues analyticsOptions;
    // Whether the debug log is written; none keeps the build's own answer.
    std::optional<bool> developmentBuild;
    // How long a service may take to become ready before start-up gives up.
    std::chrono::milliseconds readinessBound{30000};
};

void setServiceEnvironment(ServiceEnvironment environment);
[[nodiscard]] const ServiceEnvironment& serviceEnvironment();

} // namespace velmor::app
