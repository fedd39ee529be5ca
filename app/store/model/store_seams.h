#pragma once
// Operations of later rooms that the store's screens start. Each is set by its owner when
// that starts; the defaults do nothing.
#include <QString>

#include <functional>

namespace velmor::app {

struct StoreSeams {
    // The onboarding tour of a screen ("myPlans"); not awaited.
    std::function<void(QString screen)> showTourForPage;
    // The ad of a placement ("checkin"); not awaited.
    std::function<void(QString placement)> showPlacementAd;
};

// The process-wide hooks.
[[nodiscard]] StoreSeams& storeSeams();
// Every hook back to its default, for tests.
void resetStoreSeams();

} // namespace velmor::app
