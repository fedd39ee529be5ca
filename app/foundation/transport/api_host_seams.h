#pragma once
// What the host registry reads from rooms built above it: the remote configuration, the
// connection controller, the signed-in user, the device, the ad units and the start-up
// routine. Each hook is set by installHostHooks() (app/foundation/host_hooks) or by its owner; until
// then the defaults behave as the app does without that room: no configuration value, not
// tunneled, nobody signed in, nothing started, and no result is made up.
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class ApiClient;
class DeploymentSettings;

struct ApiHostSeams {
    // The client probes, reports and reads pages with. By default the one registered in
    // the service locator (none: nothing is sent, probes fail).
    std::function<std::shared_ptr<ApiClient>()> apiClient;
    // The deployment settings with the built-in hosts, pages and extra root. By default
    // DeploymentSettings::load(), read once.
    std::function<const DeploymentSettings&()> settings;
    // A remote configuration value by key; none by default.
    std::function<std::optional<QString>(const QString& key)> remoteConfigValue;
    // The administrator's override host (preference "host"); by default read from the
    // registered preferences, none without them.
    std::function<std::optional<QString>()> overrideHost;
    // The app's channel; "seo" by default.
    std::function<QString()> channel;

    // ConnectionController's tunneled flag; false by default. Set by installPublicIpHooks.
    std::function<bool()> tunneled;
    // The country selection's setDetectedCountry; does nothing by default. Set by
    // installPublicIpHooks.
    std::function<void(const QString& countryCode)> setDetectedCountry;

    // The signed-in user's token, only while the root view has a context; none by default.
    std::function<std::optional<QString>()> reportToken;
    // The device fields of the host report; empty texts by default.
    std::function<QString()> deviceModel;
    std::function<QString()> osVersion;
    // The ad units that failed to load, by id; an empty map by default.
    std::function<Json()> failedAdUnits;

    // The start-up routine in silent mode, not awaited by the retry timer; completes at once
    // by default.
    std::function<QCoro::Task<void>()> runStartupOnceSilent;
};

[[nodiscard]] ApiHostSeams& hostSeams();
// Every hook back to its default, for tests.
void resetHostSeams();

} // namespace velmor::app
