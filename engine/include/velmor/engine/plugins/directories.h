#pragma once

#include <optional>

#include <QString>

namespace velmor::engine::plugins {

// The platform's well-known folders. Each answer is an absolute path of a folder that
// exists, or none when the platform has no such folder or it cannot be created.
class Directories {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.Directories";

    virtual ~Directories() = default;

    // The app's own data folder (settings, stores, logs).
    [[nodiscard]] virtual std::optional<QString> applicationSupport() const = 0;
    [[nodiscard]] virtual std::optional<QString> documents() const = 0;
    [[nodiscard]] virtual std::optional<QString> downloads() const = 0;
    [[nodiscard]] virtual std::optional<QString> temporary() const = 0;
};

} // namespace velmor::engine::plugins
