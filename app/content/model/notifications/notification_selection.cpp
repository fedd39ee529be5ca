/*
 * Walks the configured list front to back and drops an item at the first test it fails: switch,
 * version range, earlier selection, audience, then time window. What survives has its text fields
 * checked, is copied into a fresh object and is recorded in the stored map, so later items of the
 * same list already see that record. The map is the function's own copy and leaves it only in the
 * result; a throw therefore discards every change, including removals.
 */
#include "app/content/model/notifications/notification_selection.h"

#include "app/content/model/notifications/notification_ids.h"
#include "app/content/model/rules/content_rules.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <optional>

namespace velmor::app {
namespace {

const Json* memberOf(const Json& item, const char* key)
{
    const auto it = item.find(key);
    return it == item.end() ? nullptr : &*it;
}

// A lone token is treated as a list of one. An empty list matches nothing, and without a matcher
// no token matches: an exclude then drops no item, while a non-null include drops its item.
bool anyTokenMatches(const Json& tokens, const NotificationSelectionInput& input)
{
    const Json list = tokens.is_array() ? tokens : Json::array({tokens});
    for (const Json& token : list) {
        if (input.audienceMatches && input.audienceMatches(textForm(token)))
            return true;
    }
    return false;
}

// Milliseconds since the epoch of a start or end time: an integer text, else a date text.
std::optional<qint64> instantOf(const Json& value)
{
    const QString text = textForm(value);
    // The integer reading comes first, so "2024" means 2024 milliseconds after the epoch, not a
    // year.
    if (const std::optional<qint64> ms = parseInteger(text))
        return *ms;
    if (const std::optional<DateTime> time = tryParseDateTime(text))
        return time->millisecondsSinceEpoch();
    return std::nullopt;
}

// A text field of the selected item: absent and null stay null; anything but text is a fault.
Json textField(const Json& item, const char* key, int position)
{
    const Json* value = memberOf(item, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_string())
        throw NotificationListError("a text field holds another kind of value", position);
    return *value;
}

} // namespace

NotificationSelection selectNotifications(const QString& listText, Json stored, const NotificationSelectionInput& input)
{
    const std::optional<Json> list = parseJsonOrNone(toUtf8String(listText));
    if (!list || !list->is_array())
        throw NotificationListError("the list is not a JSON list", -1);
    if (!stored.is_object())
        stored = Json::object();

    NotificationSelection selection;
    int position = -1;
    for (const Json& item : *list) {
        ++position;
        if (!item.is_object())
            throw NotificationListError("an item is not an object", position);
        // A missing id reads as null, so items without an id all share one id and one stored
        // entry.
        const qint64 id = notificationIdOf(item.value("id", Json()));
        const std::string key = std::to_string(id);

        const QString disabled = textForm(item.value("disabled", Json())).toLower();
        // The stored entry stays, so a delayed item switched off this way is still withdrawn by
        // scheduleConfiguredNotifications.
        if (disabled == QLatin1String("true") || disabled == QLatin1String("1") || disabled == QLatin1String("on"))
            continue;
        if (disabled == QLatin1String("remove")) {
            stored.erase(key);
            continue;
        }
        if (isVersionOutOfRange(versionBound(memberOf(item, "max_version")), versionBound(memberOf(item, "min_version")),
                                input.appVersion))
            continue;
        const bool delayed = item.contains("delay_time");
        // An entry holds back immediate items only; a delayed one may be selected again on every
        // run, because it has to be scheduled anew each time.
        if (!delayed && stored.contains(key))
            continue;
        if (const Json* exclude = memberOf(item, "exclude"); exclude && !exclude->is_null()
                                                             && anyTokenMatches(*exclude, input))
            continue;
        if (const Json* include = memberOf(item, "include"); include && !include->is_null()
                                                             && !anyTokenMatches(*include, input))
            continue;
        if (const Json* start = memberOf(item, "start_time")) {
            // A time that is present but unreadable drops the item. The window includes both of
            // its ends.
            const std::optional<qint64> at = instantOf(*start);
            if (!at || *at > input.nowMs)
                continue;
        }
        if (const Json* end = memberOf(item, "end_time")) {
            const std::optional<qint64> at = instantOf(*end);
            if (!at || *at < input.nowMs)
                continue;
        }

        Json selected = Json::object();
        selected["title"] = textField(item, "title", position);
        selected["payload"] = textField(item, "payload", position);
        selected["notificationId"] = id;
        selected["url"] = textField(item, "url", position);
        if (delayed) {
            const Json count = textField(item, "delay_time", position);
            const Json unit = textField(item, "delay_unit", position);
            // The key stays even without a number: it is what makes the item a delayed one.
            selected["delay_time"] = nullptr;
            if (count.is_string()) {
                if (const std::optional<qint64> number = parseInteger(toQString(count.get_ref<const std::string&>())))
                    selected["delay_time"] = *number;
            }
            selected["delay_unit"] = unit.is_string() ? unit : Json("days");
        }
        stored[key] = delayed;
        selection.items.push_back(std::move(selected));
    }
    selection.stored = std::move(stored);
    return selection;
}

} // namespace velmor::app
