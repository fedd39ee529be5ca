// The ad records: which records are ads, their normalised fields, the weighted rotation's
// arithmetic and the ad identity.
#include "app/content/model/ads/ad_records.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// Gathers the chosen index for the counts `from` to `to`, both ends included, so 0 to 6 gives
// seven entries. The count is passed into each call, so no state carries over between them.
std::vector<int> choices(const std::vector<qint64>& weights, qint64 from, qint64 to)
{
    std::vector<int> chosen;
    for (qint64 count = from; count <= to; ++count)
        chosen.push_back(rotateByWeight(weights, count).chosen);
    return chosen;
}

TEST(AdRotation, WeightsTwoOneThreeWalkTheAdsInTurnsOfTheirWeight)
{
    // The weights add up to 6: counts 0 and 1 fall on index 0, count 2 on index 1, counts 3 to 5
    // on index 2, and count 6 starts over at index 0.
    const std::vector<qint64> weights{2, 1, 3};
    EXPECT_EQ(choices(weights, 0, 6), (std::vector<int>{0, 0, 1, 2, 2, 2, 0}));
    // The ad after the chosen one is precached on its last turn only.
    EXPECT_EQ(rotateByWeight(weights, 1).next, 1);
    // Count 5 is the last of index 2's three turns, so the next ad wraps round to index 0.
    EXPECT_EQ(rotateByWeight(weights, 5).next, 0);
    // Count 0 is the first of index 0's two turns. The following turn belongs to the same ad, so
    // `next` repeats the chosen index.
    EXPECT_EQ(rotateByWeight(weights, 0).next, 0);
    EXPECT_EQ(rotateByWeight(weights, 3).next, 2);
    // A count past the total weight wraps by the remainder.
    EXPECT_EQ(rotateByWeight(weights, 13).chosen, rotateByWeight(weights, 1).chosen);
    // 13 leaves 1 when divided by 6, and count 1 is the last turn of index 0, hence 1 as the next.
    EXPECT_EQ(rotateByWeight(weights, 13).next, 1);
}

TEST(AdRotation, OneAdAloneIsAlwaysChosenAndNothingElseIsNext)
{
    for (const qint64 count : {0, 1, 2, 7, 1000}) {
        // With weight 3, count 2 is the last turn and the step to the next ad wraps back to index
        // 0. Count 1000 leaves 1 and lands inside the turns.
        const AdRotation rotation = rotateByWeight({3}, count);
        EXPECT_EQ(rotation.chosen, 0) << count;
        EXPECT_EQ(rotation.next, 0) << count;
    }
}

TEST(AdRecords, NumberFieldsReadAsIntegersWithTheirFloors)
{
    // One value goes into three fields because their floors differ: "-3" gives weight 1 but 0
    // seconds. "2.5" is not cut down to 2; it counts as unreadable and gives the floors.
    const struct {
        Json value;
        qint64 weight;
        qint64 seconds;
    } cases[] = {
        {Json(), 1, 0},          // absent
        {"0", 1, 0},
        {"-3", 1, 0},
        {"soon", 1, 0},
        {2, 2, 2},               // a JSON number
        {"4", 4, 4},
        {"2.5", 1, 0},
        {" 3", 1, 0},            // not trimmed
    };
    for (const auto& c : cases) {
        Json record{{"field_type", "text"}};
        // A null value leaves the keys out altogether, so the first case tests absent fields and
        // not fields holding null.
        if (!c.value.is_null()) {
            record["field_frequency"] = c.value;
            record["field_display_time"] = c.value;
            record["field_auto_dismiss_time"] = c.value;
        }
        const Json ad = normalizeAdRecord(record, ContentLinkBases{});
        EXPECT_EQ(ad["field_frequency"], c.weight) << c.value.dump();
        EXPECT_EQ(ad["field_display_time"], c.seconds) << c.value.dump();
        EXPECT_EQ(ad["field_auto_dismiss_time"], c.seconds) << c.value.dump();
    }
}

TEST(AdRecords, OnlyTheFourTypesAreAcceptedExactly)
{
    // The match is exact in case and in JSON type, so "Image" and the number 1 are refused. Being
    // accepted here does not mean being stored: the ad store keeps no "admob" records.
    const struct {
        Json type;
        bool accepted;
    } cases[] = {{"image_media", true}, {"image", true}, {"text", true},  {"admob", true},
                 {"Image", false},      {"video", false}, {"", false},     {Json(), false}, {1, false}};
    for (const auto& c : cases) {
        Json record = Json::object();
        if (!c.type.is_null())
            record["field_type"] = c.type;
        EXPECT_EQ(isAcceptedAdType(record), c.accepted) << c.type.dump();
    }
}

