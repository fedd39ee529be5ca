// Truth values, version comparison and the JSON-or-text reader of configuration values.
#include "app/foundation/text/config_values.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

TEST(IsTruthy, AcceptsTrueOneAndOnInAnyCase)
{
    struct Case {
        Json value;
        bool truthy;
    };
    // Both type and exact text matter. The integer 1 is true, but the floating 1.0 and the text
    // "1.0" are not; text is not trimmed, so " true" is false; and "yes" is not an accepted word.
    const Case cases[] = {
        {Json("true"), true}, {Json("TRUE"), true}, {Json("True"), true}, {Json("1"), true},
        {Json("on"), true},   {Json("On"), true},   {Json(true), true},   {Json(1), true},
        {Json("yes"), false}, {Json("0"), false},   {Json("false"), false}, {Json(""), false},
        {Json(" true"), false}, {Json("1.0"), false}, {Json(1.0), false}, {Json(false), false},
        {Json(nullptr), false}, {Json(0), false},   {Json::array({1}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTruthy(c.value), c.truthy) << c.value.dump();
    // The overload for optional text treats an absent value as false.
    EXPECT_FALSE(isTruthy(std::optional<QString>()));
    EXPECT_TRUE(isTruthy(std::optional<QString>(QStringLiteral("ON"))));
}

TEST(CompareDottedVersions, ComparesGroupByGroupWithZerosForMissingGroups)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        std::optional<int> result;
    };
    // Groups compare as numbers, not as text: 1.10 is above 1.9 because 10 > 9, and "01" equals
    // "1". An empty or non-numeric group, as in "1..2" or "1.2-beta", gives no result at all, so
    // callers must handle that apart from "equal".
    const Case cases[] = {
        {u"1.2", u"1.2.0", 0},      {u"1.3", u"1.2.0", 1},     {u"0.9", u"1.0", -1},
        {u"1.10", u"1.9", 1},       {u"2", u"10", -1},         {u"01.2", u"1.2", 0},
        {u"1.2.3.4", u"1.2.3", 1},  {u"3.0.0", u"3", 0},       {u"1.2-beta", u"1.2", std::nullopt},
        {u"1..2", u"1.2", std::nullopt}, {u"", u"1", std::nullopt}, {u"1.x", u"1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareDottedVersions(QStringView(c.a), QStringView(c.b)), c.result)
            << QString::fromUtf16(c.a).toStdString() << " vs " << QString::fromUtf16(c.b).toStdString();
        // Swapping the sides must flip the sign. The guard is needed because a case without a
        // result has nothing to negate.
        if (c.result) {
            EXPECT_EQ(compareDottedVersions(QStringView(c.b), QStringView(c.a)), -*c.result);
        }
    }
}

TEST(DecodeJsonObjectOrText, DecodesOnlyTextsThatAreJsonObjects)
{
    const Json object = decodeJsonObjectOrText(Json(R"({"b":1,"a":{"y":2,"x":3}})"));
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object.dump(), R"({"b":1,"a":{"y":2,"x":3}})"); // order kept

    // All of these come back as they went in. The text must be an object from its first character
    // to its last: a leading space or trailing word is enough to leave it as text, and so is a
    // valid array. Values that are not text, even a real object, pass through.
    for (const Json& unchanged : {Json(R"( {"a":1})"), Json("[1,2]"), Json("{broken"), Json("{\"a\":1} trailing"),
                                  Json("plain"), Json(""), Json(5), Json(nullptr), Json::object({{"k", "v"}})}) {
        EXPECT_EQ(decodeJsonObjectOrText(unchanged), unchanged) << unchanged.dump();
    }
    EXPECT_TRUE(decodeJsonObjectOrText(QStringLiteral("{\"status\":\"ok\"}")).is_object());
}

} // namespace
} // namespace velmor::app
