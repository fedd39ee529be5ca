// The bounded JSON reader: values as the library reads them, nesting refused past the limit
// while reading (with the key path of the refused value), syntax faults with their offset.
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

std::string nestedArrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BoundedJson, ReadsWhatTheLibraryReadsAndKeepsKeyOrder)
{
    for (const char* text : {R"({"b":1,"a":{"y":[true,null,-2,3.5e2,"t\u00e9"],"x":{}}})", "[]", "\"text\"", "7",
                             " [1, [2, [3]]] "}) {
        const BoundedJsonParse parsed = parseBoundedJson(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.message;
        EXPECT_EQ(parsed.value->dump(), Json::parse(text).dump()) << text;
    }
}

TEST(BoundedJson, NestingPastTheLimitIsRefusedWithItsKeyPath)
{
    EXPECT_TRUE(parseBoundedJson(nestedArrays(kJsonDepthLimit)).ok());

    const BoundedJsonParse arrays = parseBoundedJson(nestedArrays(kJsonDepthLimit + 1));
    EXPECT_EQ(arrays.failure, BoundedJsonParse::Failure::TooDeep);
    EXPECT_FALSE(arrays.value.has_value());
    EXPECT_EQ(arrays.message, "nesting deeper than 512 levels");
    std::string allFirst;
    for (std::size_t level = 0; level < kJsonDepthLimit; ++level)
        allFirst += "[0]";
    EXPECT_EQ(arrays.keyPath, allFirst);

    std::string mixed;
    for (std::size_t level = 0; level < kJsonDepthLimit; ++level)
        mixed += level % 2 == 0 ? R"({"k":)" : "[";
    const BoundedJsonParse objects = parseBoundedJson(mixed + "[]");
    EXPECT_EQ(objects.failure, BoundedJsonParse::Failure::TooDeep);

    const BoundedJsonParse inside = parseBoundedJson(R"({"hosts":{"built_in":["a",)" + nestedArrays(kJsonDepthLimit)
                                                     + "]}}");
    EXPECT_EQ(inside.failure, BoundedJsonParse::Failure::TooDeep);
    std::string insidePath = "hosts.built_in[1]";
    for (std::size_t level = 3; level < kJsonDepthLimit; ++level)
        insidePath += "[0]";
    EXPECT_EQ(inside.keyPath, insidePath);

    // Far deeper than any stack could take: refused at the limit, never built.
    const BoundedJsonParse huge = parseBoundedJson(std::string(1'000'000, '['));
    EXPECT_EQ(huge.failure, BoundedJsonParse::Failure::TooDeep);
    EXPECT_FALSE(parseJsonOrNone(std::string(1'000'000, '[')).has_value());
}

// Records what a tap is handed: the claims it was asked, the events of its arrays as text,
// and each claimed array's own text.
class RecordingTap final : public JsonArrayTap {
public:
    explicit RecordingTap(std::string claimedKey) : m_claimedKey(std::move(claimedKey)) {}

    std::vector<std::string> asked;
    std::string events;
    std::vector<std::string> texts;

    bool claims(const std::vector<Step>& path) override
    {
        std::string way;
        for (const Step& step : path)
            way += step.inArray ? "[" + std::to_string(step.position) + "]" : "/" + std::string(step.key);
        asked.push_back(way);
        return !path.empty() && !path.back().inArray && path.back().key == m_claimedKey;
    }
    void begin() override { events += "<"; }
    void startObject() override { events += "{"; }
    void endObject() override { events += "}"; }
    void startArray() override { events += "["; }
    void endArray() override { events += "]"; }
    void key(std::string& name) override { events += name + ":"; }
    void value(Json&& scalar) override { events += scalar.dump() + ","; }
    void end(std::string_view text) override
    {
        events += ">";
        texts.emplace_back(text);
    }

private:
    std::string m_claimedKey;
};

TEST(BoundedJson, AClaimedArrayGoesToTheTapWithItsOwnTextAndAnEmptyListInItsPlace)
{
    const std::string text =
        R"({"n":12,"list" : [ 1,2.50 , {"a":[true,null]},"x\u00e9"] ,"more":[[3]],"deep":{"list":[]},"end":7})";
    RecordingTap tap("list");
    const BoundedJsonParse parsed = parseBoundedJson(text, tap);
    ASSERT_TRUE(parsed.ok()) << parsed.message;
    EXPECT_EQ(parsed.value->dump(), R"({"n":12,"list":[],"more":[[3]],"deep":{"list":[]},"end":7})");
    // Asked for every array outside the claimed ones, with the way to it; never inside.
    EXPECT_EQ(tap.asked, (std::vector<std::string>{"/list", "/more", "/more[0]", "/deep/list"}));
    EXPECT_EQ(tap.events, R"(<1,2.5,{a:[true,null,]}"xé",><>)");
    // The text as the input has it, white space and number forms included.
    EXPECT_EQ(tap.texts, (std::vector<std::string>{R"([ 1,2.50 , {"a":[true,null]},"x\u00e9"])", "[]"}));

    // The limit counts inside a claimed array, and a read that fails gives no value.
    RecordingTap deep("list");
    const BoundedJsonParse refused = parseBoundedJson(R"({"list":)" + nestedArrays(kJsonDepthLimit) + "}", deep);
    EXPECT_EQ(refused.failure, BoundedJsonParse::Failure::TooDeep);
    EXPECT_FALSE(refused.value.has_value());
    RecordingTap broken("list");
    EXPECT_EQ(parseBoundedJson(R"({"list":[1,2]],)", broken).failure, BoundedJsonParse::Failure::Syntax);
}

TEST(BoundedJson, ASyntaxFaultGivesItsOffsetAndNoValue)
{
    const BoundedJsonParse broken = parseBoundedJson(R"({"a": tru})");
    EXPECT_EQ(broken.failure, BoundedJsonParse::Failure::Syntax);
    EXPECT_FALSE(broken.value.has_value());
    EXPECT_EQ(broken.byte, 10U);
    EXPECT_NE(broken.message.find("parse error"), std::string::npos) << broken.message;
    for (const char* text : {"", "{", "[1,]", "{} trailing"})
        EXPECT_FALSE(parseJsonOrNone(text).has_value()) << text;
}

// A number past the range of a double is told from a syntax fault, with the key that holds it.
TEST(BoundedJson, ANumberOutOfRangeNamesItsKey)
{
    const struct {
        const char* text;
        const char* keyPath;
    } cases[] = {
        {R"({"a": {"b": [0, {"c": 1e999999}]}})", "a.b[1].c"},
        {R"({"n": -1e400})", "n"},
        {"[2e308]", "[0]"},
    };
    for (const auto& c : cases) {
        const BoundedJsonParse parsed = parseBoundedJson(c.text);
        EXPECT_EQ(parsed.failure, BoundedJsonParse::Failure::NumberOutOfRange) << c.text;
        EXPECT_EQ(parsed.keyPath, c.keyPath) << c.text;
        EXPECT_FALSE(parsed.value.has_value()) << c.text;
    }
    EXPECT_TRUE(parseBoundedJson(R"({"n": 1e308})").ok());
}

TEST(BoundedJson, AnObjectTextNestedTooDeepStaysText)
{
    const Json deep(R"({"a":)" + nestedArrays(kJsonDepthLimit + 1) + "}");
    EXPECT_EQ(decodeJsonObjectOrText(deep), deep);
}

} // namespace
} // namespace velmor::app
