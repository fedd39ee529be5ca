#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "velmor/engine/encodable_value.h"

namespace velmor::engine::plugins {

// One bought item of a checkout event; an absent category or id is left out of the event.
struct AnalyticsItem {
    std::string currency;
    std::optional<std::string> category;
    std::string category2;
    std::optional<std::string> id;
    std::string name;
    std::string variant;
    double price = 0.0;
    std::int64_t quantity = 1;
};

// The hosted analytics service. Maps have text keys; event parameters hold only numbers
// and texts. Every task completes; a false result means the back end refused the call.
class AnalyticsBackend {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.AnalyticsBackend";

    virtual ~AnalyticsBackend() = default;

    virtual QCoro::Task<bool> logEvent(std::string name, EncodableMap parameters) = 0;
    virtual QCoro::Task<bool> setDefaultEventParameters(EncodableMap parameters) = 0;
    virtual QCoro::Task<bool> setUserProperty(std::string name, std::optional<std::string> value) = 0;
    virtual QCoro::Task<bool> setUserId(std::optional<std::string> id) = 0;
    virtual QCoro::Task<bool> setSessionTimeout(std::int64_t minutes) = 0;
    virtual QCoro::Task<bool> logBeginCheckout(double value, std::string currency,
                                               std::vector<AnalyticsItem> items,
                                               std::optional<std::string> coupon) = 0;
};

} // namespace velmor::engine::plugins
