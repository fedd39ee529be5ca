#include "app/startup/startup_seams.h"

#include "app/shell/desktop/app_context.h"

namespace velmor::app {

namespace {

QCoro::Task<void> nothingToDo()
{
    co_return;
}

QCoro::Task<std::optional<Json>> noProbeAnswer(QString)
{
    co_return std::nullopt;
}

QCoro::Task<void> noHostToRace(HostDiscovery discovery)
{
    // An empty std::function throws when called, so a discovery started without an error callback
    // just completes.
    if (discovery.onError)
        discovery.onError(Json::array());
    co_return;
}

QCoro::Task<void> noHostCheck(Json, bool)
{
    co_return;
}

QCoro::Task<void> noNodes(std::chrono::milliseconds, bool)
{
    co_return;
}

QCoro::Task<void> noAccesses(QString, std::chrono::milliseconds)
{
    co_return;
}

QCoro::Task<void> noAd(QString)
{
    co_return;
}

QCoro::Task<void> noNotifications(bool)
{
    co_return;
}

QCoro::Task<std::optional<bool>> notificationsNotSetUp()
{
    co_return std::nullopt;
}

QCoro::Task<void> noPermissionDialog(NavigationContext)
{
    co_return;
}

StartupSeams defaults()
{
    StartupSeams seams;
    seams.loadSavedHostLists = nothingToDo;
    seams.addLegacyRootCertificate = nothingToDo;
    seams.updateTestHubFlag = [](const QString&) {};
    seams.probeHost = noProbeAnswer;
    seams.failover = noHostToRace;
    seams.handleHostCheckErrors = noHostCheck;
    seams.switchAppId = [](const QString& appId) { AppContext::setAppId(appId); };
    seams.loadNodes = noNodes;
    seams.loadAccesses = noAccesses;
    seams.remainingDataText = [] { return QString(); };
    seams.applyRoutingState = [] {};
    seams.showPlacementAd = noAd;
    seams.initLocalNotifications = noNotifications;
    seams.notificationsEnabled = notificationsNotSetUp;
    seams.showNotificationPermissionDialog = noPermissionDialog;
    return seams;
}

} // namespace

StartupSeams& startupSeams()
{
    static StartupSeams seams = defaults();
    return seams;
}

void resetStartupSeams()
{
    // Assigns into the existing object, so references taken from startupSeams() earlier stay valid
    // and see the defaults.
    startupSeams() = defaults();
}

} // namespace velmor::app
