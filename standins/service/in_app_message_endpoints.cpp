/*
 * Answers in-app message requests with the items stored for the request's token and counts the
 * requests per token. The constructor reads the items from the fixture; the setters change how
 * later replies look, not what is stored. answer() works on a copy of the items, so itemsOf()
 * still gives the fixture's own after a reply with changed dates. One mutex guards the items, the
 * counts and the settings.
 */
#include "standins/service/in_app_message_endpoints.h"

namespace velmor::standins {
namespace {

using Json = InAppMessageEndpoints::Json;

std::string tokenOf(const Json& fields)
{
    if (!fields.is_object())
        return {};
    const auto it = fields.find("token");
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any number in place of the date text, as a broken service might send it.
Json withNumericDates(Json items)
{
    for (Json& item : items) {
        // Items without "created_at" stay as they are; none is added.
        if (item.is_object() && item.contains("created_at"))
            item["created_at"] = 1714550400000LL;
    }
    return items;
}

} // namespace

InAppMessageEndpoints::InAppMessageEndpoints(const Json& fixture)
{
    if (!fixture.is_object())
        return;
    const auto byToken = fixture.find("by_token");
    if (byToken == fixture.end() || !byToken->is_object())
        return;
    for (const auto& [token, items] : byToken->items()) {
        // A token whose value is not an array is left out and so gets an empty list, like one the
        // fixture does not name.
        if (items.is_array())
            m_items[token] = items;
    }
}

void InAppMessageEndpoints::setRefusal(std::optional<std::string> reason)
{
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(reason);
}

void InAppMessageEndpoints::setCreatedAtAsNumber(bool asNumber)
{
    std::lock_guard lock(m_mutex);
    m_createdAtAsNumber = asNumber;
}

void InAppMessageEndpoints::setLastModified(std::optional<std::int64_t> milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_lastModified = milliseconds;
}

Json InAppMessageEndpoints::itemsOf(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_items.find(token);
    return it == m_items.end() ? Json::array() : it->second;
}

int InAppMessageEndpoints::requestsOf(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    // find() adds no entry, so a token that was not seen gives 0 and stays out of the map.
    const auto it = m_requests.find(token);
    return it == m_requests.end() ? 0 : it->second;
}

Json InAppMessageEndpoints::answer(const Json& fields)
{
    const std::string token = tokenOf(fields);
    std::lock_guard lock(m_mutex);
    // Counted before the refusal is looked at, so refused requests count too. Those without a text
    // token are counted under the empty one.
    ++m_requests[token];
    Json data = Json::object();
    if (m_refusal) {
        data["status"] = "fail";
        data["reason"] = *m_refusal;
    } else {
        const auto it = m_items.find(token);
        Json items = it == m_items.end() ? Json::array() : it->second;
        data["status"] = "ok";
        data["in_app_messages"] = m_createdAtAsNumber ? withNumericDates(std::move(items)) : std::move(items);
    }
    // Stands after both branches, so that a refusal carries the time as well.
    if (m_lastModified)
        data["last_modified"] = {{"in_app_message", *m_lastModified}};
    return data;
}

} // namespace velmor::standins
