#pragma once
// Which configured notifications apply now. The remote key "notification_list" holds a JSON
// list of items (all fields optional):
//   id             text or number; its text form gives the notification id
//   disabled       "true", "1", "on" (any case): off; "remove": off and its stored entry gone
//   min_version, max_version   the app version's range
//   exclude, include           an audience token or a list of them
//   start_time, end_time       milliseconds since the epoch, or a date-time text
//   title, payload, url        texts (the url is opened on a click)
//   delay_time, delay_unit     texts; with delay_time the item fires that long after the
//                              last launch, else it is shown once, right after launch
// The stored map ("storedNotifications") keeps, per notification id, true for a delayed item
// that was selected and false for an immediate item that was (or an id a push message
// marked shown): an immediate item is never selected again while its entry exists.
#include "app/foundation/text/json.h"

#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace velmor::app {

// A malformed list or item: the kind of fault and the item's position (-1: the list), never
// its texts.
class NotificationListError : public std::runtime_error {
public:
    NotificationListError(const char* kind, int position)
        : std::runtime_error(kind), m_position(position)
    {
    }
    [[nodiscard]] int position() const { return m_position; }

private:
    int m_position;
};

struct NotificationSelectionInput {
    QString appVersion;
    qint64 nowMs = 0;
    // Whether an audience token applies to this device and user.
    std::function<bool(const QString& token)> audienceMatches;
};

struct NotificationSelection {
    // {"title", "payload", "notificationId", "url"}, and for a delayed item "delay_time" (the
    // whole number of its text, null when it is none) and "delay_unit" ("days" when absent).
    std::vector<Json> items;
    // The stored map with the selection's changes, to be written back.
    Json stored;
};

// Selects from the list text with the stored map. Throws NotificationListError for text that
// is no JSON list, an element that is no object, a title, payload or url that is not text,
// or a delay_time or delay_unit present but not text.
[[nodiscard]] NotificationSelection selectNotifications(const QString& listText, Json stored,
                                                        const NotificationSelectionInput& input);

} // namespace velmor::app
