#pragma once
// Overlay ads: a placement's next ad opened over the current screen, in the root overlay,
// once its picture is in the image cache (text ads at once); and the hooks through which
// the rooms built before the ads reach them.
#include "app/content/model/ads/ad_records.h"
#include "app/content/screens/ads/root_overlay.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace velmor::app {

inline constexpr const char* kAdOverlayView = "qrc:/Velmor/ContentScreens/ads/qml/AdOverlayView.qml";
inline constexpr std::chrono::seconds kAdCacheLookupPause{1};

// Opens the placement's next ad as an overlay, or does nothing: no root navigator, no ad,
// or an image the cache did not hold within "ads_cache_attempts" look-ups, 1 s apart.
QCoro::Task<void> showPlacementAd(QString placement);
// Puts the ad's view into the root overlay at once; the entry it is in.
std::shared_ptr<OverlayEntry> insertOverlayAd(PlacementAd ad);

// Fills the ad hooks of the configuration, the account model, guest mode, the home screen
// and the host race (whose failed ad units stay empty: no ad network here), and hands in the
// home page's footer ad view (installHomeAdView). Called once by the app root.
void installAdHooks();
// Hands the home page the footer ad's view (qml/AdView.qml), which the page holds without
// naming this room.
void installHomeAdView();

} // namespace velmor::app
