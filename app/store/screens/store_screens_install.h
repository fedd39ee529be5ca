#pragma once
// Connects the store's screens to the rooms that show or read them.

namespace velmor::app {

class AccessModel;

// The menus' device limit of the current plan, the location card's count of enabled
// accesses, the "myPlans", "agentPage", "shareHistory", "refer", "couponCenter" and "redeem"
// routes, the account page's
// views of the bought plans and the subscription, the home page's purchase-update hooks and
// its check-in refetch. The app root calls it once with the app's access model.
void installStoreScreens(AccessModel& accesses);

} // namespace velmor::app
