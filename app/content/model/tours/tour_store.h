#pragma once
// The tours: onboarding walkthroughs the service publishes per language as web contents
// ("tour"), filed per screen, each screen's unseen tours merged into one description, and
// the screens' seen tours kept in the preference "tours" (screen name -> ids seen there).
// The store is in memory only; the overlay and its show are the content screens'.
#include "app/content/model/tours/tour_records.h"
#include "app/content/model/web/web_contents.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/config/config_seams.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

inline constexpr const char* kSeenToursKey = "tours";

class TourStore {
public:
    // screen name -> its tours, in the service's order
    using Screens = std::map<QString, std::vector<TourRecordPtr>>;

    [[nodiscard]] static TourStore& instance();

    // language code -> its screens
    std::map<QString, Screens> toursByLanguage;
    // Completed the first time the current language's tours loaded; never reset.
    Completer<void> toursReady;
    // Set while a tour overlay is shown: one tour at a time.
    bool tourShowing = false;

    // Takes one web-content record into the language's store (skipped without an id, or
    // when the version, app or channel rule drops it).
    void takeRecord(const QString& language, const Json& record);

    // An empty store, a fresh uncompleted signal and no tour showing, for tests.
    void resetForTesting();
};

// The loader handed to the web-contents routine: key and content type "tour", fresh for
// 24 h; its completion completes toursReady and precaches every unseen tour.
[[nodiscard]] std::shared_ptr<const WebContentLoader> toursLoader();
// Loads the tours of `language` (default: the current one) when stale; true when the
// current language's tours were (re)loaded. Never throws.
QCoro::Task<bool> loadTours(OptionalTimeout timeout = std::nullopt, std::optional<QString> language = std::nullopt);

// The preference "tours" as an object; empty when it is missing or not a JSON object.
[[nodiscard]] Json readSeenTours();
// The screen's tours in the current language that the user has not seen and is meant for.
[[nodiscard]] std::vector<TourRecordPtr> unseenPageTours(const QString& screen);
// The screen's unseen tours merged into one description; starts precaching its medias.
[[nodiscard]] Json tourForPage(const QString& screen);
// Whether the screen's description has at least one media.
[[nodiscard]] bool pageHasTour(const QString& screen);
// Adds the description's ids to the screen's seen list and stores it; a failed write is
// ignored (the tour may show again).
QCoro::Task<void> markToursSeen(QString screen, Json description);
// Hands the description's medias to the image cache while the root navigator is mounted;
// not awaited, failures ignored.
void prefetchTourMedia(const Json& description);
// tourForPage for every screen of the current language, for its precache.
void prepareAllTours();

} // namespace velmor::app
