/*
 * Connects the start-up and recovery code to the app's real services by filling their tables of
 * replaceable functions. installStartupHooks assigns the entries, and the helpers above it adapt
 * signatures where the two sides differ, chiefly between JSON arrays and lists of error records.
 * Services and models are looked up when a hook is called, not when it is installed.
 */
#include "app/startup/startup_hooks.h"
#include "app/account/model/remaining_data.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/node_catalog.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/app_identity_switch.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/views/shared_views.h"
#include "app/startup/device_registration.h"
#include "app/startup/housekeeping.h"
#include "app/startup/init_page_state.h"
#include "app/startup/startup_seams.h"

#include <QPointer>

namespace velmor::app {

namespace {

QCoro::Task<std::optional<Json>> probeWithRegistry(QString host)
{
    auto probing = ApiHosts::probe(std::move(host));
    std::optional<Json> answer = co_await std::move(probing);
    co_return answer;
}

// Moves the records into one JSON array. No records give an empty array rather than null, so
// receivers that test is_array() accept it.
Json errorList(std::vector<Json> records)
{
    Json list = Json::array();
    for (Json& record : records)
        list.push_back(std::move(record));
    return list;
}

QCoro::Task<void> failoverWithRegistry(HostDiscovery discovery)
{
    ApiHosts::WinnerCallback onWinner;
    // The registry's callback carries no host, so the adapter passes on the host that is current
    // when it fires. An unset callback is passed on as an empty one.
    if (discovery.onWinner)
        onWinner = [callback = discovery.onWinner] { callback(ApiHosts::currentHost()); };
    ApiHosts::ErrorsCallback onErrors;
    if (discovery.onError)
        onErrors = [callback = discovery.onError](std::vector<Json> records) { callback(errorList(std::move(records))); };
    auto racing = ApiHosts::failover(std::move(onWinner), discovery.keepCurrent, std::nullopt, std::move(onErrors));
    co_await std::move(racing);
}

QCoro::Task<void> recheckErrors(Json errors, bool fromStartup)
{
    // The reverse of errorList. Anything but an array yields an empty list, and the handler is
    // still called with it.
    HostCheckErrors records;
    if (errors.is_array()) {
        for (Json& record : errors)
            records.push_back(std::move(record));
    }
    co_await handleHostCheckErrors(std::move(records), fromStartup);
}

// The nodes are re-tested when the plan has time left.
QCoro::Task<void> loadAppNodes(std::chrono::milliseconds timeout, bool hasTimeLeft)
{
    // Without a catalog the load ends quietly, and the start-up goes on without nodes.
    QPointer<NodeCatalog> catalog = appNodeCatalog();
    if (!catalog)
        co_return;
    NodeCatalog::LoadNodesOptions options;
    options.timeout = timeout;
    options.retest = hasTimeLeft;
    co_await catalog->loadNodes(options);
}

// The re-check's reload has no bound of its own.
QCoro::Task<void> reloadAppNodes(bool hasTimeLeft)
{
    QPointer<NodeCatalog> catalog = appNodeCatalog();
    if (!catalog)
        co_return;
    NodeCatalog::LoadNodesOptions options;
    options.retest = hasTimeLeft;
    co_await catalog->loadNodes(options);
}

QCoro::Task<void> registerWithAppClient()
{
    // Does nothing when no client is registered in the locator.
    if (auto api = serviceLocator().get<ApiClient>())
        co_await registerDevice(std::move(api));
}

QCoro::Task<void> consentPrompt(NavigationContext context)
{
    co_await promptPrivacyConsent(std::move(context), serviceLocator().get<Preferences>());
}

} // namespace

// Must run before the init page starts its sequence, which calls these entries without testing
// them. That sequence also uses entries not assigned here, such as loadAccesses and
// showPlacementAd.
void installStartupHooks()
{
    StartupSeams& seams = startupSeams();
    seams.loadSavedHostLists = [] { return ApiHosts::loadSavedHostLists(); };
    seams.addLegacyRootCertificate = [] { return ApiHosts::trustLegacyRootCertificate(); };
    seams.updateTestHubFlag = [](const QString& host) { ApiHosts::updateTestHubFlag(host); };
    seams.probeHost = probeWithRegistry;
    seams.failover = failoverWithRegistry;
    seams.handleHostCheckErrors = recheckErrors;
    seams.switchAppId = [](const QString& appId) { setAppIdentity(appId); };
    seams.loadNodes = loadAppNodes;
    // The user model is fetched at each call, so the text follows the model in use at that time.
    seams.remainingDataText = [] { return remainingDataText(appUserModel()); };

    RecoverySeams& recovery = recoverySeams();
    recovery.registerDevice = registerWithAppClient;
    recovery.isPrivacyPolicyAgreed = [] { return isPrivacyPolicyAgreed(serviceLocator().get<Preferences>().get()); };
    recovery.showConsentPrompt = consentPrompt;
    // Takes the variant without a time-out, unlike the start-up's own entry above, which passes on
    // the page's load limit (5000 ms by default).
    recovery.loadNodes = reloadAppNodes;

    desktopSeams().loadPlatformFlag = loadPlatformFlag;
}

} // namespace velmor::app
