#pragma once
// Connects the store's screens to the rooms that show or read them.

namespace velmor::app {

class AccessModel;

// The menus' device limit of the current plan, the location card's count of enabled
// accesses, the "myPlans", "agentPage", "shareHistory", "refer", "couponCenter" and "redeem"
// routes, the account page's
// views of the bought plans and the subscription, the home page's purchase-update hooks,
// its check-in refetch and its cards (installHomeCards). The app root calls it once with the
// app's access model.
void installStoreScreens(AccessModel& accesses);
// Hands the home page's cards row the check-in card and the share card (qml/CheckInCard.qml,
// qml/ShareHomeCard.qml), which the page holds without naming this room.
void installHomeCards();

} // namespace velmor::app
