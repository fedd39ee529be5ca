// Date-time text forms and the lenient ISO-8601 reader. The tests run at UTC+8 (a zone
// without daylight saving), so local and UTC readings differ visibly.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/iso8601.h"

#include <gtest/gtest.h>

#include <ctime>

namespace velmor::app {
namespace {

// Runs during static initialisation, before main starts the tests, so the zone is in place before
// any of them converts a time. tzset makes the C library take up the changed TZ.
const bool kZoneSet = [] {
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    return true;
}();

// Reads a test date and throws on a bad one, so a typing mistake fails the test instead of
// dereferencing an empty optional. Despite the name, a text without a zone is read as local time
// and keeps the local view.
DateTime utc(const char* isoText)
{
    const auto value = tryParseDateTime(QString::fromLatin1(isoText));
    if (!value)
        throw std::runtime_error(std::string("test date does not parse: ") + isoText);
    return *value;
}

TEST(DateTime, TheTestZoneIsEightHoursEastOfUtc)
{
    ASSERT_TRUE(kZoneSet);
    // Asks Qt itself for the offset. If the zone did not take effect, the failure shows here and
    // explains the wrong hours in the other tests.
    const QDateTime probe = QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime);
    ASSERT_EQ(probe.offsetFromUtc(), 8 * 3600);
}

TEST(DateTime, TextFormsAddMicrosecondsOnlyWhenThereAreAny)
{
    struct Case {
        qint64 microseconds;
        // Affects only the "own" column: textForm follows the view and adds a Z for UTC, while the
        // other two forms convert whatever the view is.
        bool utcView;
        const char* local;
        const char* utcIso;
        const char* own;
    };
    // A fraction has three digits unless there are microseconds below the millisecond, and then
    // six. The value -1 checks rounding down before the epoch: it is the last microsecond of 1969,
    // not a negative fraction. In year 1 the local offset is 8:05:43, the zone's local mean time
    // from before standard time, hence 08:05:43 instead of 08:00.
    const Case cases[] = {
        {1714550400000000, true, "2024-05-01 16:00:00.000", "2024-05-01T08:00:00.000Z", "2024-05-01 08:00:00.000Z"},
        {1714550400123000, false, "2024-05-01 16:00:00.123", "2024-05-01T08:00:00.123Z", "2024-05-01 16:00:00.123"},
        {1714550400123456, false, "2024-05-01 16:00:00.123456", "2024-05-01T08:00:00.123456Z",
         "2024-05-01 16:00:00.123456"},
        {1714550400000001, true, "2024-05-01 16:00:00.000001", "2024-05-01T08:00:00.000001Z",
         "2024-05-01 08:00:00.000001Z"},
        {-1, true, "1970-01-01 07:59:59.999999", "1969-12-31T23:59:59.999999Z", "1969-12-31 23:59:59.999999Z"},
        {-62135596800000000, true, "0001-01-01 08:05:43.000", "0001-01-01T00:00:00.000Z", "0001-01-01 00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        const auto value = DateTime::fromMicrosecondsSinceEpoch(c.microseconds, c.utcView);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(localDateTimeText(*value), QString::fromLatin1(c.local)) << c.utcIso;
        EXPECT_EQ(utcIsoText(*value), QString::fromLatin1(c.utcIso)) << c.utcIso;
        EXPECT_EQ(textForm(*value), QString::fromLatin1(c.own)) << c.utcIso;
    }
}

TEST(DateTime, ComparesInstantsWhateverTheView)
{
    const DateTime a = utc("2024-05-01T08:00:00Z");
    // toLocal changes the view but not the instant, and equality looks at the instant alone.
    EXPECT_EQ(a, a.toLocal());
    EXPECT_LT(a, utc("2024-05-01T08:00:00.000001Z"));
    EXPECT_EQ(a, utc("2024-05-01 16:00:00")); // local text, same instant
    EXPECT_EQ(dateText(a), QStringLiteral("2024-05-01"));
    // The date depends on the view: 20:00 UTC is 04:00 on the next day at UTC+8.
    EXPECT_EQ(dateText(utc("2024-05-01T20:00:00Z").toLocal()), QStringLiteral("2024-05-02"));
    // One microsecond past the largest value is refused, not clamped.
    EXPECT_FALSE(DateTime::fromMicrosecondsSinceEpoch(DateTime::kMaxMicroseconds + 1, true).has_value());
    // The sum would exceed a 64-bit integer, so the addition has to notice the overflow and answer
    // with nothing.
    EXPECT_FALSE(a.addMicroseconds(std::numeric_limits<qint64>::max()).has_value());
}

struct ParseCase {
    const char* text;
    const char* utcIso; // nullptr: the text does not parse
    // False by default, so the cases whose text has no zone can leave it out.
    bool utcView = false;
};

class TryParseDateTime : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TryParseDateTime, ReadsTheLenientIsoForms)
{
    const ParseCase& c = GetParam();
    const auto value = tryParseDateTime(QString::fromUtf8(c.text));
    if (c.utcIso == nullptr) {
        // The message dereferences the value, which is sound because it is evaluated only when the
        // expectation fails, that is, when a value exists.
        EXPECT_FALSE(value.has_value()) << utcIsoText(*value).toStdString();
        return;
    }
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(utcIsoText(*value), QString::fromLatin1(c.utcIso));
    // A zone in the text, even +08:00, gives a UTC view; without one the view is local.
    EXPECT_EQ(value->isUtc(), c.utcView);
}

// A local date alone means local midnight, so 2024-05-01 is 16:00 UTC on the day before. An offset
// is subtracted: 08:00-01:30 is 09:30 UTC. Extra digits are cut, not rounded, so .1234569 becomes
// .123456. Fields beyond their range roll forward: month 13 of 2024 is January 2025, and 29
// February 2023 is 1 March. "202405-01-01" has a six-digit year, not a year and month; seven
// digits are refused. A space may precede the zone, but not the date or the end.
INSTANTIATE_TEST_SUITE_P(
    Forms, TryParseDateTime,
    ::testing::Values(
        // Without a zone: local time (UTC+8).
        ParseCase{"2024-05-01", "2024-04-30T16:00:00.000Z"},
        ParseCase{"2024-05-01 08:00:00", "2024-05-01T00:00:00.000Z"},
        ParseCase{"2024-05-01T08:00:00", "2024-05-01T00:00:00.000Z"},
        ParseCase{"2024-05-01 16:00:00.123456", "2024-05-01T08:00:00.123456Z"},
        ParseCase{"20240501", "2024-04-30T16:00:00.000Z"},
        ParseCase{"2024-05-01T08", "2024-05-01T00:00:00.000Z"},
        // With a zone: that instant, seen as UTC.
        ParseCase{"2024-05-01T08:00:00Z", "2024-05-01T08:00:00.000Z", true},
        ParseCase{"2024-05-01t08:00:00z", "2024-05-01T08:00:00.000Z", true},
        ParseCase{"2024-05-01T08:00:00 Z", "2024-05-01T08:00:00.000Z", true},
        ParseCase{"2024-05-01T08:00:00+08:00", "2024-05-01T00:00:00.000Z", true},
        ParseCase{"2024-05-01T08:00:00+0800", "2024-05-01T00:00:00.000Z", true},
        ParseCase{"2024-05-01T08:00:00+08", "2024-05-01T00:00:00.000Z", true},
        ParseCase{"2024-05-01T08:00:00-01:30", "2024-05-01T09:30:00.000Z", true},
        ParseCase{"2024-05-01 08:00 -0130", "2024-05-01T09:30:00.000Z", true},
        ParseCase{"2024-05-01T08:00Z", "2024-05-01T08:00:00.000Z", true},
        ParseCase{"2024-05-01T08Z", "2024-05-01T08:00:00.000Z", true},
        ParseCase{"20240501T080000Z", "2024-05-01T08:00:00.000Z", true},
        // Fractions of any length; digits past microseconds are dropped.
        ParseCase{"2024-05-01T08:00:00.5Z", "2024-05-01T08:00:00.500Z", true},
        ParseCase{"2024-05-01T08:00:00,25Z", "2024-05-01T08:00:00.250Z", true},
        ParseCase{"2024-05-01T08:00:00.123456Z", "2024-05-01T08:00:00.123456Z", true},
        ParseCase{"2024-05-01T08:00:00.1234569Z", "2024-05-01T08:00:00.123456Z", true},
        // Field values carry over, as the service's runtime reads them.
        ParseCase{"2024-01-32T00:00:00Z", "2024-02-01T00:00:00.000Z", true},
        ParseCase{"2024-13-01T00:00:00Z", "2025-01-01T00:00:00.000Z", true},
        ParseCase{"2024-05-01T24:00:00Z", "2024-05-02T00:00:00.000Z", true},
        ParseCase{"2023-02-29T00:00:00Z", "2023-03-01T00:00:00.000Z", true},
        // Long and signed years.
        ParseCase{"+012024-05-01T00:00:00Z", "+012024-05-01T00:00:00.000Z", true},
        ParseCase{"202405-01-01T00:00:00Z", "+202405-01-01T00:00:00.000Z", true},
        // Wrong forms.
        ParseCase{"", nullptr}, ParseCase{"2024-5-1", nullptr}, ParseCase{"2024/05/01", nullptr},
        ParseCase{"24-05-01", nullptr}, ParseCase{"2024-05-01T", nullptr}, ParseCase{"2024-05-01T8:00", nullptr},
        ParseCase{"2024-05-01T08:00:00.", nullptr}, ParseCase{"2024-05-01T08:00:00+8", nullptr},
        ParseCase{"2024-05-01T08:00:00+08:0", nullptr}, ParseCase{"2024-05-01T08:00:00Zjunk", nullptr},
        ParseCase{" 2024-05-01", nullptr}, ParseCase{"2024-05-01 ", nullptr}, ParseCase{"2024-05-01\n", nullptr},
        ParseCase{"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-05-01", nullptr},
        ParseCase{"2024-05-01T08:00:00ZZ", nullptr}, ParseCase{"9999999-01-01", nullptr}));

TEST(ParseServerTime, ReadsTextsWithoutAZoneAsUtcAndAnswersInLocalTime)
{
    struct Case {
        const char* text;
        const char* local; // nullptr: none
    };
    // Unlike tryParseDateTime, a text without a zone is taken as UTC: 08:00 becomes 16:00 local,
    // and a bare date becomes 08:00. A zone in the text still wins, so 08:00+08:00 stays 08:00
    // local.
    const Case cases[] = {
        {"2024-05-01 08:00:00", "2024-05-01 16:00:00.000"},
        {"2024-05-01T08:00:00.250", "2024-05-01 16:00:00.250"},
        {"2024-05-01", "2024-05-01 08:00:00.000"},
        {"2024-05-01T08:00:00+08:00", "2024-05-01 08:00:00.000"},
        {"2024-05-01T08:00:00Z", "2024-05-01 16:00:00.000"},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto value = parseServerTime(std::optional<QString>(QString::fromLatin1(c.text)));
        if (c.local == nullptr) {
            EXPECT_FALSE(value.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text;
        // The answer has the local view even when the text named a zone.
        EXPECT_FALSE(value->isUtc()) << c.text;
        EXPECT_EQ(localDateTimeText(*value), QString::fromLatin1(c.local)) << c.text;
    }
    // An absent text gives no value, the same as an unreadable one.
    EXPECT_FALSE(parseServerTime(std::optional<QString>()).has_value());
}

TEST(DateTime, LocalTextFormReadsBackToTheSameInstant)
{
    // Chosen for their edges: the epoch, fractions with and without microseconds, a negative value
    // just past a whole day, the last microsecond of year 9999 in UTC, which is already year 10000
    // locally, and 29 February 2000.
    for (const qint64 micros : {qint64{0}, qint64{1714550400123456}, qint64{1714550400123000}, qint64{-86400000001},
                                qint64{253402300799999999}, qint64{951782400000000}}) {
        const auto value = DateTime::fromMicrosecondsSinceEpoch(micros, false);
        ASSERT_TRUE(value.has_value());
        const QString local = localDateTimeText(*value);
        const auto back = tryParseDateTime(local);
        ASSERT_TRUE(back.has_value()) << local.toStdString();
        // An exact round trip relies on each local time here naming one instant; in an hour
        // repeated by a clock change, text without an offset would be ambiguous.
        EXPECT_EQ(back->microsecondsSinceEpoch(), micros) << local.toStdString();
        EXPECT_FALSE(back->isUtc());
        // The ISO form carries a Z, so it reads back with a UTC view; only the instant is
        // compared.
        const auto fromIso = tryParseDateTime(utcIsoText(*value));
        ASSERT_TRUE(fromIso.has_value());
        EXPECT_EQ(fromIso->microsecondsSinceEpoch(), micros);
    }
}

} // namespace
} // namespace velmor::app
