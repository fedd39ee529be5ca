/*
 * Files tour records per language and screen in one in-memory store, and merges those a user has
 * yet to see into a single description per screen. A load clears the language, takes its records
 * one by one, then completes the ready signal and walks the screens so their pictures start
 * caching. Reading goes the other way: the current language's list is filtered by the stored seen
 * ids and the user's role and class, then merged. Marking a description seen writes its ids back
 * to the preference that the filter reads.
 */
#include "app/content/model/tours/tour_store.h"

#include "app/account/model/user_model.h"
#include "app/content/model/rules/content_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/bounded_json.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/app_routes.h"
#include "velmor/engine/plugins/image_cache.h"

#include <array>
#include <chrono>

namespace velmor::app {
namespace {

constexpr std::chrono::hours kToursAgeLimit{24};
// Keys of a description that the merge itself fills; a tour's own field of that name
// would break the merge and is left out.
constexpr std::array<const char*, 5> kDescriptionKeys{"nids", "medias", "configIndexList", "configs", "titles"};

// The link is taken by value so that it lives in the coroutine's own frame: prefetchTourMedia
// spawns this without waiting, and its list of medias is gone before the caching ends.
QCoro::Task<void> precacheTourImage(engine::plugins::ImageCache* cache, QString url)
{
    auto precaching = cache->precache(std::move(url));
    const bool kept = co_await std::move(precaching);
    (void)kept;
}

bool isDescriptionKey(const std::string& key)
{
    for (const char* reserved : kDescriptionKeys) {
        if (key == reserved)
            return true;
    }
    return false;
}

// Compares whole JSON values, so type counts: the number 12 and the text "12" are different ids.
bool contains(const Json& list, const Json& value)
{
    for (const Json& element : list) {
        if (element == value)
            return true;
    }
    return false;
}

} // namespace

TourStore& TourStore::instance()
{
    static TourStore store;
    return store;
}

// Links are made absolute with the bases in force at this moment, so a later change of bases
// reaches the store only when the records are taken again. A record that names no screen is filed
// nowhere and is freed on return.
void TourStore::takeRecord(const QString& language, const Json& record)
{
    if (!record.is_object() || !contentRulesKeep(record))
        return;
    std::optional<Json> tour = normalizeTourRecord(record, currentContentLinkBases());
    if (!tour)
        return;
    const TourRecordPtr shared = std::make_shared<const Json>(std::move(*tour));
    Screens& screens = toursByLanguage[language];
    for (const QString& screen : tourTexts(*shared, "field_app_page"))
        screens[screen].push_back(shared);
}

void TourStore::resetForTesting()
{
    toursByLanguage.clear();
    toursReady = Completer<void>();
    tourShowing = false;
}

std::shared_ptr<const WebContentLoader> toursLoader()
{
    auto loader = std::make_shared<WebContentLoader>();
    loader->key = QStringLiteral("tour");
    loader->contentType = QStringLiteral("tour");
    loader->ageLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kToursAgeLimit);
    loader->clearStore = [](const QString& language) { TourStore::instance().toursByLanguage[language].clear(); };
    loader->takeRecord = [](const QString& language, const Json& record) {
        TourStore::instance().takeRecord(language, record);
    };
    loader->complete = [] {
        TourStore& store = TourStore::instance();
        // This runs after each completed load, while the signal may be completed only once.
        if (!store.toursReady.isCompleted())
            store.toursReady.complete();
        prepareAllTours();
    };
    return loader;
}

QCoro::Task<bool> loadTours(OptionalTimeout timeout, std::optional<QString> language)
{
    auto loading = loadWebContents(toursLoader(), timeout, std::move(language));
    const bool loaded = co_await std::move(loading);
    co_return loaded;
}

// A missing service, unreadable text and JSON of another kind all read as nothing seen, so callers
// can search the result as an object without checking it.
Json readSeenTours()
{
    const auto preferences = serviceLocator().get<Preferences>();
    if (!preferences)
        return Json::object();
    const QString text = preferences->getString(QString::fromLatin1(kSeenToursKey)).value_or(QStringLiteral("{}"));
    std::optional<Json> seen = parseJsonOrNone(toUtf8String(text));
    if (!seen || !seen->is_object())
        return Json::object();
    return std::move(*seen);
}

