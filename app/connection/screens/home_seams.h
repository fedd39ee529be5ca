#pragma once
// What the home screen asks of rooms that come after it: the ads of its placements, the
// tours, the top-sites page, the store's purchase updates and the content shown after its
// first frame, the views of those rooms that it holds, and what the overlay over the screens
// shows, for the view probe. Each hook is set by its owner; until then it does nothing and finds nothing
// (no ad is picked or showing, no tour, no page opens).
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmor::app {

struct HomeSeams {
    // --- ads (pickPlacementAd, isAdShowing, the ad store's "any ads loaded", showPlacementAd)
    std::function<std::optional<Json>(QString placement)> pickPlacementAd;
    std::function<bool(QString placement)> isAdShowing;
    std::function<bool()> anyAdsLoaded;
    std::function<void(QString placement)> showPlacementAd;
    // --- tours: showTourForPage("home")
    std::function<void(QString screen)> showTourForPage;
    // --- the top-sites page pushed over the home page with its after-connect flag
    std::function<void(NavigationContext context)> openTopSitesAfterConnect;
    // --- the store's in-app purchase updates (store builds): made, paused, resumed
    std::function<void()> subscribePurchaseUpdates;
    std::function<void()> pausePurchaseUpdates;
    std::function<void()> resumePurchaseUpdates;
    std::function<void()> cancelPurchaseUpdates;
    // --- after the first frame and on resume: the expiry notice, the home pop-up (which
    // tells the page while it is open), the update check
    std::function<void(NavigationContext context)> showExpiryNotice;
    std::function<void(NavigationContext context)> showHomePopup;
    std::function<void()> checkForUpdate;
    // --- the recovery room's channel and source reset, run on the first frame while either
    // stored value is missing
    std::function<QCoro::Task<void>()> resetChannelAndSource;
    // --- the check-in counters' refetch time is set and has passed; checkInStatus
    std::function<bool()> checkInRefetchDue;
    std::function<void()> checkInStatus;
    // --- the views of rooms above that the page holds, each the address of a view handed in
    // by its room's install: the footer ad (an AdView: placement, adJson, leastImageHeight,
    // done(), showAd()), the check-in card and the share card of the cards row. An empty
    // address leaves its place empty.
    QUrl footerAdView;
    QUrl checkInCardView;
    QUrl shareCardView;
    // --- the view probe: the overlay's entries with their close controls, bottom first,
    // each {"entry", "kind", "close": {"x", "y"}, "closeReady"}; and a watch that calls
    // `changed` (in `receiver`'s thread, while it lives) when they change
    std::function<QJsonArray()> overlaysForProbe;
    std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> changed)> watchOverlays;
};

// The process-wide hooks.
[[nodiscard]] HomeSeams& homeSeams();
// Every hook back to empty, for tests.
void resetHomeSeams();

} // namespace velmor::app
