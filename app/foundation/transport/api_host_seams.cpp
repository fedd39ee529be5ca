/*
 * Builds the default hooks for the host registry and holds the one set the program shares. Callers
 * replace single hooks through the reference from hostSeams(), and resetHostSeams() assigns fresh
 * defaults into that same object, so references taken earlier stay valid.
 */
#include "app/foundation/transport/api_host_seams.h"

#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_client.h"

namespace velmor::app {
namespace {

const DeploymentSettings& loadedSettings()
{
    // Loaded on the first call and kept for the process, so resetting the hooks does not load the
    // settings again.
    static const DeploymentSettings settings = DeploymentSettings::load();
    return settings;
}

QCoro::Task<void> nothingToRun()
{
    co_return;
}

ApiHostSeams defaultSeams()
{
    ApiHostSeams seams;
    seams.apiClient = [] { return serviceLocator().get<ApiClient>(); };
    // The explicit return type keeps this a reference; a deduced one would return a copy that dies
    // with the call.
    seams.settings = [] () -> const DeploymentSettings& { return loadedSettings(); };
    seams.remoteConfigValue = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    seams.overrideHost = []() -> std::optional<QString> {
        if (const auto preferences = serviceLocator().getIfReady<Preferences>())
            return preferences->getString(QStringLiteral("host"));
        return std::nullopt;
    };
    seams.channel = [] { return QStringLiteral("seo"); };
    seams.tunneled = [] { return false; };
    seams.setDetectedCountry = [](const QString&) {};
    seams.reportToken = []() -> std::optional<QString> { return std::nullopt; };
    seams.deviceModel = [] { return QString(); };
    seams.osVersion = [] { return QString(); };
    seams.failedAdUnits = [] { return Json::object(); };
    seams.runStartupOnceSilent = [] { return nothingToRun(); };
    return seams;
}

} // namespace

ApiHostSeams& hostSeams()
{
    static ApiHostSeams seams = defaultSeams();
    return seams;
}

void resetHostSeams()
{
    hostSeams() = defaultSeams();
}

} // namespace velmor::app
