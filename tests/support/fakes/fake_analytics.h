// Analytics back end and hosted-service start-up for tests: every call is recorded; the
// back end can be told to throw, to check that callers never see its failures.
#pragma once

#include "velmor/engine/plugins/analytics.h"
#include "velmor/engine/plugins/hosted_service_core.h"

#include <optional>
#include <string>
#include <vector>

namespace velmor::app::fakes {

class RecordingAnalyticsBackend final : public engine::plugins::AnalyticsBackend {
public:
    struct Call {
        std::string kind;
        std::string name;
        engine::EncodableMap parameters;
        // A property value, a user id or a coupon.
        std::optional<std::string> value;
        std::int64_t minutes = 0;
        double amount = 0.0;
        std::string currency;
        std::vector<engine::plugins::AnalyticsItem> items;
    };

    QCoro::Task<bool> logEvent(std::string name, engine::EncodableMap parameters) override;
    QCoro::Task<bool> setDefaultEventParameters(engine::EncodableMap parameters) override;
    QCoro::Task<bool> setUserProperty(std::string name, std::optional<std::string> value) override;
    QCoro::Task<bool> setUserId(std::optional<std::string> id) override;
    QCoro::Task<bool> setSessionTimeout(std::int64_t minutes) override;
    QCoro::Task<bool> logBeginCheckout(double value, std::string currency,
                                       std::vector<engine::plugins::AnalyticsItem> items,
                                       std::optional<std::string> coupon) override;

    // While set, every call throws after recording itself.
    void setThrowing(bool throwing) { m_throwing = throwing; }
    [[nodiscard]] const std::vector<Call>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    void record(Call call);

    std::vector<Call> m_calls;
    bool m_throwing = false;
};

class FakeHostedServiceCore final : public engine::plugins::HostedServiceCore {
public:
    QCoro::Task<bool> initializeApp(engine::plugins::HostedServiceOptions options) override;
    [[nodiscard]] bool isInitialized() const override { return m_initialized; }

    void setAccepts(bool accepts) { m_accepts = accepts; }
    // Options of every start-up call, in order.
    [[nodiscard]] const std::vector<engine::plugins::HostedServiceOptions>& starts() const { return m_starts; }

private:
    std::vector<engine::plugins::HostedServiceOptions> m_starts;
    bool m_accepts = true;
    bool m_initialized = false;
};

} // namespace velmor::app::fakes
