/*
 * Turns the service's reply items into the flat message maps the account model keeps, and orders
 * them. The list conversion runs item by item through the single conversion, which drops an item
 * without a usable body but lets an exception for a wrongly typed date end the whole list. The
 * date is written as an integer of microseconds, and the comparison and the sort read it back in
 * that form. The functions share no state and work on their arguments alone.
 */
#include "app/account/model/in_app_message_items.h"

#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/text_form.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::app {
namespace {

// A member that is missing or null counts as absent.
const Json* presentMember(const Json& map, const char* key)
{
    // Other JSON kinds hold no members, so callers may pass a value of unknown shape. The pointer
    // returned below leads into `map` and lasts no longer than that value.
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

QString textOrEmpty(const Json& map, const char* key)
{
    const Json* value = presentMember(map, key);
    return value ? textForm(*value) : QString();
}

} // namespace

std::optional<Json> inAppMessageFromItem(const Json& item)
{
    // The item's "message" is an object, the result's "message" a text: {"message": {"header":
    // "Hi", "body": "Text"}} becomes title "Hi" and message "Text".
    const Json* body = presentMember(item, "message");
    if (!body || !body->is_object())
        return std::nullopt;
    Json message = Json::object();
    // The id keeps its JSON type here; inAppMessageIdText makes the text used as a key for read
    // marks.
    if (const Json* id = presentMember(item, "id"))
        message["id"] = *id;
    message["title"] = toUtf8String(textOrEmpty(*body, "header"));
    message["message"] = toUtf8String(textOrEmpty(*body, "body"));
    if (const Json* created = presentMember(item, "created_at")) {
        if (!created->is_string())
            throw std::invalid_argument("created_at is not text");
        // Text that cannot be parsed merely leaves "date" out, and the message then sorts last.
        if (const std::optional<DateTime> date = parseServerTime(QStringView(toQString(created->get<std::string>()))))
            message["date"] = date->microsecondsSinceEpoch();
    }
    if (const Json* link = presentMember(*body, "link"))
        message["route"] = toUtf8String(textForm(*link));
    return message;
}

Json inAppMessagesFromItems(const Json& items)
{
    Json messages = Json::array();
    if (!items.is_array())
        return messages;
    for (const Json& item : items) {
        if (std::optional<Json> message = inAppMessageFromItem(item))
            messages.push_back(std::move(*message));
    }
    return messages;
}

std::optional<DateTime> inAppMessageDate(const Json& message)
{
    const Json* date = presentMember(message, "date");
    // A date held as text or as a fraction counts as undated.
    if (!date || !date->is_number_integer())
        return std::nullopt;
    return DateTime::fromMicrosecondsSinceEpoch(date->get<qint64>(), /*utc=*/false);
}

std::optional<QString> inAppMessageIdText(const Json& message)
{
    const Json* id = presentMember(message, "id");
    return id ? std::optional<QString>(textForm(*id)) : std::nullopt;
}

int compareInAppMessagesByDate(const Json& a, const Json& b)
{
    const std::optional<DateTime> first = inAppMessageDate(a);
    const std::optional<DateTime> second = inAppMessageDate(b);
    // Two undated messages must compare equal, or the order would not be the strict weak one that
    // std::stable_sort requires.
    if (!first && !second)
        return 0;
    if (!first)
        return 1;
    if (!second)
        return -1;
    if (*second < *first)
        return -1;
    return *first < *second ? 1 : 0;
}

Json sortInAppMessagesByDate(Json list)
{
    if (!list.is_array())
        return Json::array();
    // Dates 10, none, 30 come out as 30, 10, none; messages with equal dates keep their order.
    std::stable_sort(list.begin(), list.end(),
                     [](const Json& a, const Json& b) { return compareInAppMessagesByDate(a, b) < 0; });
    return list;
}

} // namespace velmor::app
