/*
 * Refreshes one language's recommended sites on the locale model and then warms the image cache
 * with their logos. The API client's stale check gates the load, and its in-flight flag is raised
 * around the fetch and the filing. The model may be destroyed while the fetch is awaited, hence
 * the weak pointer that is tested again afterwards. A failure is held until the flag is lowered,
 * and only then reported.
 */
#include "app/content/model/topsites/top_sites_loader.h"

#include "app/content/model/rules/content_rules.h"
#include "app/content/model/topsites/top_site_records.h"
#include "app/content/model/web/web_contents.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/app_routes.h"
#include "velmor/engine/plugins/image_cache.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace velmor::app {

namespace {

// The address is taken by value so that the coroutine owns it: the loop that starts this task does
// not wait, and its own text is gone by the time the task resumes.
QCoro::Task<void> precacheLogo(engine::plugins::ImageCache* cache, QString url)
{
    auto precaching = cache->precache(std::move(url));
    // A logo that could not be cached is fetched again when it is shown.
    (void)co_await std::move(precaching);
}

void precacheLogos(const TopSiteMap& map)
{
    const qint64 count = topSitePrecacheCount(RemoteConfig::value(QLatin1String(kTopSitesPrecacheKey)));
    if (count <= 0)
        return;
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    auto* cache = contentImageCache();
    if (!context || !context->mounted() || !cache)
        return;
    for (const QString& category : map.categories()) {
        const std::vector<TopSitePtr>& sites = map.sites(category);
        // The smaller of the two numbers keeps the end iterator inside the list: a count of 5 with
        // 3 sites stops after the third. Sites without a logo use up the count too.
        const auto end = sites.begin() + static_cast<std::ptrdiff_t>(std::min<qint64>(count, static_cast<qint64>(sites.size())));
        for (auto it = sites.begin(); it != end; ++it) {
            const QString logo = topSiteText(**it, "field_logo");
            if (!logo.isEmpty())
                spawn(precacheLogo(cache, logo));
        }
    }
}

// Files the fetched items into the language's emptied map; throws at an item that is no
// object, keeping what was filed before it.
void fileItems(TopSiteMap& map, const Json& items)
{
    const ContentLinkBases bases = currentContentLinkBases();
    // This set must start empty together with the map, since fileTopSite consults it instead of
    // the featured list.
    QSet<QString> featuredKeys;
    for (const Json& item : items) {
        if (!item.is_object())
            throw std::invalid_argument("a top-sites item is not an object");
        // Only the app and channel rules are asked here; the version range and the audience of an
        // item play no part.
        if (!appRuleKeeps(item) || !channelRuleKeeps(item))
            continue;
        const QStringList categories = topSiteCategories(item);
        // An item without categories would be listed nowhere, so it is dropped before the cost of
        // rewriting its links.
        if (categories.isEmpty())
            continue;
        fileTopSite(map, std::make_shared<const TopSite>(makeTopSite(item, bases)), categories, &featuredKeys);
    }
}

} // namespace

QCoro::Task<void> loadTopSites(QPointer<LocaleModel> model, bool force)
{
    const auto client = serviceLocator().getIfReady<ApiClient>();
    if (!model || !client)
        co_return;
    const QString key = QString::fromLatin1(kTopSitesKey);
    // The language is fixed before the wait. If the user switches language during the fetch, the
    // marker and the sites still go to the language that was asked for.
    const QString language = model->language();
    if (!client->isStale(key, QString(), /*useServerTime=*/!force, std::nullopt, /*notStaleWithoutServerTime=*/true,
                         language))
        co_return;

    // Nothing suspends between the stale check and this line, so no second load on the same thread
    // can slip in between them.
    client->setInFlight(key, true);
    std::exception_ptr failure;
    try {
        auto fetching = fetchWebContents(QString::fromLatin1(kTopSitesContentType), language);
        const Json items = co_await std::move(fetching);
        // The fetch is marked before the filing, so an item that makes fileItems throw does not
        // undo the marker.
        client->markFetched(key, QString(), false, language);
        if (model) {
            TopSiteMap& map = model->topSitesOf(language);
            // The old map is emptied only once the new items have arrived; a failed fetch leaves
            // the previous sites in place.
            map = TopSiteMap();
            fileItems(map, items);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // This runs on success, on failure and when the model is gone. Returning earlier would leave
    // the flag raised and block later loads.
    client->setInFlight(key, false);
    if (!model)
        co_return;
    if (failure) {
        model->handleError(failure);
        co_return;
    }
    model->notifyListeners();
    precacheLogos(model->topSitesOf(language));
}

} // namespace velmor::app
