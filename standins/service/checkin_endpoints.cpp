/*
 * Resolves the request's token to a uid in the account store, then decides and counts inside one
 * changeAccount callback. The account's count lives in its map in that store and the device's in
 * m_devices; both are read and updated together under m_mutex. The store's lock is taken while
 * m_mutex is held, so code running under the store's lock must not call answer() here. A new
 * period does not reset the counts: they are running totals against the plan's limit, and the
 * stored period number alone gives the once-per-period rule.
 */
#include "standins/service/checkin_endpoints.h"

#include "standins/service/account_endpoints.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace velmor::standins {

namespace {

using Json = CheckInEndpoints::Json;

// A missing or null field gives an empty string, and another non-string value its JSON text, so
// the number 42 and the string "42" name the same device.
std::string checkInText(const Json& fields, const char* key)
{
    if (!fields.is_object())
        return {};
    const Json value = fields.value(key, Json());
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

// The JSON true and the strings "true" and "1" count as set; everything else, the number 1
// included, is false.
bool checkInFlag(const Json& fields, const char* key)
{
    if (!fields.is_object())
        return false;
    const Json value = fields.value(key, Json());
    if (value.is_boolean())
        return value.get<bool>();
    return value.is_string() && (value.get<std::string>() == "true" || value.get<std::string>() == "1");
}

// Text goes through stoll, which takes a leading number, so "12x" gives 12. Text without one or
// out of range, and other types such as 2.5, give 0.
long long checkInNumber(const Json& value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_string()) {
        try {
            return std::stoll(value.get<std::string>());
        } catch (...) {
        }
    }
    return 0;
}

// "yyyy-MM-ddTHH:mm:ssZ".
std::string isoUtc(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

} // namespace

CheckInEndpoints::CheckInEndpoints(const Json& fixture, AccountEndpoints& accounts)
    : m_accounts(accounts)
    , m_limits(fixture.is_object() ? fixture.value("limits", Json::object()) : Json::object())
{
    if (fixture.is_object()) {
        // Zero or less keeps the default period, since answer() divides by it.
        const long long hours = checkInNumber(fixture.value("period_hours", Json(24)));
        if (hours > 0)
            m_period = std::chrono::hours(hours);
        m_reward = checkInNumber(fixture.value("reward_score", Json(0)));
    }
    if (!m_limits.is_object())
        m_limits = Json::object();
}

bool CheckInEndpoints::handles(const std::string& path, const std::string& cmd) const
{
    return path == kPath || (path == kLegacyDispatchPath && cmd == kLegacyCmd);
}

EndpointReply CheckInEndpoints::answer(const EndpointRequest& request)
{
    return EndpointReply::json(answer(request.fields));
}

void CheckInEndpoints::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::chrono::system_clock::time_point CheckInEndpoints::now() const
{
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

Json CheckInEndpoints::answer(const Json& fields)
{
    const std::optional<std::string> uid = m_accounts.uidOf(checkInText(fields, "token"));
    if (!uid)
        return Json{{"status", "fail"}, {"reason", "invalid token"}};
    const bool skip = checkInFlag(fields, "skip_checkin");
    const std::string device = checkInText(fields, "device");

    std::lock_guard lock(m_mutex);
    // Whole periods since the epoch: with 24-hour periods, hour 480010 lies in period 20000 and
    // the next one starts at hour 480024.
    const auto period = std::chrono::duration_cast<std::chrono::hours>(now().time_since_epoch()) / m_period;
    const auto nextPeriod = std::chrono::system_clock::time_point(m_period * (period + 1));
    // Creates a record for a device seen for the first time, even when the request only asks for
    // the counters.
    DeviceRecord& onDevice = m_devices[device];
    Json reply;
    bool rewarded = false;
    m_accounts.changeAccount(*uid, [&](Json& account) {
        // Both members exist before either is held: adding one to the ordered map moves the
        // others, so a reference taken first would dangle.
        if (!account["checkin"].is_object())
            account["checkin"] = Json{{"count", 0}, {"last_period", -1}};
        if (!account.contains("user"))
            account["user"] = Json::object();
        Json& user = account["user"];
        Json& own = account["checkin"];
        const std::string type = user.value("access", Json::object()).value("type", "free");
        const Json limitValue = m_limits.value(type, Json());
        const long long limit = checkInNumber(limitValue);
        const long long userCount = checkInNumber(own.value("count", Json(0)));
        const long long userLast = checkInNumber(own.value("last_period", Json(-1)));

        reply = Json::object();
        if (skip) {
            reply["status"] = limit > 0 ? "ok" : "fail";
            if (limit <= 0)
                reply["reason"] = "not access";
        } else if (limit <= 0) {
            reply = Json{{"status", "fail"}, {"reason", "not access"}};
        } else if (std::max(userCount, onDevice.count) >= limit) {
            // Tested before the daily rule, so the check-in that uses up the limit is followed by
            // "limit" even within the same period. The larger count decides: with a limit of 5, an
            // account at 2 on a device at 5 is refused.
            reply = Json{{"status", "fail"},
                         {"reason", "already checkin"},
                         {"error_key", "limit"},
                         {"next_available_checkin_time", kZeroDate}};
        } else if (userLast == period || onDevice.lastPeriod == period) {
            reply = Json{{"status", "fail"},
                         {"reason", "already checkin"},
                         {"error_key", "daily"},
                         {"next_available_checkin_time", isoUtc(nextPeriod)}};
        } else {
            own["count"] = userCount + 1;
            own["last_period"] = period;
            onDevice.count += 1;
            onDevice.lastPeriod = period;
            user["score"] = std::to_string(checkInNumber(user.value("score", Json("0"))) + m_reward);
            reply["status"] = "ok";
            rewarded = true;
        }
        // Read after the branches, so a check-in made just now is already counted.
        reply["current_user_checkin_count"] = checkInNumber(own.value("count", Json(0)));
        reply["current_device_checkin_count"] = onDevice.count;
        reply["total_checkin_limit"] = std::max(limit, 0LL);
        reply["status_refetch_time"] = isoUtc(nextPeriod);
    });
    // Still null when the callback did not run: the account went away after uidOf() had found it.
    if (reply.is_null())
        return Json{{"status", "fail"}, {"reason", "invalid token"}};
    // A reward of 25 is recorded as 2.5 points and one of 20 as the integer 2. The history is
    // called after changeAccount has returned, and so outside the store's lock.
    if (rewarded && m_history) {
        // The score counts tenths of a point; the history counts points.
        const Json points = m_reward % 10 == 0 ? Json(m_reward / 10) : Json(static_cast<double>(m_reward) / 10.0);
        m_history(*uid, Json{{"type", "checkin"}, {"activity", "history_checkin"}, {"points", points}});
    }
    return reply;
}

CheckInEndpoints::Json CheckInEndpoints::savedState() const
{
    const std::lock_guard lock(m_mutex);
    Json devices = Json::object();
    for (const auto& [device, record] : m_devices)
        devices[device] = Json{{"count", record.count}, {"last_period", record.lastPeriod}};
    return Json{{"devices", std::move(devices)}};
}

void CheckInEndpoints::restoreState(const Json& state)
{
    // Read in full before the lock is taken: a state with a missing or mistyped member throws and
    // leaves m_devices as it was.
    std::map<std::string, DeviceRecord> devices;
    for (const auto& [device, record] : state.at("devices").items())
        devices[device] = DeviceRecord{record.at("count").get<long long>(), record.at("last_period").get<long long>()};

    const std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
}

} // namespace velmor::standins
