#pragma once

#include <QString>

namespace velmor::engine::plugins {

struct PackageInfo {
    QString appName;
    // The bundle id.
    QString packageName;
    QString version;
    QString buildNumber;
};

// What the build says about the installed application.
class PackageInfoProvider {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.PackageInfoProvider";

    virtual ~PackageInfoProvider() = default;

    [[nodiscard]] virtual PackageInfo packageInfo() const = 0;
};

} // namespace velmor::engine::plugins
