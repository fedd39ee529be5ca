/*
 * Exercises the store credit record and the links built from configuration. The record tests go
 * from a loose service map through StoreCredit::fromJson to typed fields, and some go back through
 * toJson to show that a second read gives an equal record. The link tests first put a base address
 * into the process-wide RemoteConfig and then ask a builder for the finished link, so the
 * configuring call has to come before the builder.
 */
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/iso8601.h"
#include "app/store/records/store_credit.h"
#include "app/store/records/store_links.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

TEST(StoreCreditRecord, ReadsTextsNamesAndStates)
{
    struct Case {
        const char* what;
        Json map;
        const char* number;
        const char* state;
        bool enabled;
        bool used;
    };
    const Case cases[] = {
        {"a number as card number", {{"number", 12345678}, {"state", "enable"}}, "12345678", "enable", true, false},
        {"used", {{"number", "GC-1"}, {"state", "used"}}, "GC-1", "used", false, true},
        {"no state", {{"number", "GC-2"}}, "GC-2", "", false, false},
        {"null state", {{"number", "GC-3"}, {"state", nullptr}}, "GC-3", "", false, false},
        {"another word", {{"number", "GC-4"}, {"state", "expired"}}, "GC-4", "expired", false, false},
        {"no map", Json::array({1, 2}), "", "", false, false},
    };
    for (const auto& c : cases) {
        const StoreCredit credit = StoreCredit::fromJson(c.map);
        // A JSON number becomes its text, 12345678 reading as "12345678", and an array in place of
        // a map leaves the fields empty instead of failing.
        EXPECT_EQ(credit.number, QString::fromLatin1(c.number)) << c.what;
        EXPECT_EQ(credit.state, QString::fromLatin1(c.state)) << c.what;
        EXPECT_EQ(credit.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(credit.isUsed(), c.used) << c.what;
        // QString's comparison treats null and empty alike, so these checks do not tell one from
        // the other.
        EXPECT_EQ(credit.issuer, QString()) << c.what;
    }
}

TEST(StoreCreditRecord, PlanNameIsAMapOnlyWhenItsTextHoldsAnObject)
{
    struct Case {
        Json planName;
        Json held;
    };
    // The text {"en": "Gold", "cn": "Jin"} comes out as a map of two names. "{not json" starts
    // like an object but does not parse, so it stays the text it was, just like "Gold".
    const Case cases[] = {
        {R"({"en": "Gold", "cn": "Jin"})", Json{{"en", "Gold"}, {"cn", "Jin"}}},
        {"{not json", "{not json"},
        {"Gold", "Gold"},
        {Json{{"en", "Map"}}, Json{{"en", "Map"}}},
        {nullptr, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreCredit::fromJson({{"plan_name", c.planName}}).planName, c.held) << c.planName.dump();
    // A missing key ends as the same null Json as an explicit null, so a reader of planName needs
    // a single check.
    EXPECT_TRUE(StoreCredit::fromJson(Json::object()).planName.is_null());
}

TEST(StoreCreditRecord, TimesAreInstantsHeldInLocalTime)
{
    // The three readable rows all mean this instant: 20:00 at +08:00 is 12:00 UTC, and a time
    // without a zone is taken as UTC, not as the device's local time.
    const DateTime noon = *DateTime::fromUtcFields({2024, 3, 1, 12, 0, 0, 0, 0});
    struct Case {
        const char* what;
        Json time;
        std::optional<DateTime> held;
    };
    const Case cases[] = {
        {"no zone is UTC", "2024-03-01 12:00:00", noon},
        {"an offset", "2024-03-01T20:00:00+08:00", noon},
        {"Z", "2024-03-01T12:00:00Z", noon},
        {"empty", "", std::nullopt},
        {"malformed", "March first", std::nullopt},
        {"absent", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        Json map = Json::object();
        // A null in the table stands for a key left out of the map, not for a null sent under it.
        if (!c.time.is_null())
            map["time"] = c.time;
        const StoreCredit credit = StoreCredit::fromJson(map);
        EXPECT_EQ(credit.time, c.held) << c.what;
        // The held time equals a noon built from UTC fields whether or not it is marked as UTC, so
        // the turn to local time needs a check of its own.
        if (credit.time) {
            EXPECT_FALSE(credit.time->isUtc()) << c.what;
        }
    }
}

TEST(StoreCreditRecord, SenderNameAndMessageStayAbsentWhenNotSent)
{
    const StoreCredit absent = StoreCredit::fromJson({{"number", "A"}, {"sender_name", nullptr}});
    EXPECT_FALSE(absent.senderName.has_value());
    EXPECT_FALSE(absent.message.has_value());
    const StoreCredit empty = StoreCredit::fromJson({{"number", "A"}, {"sender_name", ""}, {"message", 7}});
    // An empty text that was sent counts as present: an optional without a value would not equal
    // QString(), so this tells "" from absent.
    EXPECT_EQ(empty.senderName, QString());
    EXPECT_EQ(empty.message, QStringLiteral("7"));
}

TEST(StoreCreditRecord, WritesFiveKeysWithoutTheOptionalOnes)
{
    const Json written = StoreCredit::fromJson({{"number", "A"}, {"issuer", "i"}}).toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // The order is checked along with the names. This list is not alphabetical, so Json has to
    // keep its keys in the order they were written.
    EXPECT_EQ(keys, (std::vector<std::string>{"number", "plan_name", "state", "issuer", "redeemer"}));
    EXPECT_TRUE(written["plan_name"].is_null());
    EXPECT_EQ(written["issuer"], "i");
}

TEST(StoreCreditRecord, ReadingItsMapFormGivesAnEqualRecord)
{
    // The first map uses the awkward forms on purpose: a number as card number, a map inside a
    // text, an empty redeemer, microseconds, an offset and a bare date. The last map has nothing
    // at all.
    const Json maps[] = {
        {{"number", 5},
         {"plan_name", R"({"en": "Gold"})"},
         {"state", "enable"},
         {"issuer", "u1"},
         {"redeemer", ""},
         {"sender_name", "Ann"},
         {"message", "Enjoy"},
         {"time", "2024-03-01 12:00:00.250001"},
         {"redeem_time", "2024-03-02T01:00:00+02:00"},
         {"expiration_date", "2025-01-01"}},
        {{"number", "B"}, {"plan_name", "Plain"}, {"state", "used"}},
        Json::object(),
    };
    for (const Json& map : maps) {
        const StoreCredit credit = StoreCredit::fromJson(map);
        const Json written = credit.toJson();
        const StoreCredit back = StoreCredit::fromJson(written);
        EXPECT_EQ(back, credit) << written.dump();
        EXPECT_EQ(back.senderName.has_value(), credit.senderName.has_value());
        // Writing the record that was read back must give the same Json, so repeated saves and
        // loads do not drift.
        EXPECT_EQ(back.toJson(), written);
        if (credit.time) {
            // The record holds local time but writes UTC with a Z, so the text means the same
            // instant in another time zone.
            EXPECT_TRUE(written["time"].get<std::string>().ends_with("Z"));
        }
    }
    // All six decimals survive. Cut to milliseconds, .250001 would read back as .250 and the
    // record would no longer equal its source.
    EXPECT_EQ(StoreCredit::fromJson(maps[0]).toJson()["time"], "2024-03-01T12:00:00.250001Z");
}

TEST(StoreCreditRecord, NewPosterTextsKeepEverythingElse)
{
    const StoreCredit credit = StoreCredit::fromJson(
        {{"number", "A"}, {"state", "enable"}, {"time", "2024-03-01T12:00:00Z"}, {"expiration_date", "2025-01-01"}});
    const StoreCredit copy = credit.withPosterTexts(QStringLiteral("Bo"), QStringLiteral("Hi"));
    EXPECT_EQ(copy.senderName, QStringLiteral("Bo"));
    EXPECT_EQ(copy.message, QStringLiteral("Hi"));
    // Changing just the two texts on a copy of the original lets one comparison catch a state or
    // date that withPosterTexts lost.
    StoreCredit expected = credit;
    expected.senderName = QStringLiteral("Bo");
    expected.message = QStringLiteral("Hi");
    EXPECT_EQ(copy, expected);
}

// Resets the configuration on both sides of a test: before, so that nothing set elsewhere in the
// process is seen, and after, so that its links do not reach the next one. A test that has not
// called configure() yet therefore finds no base.
class StoreLinks : public ::testing::Test {
protected:
    StoreLinks() { RemoteConfig::resetForTesting(); }
    ~StoreLinks() override { RemoteConfig::resetForTesting(); }
    static void configure(const Json& values) { RemoteConfig::setConfigMap(Json{{"config", values}}, QStringLiteral("en")); }
};

TEST_F(StoreLinks, ConfigLinksAppendTheirParametersAsAQuery)
{
    struct Case {
        const char* what;
        Json base;
        LinkParameters parameters;
        const char* link;
    };
    const Case cases[] = {
        {"a plain base", "https://gift.example/r", {{QStringLiteral("a"), QStringLiteral("1")}},
         "https://gift.example/r?a=1"},
        {"a base with a query", "https://gift.example/r?x=1",
         {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}},
         "https://gift.example/r?x=1&a=1&b=2"},
        {"blanks and reserved characters", "https://gift.example/r",
         {{QStringLiteral("n m"), QStringLiteral("a b&c=d")}}, "https://gift.example/r?n+m=a+b%26c%3Dd"},
        {"no parameters", "https://gift.example/r", {}, ""},
        {"an empty base", "", {{QStringLiteral("a"), QStringLiteral("1")}}, ""},
    };
    // The separator depends on the base: "?" when it has no query, "&" when it has one. Names and
    // values are form encoded, so "a b&c=d" becomes a+b%26c%3Dd and its & cannot split the value.
    // Without parameters the result is empty, not the bare base.
    for (const auto& c : cases) {
        configure({{"some_link", c.base}});
        EXPECT_EQ(buildConfigLink(QStringLiteral("some_link"), c.parameters), QString::fromUtf8(c.link)) << c.what;
    }
    EXPECT_EQ(buildConfigLink(QStringLiteral("missing_link"), {{QStringLiteral("a"), QStringLiteral("1")}}), QString());
}

TEST_F(StoreLinks, GiftLinksCarryTheCodeAndTheUidWhenThereIsOne)
{
    EXPECT_EQ(buildStoreCreditLink(QStringLiteral("GC 1"), QStringLiteral("42")), QString()) << "nothing configured";
    configure({{"store_credit_link", "https://gift.example/r?from=app"}});
    EXPECT_EQ(buildStoreCreditLink(QStringLiteral("GC 1"), QStringLiteral("42")),
              QStringLiteral("https://gift.example/r?from=app&sc=GC+1&u=42"));
    // Without a uid the u parameter is dropped whole rather than sent as "u=".
    EXPECT_EQ(buildStoreCreditLink(QStringLiteral("GC1"), QString()), QStringLiteral("https://gift.example/r?from=app&sc=GC1"));
    // Without a code there is no link, although a base and a uid are at hand.
    EXPECT_EQ(buildStoreCreditLink(QString(), QStringLiteral("42")), QString());
}

TEST_F(StoreLinks, ReferralLinksCarryTheCodeAsU)
{
    EXPECT_EQ(referralLinkFor(QStringLiteral("AB 1")), QString()) << "nothing configured";
    configure({{"referral_link", "https://ref.example/join"}});
    EXPECT_EQ(referralLinkFor(QStringLiteral("AB 1")), QStringLiteral("https://ref.example/join?u=AB+1"));
    // A later configuration takes effect at the next call, so the builder may not hold on to a
    // base it has read.
    configure({{"referral_link", "https://ref.example/join?lang=en"}});
    EXPECT_EQ(referralLinkFor(QStringLiteral("x&y")), QStringLiteral("https://ref.example/join?lang=en&u=x%26y"));
    EXPECT_EQ(referralLinkFor(QString()), QString());
}

} // namespace
} // namespace velmor::app::testing
