#pragma once
// The channel and source reset: the service can move an installation that is old enough to
// another channel and brand source through the configuration value
// "app_reset_channel_and_source". The home screen runs the check after its first frame
// while the two stored overrides do not both exist; a change of source asks the user
// first unless the value says to apply it silently.
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace velmor::app {

inline constexpr const char* kChannelResetConfigKey = "app_reset_channel_and_source";

// The decoded configuration value. Values of the wrong type count as absent (their
// defaults apply).
struct ChannelResetRule {
    qint64 days = 7;
    bool force = false;
    bool silent = false;
    QString channel;
    QString source;
};

// The rule of a configuration text: none when the text does not decode to a JSON object,
// or decodes to an empty one. An absent value reads as "{}".
[[nodiscard]] std::optional<ChannelResetRule> parseChannelResetRule(const std::optional<QString>& text);

// Whole days (truncated) from the install time (an ISO-8601 text) to `now`; none when the
// text does not read as a time.
[[nodiscard]] std::optional<qint64> installAgeDays(const QString& installTime, const QDateTime& now);

// What the check decided, for the caller and for tests.
enum class ChannelResetOutcome {
    NoRule,        // no value, one that does not decode, or an empty map
    TooYoung,      // the installation is younger than `days` (or its age is unknown)
    NoScreen,      // no root navigator context within the wait
    Applied,       // applied without asking
    Confirmed,     // asked, and the user agreed
    Declined,      // asked, and the answer was anything but true
};

// The home screen's check; see above.
QCoro::Task<ChannelResetOutcome> resetChannelAndSource();

// A non-empty channel becomes the app's channel and is stored in "resetChannel"; a
// non-empty source becomes the app's source and is stored in "resetSource". Empty texts
// change nothing. Completes when the values are stored.
QCoro::Task<void> applyChannelAndSource(QString channel, QString source);

} // namespace velmor::app
