#pragma once
// What guest mode asks of the home screen: its dialogs, its first-node step and its connect
// flow, and the ad shown when a guest session is started. The home screen sets these when
// it is built. Until then each behaves as if nothing were there: a dialog that cannot be
// shown answers none, the first-node step and the connection complete at once, no ad.
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmor::app {

class NodeCatalog;

struct GuestSeams {
    // The guest-mode offer; answers "guest", "login", "code", or none when dismissed.
    std::function<QCoro::Task<RouteValue>(NavigationContext home)> guestTrialDialog;
    // Tells a user with a guest session where that session stands.
    std::function<QCoro::Task<void>(NavigationContext home)> showGuestStatusDialog;
    // Guest mode is switched off.
    std::function<QCoro::Task<void>(NavigationContext home)> guestModeOffDialog;
    // The guest session could not be started, with the text to show; answers as the
    // account-required dialog does (true, "login", "code", or none).
    std::function<QCoro::Task<RouteValue>(NavigationContext home, QString message)> guestModeFailedDialog;
    // The guest session was started and no connection follows.
    std::function<QCoro::Task<void>(NavigationContext home)> guestModeSuccessDialog;
    // When no node is selected, chooses a region of the free nodes; completes when that
    // choice has.
    std::function<QCoro::Task<void>(NodeCatalog* catalog)> pickFirstFreeRegion;
    // The connect button's work, started by a guest session that was asked for from it.
    std::function<QCoro::Task<void>()> onConnectPressed;
    // Shows the ad of a placement; not awaited.
    std::function<void(QString placement)> showPlacementAd;
};

// The process-wide hooks.
[[nodiscard]] GuestSeams& guestSeams();
// Every hook back to empty, for tests.
void resetGuestSeams();

} // namespace velmor::app
