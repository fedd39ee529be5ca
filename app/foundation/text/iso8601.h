#pragma once
// The lenient ISO-8601 reader shared by every date the service or the preferences hand us:
//
//   date  = year "-"? MM "-"? DD          year: 4 to 6 digits, optionally signed
//   time  = ("T" | "t" | " ") HH [":"? MM [":"? SS [("." | ",") digits]]]
//   zone  = [" "] ("Z" | "z") | [" "] ("+" | "-") HH [":"? MM]
//   text  = date [time [zone]]
//
// The fraction may have any length (digits past microseconds are dropped); field values
// past their usual range carry over (2024-01-32 is 1 February).
#include "app/foundation/text/date_time.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace velmor::app {

struct IsoDateTime {
    DateTime::Fields fields;
    // Minutes east of UTC when the text names a zone ("Z" is 0); none when it names none.
    std::optional<int> offsetMinutes;
};

[[nodiscard]] std::optional<IsoDateTime> readIso8601(QStringView text);

// The instant a text denotes: with a zone, that instant seen as UTC; without, the fields
// as local time. None when the text has the wrong form.
[[nodiscard]] std::optional<DateTime> tryParseDateTime(QStringView text);

// A date text of the service as local time. A text without a zone is read as UTC.
// No text, or a text of the wrong form, gives none.
[[nodiscard]] std::optional<DateTime> parseServerTime(const std::optional<QString>& text);
[[nodiscard]] std::optional<DateTime> parseServerTime(QStringView text);

} // namespace velmor::app
