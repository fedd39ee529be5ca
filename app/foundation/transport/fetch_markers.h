#pragma once
// When data was last fetched, per language and marker name; when the service last changed
// it, per key; and which loads are running. Loaders ask isStale before they fetch and call
// markFetched after a success.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <map>
#include <optional>

namespace velmor::app {

class FetchMarkers {
public:
    // Records a fetch of key + suffix in `lang` now, or with `forget` removes that marker
    // name from every language. Nothing is recorded before a host has answered.
    void markFetched(const QString& key, const QString& suffix, bool forget, const QString& lang);

    // Whether the data should be fetched: not while its load runs; yes when never fetched;
    // with server times, by the service's update time of the key when one is known (or not
    // stale without one when `notStaleWithoutServerTime`); then by `maxAge` when given;
    // else yes.
    [[nodiscard]] bool isStale(const QString& key, const QString& suffix, bool useServerTime,
                               std::optional<std::chrono::milliseconds> maxAge, bool notStaleWithoutServerTime,
                               const QString& lang) const;

    // Takes update times from a "last_modified" map: an integer text is milliseconds since
    // the epoch, anything else a service date text. A known time only moves forward; a
    // text that does not read as a time leaves a known time as it is. With `clear` the
    // table is emptied first. A value that is no map changes nothing.
    void updateServerTimes(const Json& value, bool clear);

    void setInFlight(const QString& markerName, bool inFlight);
    [[nodiscard]] bool isInFlight(const QString& markerName) const;

    [[nodiscard]] std::optional<DateTime> marker(const QString& markerName, const QString& lang) const;
    // The key's update time; none when unknown (also when the key holds no time).
    [[nodiscard]] std::optional<DateTime> serverTime(const QString& key) const;
    [[nodiscard]] bool hasServerTimeEntry(const QString& key) const;

    // Empties all three tables.
    void reset();

private:
    // Language, then marker name.
    std::map<QString, std::map<QString, DateTime>> m_markers;
    // A key may be present without a known time.
    std::map<QString, std::optional<DateTime>> m_serverTimes;
    QHash<QString, bool> m_inFlight;
};

} // namespace velmor::app
