// Local date-times in a zone with daylight saving (its own program: the zone is set before
// anything reads it).
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/iso8601.h"

#include <gtest/gtest.h>

#include <ctime>

namespace velmor::app {
namespace {

const bool kZoneSet = [] {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return true;
}();

TEST(DateTimeWithDaylightSaving, ReadsLocalTextsWithTheOffsetOfTheirDate)
{
    ASSERT_TRUE(kZoneSet);
    struct Case {
        const char* text;
        const char* utcIso;
    };
    const Case cases[] = {
        {"2024-01-15 12:00:00", "2024-01-15T11:00:00.000Z"},
        {"2024-07-01 12:00:00", "2024-07-01T10:00:00.000Z"},
        // 02:30 does not exist on 31 March: it reads as 03:30 summer time.
        {"2024-03-31 02:30:00", "2024-03-31T01:30:00.000Z"},
        {"2024-03-31 03:00:00", "2024-03-31T01:00:00.000Z"},
    };
    for (const auto& c : cases) {
        const auto value = tryParseDateTime(QString::fromLatin1(c.text));
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(utcIsoText(*value), QString::fromLatin1(c.utcIso)) << c.text;
    }
    const auto summer = parseServerTime(u"2024-07-01 10:00:00");
    ASSERT_TRUE(summer.has_value());
    EXPECT_EQ(localDateTimeText(*summer), QStringLiteral("2024-07-01 12:00:00.000"));
    const auto winter = DateTime::fromMicrosecondsSinceEpoch(1705320000123456, false); // 2024-01-15 12:00Z
    ASSERT_TRUE(winter.has_value());
    EXPECT_EQ(localDateTimeText(*winter), QStringLiteral("2024-01-15 13:00:00.123456"));
}

} // namespace
} // namespace velmor::app
