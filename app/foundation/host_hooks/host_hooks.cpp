/*
 * Assigns callbacks in two shared hook tables. The lambdas capture nothing and look up identity,
 * configuration and user at the time of the call, so later changes show through. Installing them
 * again only replaces them with the same hooks.
 */
#include "app/foundation/host_hooks/host_hooks.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"

namespace velmor::app {

void installHostHooks()
{
    configSeams().mergeHostLists = [](const std::optional<QString>& hubDomains,
                                      const std::optional<QString>& hubNeedles) {
        ApiHosts::applyConfigLists(hubDomains, hubNeedles);
    };

    ApiHostSeams& seams = hostSeams();
    seams.remoteConfigValue = [](const QString& key) { return RemoteConfig::value(key); };
    seams.channel = [] { return appIdentity().channel; };
    seams.osVersion = [] { return appIdentity().osVersion; };
    // The report names the user only while the view tree is up, as the account lives there.
    seams.reportToken = []() -> std::optional<QString> {
        const ConfigSeams& config = configSeams();
        // An unset hook gives no token, as do an absent user and an empty token, so a caller has
        // just one case to handle.
        if (!config.hasViewContext || !config.hasViewContext() || !config.signedInUser)
            return std::nullopt;
        const std::optional<SignedInUserView> user = config.signedInUser();
        if (!user || user->token.isEmpty())
            return std::nullopt;
        return user->token;
    };
}

} // namespace velmor::app
