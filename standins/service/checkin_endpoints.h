#pragma once
// The daily check-in endpoint of the stand-in service, over the accounts of the users
// fixture. Both path families: /api/v3/user/checkin, /light/dispatch/v2?cmd=checkin.
//
// The check-in fixture names the allowed check-ins by the account's plan type ("limits":
// {"regular": 5, ...}), the length of a period in hours ("period_hours", default 24, periods
// counted from the epoch in UTC) and the points a check-in earns ("reward_score"). Each
// account keeps its own count (under "checkin" in its fixture map, beside its plan and
// points); each device (the request's "device") keeps one of its own, whichever account
// checks in on it.
//
// Every answer for a known account carries the three counters ("current_user_checkin_count",
// "current_device_checkin_count", "total_checkin_limit") and "status_refetch_time", the
// start of the next period. With "skip_checkin" the answer is the counters, whatever the
// state ("ok", or "fail" with "not access" for a plan without check-in). Otherwise: a plan
// type without a limit answers "not access"; an account or device that checked in during the
// current period answers "already checkin" with "error_key" "daily" and the next period's
// start as "next_available_checkin_time"; one whose count reached the limit answers "already
// checkin" with "error_key" "limit" and the zero date (year 1) as the next time, since no
// later period brings one; else the check-in counts for both, adds the reward to the
// account's "score" and answers "ok", and records the reward in the account's points
// history ("checkin", activity "history_checkin") when a history is set. An unknown token
// answers "invalid token".
//
// Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace velmor::standins {

class AccountEndpoints;

class CheckInEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* kPath = "/api/v3/user/checkin";
    static constexpr const char* kLegacyDispatchPath = "/light/dispatch/v2";
    static constexpr const char* kLegacyCmd = "checkin";
    // The service's zero date: no next time.
    static constexpr const char* kZeroDate = "0001-01-01T00:00:00Z";

    CheckInEndpoints(const Json& fixture, AccountEndpoints& accounts);

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;
    // The reply body for a check-in request with `fields`.
    [[nodiscard]] Json answer(const Json& fields);

    // The clock periods are counted by; the system clock by default.
    void setClock(Clock clock);

    // Where a check-in records its reward: the uid and the history item.
    using History = std::function<void(const std::string& uid, Json item)>;
    void setHistory(History history) { m_history = std::move(history); }

    // --- the state folder: the check-ins of each device (an account's own count is kept
    // with the account).
    [[nodiscard]] std::string stateName() const override { return "checkin"; }
    [[nodiscard]] Json savedState() const override;
    void restoreState(const Json& state) override;

private:
    [[nodiscard]] std::chrono::system_clock::time_point now() const;

    AccountEndpoints& m_accounts;
    Json m_limits;
    std::chrono::hours m_period{24};
    long long m_reward = 0;
    mutable std::mutex m_mutex;
    Clock m_clock;
    History m_history;
    // Per device: the check-ins made on it and the period of the last one.
    struct DeviceRecord {
        long long count = 0;
        long long lastPeriod = -1;
    };
    std::map<std::string, DeviceRecord> m_devices;
};

} // namespace velmor::standins
