#pragma once
// The app's one gateway to the hosted analytics service: events with parameters, default
// parameters that ride on every event, user properties and the user id. Every call
// completes and swallows its failures; without a back end every call does nothing.
#include "app/foundation/text/json.h"
#include "velmor/engine/plugins/analytics.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

// Texts longer than this many UTF-16 units are cut before they reach the back end.
inline constexpr int kAnalyticsTextLimit = 100;

// Changes `parameters` in place: a bool becomes 1 or 0; unless `inPlaceOnly`, a value that
// is neither a text nor a number becomes its text form (null: "null"); a text longer than
// 100 units keeps its first 100 (one fewer when that would split a surrogate pair).
// Gives the normalised map, or none when `inPlaceOnly` or `parameters` is null.
std::optional<Json> normaliseAnalyticsParams(Json* parameters, bool inPlaceOnly = false);

using AnalyticsItem = engine::plugins::AnalyticsItem;

class AnalyticsService {
public:
    // A null back end gives a service whose every call does nothing.
    explicit AnalyticsService(std::shared_ptr<engine::plugins::AnalyticsBackend> client);

    [[nodiscard]] bool hasClient() const { return m_client != nullptr; }
    [[nodiscard]] const Json& defaultParameters() const { return m_defaultParameters; }
    // Name to text or null; includes "uid" once the user id was set.
    [[nodiscard]] const Json& userProperties() const { return m_userProperties; }

    QCoro::Task<void> logEvent(QString name, Json parameters = Json::object());
    QCoro::Task<void> setDefaultParameters(Json parameters);
    QCoro::Task<void> setUserProperty(QString name, std::optional<QString> value);
    QCoro::Task<void> setUserId(std::optional<QString> uid);
    // `configValues` is the remote configuration; its "session_timeout_duration", when it
    // reads as an integer, is the session time-out in minutes.
    QCoro::Task<void> applySessionTimeout(Json configValues);
    // The begin-checkout event with `value`, currency "CNY", the items and the coupon.
    QCoro::Task<void> logPurchase(std::optional<QString> coupon, std::vector<AnalyticsItem> items, double value);

private:
    std::shared_ptr<engine::plugins::AnalyticsBackend> m_client;
    Json m_defaultParameters = Json::object();
    Json m_userProperties = Json::object();
};

// logEvent for spawn(): holds on to the service until the event is logged.
QCoro::Task<void> logEventDetached(std::shared_ptr<AnalyticsService> service, QString name, Json parameters);

// Json value to the engine's value type (text keys; numbers keep their kind).
[[nodiscard]] engine::EncodableValue toEncodable(const Json& value);
[[nodiscard]] engine::EncodableMap toEncodableMap(const Json& object);

} // namespace velmor::app
