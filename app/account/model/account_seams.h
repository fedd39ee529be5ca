#pragma once
// Operations of other subsystems that the account model starts or reads. Each hook is
// named after the operation it stands for and is set by its owner when that starts; an
// empty hook means that subsystem is not there yet, and the account model then behaves as
// the app does without it: no access is attached, nothing is reset, loaded or prefetched.
#include "app/store/records/access.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmor::app {

struct AccountSeams {
    // --- store and rewards
    // AccessModel: the first enabled access whose order id is `oid`, else the first
    // disabled one, else none. Empty while the accesses model is out of reach.
    std::function<std::optional<Access>(const QString& oid)> findAccess;
    // AccessModel.reset and StoreModel.reset.
    std::function<void()> resetStoreModels;
    // checkInStatus(the account model); started, not awaited.
    std::function<void()> checkInStatus;
    // AccessModel.load for a session token; a signed-in login page waits for it.
    std::function<QCoro::Task<void>(QString token)> loadAccesses;

    // --- the node catalogue
    // NodeCatalog.clearSelectedNodeAsync of the app's catalogue. Set by installNodeHooks.
    std::function<QCoro::Task<void>()> clearSelectedNode;

    // --- public IP, country and ISP
    // The detected country code (ConnectionController.detectedCountry) and the public IP
    // of the user's network (ConnectionController.effectivePublicIp), which a sign-up
    // sends. Set by the connection room's installPublicIpHooks.
    std::function<QString()> detectedCountry;
    std::function<QString()> effectivePublicIp;

    // --- content
    // prefetchPlacementAds: caches the media of the ads for the current language.
    std::function<void()> prefetchPlacementAds;
    // showPlacementAd: the ad of a placement; not awaited.
    std::function<void(QString placement)> showPlacementAd;
    // showTourForPage: the onboarding tour of a screen ("account"); not awaited.
    std::function<void(QString screen)> showTourForPage;
    // checkForUpdate: the update check, run again after a dialog that interrupted its prompt.
    std::function<void()> checkForUpdate;

    // --- views of the store room shown inside the account page: the subscription status
    // card and the bought plans (MyPlansPage's content). None: the page shows nothing there.
    std::function<std::optional<QUrl>()> subscriptionCardView;
    std::function<std::optional<QUrl>()> myPlansView;
};

// The process-wide hooks.
[[nodiscard]] AccountSeams& accountSeams();
// Every hook back to empty, for tests.
void resetAccountSeams();

} // namespace velmor::app
