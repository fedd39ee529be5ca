#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "velmor/engine/plugins/analytics.h"

namespace velmor::platform {

// Linux has no hosted analytics service: this back end sends nothing. It writes every call
// as one JSON line appended to a file in the app's data folder, so what the app would have
// sent can be looked at. The file stays under a cap: a line that would take it past the cap
// first moves it to "<file>.1" (replacing the one before), so the two hold the latest
// records and never more than twice the cap. Only lines not written yet (the folder could
// not be written) stay in memory, the latest kMostPending of them, for the next record.
class LocalAnalyticsRecorder final : public engine::plugins::AnalyticsBackend {
public:
    using Record = nlohmann::ordered_json;

    static constexpr qint64 kMaxFileBytes = 512 * 1024;
    static constexpr std::size_t kMostPending = 64;

    // An empty path records nothing.
    explicit LocalAnalyticsRecorder(QString filePath = {}, qint64 maxFileBytes = kMaxFileBytes);

    QCoro::Task<bool> logEvent(std::string name, engine::EncodableMap parameters) override;
    QCoro::Task<bool> setDefaultEventParameters(engine::EncodableMap parameters) override;
    QCoro::Task<bool> setUserProperty(std::string name, std::optional<std::string> value) override;
    QCoro::Task<bool> setUserId(std::optional<std::string> id) override;
    QCoro::Task<bool> setSessionTimeout(std::int64_t minutes) override;
    QCoro::Task<bool> logBeginCheckout(double value, std::string currency,
                                       std::vector<engine::plugins::AnalyticsItem> items,
                                       std::optional<std::string> coupon) override;

    [[nodiscard]] const QString& filePath() const { return m_filePath; }
    // Lines that could not be written yet, oldest first.
    [[nodiscard]] std::size_t pendingLines() const { return m_pending.size(); }

    [[nodiscard]] static Record toJson(const engine::EncodableValue& value);

private:
    bool record(Record entry);
    // Writes the pending lines in order; true when none is left.
    bool flushPending();

    QString m_filePath;
    qint64 m_maxFileBytes;
    std::deque<std::string> m_pending;
};

} // namespace velmor::platform
