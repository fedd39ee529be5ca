/*
 * Opens a placement's ad above the current screen and plugs the ad functions into the seams that
 * other rooms call. showPlacementAd picks an ad, waits for its image to be cached and leaves the
 * rest to insertOverlayAd, which ties an AdViewState to an overlay entry and inserts it. The seams
 * set here reach these functions only once installAdHooks has run.
 */
#include "app/content/screens/ads/ad_overlay.h"

#include "app/account/model/account_seams.h"
#include "app/account/screens/guest_seams.h"
#include "app/connection/screens/home_seams.h"
#include "app/content/model/ads/ad_store.h"
#include "app/content/screens/ads/ad_view_state.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/app_routes.h"
#include "app/store/model/store_seams.h"
#include "velmor/engine/plugins/image_cache.h"

#include <algorithm>

namespace velmor::app {
namespace {

// No cache object counts as not cached, so image ads are then not opened.
bool imageIsCached(const QString& url)
{
    const engine::plugins::ImageCache* cache = contentImageCache();
    return cache && cache->isCached(url);
}

// The seams get this plain function; the coroutine is spawned and its end is not reported to the
// caller.
void showPlacementAdDetached(QString placement)
{
    spawn(showPlacementAd(std::move(placement)));
}

} // namespace

std::shared_ptr<OverlayEntry> insertOverlayAd(PlacementAd ad)
{
    auto entry = std::make_shared<OverlayEntry>(QUrl(QString::fromLatin1(kAdOverlayView)), nullptr);
    // The entry must already exist, because the state takes a live entry as the sign that it is an
    // overlay. The state keeps a weak pointer while the entry receives the state below, so the two
    // do not keep each other alive.
    auto state = std::make_unique<AdViewState>(std::move(ad), entry, nullptr);
    QPointer<AdViewState> view(state.get());
    // The guarded pointer makes a removal after the view's destruction harmless.
    entry->onRemoved = [view] {
        if (view)
            view->dispose();
    };
    entry->setState(std::move(state));
    rootOverlay().insert(entry);
    return entry;
}

QCoro::Task<void> showPlacementAd(QString placement)
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context)
        co_return;
    const std::optional<PlacementAd> picked = pickPlacementAd(placement);
    if (!picked)
        co_return;
    const PlacementAd ad = *picked;
    const QString type = adType(*ad.record);
    if (isImageAdType(type)) {
        const QString url = adText(*ad.record, "field_remote_media");
        // A setting of 0 or less still allows one look-up. With 3 attempts there are two pauses,
        // as none follows the last look-up.
        qint64 attemptsLeft = std::max<qint64>(1, adsCacheAttempts());
        bool found = false;
        for (;;) {
            found = imageIsCached(url);
            --attemptsLeft;
            if (found || attemptsLeft < 1)
                break;
            auto pausing = delay(kAdCacheLookupPause);
            co_await std::move(pausing);
        }
        if (!found)
            co_return;
    } else if (type != QLatin1String("text")) {
        co_return;
    }
    // The navigator's context was taken before the pauses and may have been unmounted since.
    if (!context->mounted())
        co_return;
    (void)insertOverlayAd(ad);
}

void installAdHooks()
{
    ConfigSeams& config = configSeams();
    config.loadAds = [](OptionalTimeout timeout, QString language) { return loadAds(timeout, std::move(language)); };
    config.clearFailedAdUnits = [] {};
    hostSeams().failedAdUnits = [] { return Json::object(); };

    accountSeams().prefetchPlacementAds = &prefetchPlacementAds;
    accountSeams().showPlacementAd = &showPlacementAdDetached;
    guestSeams().showPlacementAd = &showPlacementAdDetached;
    storeSeams().showPlacementAd = &showPlacementAdDetached;

    installHomeAdView();
    HomeSeams& home = homeSeams();
    home.pickPlacementAd = [](QString placement) -> std::optional<Json> {
        const std::optional<PlacementAd> ad = pickPlacementAd(placement);
        if (!ad)
            return std::nullopt;
        // Returns a copy of the record, so changes the home screen makes to it do not reach the
        // shared one.
        return *ad->record;
    };
    home.isAdShowing = [](QString placement) { return isAdShowing(placement); };
    home.anyAdsLoaded = &anyAdsLoaded;
    home.showPlacementAd = &showPlacementAdDetached;
    home.overlaysForProbe = [] { return rootOverlay().closeControlsForProbe(); };
    home.watchOverlays = [](QObject* receiver, std::function<void()> changed) {
        // With the receiver as context, Qt drops the connection when the receiver is destroyed.
        return QObject::connect(&rootOverlay(), &RootOverlay::closeControlsChanged, receiver, std::move(changed));
    };
}

void installHomeAdView()
{
    homeSeams().footerAdView = QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/ads/qml/AdView.qml"));
}

} // namespace velmor::app
