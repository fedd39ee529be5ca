// Compact and canonical JSON: escapes, number forms, key order.
#include "app/foundation/text/json_writer.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <limits>
#include <random>

namespace velmor::app {
namespace {

// Pins the exact text of the compact and canonical JSON writers and the key comparison behind the
// canonical order. Fixed tables cover strings and numbers, both writers must throw on values JSON
// cannot express, and the order is checked first on chosen keys and then on random ones against
// QString. A last test parses written text again and compares it with its source. The tests share
// no state.
TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls)
{
    // The text is a std::string because one row holds a NUL, which needs an explicit length to
    // survive.
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00", 1), R"("\u0000")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\x1b", R"("\u001b")"},
        {"\x7f", "\"\x7f\""},
        {"a/b", R"("a/b")"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""}, // U+2028 stays as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeCompactJson(Json(c.text)), c.json) << c.json;
}

TEST(JsonWriter, WritesNumbersInTheirTextForms)
{
    struct Case {
        Json value;
        const char* json;
    };
    // Integers and reals keep separate forms: 57 stays "57" while 57.0 keeps its point. The two
    // 64-bit limits show that integers do not pass through a double, which could not hold them all
    // exactly.
    const Case cases[] = {
        {Json(57), "57"},
        {Json(57.0), "57.0"},
        {Json(-0.0), "-0.0"},
        {Json(1e15), "1000000000000000.0"},
        {Json(1e21), "1e+21"},
        {Json(1e-7), "1e-7"},
        {Json(0.000001), "0.000001"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(true), "true"},
        {Json(nullptr), "null"},
        {Json::array({1, 2.5, nullptr, "x"}), R"([1,2.5,null,"x"])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeCompactJson(c.value), c.json) << c.json;
}

TEST(JsonWriter, RejectsValuesWithoutAJsonForm)
{
    const Json nan = Json::object({{"a", std::nan("")}});
    const Json inf = Json::array({std::numeric_limits<double>::infinity()});
    const Json binary = Json::binary({1, 2});
    // 0xC3 opens a two-byte sequence, and "(" cannot continue it.
    const Json badUtf8 = Json::object({{"k", std::string("\xC3(")}});
    const Json badKey = Json::object({{std::string("\xED\xA0\x80"), 1}}); // an encoded surrogate
    // Bad content has to be refused in a key as well as in a value, and by both writers.
    for (const Json* value : {&nan, &inf, &binary, &badUtf8, &badKey}) {
        EXPECT_THROW((void)writeCompactJson(*value), JsonWriteError);
        EXPECT_THROW((void)writeCanonicalJson(*value), JsonWriteError);
    }
}

TEST(JsonWriter, CompactFormKeepsInsertionOrderAndCanonicalFormSortsTheTopLevelOnly)
{
    Json body = Json::object();
    // The keys go in out of order on purpose, and the nested maps too, so that sorting at the
    // wrong level would show.
    body["b"] = 1;
    body["a"] = Json::object({{"z", 1}, {"y", 2}});
    body["_x"] = "u";
    body["B"] = Json::array({Json::object({{"d", 1}, {"c", 2}})});
    body["1"] = false;
    EXPECT_EQ(writeCompactJson(body), R"({"b":1,"a":{"z":1,"y":2},"_x":"u","B":[{"d":1,"c":2}],"1":false})");
    // Digits, then upper case, then "_", then lower case; nested maps untouched.
    EXPECT_EQ(writeCanonicalJson(body), R"({"1":false,"B":[{"d":1,"c":2}],"_x":"u","a":{"z":1,"y":2},"b":1})");
    // A top-level array has no keys to sort, and its elements keep their places.
    EXPECT_EQ(writeCanonicalJson(Json::array({3, 1})), "[3,1]");
}

TEST(JsonWriter, SortsKeysByUtf16CodeUnitsNotByCodePoints)
{
    // U+1F600 is D83D DE00 in UTF-16, so it sorts before U+FF01 and U+E000, though its code
    // point (and its UTF-8 bytes) are larger.
    Json body = Json::object();
    body["\xEF\xBC\x81"] = 1;     // U+FF01
    body["\xF0\x9F\x98\x80"] = 2; // U+1F600
    body["\xEE\x80\x80"] = 3;     // U+E000
    // U+D7FF lies just below the surrogate range, so it comes before the pair D83D DE00, while
    // U+E000 and U+FF01 come after it.
    body["\xED\x9F\xBF"] = 4;     // U+D7FF
    body["z"] = 5;
    EXPECT_EQ(writeCanonicalJson(body),
              "{\"z\":5,\"\xED\x9F\xBF\":4,\"\xF0\x9F\x98\x80\":2,\"\xEE\x80\x80\":3,\"\xEF\xBC\x81\":1}");
}

TEST(JsonWriter, KeyOrderAgreesWithQStringOrderOnMixedText)
{
    // QString compares UTF-16 code units: an independent statement of the order we need.
    const char32_t alphabet[] = {U'a', U'B', U'_', U'0', U'\u00E9', U'\u4E2D', U'\uD7FF', U'\uE000',
                                 U'\uFFFD', U'\U0001F600', U'\U00010000', U'\U0010FFFF'};
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    // Short keys from twelve characters make empty keys, shared prefixes and equal pairs likely.
    // For equal keys the comparison must be false, as a strict order requires.
    std::uniform_int_distribution<int> length(0, 4);
    const auto makeKey = [&] {
        std::u32string key;
        for (int k = length(random); k > 0; --k)
            key += alphabet[pick(random)];
        return QString::fromUcs4(key.data(), static_cast<qsizetype>(key.size()));
    };
    for (int round = 0; round < 5000; ++round) {
        const QString a = makeKey();
        const QString b = makeKey();
        // The keys are compared as UTF-8 here, while QString compares its own UTF-16 units, so the
        // two sides reach the answer by different routes.
        EXPECT_EQ(utf16KeyLess(toUtf8String(a), toUtf8String(b)), a < b)
            << a.toStdString() << " / " << b.toStdString();
    }
}

TEST(JsonWriter, WhatItWritesReadsBackAsTheSameValue)
{
    const Json value = Json::parse(R"({"s":"line\nbreak \"q\" \\ \u0001 é 😀","n":[0,-1,2.5,1e21,1e-7,57.0],)"
                                   R"("m":{"z":null,"a":[true,false]},"big":18446744073709551615})");
    const Json back = Json::parse(writeCompactJson(value));
    EXPECT_EQ(back, value);
    // Comparing the dumps also catches a 57.0 that came back as the integer 57, which value
    // equality may let pass.
    EXPECT_EQ(back.dump(), value.dump()); // order too
}

} // namespace
} // namespace velmor::app
