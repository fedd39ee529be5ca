#pragma once
// What the start-up sequence starts in rooms that are built on their own: the host
// registry's probing and failover, the node catalogue, the accesses, the routing state, the
// host re-check, the app identity, the ad placement and the local
// notifications. The app root sets each hook to its owner's operation; until then each
// default behaves as the app does without that room: no host answers a probe, discovery
// ends without a winner and without errors, nothing is loaded, shown or scheduled, and no
// result is made up that a caller would act on.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

// One discovery of an API host. Both callbacks run on the user-interface thread, at most
// one of them per discovery.
struct HostDiscovery {
    // Keep the current host current when it answers.
    bool keepCurrent = false;
    // A host answered and was made current.
    std::function<void(const QString& host)> onWinner;
    // No host answered; the error map of every host that was tried.
    std::function<void(const Json& errors)> onError;
};

struct StartupSeams {
    // --- the host registry
    // loadSavedHostLists; completes at once by default (no saved lists).
    std::function<QCoro::Task<void>()> loadSavedHostLists;
    // ApiHosts.trustLegacyRootCertificate; completes once the root is trusted (nothing to
    // add by default).
    std::function<QCoro::Task<void>()> addLegacyRootCertificate;
    // updateTestHubFlag for the host now current; nothing to mark by default.
    std::function<void(const QString& host)> updateTestHubFlag;
    // ApiHosts.probe of one host with the default time-out: the host's answer map, none when
    // it did not answer (the default: nothing is probed).
    std::function<QCoro::Task<std::optional<Json>>(QString host)> probeHost;
    // ApiHosts.failover; completes when the discovery has finished. By default there is no
    // host to race: the error callback runs with no errors.
    std::function<QCoro::Task<void>(HostDiscovery discovery)> failover;

    // --- the host re-check
    // handleHostCheckErrors(errors, fromStartup); completes at once by default.
    std::function<QCoro::Task<void>(Json errors, bool fromStartup)> handleHostCheckErrors;

    // --- the app identity
    // Makes `appId` the app id and refreshes the brand style.
    std::function<void(const QString& appId)> switchAppId;

    // --- node catalogue, accesses and routing
    // NodeCatalog.loadNodes; completes at once by default (no node list).
    std::function<QCoro::Task<void>(std::chrono::milliseconds timeout, bool hasTimeLeft)> loadNodes;
    // AccessModel.load for the session token; completes at once by default.
    std::function<QCoro::Task<void>(QString token, std::chrono::milliseconds timeout)> loadAccesses;
    // The remaining-data text of the current access ("0 B" when it is used up); the empty
    // text when unknown (the default).
    std::function<QString()> remainingDataText;
    // ConnectionController.applyRoutingState; nothing to apply by default.
    std::function<void()> applyRoutingState;

    // --- menus and content
    // showPlacementAd; no ad by default.
    std::function<QCoro::Task<void>(QString placement)> showPlacementAd;

    // --- local notifications
    // initLocalNotifications with its force option; completes at once by default.
    std::function<QCoro::Task<void>(bool force)> initLocalNotifications;
    // Whether notifications are enabled; none when the service has not been set up (the
    // default).
    std::function<QCoro::Task<std::optional<bool>>()> notificationsEnabled;
    // showNotificationPermissionDialog; completes at once by default.
    std::function<QCoro::Task<void>(NavigationContext context)> showNotificationPermissionDialog;
};

// The process-wide hooks.
[[nodiscard]] StartupSeams& startupSeams();
// Every hook back to its default, for tests.
void resetStartupSeams();

} // namespace velmor::app
