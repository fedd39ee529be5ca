#pragma once
// The ads of the service's placements: loaded per language as web contents ("ads"),
// filed per placement, chosen by weighted rotation and precached. The store is in memory
// only. An ad's view (the content screens) raises its placement's counts when it starts
// showing and gives the open one back when it ends; while a placement has an ad open, its
// next ad is not picked unless forced.
#include "app/content/model/ads/ad_records.h"
#include "app/foundation/config/config_seams.h"
#include "app/content/model/web/web_contents.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class AdStore {
public:
    // placement name -> its ads, in the service's order
    using Placements = std::map<QString, std::vector<AdRecordPtr>>;

    [[nodiscard]] static AdStore& instance();

    // language code -> its placements
    std::map<QString, Placements> adsByLanguage;
    // placement -> ads of it shown so far; never reset
    std::map<QString, qint64> shownCount;
    // placement -> ads of it on screen now
    std::map<QString, qint64> openCount;

    void recordShown(const QString& placement);
    void recordClosed(const QString& placement);
    [[nodiscard]] qint64 shown(const QString& placement) const;
    [[nodiscard]] qint64 open(const QString& placement) const;

    // Takes one web-content record into the language's store (skipped unless it is a
    // stored kind of ad that the rules keep).
    void takeRecord(const QString& language, const Json& record);
    // The shared record stored for `placement` in any language that equals `record`; none
    // when none does.
    [[nodiscard]] AdRecordPtr findShared(const QString& placement, const Json& record) const;

    void resetForTesting();
};

// The loader handed to the web-contents routine: key and content type "ads", fresh for 6 h;
// its completion precaches the placements.
[[nodiscard]] std::shared_ptr<const WebContentLoader> adsLoader();
// Loads the ads of `language` (default: the current one) when stale; true when the current
// language's ads were (re)loaded. Never throws.
QCoro::Task<bool> loadAds(OptionalTimeout timeout = std::nullopt, std::optional<QString> language = std::nullopt);

// The placement's ads in the current language that are meant for the current user.
[[nodiscard]] std::vector<AdRecordPtr> placementAds(const QString& placement);
[[nodiscard]] bool isAdShowing(const QString& placement);
// Whether any language holds an ad.
[[nodiscard]] bool anyAdsLoaded();
// The ad the placement shows next, precaching it and the one after it; none while an ad of
// the placement is open (unless forced) or when it has none.
[[nodiscard]] std::optional<PlacementAd> pickPlacementAd(const QString& placement, bool force = false);
// Precaches an image ad's picture while the root navigator is mounted; not awaited,
// failures ignored.
void prefetchAdMedia(const Json& record);
// Runs the forced pick for every placement of the current language.
void prefetchPlacementAds();

} // namespace velmor::app
