/*
 * Decides whether data must be fetched again by comparing the time of its last fetch with the
 * service's change time or a maximum age. Fetch times and running loads are looked up by key plus
 * suffix, change times by the bare key, so one change time covers every suffix of a key. The
 * running flag ignores the language.
 */
#include "app/foundation/transport/fetch_markers.h"

#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_hosts.h"

namespace velmor::app {
namespace {

DateTime nowLocal()
{
    return DateTime::fromMillisecondsSinceEpoch(clock().nowMs(), false).value_or(DateTime());
}

std::optional<DateTime> readServerTime(const Json& value)
{
    const QString text = textForm(value);
    if (const std::optional<qint64> ms = parseInteger(text))
        return DateTime::fromMillisecondsSinceEpoch(*ms, false);
    // Null is turned away here so that its text form never reaches the date parser.
    if (value.is_null())
        return std::nullopt;
    return parseServerTime(QStringView(text));
}

} // namespace

void FetchMarkers::markFetched(const QString& key, const QString& suffix, bool forget, const QString& lang)
{
    // The check comes before the forget branch, so forgetting too does nothing until a host has
    // answered.
    if (!ApiHosts::hostAnswered())
        return;
    const QString name = key + suffix;
    if (forget) {
        for (auto& [language, markers] : m_markers)
            markers.erase(name);
        return;
    }
    m_markers[lang][name] = nowLocal();
}

bool FetchMarkers::isStale(const QString& key, const QString& suffix, bool useServerTime,
                           std::optional<std::chrono::milliseconds> maxAge, bool notStaleWithoutServerTime,
                           const QString& lang) const
{
    const QString name = key + suffix;
    if (isInFlight(name))
        return false;
    const std::optional<DateTime> fetched = marker(name, lang);
    if (!fetched)
        return true;
    if (useServerTime) {
        // A known change time settles the answer and maxAge is not looked at. Equal times count as
        // fresh: after a fetch at 1000 ms, a change at 1000 is not stale, one at 1001 is.
        if (const std::optional<DateTime> changed = serverTime(key))
            return *fetched < *changed;
        if (notStaleWithoutServerTime)
            return false;
    }
    if (!maxAge)
        return true;
    const std::optional<DateTime> expires =
        fetched->addMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(*maxAge).count());
    // Fetched at 10000 ms with a maxAge of 5000, data turns stale at 15001; an expiry that cannot
    // be computed counts as stale.
    return !expires || *expires < nowLocal();
}

void FetchMarkers::updateServerTimes(const Json& value, bool clear)
{
    if (!value.is_object())
        return;
    if (clear)
        m_serverTimes.clear();
    for (const auto& [key, entry] : value.items()) {
        const QString name = toQString(key);
        const std::optional<DateTime> time = readServerTime(entry);
        const auto it = m_serverTimes.find(name);
        if (it == m_serverTimes.end()) {
            // A new key without a readable time gets no entry.
            if (time)
                m_serverTimes.emplace(name, time);
            continue;
        }
        // An unreadable time keeps the known one: storing "no time" would block every
        // later time of the key until the configuration clears the table.
        if (time && (!it->second || *it->second < *time))
            it->second = time;
    }
}

void FetchMarkers::setInFlight(const QString& markerName, bool inFlight)
{
    // This is a flag, not a count: one false ends the running state however many loads set it.
    m_inFlight.insert(markerName, inFlight);
}

bool FetchMarkers::isInFlight(const QString& markerName) const
{
    return m_inFlight.value(markerName, false);
}

std::optional<DateTime> FetchMarkers::marker(const QString& markerName, const QString& lang) const
{
    const auto language = m_markers.find(lang);
    if (language == m_markers.end())
        return std::nullopt;
    const auto it = language->second.find(markerName);
    if (it == language->second.end())
        return std::nullopt;
    return it->second;
}

std::optional<DateTime> FetchMarkers::serverTime(const QString& key) const
{
    const auto it = m_serverTimes.find(key);
    return it == m_serverTimes.end() ? std::nullopt : it->second;
}

bool FetchMarkers::hasServerTimeEntry(const QString& key) const
{
    return m_serverTimes.contains(key);
}

void FetchMarkers::reset()
{
    m_markers.clear();
    m_serverTimes.clear();
    // Loads still running lose their flag here, so isStale no longer holds back a second fetch.
    m_inFlight.clear();
}

} // namespace velmor::app
