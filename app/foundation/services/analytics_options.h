#pragma once
// The project options of the hosted analytics and push-message service, by bundle id.
// The table has three fixed keys; the values are the deployment's.
#include "velmor/engine/plugins/hosted_service_core.h"

#include <QString>

#include <array>
#include <map>

namespace velmor::app {

using AnalyticsOptions = engine::plugins::HostedServiceOptions;

inline constexpr std::array<const char*, 3> kAnalyticsBundleIds{"com.zorvane.mac", "com.zorvane.macos",
                                                                "com.brellonet.app"};

// Values by bundle id, from the deployment settings. Entries for other bundle ids are
// ignored.
using AnalyticsOptionsValues = std::map<QString, AnalyticsOptions>;

void setAnalyticsOptionsValues(AnalyticsOptionsValues values);

// True when the bundle id is one of the table's keys.
[[nodiscard]] bool hasAnalyticsOptions(const QString& bundleId);
// The entry for the bundle id, carrying the bundle id itself; empty fields where the
// deployment gives none.
[[nodiscard]] AnalyticsOptions analyticsOptionsFor(const QString& bundleId);

} // namespace velmor::app
