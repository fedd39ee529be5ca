#pragma once

#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "velmor/engine/plugins/analytics.h"

namespace velmor::platform {

// Linux has no hosted analytics service: this back end sends nothing. It keeps every call
// as one record, in memory and (when given a path) as one JSON line appended to a file in
// the app's data folder, so what the app would have sent can be looked at.
class LocalAnalyticsRecorder final : public engine::plugins::AnalyticsBackend {
public:
    using Record = nlohmann::ordered_json;

    // An empty path keeps the records in memory only.
    explicit LocalAnalyticsRecorder(QString filePath = {});

    QCoro::Task<bool> logEvent(std::string name, engine::EncodableMap parameters) override;
    QCoro::Task<bool> setDefaultEventParameters(engine::EncodableMap parameters) override;
    QCoro::Task<bool> setUserProperty(std::string name, std::optional<std::string> value) override;
    QCoro::Task<bool> setUserId(std::optional<std::string> id) override;
    QCoro::Task<bool> setSessionTimeout(std::int64_t minutes) override;
    QCoro::Task<bool> logBeginCheckout(double value, std::string currency,
                                       std::vector<engine::plugins::AnalyticsItem> items,
                                       std::optional<std::string> coupon) override;

    // Every record so far, oldest first: {"kind": ..., ...}.
    [[nodiscard]] const std::vector<Record>& records() const { return m_records; }
    [[nodiscard]] const QString& filePath() const { return m_filePath; }

    [[nodiscard]] static Record toJson(const engine::EncodableValue& value);

private:
    bool record(Record entry);

    QString m_filePath;
    std::vector<Record> m_records;
};

} // namespace velmor::platform
