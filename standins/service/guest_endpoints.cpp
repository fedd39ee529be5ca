/*
 * Turns the fields of a guest request into an "ok" reply with a new session or a "fail" reply with
 * a reason. The checks run in a fixed order: required fields, the scripted refusal for everyone,
 * the refusal for the device, then the device's session count. The first that fails decides, and a
 * session is counted once they have passed. The constructor fills the settings from the fixture;
 * the setters change some of them later under the mutex that answer() holds while it reads and
 * counts.
 */
#include "standins/service/guest_endpoints.h"

#include <ctime>

namespace velmor::standins {
namespace {

using Json = GuestEndpoints::Json;

Json guestRefusal(const std::string& reason)
{
    Json data = Json::object();
    data["status"] = "fail";
    if (!reason.empty())
        data["reason"] = reason;
    return data;
}

// A missing field, a field that is not text and `fields` that is no object all read as empty text,
// so a caller needs one check for all three.
std::string textField(const Json& fields, const char* name)
{
    if (!fields.is_object())
        return {};
    const auto it = fields.find(name);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "2024-05-01 08:00:00" in UTC, as the service writes its times.
std::string utcText(std::chrono::system_clock::time_point at)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    // gmtime_r fills the caller's own struct; gmtime would share one between the worker threads.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace

GuestEndpoints::GuestEndpoints(const Json& fixture) : m_clock([] { return std::chrono::system_clock::now(); })
{
    if (!fixture.is_object())
        return;
    m_allowRepeats = fixture.value("allowRepeats", false);
    // A length the fixture gives as a whole number of minutes, at most a year.
    if (const auto trial = fixture.find("trial_minutes");
        trial != fixture.end() && trial->is_number_integer() && *trial > 0 && *trial <= 366 * 24 * 60)
        m_trial = std::chrono::minutes(trial->get<long long>());
    const auto refusals = fixture.find("refusals");
    if (refusals != fixture.end() && refusals->is_object()) {
        for (const auto& [device, reason] : refusals->items()) {
            // An empty reason is kept too: the device is then refused without a "reason" in the
            // reply.
            if (reason.is_string())
                m_deviceRefusals[device] = reason.get<std::string>();
        }
    }
}

void GuestEndpoints::setAllowRepeats(bool allow)
{
    std::lock_guard lock(m_mutex);
    m_allowRepeats = allow;
}

void GuestEndpoints::setRefusal(std::optional<std::string> reason)
{
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(reason);
}

void GuestEndpoints::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

int GuestEndpoints::sessionsOf(const std::string& device) const
{
    std::lock_guard lock(m_mutex);
    // find() rather than operator[], so that asking about a device adds no entry for it.
    const auto it = m_sessions.find(device);
    return it == m_sessions.end() ? 0 : it->second;
}

Json GuestEndpoints::answer(const Json& fields)
{
    if (textField(fields, "security_version").empty() || textField(fields, "sign").empty())
        return guestRefusal("invalid request");
    const std::string device = textField(fields, "device");

    std::lock_guard lock(m_mutex);
    if (m_refusal)
        return guestRefusal(*m_refusal);
    if (const auto it = m_deviceRefusals.find(device); it != m_deviceRefusals.end())
        return guestRefusal(it->second);
    // An unseen device starts at 0, and the reference lets the increment below update the map.
    // Requests without a device share the entry of the empty name, so a second one is refused just
    // as for a named device.
    int& sessions = m_sessions[device];
    if (sessions > 0 && !m_allowRepeats)
        return guestRefusal("over limit guest");
    ++sessions;
    // Counted over all devices, so the first session has the token "standin-guest-1", the uid
    // "900001" and the order "guest-order-1".
    const int serial = ++m_issued;

    Json token = Json::object();
    token["token"] = "standin-guest-" + std::to_string(serial);
    token["app"] = textField(fields, "app");
    token["uid"] = std::to_string(900000 + serial);
    token["roles"] = "guest";
    // Read once, so that both times come from the same instant: with the default 1440 minutes, a
    // start at 2024-05-01 08:00:00 ends at 2024-05-02 08:00:00. The clock runs with the mutex held
    // and must not call back into this object.
    const auto now = m_clock();
    token["created"] = utcText(now);
    Json access = Json::object();
    access["oid"] = "guest-order-" + std::to_string(serial);
    access["type"] = "free";
    access["end"] = utcText(now + m_trial);
    access["flow"] = "536870912";
    Json data = Json::object();
    data["status"] = "ok";
    data["guest"] = {{"token", token}, {"access", access}};
    return data;
}

} // namespace velmor::standins
