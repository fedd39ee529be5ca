#pragma once
// The installed application as the platform describes it, registered as a service.
#include <QString>

namespace velmor::app {

struct PackageInformation {
    QString appName;
    QString version;
    QString buildNumber;
    // The bundle id.
    QString packageName;
};

} // namespace velmor::app