// The language is looked up on each call, so a language switch changes the answer at once. Without
// a user the tours are matched as for a non-admin with an empty class. A tour with a null id is
// left out, since it could never be marked as seen.
std::vector<TourRecordPtr> unseenPageTours(const QString& screen)
{
    const TourStore& store = TourStore::instance();
    const auto language = store.toursByLanguage.find(appLanguage());
    if (language == store.toursByLanguage.end())
        return {};
    const auto tours = language->second.find(screen);
    if (tours == language->second.end())
        return {};
    const Json seenTours = readSeenTours();
    const auto seenOfScreen = seenTours.find(toUtf8String(screen));
    const Json seen = seenOfScreen != seenTours.end() && seenOfScreen->is_array() ? *seenOfScreen : Json::array();
    const UserModel* user = appUserModel();
    const bool isAdmin = user && user->hasRole(QStringLiteral("admin"));
    const QString userClass = user ? user->userClass() : QString();
    std::vector<TourRecordPtr> unseen;
    for (const TourRecordPtr& tour : tours->second) {
        const auto nid = tour->find("nid");
        if (nid == tour->end() || nid->is_null() || contains(seen, *nid))
            continue;
        if (tourMatchesUser(*tour, isAdmin, userClass))
            unseen.push_back(tour);
    }
    return unseen;
}

// Merges in list order, so a later tour's plain fields overwrite an earlier one's. Two tours with
// 2 and 1 medias give "configIndexList" [0, 0, 1] and two entries each in "configs" and "titles".
Json tourForPage(const QString& screen)
{
    Json description = Json::object();
    description["nids"] = Json::array();
    description["configs"] = Json::array();
    description["configIndexList"] = Json::array();
    description["medias"] = Json::array();
    description["titles"] = Json::array();
    const std::vector<TourRecordPtr> tours = unseenPageTours(screen);
    for (std::size_t i = 0; i < tours.size(); ++i) {
        const Json& tour = *tours[i];
        for (const auto& [key, value] : tour.items()) {
            if (!isDescriptionKey(key))
                description[key] = value;
        }
        // The constant lookup needs the key to exist; unseenPageTours has already dropped tours
        // without it.
        const Json& nid = tour["nid"];
        if (!contains(description["nids"], nid))
            description["nids"].push_back(nid);
        for (const QString& media : tourTexts(tour, "field_medias")) {
            description["medias"].push_back(toUtf8String(media));
            description["configIndexList"].push_back(static_cast<std::int64_t>(i));
        }
        const auto config = tour.find("field_extra_config");
        // A tour without a configuration still adds an empty object, or the positions in
        // "configIndexList" would point at another tour's entry.
        description["configs"].push_back(config != tour.end() && config->is_object() ? *config : Json::object());
        // What a step of the tour shows when its picture cannot be had.
        description["titles"].push_back(toUtf8String(tourTitle(tour)));
    }
    // The field loop copied the last tour's own list here; "medias" now holds those of all the
    // tours.
    description.erase("field_medias");
    prefetchTourMedia(description);
    return description;
}

// Builds the full description to answer, so asking also starts the precaching.
bool pageHasTour(const QString& screen)
{
    const std::optional<QStringList> medias = descriptionMedias(tourForPage(screen));
    return medias && !medias->isEmpty();
}

// Merges into the stored lists, leaving other screens' entries as they are: with [3, 5] stored,
// marking [5, 8] leaves [3, 5, 8]. A description without ids writes nothing.
QCoro::Task<void> markToursSeen(QString screen, Json description)
{
    const auto nids = description.find("nids");
    if (nids == description.end() || !nids->is_array() || nids->empty())
        co_return;
    const auto preferences = serviceLocator().get<Preferences>();
    if (!preferences)
        co_return;
    Json seen = readSeenTours();
    const std::string key = toUtf8String(screen);
    Json list = seen.contains(key) && seen[key].is_array() ? seen[key] : Json::array();
    for (const Json& nid : *nids) {
        if (!contains(list, nid))
            list.push_back(nid);
    }
    seen[key] = std::move(list);
    // Invalid UTF-8 is replaced here; the default handler would throw, and this line is outside
    // the try block.
    const QString text = toQString(seen.dump(-1, ' ', false, Json::error_handler_t::replace));
    try {
        auto writing = preferences->setString(QString::fromLatin1(kSeenToursKey), text);
        const bool written = co_await std::move(writing);
        (void)written;
    } catch (const std::exception&) {
        // An unwritten seen list only means the tour may show again.
    }
}

void prefetchTourMedia(const Json& description)
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context || !context->mounted())
        return;
    auto* cache = contentImageCache();
    const std::optional<QStringList> medias = descriptionMedias(description);
    if (!cache || !medias)
        return;
    for (const QString& media : *medias) {
        if (!media.isEmpty())
            spawn(precacheTourImage(cache, media));
    }
}

void prepareAllTours()
{
    const TourStore& store = TourStore::instance();
    const auto language = store.toursByLanguage.find(appLanguage());
    if (language == store.toursByLanguage.end())
        return;
    // The names are copied first, so the loop holds no iterator into the store while tourForPage
    // searches it and spawns work.
    QStringList screens;
    for (const auto& [screen, tours] : language->second)
        screens << screen;
    for (const QString& screen : screens)
        (void)tourForPage(screen);
}

} // namespace velmor::app
