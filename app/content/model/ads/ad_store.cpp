/*
 * Keeps accepted ad records in memory by language and placement, and picks the one a placement
 * shows next. A load hands the web-contents routine three callbacks that clear a language, file a
 * record and precache at completion. A pick filters the placement's list by user, turns
 * frequencies into weights and lets the shown count choose the index. Picking does not move the
 * rotation on; recordShown does. It also raises the open count that holds back unforced picks, so
 * each show needs a recordClosed when it ends.
 */
#include "app/content/model/ads/ad_store.h"

#include "app/account/model/user_model.h"
#include "app/content/model/rules/content_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/app_routes.h"
#include "velmor/engine/plugins/image_cache.h"

#include <chrono>

namespace velmor::app {
namespace {

constexpr std::chrono::hours kAdsAgeLimit{6};

// The url is taken by value because this coroutine is spawned and can outlive the caller's local
// string; a reference would dangle once it suspends.
QCoro::Task<void> precacheIgnoringFailure(engine::plugins::ImageCache* cache, QString url)
{
    auto precaching = cache->precache(std::move(url));
    const bool kept = co_await std::move(precaching);
    (void)kept;
}

bool rootNavigatorMounted()
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    return context && context->mounted();
}

} // namespace

AdStore& AdStore::instance()
{
    static AdStore store;
    return store;
}

// Raises both counts, while recordClosed lowers just the open one: after two shows and one close,
// shown is 2 and open is 1.
void AdStore::recordShown(const QString& placement)
{
    ++openCount[placement];
    ++shownCount[placement];
}

void AdStore::recordClosed(const QString& placement)
{
    const auto it = openCount.find(placement);
    // A close without a matching show stays at 0. At -1, the next show would bring the count to 0
    // and isAdShowing would miss it.
    if (it != openCount.end() && it->second > 0)
        --it->second;
}

qint64 AdStore::shown(const QString& placement) const
{
    const auto it = shownCount.find(placement);
    return it == shownCount.end() ? 0 : it->second;
}

qint64 AdStore::open(const QString& placement) const
{
    const auto it = openCount.find(placement);
    return it == openCount.end() ? 0 : it->second;
}

void AdStore::takeRecord(const QString& language, const Json& record)
{
    if (!isAcceptedAdType(record) || !contentRulesKeep(record))
        return;
    // Ads of an ad network pass the type check; this client shows none of them.
    if (adType(record) == QLatin1String("admob"))
        return;
    // Filing reads the normalised copy because its region list is sure to be present and free of
    // repeats; a repeated region would put the ad into one list twice and double its share of the
    // rotation.
    auto shared = std::make_shared<Json>(normalizeAdRecord(record, currentContentLinkBases()));
    Placements& placements = adsByLanguage[language];
    for (const QString& placement : adTokens(*shared, "field_region"))
        placements[placement].push_back(shared);
}

// Compares by value, so a copy of a record finds the stored object, unless that object was changed
// since the copy was made. The first equal record wins, with languages taken in code order.
AdRecordPtr AdStore::findShared(const QString& placement, const Json& record) const
{
    for (const auto& [language, placements] : adsByLanguage) {
        const auto it = placements.find(placement);
        if (it == placements.end())
            continue;
        for (const AdRecordPtr& ad : it->second) {
            if (*ad == record)
                return ad;
        }
    }
    return nullptr;
}

void AdStore::resetForTesting()
{
    adsByLanguage.clear();
    shownCount.clear();
    openCount.clear();
}

std::shared_ptr<const WebContentLoader> adsLoader()
{
    auto loader = std::make_shared<WebContentLoader>();
    loader->key = QStringLiteral("ads");
    loader->contentType = QStringLiteral("ads");
    loader->ageLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kAdsAgeLimit);
    // The counts survive the clearing, so the rotation carries on after a reload, and an ad picked
    // earlier keeps its record alive through its own shared pointer.
    loader->clearStore = [](const QString& language) { AdStore::instance().adsByLanguage[language].clear(); };
    loader->takeRecord = [](const QString& language, const Json& record) {
        AdStore::instance().takeRecord(language, record);
    };
    loader->complete = [] { prefetchPlacementAds(); };
    return loader;
}

QCoro::Task<bool> loadAds(OptionalTimeout timeout, std::optional<QString> language)
{
    auto loading = loadWebContents(adsLoader(), timeout, std::move(language));
    const bool loaded = co_await std::move(loading);
    co_return loaded;
}

std::vector<AdRecordPtr> placementAds(const QString& placement)
{
    const AdStore& store = AdStore::instance();
    const auto language = store.adsByLanguage.find(appLanguage());
    if (language == store.adsByLanguage.end())
        return {};
    const auto ads = language->second.find(placement);
    if (ads == language->second.end())
        return {};
    const UserModel* user = appUserModel();
    const bool isAdmin = user && user->hasRole(QStringLiteral("admin"));
    // Without a user model the filter runs as a non-admin with an empty class.
    const QString userClass = user ? user->userClass() : QString();
    std::vector<AdRecordPtr> kept;
    for (const AdRecordPtr& ad : ads->second) {
        if (adMatchesUser(*ad, isAdmin, userClass))
            kept.push_back(ad);
    }
    return kept;
}

bool isAdShowing(const QString& placement)
{
    return AdStore::instance().open(placement) > 0;
}

bool anyAdsLoaded()
{
    for (const auto& [language, placements] : AdStore::instance().adsByLanguage) {
        // A language key alone proves nothing, since clearing leaves an empty map behind.
        for (const auto& [placement, ads] : placements) {
            if (!ads.empty())
                return true;
        }
    }
    return false;
}

std::optional<PlacementAd> pickPlacementAd(const QString& placement, bool force)
{
    if (isAdShowing(placement) && !force)
        return std::nullopt;
    const std::vector<AdRecordPtr> ads = placementAds(placement);
    if (ads.empty())
        return std::nullopt;
    // Weights run parallel to the filtered list, so the rotation's indices apply to both. A
    // frequency of 0 or an unreadable one weighs 1.
    std::vector<qint64> weights;
    weights.reserve(ads.size());
    for (const AdRecordPtr& ad : ads)
        weights.push_back(adIntegerField(*ad, "field_frequency", 1, 1));
    const AdRotation rotation = rotateByWeight(weights, AdStore::instance().shown(placement));
    const AdRecordPtr& chosen = ads[static_cast<std::size_t>(rotation.chosen)];
    prefetchAdMedia(*chosen);
    // With a single ad both indices are equal, and its picture is requested once.
    if (rotation.next != rotation.chosen)
        prefetchAdMedia(*ads[static_cast<std::size_t>(rotation.next)]);
    return PlacementAd{placement, chosen};
}

void prefetchAdMedia(const Json& record)
{
    if (!isImageAdType(adType(record)))
        return;
    const QString url = adText(record, "field_remote_media");
    if (url.isEmpty() || !rootNavigatorMounted())
        return;
    if (auto* cache = contentImageCache())
        spawn(precacheIgnoringFailure(cache, url));
}

void prefetchPlacementAds()
{
    const AdStore& store = AdStore::instance();
    const auto language = store.adsByLanguage.find(appLanguage());
    if (language == store.adsByLanguage.end())
        return;
    // The names are copied first so that no iterator into the store is held while the picks run.
    QStringList placements;
    for (const auto& [placement, ads] : language->second)
        placements << placement;
    for (const QString& placement : placements)
        (void)pickPlacementAd(placement, true);
}

} // namespace velmor::app
