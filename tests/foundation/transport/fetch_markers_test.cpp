// Fetch markers, server update times and in-flight flags, on a virtual clock.
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// A fixed text handed to RequestSigner so that an ApiClient can be built; no test here checks a
// signature.
const QString kSigningConstant = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// The tests share one client whose language callback reads m_language, so a test switches language
// by assigning that member. ApiHosts keeps its state in statics that outlive a test, which is why
// the fixture resets them both before and after.
class FetchMarkersTest : public VirtualTimeTest {
protected:
    FetchMarkersTest() : m_client(RequestSigner(kSigningConstant, std::vector<QuerySubstitution>{}))
    {
        // 2024-05-01 10:00 UTC.
        m_clock.advanceTo(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        ApiHosts::resetForTesting();
        // This must follow the reset. Markers set before a host has answered do not count, so
        // without it nearly every test below would find its key stale.
        ApiHosts::setHostAnswered(true);
        m_client.context().language = [this] { return m_language; };
    }
    ~FetchMarkersTest() override { ApiHosts::resetForTesting(); }

    // Milliseconds for a time on the day the fixture's clock starts. A marker set at the start
    // equals utcMs(10, 0), which makes server times easy to place before or after it.
    static qint64 utcMs(int hour, int minute)
    {
        return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
    }

    ApiClient m_client;
    QString m_language = QStringLiteral("en");
};

// The same two calls run twice with only the host flag changed. No time passes, so an age limit of
// one hour cannot explain the first stale result: the first markFetched left no marker.
TEST_F(FetchMarkersTest, NothingCountsBeforeAHostHasAnswered)
{
    ApiHosts::setHostAnswered(false);
    m_client.markFetched(QStringLiteral("plans"));
    EXPECT_TRUE(m_client.isStale(QStringLiteral("plans"), {}, false, 1h));
    ApiHosts::setHostAnswered(true);
    m_client.markFetched(QStringLiteral("plans"));
    EXPECT_FALSE(m_client.isStale(QStringLiteral("plans"), {}, false, 1h));
}

TEST_F(FetchMarkersTest, StalenessTable)
{
    // Marker at 10:00 UTC in every case.
    struct Case {
        const char* name;
        std::optional<qint64> serverTimeMs;
        bool useServerTime;
        // Compared strictly: an age of 60 s against a limit of 60 s is still fresh, 61 s is stale.
        std::optional<std::chrono::milliseconds> maxAge;
        // Matters when server time is asked for but none is known: true gives fresh, false falls
        // through to the maximum age. The row with neither server time nor maximum age sets it to
        // true and is stale all the same, because there server time is not asked for.
        bool notStaleWithoutServerTime;
        std::chrono::milliseconds elapsed;
        bool stale;
    };
    // The rows show the order of the checks. A known server time decides first: 10:05 against the
    // 10:00 marker is stale, 10:00 itself is not. Otherwise the age counts, so with a limit of 6 h
    // a marker is fresh after 5 h and stale after 6 h 1 min.
    const Case cases[] = {
        {"server time after the marker", utcMs(10, 5), true, std::nullopt, true, 0ms, true},
        {"server time before the marker", utcMs(9, 55), true, std::nullopt, true, 0ms, false},
        {"server time equal to the marker", utcMs(10, 0), true, std::nullopt, true, 0ms, false},
        {"no server time, not stale without one", std::nullopt, true, std::nullopt, true, 5h, false},
        {"ads after 5 hours", std::nullopt, true, 6h, false, 5h, false},
        {"ads after 6 hours and a minute", std::nullopt, true, 6h, false, 6h + 1min, true},
        {"server time ignored when not used", utcMs(10, 5), false, 1h, true, 30min, false},
        {"neither server time nor maximum age", std::nullopt, false, std::nullopt, true, 0ms, true},
        {"maximum age exactly reached is not past", std::nullopt, false, 60s, true, 60s, false},
        {"device list after 61 seconds", std::nullopt, false, 60s, true, 61s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one client and one key. Without the reset, the 10:05 server time of the
        // first row would survive into the second, since an earlier 9:55 does not replace it.
        m_client.resetFetchState();
        // Each case starts at 10:00 on its own clock.
        VirtualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        // Hides the fixture's clock for this row only, so the hours one row advances do not add up
        // in the next.
        ScopedClockOverride installed(clock);
        m_client.markFetched(QStringLiteral("ads"));
        if (c.serverTimeMs)
            m_client.updateServerTimes(Json{{"ads", *c.serverTimeMs}});
        // Advanced after marking, so the elapsed time is exactly the marker's age.
        clock.advance(c.elapsed);
        EXPECT_EQ(m_client.isStale(QStringLiteral("ads"), {}, c.useServerTime, c.maxAge, c.notStaleWithoutServerTime),
                  c.stale);
    }
}

// The in-flight flag outranks a missing marker, which keeps a second load from starting. Clearing
// the flag sets no marker, so a load that ends without markFetched is due again.
TEST_F(FetchMarkersTest, NeverFetchedIsStaleAndAnOpenLoadIsNot)
{
    EXPECT_TRUE(m_client.isStale(QStringLiteral("node_list"), {}, true, std::nullopt, false));
    m_client.setInFlight(QStringLiteral("node_list"), true);
    EXPECT_FALSE(m_client.isStale(QStringLiteral("node_list"), {}, true, std::nullopt, false));
    m_client.setInFlight(QStringLiteral("node_list"), false);
    EXPECT_TRUE(m_client.isStale(QStringLiteral("node_list"), {}, true, std::nullopt, false));
}

TEST_F(FetchMarkersTest, MarkersArePerLanguageAndForgottenEverywhere)
{
    m_client.markFetched(QStringLiteral("translation"));
    EXPECT_FALSE(m_client.isStale(QStringLiteral("translation")));
    m_language = QStringLiteral("zh_hans");
    EXPECT_TRUE(m_client.isStale(QStringLiteral("translation")));
    m_client.markFetched(QStringLiteral("translation"));
    m_client.markFetched(QStringLiteral("translation"), {}, false, QStringLiteral("en"));
    // With the third argument true the call forgets the key instead of marking it, whatever the
    // language: the zh_hans marker and the en marker set just above both read as stale below.
    m_client.markFetched(QStringLiteral("translation"), {}, true);
    EXPECT_TRUE(m_client.isStale(QStringLiteral("translation")));
    EXPECT_TRUE(m_client.isStale(QStringLiteral("translation"), {}, true, std::nullopt, true, QStringLiteral("en")));
}

TEST_F(FetchMarkersTest, SuffixesNameTheirOwnMarkerButShareTheKeysServerTime)
{
    m_client.markFetched(QStringLiteral("user_status"), QStringLiteral("_device"));
    EXPECT_TRUE(m_client.isStale(QStringLiteral("user_status"), {}, false));
    EXPECT_FALSE(m_client.isStale(QStringLiteral("user_status"), QStringLiteral("_device"), false, 60s));
    m_clock.advance(1min);
    // Stored under the bare key, yet it ages the suffixed marker too: 10:00:30 is later than the
    // 10:00:00 at which "_device" was marked.
    m_client.updateServerTimes(Json{{"user_status", utcMs(10, 0) + 30'000}});
    EXPECT_TRUE(m_client.isStale(QStringLiteral("user_status"), QStringLiteral("_device")));
}

TEST_F(FetchMarkersTest, ServerTimesReadMillisecondsOrServiceDates)
{
    struct Case {
        Json value;
        std::optional<qint64> expectedUtcMs;
    };
    // The date without an offset must come out as 08:00 UTC, and 08:00 at +08:00 as midnight UTC.
    // The integer 1714550400 is the count of seconds for that same 08:00, but read as milliseconds
    // it lands in January 1970.
    const Case cases[] = {
        {Json(utcMs(8, 0)), utcMs(8, 0)},
        {Json(std::to_string(utcMs(8, 0))), utcMs(8, 0)},
        // An integer is milliseconds, never seconds.
        {Json(1714550400), 1714550400},
        {Json("2024-05-01 08:00:00"), utcMs(8, 0)},
        {Json("2024-05-01T08:00:00+08:00"), utcMs(0, 0)},
        {Json("2024-05-01T08:00:00Z"), utcMs(8, 0)},
        {Json("soon"), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        m_client.resetFetchState();
        m_client.updateServerTimes(Json{{"k", c.value}});
        const std::optional<DateTime> time = m_client.fetchMarkers().serverTime(QStringLiteral("k"));
        ASSERT_EQ(time.has_value(), c.expectedUtcMs.has_value());
        if (time) {
            EXPECT_EQ(time->millisecondsSinceEpoch(), *c.expectedUtcMs);
            // The instant is right but the value is not flagged as UTC, even for the text ending
            // in Z.
            EXPECT_FALSE(time->isUtc());
        }
    }
}

// The later of the known and the new time wins: 8:00 after 9:00 is ignored, 9:30 is taken. Only a
// clearing update can bring a key back to an earlier time or drop it.
TEST_F(FetchMarkersTest, ServerTimesOnlyMoveForwardUntilCleared)
{
    m_client.updateServerTimes(Json{{"node_list", utcMs(9, 0)}});
    m_client.updateServerTimes(Json{{"node_list", utcMs(8, 0)}});
    EXPECT_EQ(m_client.fetchMarkers().serverTime(QStringLiteral("node_list"))->millisecondsSinceEpoch(), utcMs(9, 0));
    // An unreadable time leaves the known one.
    m_client.updateServerTimes(Json{{"node_list", "never"}});
    EXPECT_EQ(m_client.fetchMarkers().serverTime(QStringLiteral("node_list"))->millisecondsSinceEpoch(), utcMs(9, 0));
    m_client.updateServerTimes(Json{{"node_list", utcMs(9, 30)}});
    EXPECT_EQ(m_client.fetchMarkers().serverTime(QStringLiteral("node_list"))->millisecondsSinceEpoch(), utcMs(9, 30));
    // A clearing update replaces the table.
    m_client.updateServerTimes(Json{{"config", utcMs(7, 0)}}, true);
    EXPECT_FALSE(m_client.fetchMarkers().serverTime(QStringLiteral("node_list")).has_value());
    EXPECT_EQ(m_client.fetchMarkers().serverTime(QStringLiteral("config"))->millisecondsSinceEpoch(), utcMs(7, 0));
    // Something that is no map changes nothing.
    m_client.updateServerTimes(Json::array({1, 2}), true);
    // The clearing flag was set here, so the check for a map has to come before the table is
    // emptied.
    EXPECT_TRUE(m_client.fetchMarkers().serverTime(QStringLiteral("config")).has_value());
}

// The tables are asked directly rather than through isStale, whose answer mixes all three and
// could hide one that was left filled.
TEST_F(FetchMarkersTest, ResetEmptiesAllThreeTables)
{
    m_client.markFetched(QStringLiteral("faq"));
    m_client.updateServerTimes(Json{{"faq", utcMs(9, 0)}});
    m_client.setInFlight(QStringLiteral("tour"), true);
    m_client.resetFetchState();
    EXPECT_FALSE(m_client.fetchMarkers().marker(QStringLiteral("faq"), QStringLiteral("en")).has_value());
    EXPECT_FALSE(m_client.fetchMarkers().serverTime(QStringLiteral("faq")).has_value());
    EXPECT_FALSE(m_client.isInFlight(QStringLiteral("tour")));
}

} // namespace
} // namespace velmor::app
