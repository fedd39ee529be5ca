#pragma once
// Per-platform feature switches of the remote configuration. A switch value is a JSON
// object: "status" holds a truth value, every other key names a target (the channel, the
// bundle id, "<channel>::<bundle id>", "macos", "macos::<bundle id>") and holds a condition:
// "all" (any case), or a "|"-separated list of dotted versions, each optionally preceded by
// ">" or "<", compared with the app version. Nothing here ever fails: any doubt is "off".
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

// Who is asking: the app's channel, bundle id and version.
struct FeatureTargets {
    QString channel;
    QString bundleId;
    QString version;
};

// The switch `key` of the current configuration, for the running app.
[[nodiscard]] bool isFeatureEnabledHere(const QString& key);
// The same for a given switch value (none: absent) and app.
[[nodiscard]] bool isFeatureEnabled(const std::optional<QString>& switchValue, const FeatureTargets& targets);

// Whether the condition that `switchObject` gives for `target` holds for the app version
// (the running app's when none is given).
[[nodiscard]] bool matchesVersionCondition(const QString& target, const Json& switchObject);
[[nodiscard]] bool matchesVersionCondition(const QString& target, const Json& switchObject,
                                           const QString& appVersion);

} // namespace velmor::app