TEST(AdRecords, TheFieldsAreNormalisedAndTheRestIsCopied)
{
    // `hostBase` ends without a slash and `webBase` with one, so the expected links below also
    // show that joining yields exactly one slash in both cases.
    ContentLinkBases bases;
    bases.hostBase = QStringLiteral("https://api.example");
    bases.webBase = QStringLiteral("https://www.example/");
    bases.languageTag = QStringLiteral("en");
    const Json record{{"nid", "7"},
                      {"title", "Fish &amp; chips"},
                      {"field_type", "image"},
                      {"body", R"(<a href="/offers">x</a>)"},
                      {"field_remote_media", "/plain/a.png"},
                      {"field_link", "/offers"},
                      {"field_region", "launch|home_footer|launch"},
                      {"field_target", Json::array({"free", "vip"})},
                      {"field_behavior", "dialog_float|cover"},
                      {"field_extra_config", "{&quot;k&quot;: 1}"}};
    const Json ad = normalizeAdRecord(record, bases);
    EXPECT_EQ(ad["nid"], "7");
    EXPECT_EQ(ad["title"], "Fish & chips");
    EXPECT_EQ(ad["body"], R"(<a href="https://www.example/offers">x</a>)");
    // Media prefers the API host's proxy over the web domain.
    EXPECT_EQ(ad["field_remote_media"], "https://api.example/proxy/web-content/plain/a.png");
    EXPECT_EQ(ad["field_link"], "https://www.example/offers");
    // The text is split at the bars and the repeated "launch" is dropped, keeping the order of
    // first appearance.
    EXPECT_EQ(ad["field_region"], Json::array({"launch", "home_footer"}));
    // The target came in as a list and the behaviour as barred text; both leave as lists.
    EXPECT_EQ(ad["field_target"], Json::array({"free", "vip"}));
    EXPECT_EQ(ad["field_behavior"], Json::array({"dialog_float", "cover"}));
    // The config arrives as JSON text with escaped quotes, so the entities have to be decoded
    // before it can be parsed. The 1 stays a number.
    EXPECT_EQ(ad["field_extra_config"], Json({{"k", 1}}));
    // The record has no frequency, yet the field is filled with the floor of 1, so the rotation
    // has a weight to work with.
    EXPECT_EQ(ad["field_frequency"], 1);
}

TEST(AdRecords, MissingFieldsStayMissingExceptTheTitleAndThePlacements)
{
    const Json ad = normalizeAdRecord(Json{{"field_type", "text"}}, ContentLinkBases{});
    EXPECT_EQ(ad["title"], "");
    // Absence is asked through `contains`, because `operator[]` on a const Json needs the key to
    // exist.
    EXPECT_FALSE(ad.contains("body"));
    EXPECT_FALSE(ad.contains("field_remote_media"));
    EXPECT_FALSE(ad.contains("field_link"));
    EXPECT_FALSE(ad.contains("field_target"));
    // Filed under the empty name, which no screen asks for.
    EXPECT_EQ(ad["field_region"], Json::array({""}));
    EXPECT_EQ(ad["field_extra_config"], Json::object());

    // An empty list reads as an empty text, as a missing field does.
    const Json listed = normalizeAdRecord(
        Json{{"field_type", "text"}, {"field_region", Json::array()}, {"field_behavior", Json::array()},
             {"field_target", Json::array()}},
        ContentLinkBases{});
    // An empty target list becomes a list holding one empty name, whereas a missing target, as
    // above, stays missing.
    for (const char* key : {"field_region", "field_behavior", "field_target"})
        EXPECT_EQ(listed[key], Json::array({""})) << key;
}

TEST(AdRecords, TwoAdsAreTheSameByTheirShownFieldsAndBehaviourAsASet)
{
    // Written by hand in the normalised form, with the behaviour as a list and the config as an
    // object.
    const Json a{{"title", "t"}, {"field_type", "image"}, {"field_remote_media", "m"}, {"field_link", "l"},
                 {"field_behavior", Json::array({"anchor", "cover"})}, {"body", "b"}, {"nid", "1"},
                 {"field_extra_config", Json::object()}};
    Json b = a;
    // The reversed behaviour, another nid and an added frequency must all leave the identity
    // unchanged.
    b["field_behavior"] = Json::array({"cover", "anchor"});
    b["nid"] = "2";
    b["field_frequency"] = 9;
    EXPECT_TRUE(isSameAd(QStringLiteral("p"), a, QStringLiteral("p"), b));
    EXPECT_FALSE(isSameAd(QStringLiteral("p"), a, QStringLiteral("q"), b));
    for (const char* key : {"title", "field_type", "field_remote_media", "field_link", "body"}) {
        // A fresh copy per key keeps the records apart by one field alone, so a failure points to
        // the field that was ignored.
        Json changed = a;
        changed[key] = "other";
        EXPECT_FALSE(isSameAd(QStringLiteral("p"), a, QStringLiteral("p"), changed)) << key;
    }
    Json extra = a;
    // The config counts by content: an empty object against one with a single key makes two
    // different ads.
    extra["field_extra_config"] = Json{{"k", 1}};
    EXPECT_FALSE(isSameAd(QStringLiteral("p"), a, QStringLiteral("p"), extra));
}

} // namespace
} // namespace velmor::app
