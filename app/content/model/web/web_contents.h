#pragma once
// The service's remote content (ads, tours, FAQ entries, top sites) comes as lists of
// web-content records, per content type and language, from one endpoint. fetchWebContents
// is that request; loadWebContents is the loading routine that the ad and tour loaders run
// with their own walk over the records and their own completion step.
#include "app/foundation/config/config_seams.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

inline constexpr const char* kWebContentsPath = "/api/v3/web-contents";

// The records of a reply's data, in the service's order. Over HTTP a data text that holds a
// JSON list on one line ("[...]") gives that list's elements, objects or not (the loader
// fails at the first that is not); otherwise the data's "content" list, which must hold
// objects only. Anything else, an unreadable text included, gives an empty list.
[[nodiscard]] Json webContentRecords(const Json& data, bool messageTransportHost);

// Fetches the records of a content type in a language (its "_" sent as "-" when
// `convertLanguage`). A 404 for a converted language that holds "_" is asked once more with
// the language as it is, under the request routine's default time-out. Throws ApiException
// for every other service error.
QCoro::Task<Json> fetchWebContents(QString contentType, QString language, bool convertLanguage = true,
                                   OptionalTimeout timeout = std::nullopt);

// What a content loader hands the loading routine.
struct WebContentLoader {
    // The fetch-marker key, which also names the in-flight flag ("ads", "tour").
    QString key;
    QString contentType;
    // How long a fetch stays fresh when the service reports no update time for the key.
    std::optional<std::chrono::milliseconds> ageLimit;
    // Replaces the language's store by an empty one.
    std::function<void(const QString& language)> clearStore;
    // Takes one record (always an object) into the language's store; may throw, which ends
    // the load with what was stored so far.
    std::function<void(const QString& language, const Json& record)> takeRecord;
    // Runs after a load of the current language.
    std::function<void()> complete;
};

// Loads the loader's content for `language` (default: the current one) when it is stale:
// true when the current language's content was loaded and completed. A load of another
// language is followed by one of the current language, whose answer it gives. False, with
// nothing changed, while a load of the key runs or when the content is fresh; false after a
// failure, which keeps the records stored before it and the fetch mark. Never throws.
QCoro::Task<bool> loadWebContents(std::shared_ptr<const WebContentLoader> loader, OptionalTimeout timeout = std::nullopt,
                                  std::optional<QString> language = std::nullopt);

} // namespace velmor::app
