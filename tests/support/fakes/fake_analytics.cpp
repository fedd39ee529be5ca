/*
 * Each analytics call becomes a Call with a kind label and just the fields that call uses, goes
 * through record() and answers true unless record() throws. The hosted-service fake shares no
 * state with it: it keeps the options of each start and answers with its accept switch.
 */
#include "tests/support/fakes/fake_analytics.h"

#include <stdexcept>

namespace velmor::app::fakes {

void RecordingAnalyticsBackend::record(Call call)
{
    m_calls.push_back(std::move(call));
    // Thrown inside the calling coroutine, so the exception is held by that coroutine's task and
    // comes out where the task is awaited. The push comes first so that the failed call still
    // appears in calls().
    if (m_throwing)
        throw std::runtime_error("analytics back end failed");
}

QCoro::Task<bool> RecordingAnalyticsBackend::logEvent(std::string name, engine::EncodableMap parameters)
{
    Call call;
    call.kind = "event";
    call.name = std::move(name);
    call.parameters = std::move(parameters);
    record(std::move(call));
    co_return true;
}

QCoro::Task<bool> RecordingAnalyticsBackend::setDefaultEventParameters(engine::EncodableMap parameters)
{
    Call call;
    call.kind = "default_parameters";
    call.parameters = std::move(parameters);
    record(std::move(call));
    co_return true;
}

QCoro::Task<bool> RecordingAnalyticsBackend::setUserProperty(std::string name, std::optional<std::string> value)
{
    Call call;
    call.kind = "user_property";
    call.name = std::move(name);
    // A missing value stays nullopt, which a test can tell from an empty text.
    call.value = std::move(value);
    record(std::move(call));
    co_return true;
}

QCoro::Task<bool> RecordingAnalyticsBackend::setUserId(std::optional<std::string> id)
{
    Call call;
    call.kind = "user_id";
    call.value = std::move(id);
    record(std::move(call));
    co_return true;
}

QCoro::Task<bool> RecordingAnalyticsBackend::setSessionTimeout(std::int64_t minutes)
{
    Call call;
    call.kind = "session_timeout";
    call.minutes = minutes;
    record(std::move(call));
    co_return true;
}

QCoro::Task<bool> RecordingAnalyticsBackend::logBeginCheckout(double value, std::string currency,
                                                              std::vector<engine::plugins::AnalyticsItem> items,
                                                              std::optional<std::string> coupon)
{
    Call call;
    call.kind = "begin_checkout";
    // Call::value holds optional text, so the coupon goes there and the numeric parameter named
    // value goes to amount.
    call.value = std::move(coupon);
    call.amount = value;
    call.currency = std::move(currency);
    call.items = std::move(items);
    record(std::move(call));
    co_return true;
}

QCoro::Task<bool> FakeHostedServiceCore::initializeApp(engine::plugins::HostedServiceOptions options)
{
    m_starts.push_back(std::move(options));
    // Once true, this stays true: after an accepted start, a refused one answers false but
    // isInitialized() still says true.
    m_initialized = m_initialized || m_accepts;
    co_return m_accepts;
}

} // namespace velmor::app::fakes
