// Real-number, integer and text forms, and the parse rules that read them back.
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/real_format.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/version_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>

namespace velmor::app {
namespace {

// Fixes the text forms of reals and of whole JSON values, and the rules by which integers, reals
// and version strings are read. Most tests walk a local table of input and expected result, where
// an empty optional means that the text is refused. The real formatter and parser are also tied
// together by a round trip over random values. Another test builds a very deep value to show that
// its text form does not depend on stack depth. The tests are independent of one another.
struct RealCase {
    double value;
    const char* text;
};

TEST(FormatReal, WritesTheShortestFormWithAPointAndTheExponentOnlyAtTheEdges)
{
    // The rows sit on both sides of the switch to an exponent: 9.999999999999999e20 is written out
    // in full and 1e21 is not, 0.000001 is written out and 1e-7 is not. Digits are the fewest that
    // identify the double, so the first one is padded with zeros.
    const RealCase cases[] = {
        {57.0, "57.0"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e15, "1000000000000000.0"},
        {1e20, "100000000000000000000.0"},
        {9.999999999999999e20, "999999999999999900000.0"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {1.5e300, "1.5e+300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {0.00001, "0.00001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.75, "-2.75"},
        {123456.789, "123456.789"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatReal(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(FormatReal, EveryFormReadsBackToTheSameValue)
{
    // Random bit patterns spread the values over the whole exponent range, which a uniform
    // distribution of reals would not do. The fixed seed keeps a failure repeatable.
    std::mt19937_64 random(20240501);
    std::uniform_int_distribution<std::uint64_t> bits;
    int checked = 0;
    while (checked < 20000) {
        const std::uint64_t raw = bits(random);
        double value = 0;
        std::memcpy(&value, &raw, sizeof value);
        // Infinities and NaNs are skipped because parseReal refuses their names; they do not count
        // toward the 20000.
        if (!std::isfinite(value))
            continue;
        ++checked;
        const QString text = formatReal(value);
        const auto back = parseReal(text);
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        // The sign is compared separately since -0.0 equals 0.0.
        EXPECT_EQ(std::signbit(*back), std::signbit(value)) << text.toStdString();
        EXPECT_EQ(*back, value) << text.toStdString();
        const bool exponentForm = text.contains(u'e');
        const double magnitude = std::abs(value);
        // An exponent appears exactly for magnitudes from 1e21 up or below 1e-6. Zero is below
        // that bound but is still written as "0.0".
        EXPECT_EQ(exponentForm, magnitude != 0.0 && (magnitude >= 1e21 || magnitude < 1e-6)) << text.toStdString();
        // Without an exponent the point is what marks the text as a real, as in "57.0".
        if (!exponentForm) {
            EXPECT_TRUE(text.contains(u'.')) << text.toStdString();
        }
    }
}

TEST(TextForm, WritesEveryKindOfValue)
{
    // Strings and keys appear without quotes, also inside containers, so the form is meant for
    // reading and cannot be parsed back as JSON.
    const Json nested = Json::parse(R"({"a": [1, 2.5, "x", null, true], "b": {"c": 57.0, "d": "text"}, "e": []})");
    struct Case {
        Json value;
        const char* text;
    };
    const Case cases[] = {
        {Json("as is"), "as is"},
        {Json(42), "42"},
        {Json(-7), "-7"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(57.0), "57.0"},
        {Json(1e21), "1e+21"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(nullptr), "null"},
        {Json::array({1, "two", 3.0}), "[1, two, 3.0]"},
        {Json::object(), "{}"},
        {nested, "{a: [1, 2.5, x, null, true], b: {c: 57.0, d: text}, e: []}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textForm(c.value), QString::fromUtf8(c.text)) << c.text;
}

// A value built in the process may nest deeper than any reader lets through: its text form
// is still made, without running out of stack.
TEST(TextForm, AValueNestedThreeHundredThousandDeepStillHasItsForm)
{
    // Counts the containers, the root included, so the loop below adds one fewer. With 3 in its
    // place the result would be "[1, {k: []}]".
    constexpr int kDepth = 300000;
    Json root = Json::array();
    // Points at the innermost container. It stays valid because a parent is not changed again once
    // the pointer has moved into its newest child.
    Json* inner = &root;
    QString open = QStringLiteral("[");
    QString close = QStringLiteral("]");
    for (int i = 1; i < kDepth; ++i) {
        // Odd rounds put a map into the current array and even rounds an array into the current
        // map, so both kinds are nested in turn.
        if (i % 2 == 1) {
            inner->push_back(1);
            inner->push_back(Json::object());
            inner = &inner->back();
            open += QStringLiteral("1, {");
            close += QLatin1Char('}');
        } else {
            (*inner)["k"] = Json::array();
            inner = &(*inner)["k"];
            open += QStringLiteral("k: [");
            close += QLatin1Char(']');
        }
    }
    // The closing marks were gathered from the outside in.
    std::reverse(close.begin(), close.end());
    EXPECT_EQ(textForm(root), open + close);
}

TEST(TextForm, KeepsTheInsertionOrderOfMapsAndTellsMissingFromNull)
{
    Json map = Json::object();
    map["z"] = 1;
    map["a"] = 2;
    map["z"] = 3; // keeps its place
    EXPECT_EQ(textForm(map), QStringLiteral("{z: 3, a: 2}"));

    const Json fields = Json::parse(R"({"n": null, "t": "x", "i": 86})");
    EXPECT_EQ(textOfKey(fields, "t"), QStringLiteral("x"));
    EXPECT_EQ(textOfKey(fields, "i"), QStringLiteral("86"));
    // A null value, a missing key and a value that is no map all give no text, so a caller cannot
    // mistake null for the word "null".
    EXPECT_FALSE(textOfKey(fields, "n").has_value());
    EXPECT_FALSE(textOfKey(fields, "missing").has_value());
    EXPECT_FALSE(textOfKey(Json::array(), "t").has_value());
}

TEST(ParseInteger, AcceptsOnlyASignAndAsciiDigitsInRange)
{
    struct Case {
        const char16_t* text;
        std::optional<qint64> value;
    };
    // Both ends of the signed 64-bit range are accepted, and one step beyond either is refused
    // instead of wrapping. Leading zeros do not mean octal: "007" is 7.
    const Case cases[] = {
        {u"0", 0},
        {u"-0", 0},
        {u"+5", 5},
        {u"007", 7},
        {u"1714550400000", 1714550400000},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"1.0", std::nullopt},
        {u"1e3", std::nullopt},
        {u"0x10", std::nullopt},
        {u"--1", std::nullopt},
        {u"\uFF11", std::nullopt}, // full-width digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(ParseDecimalOrHexInteger, ReadsDecimalOrSixteenHexDigitsAfterTheLowerCasePrefix)
{
    struct Case {
        const char16_t* text;
        std::optional<qint64> value;
    };
    // Hex digits fill a 64-bit pattern, so 0xFF00FF00 stays the positive 4278255360 and only a set
    // top bit of all 64 makes the result negative. Without the prefix the text must be a plain
    // decimal integer, so "x10" and "12.5" fail.
    const Case cases[] = {
        {u"255", 255},
        {u"-1", -1},
        {u"0xff", 255},
        {u"0xFF00FF00", 0xFF00FF00},
        {u"+0x10", 16},
        {u"-0x1", -1},
        {u"0xFFFFFFFFFFFFFFFF", -1}, // all 64 bits, read as two's complement
        {u"0x1FFFFFFFFFFFFFFFF", std::nullopt}, // seventeen digits
        {u"0x", std::nullopt},
        {u"0xFG", std::nullopt},
        {u"0X10", std::nullopt},
        {u"x10", std::nullopt},
        {u" 0x10", std::nullopt},
        {u"12.5", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimalOrHexInteger(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(ParseReal, AcceptsDecimalAndExponentFormsOnly)
{
    struct Case {
        const char16_t* text;
        std::optional<double> value;
    };
    // Digits are needed on at least one side of the point and after an exponent mark. A value too
    // large or too small for a double is refused, not turned into infinity or zero.
    const Case cases[] = {
        {u"1.5", 1.5},
        {u".5", 0.5},
        {u"5.", 5.0},
        {u"-2.5e-3", -2.5e-3},
        {u"1E3", 1000.0},
        {u"+1", 1.0},
        {u"1e+21", 1e21},
        {u"0.000001", 0.000001},
        {u"-0.0", -0.0},
        {u"1e400", std::nullopt},
        {u"1e-400", std::nullopt},
        {u"NaN", std::nullopt},
        {u"Infinity", std::nullopt},
        {u"inf", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u".", std::nullopt},
        {u"e5", std::nullopt},
        {u"1e", std::nullopt},
        {u"1e+", std::nullopt},
        {u"0x1p3", std::nullopt},
        {u"1,5", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseReal(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(TruncateToInteger, GoesTowardZeroAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(truncateToInteger(2.9), 2);
    EXPECT_EQ(truncateToInteger(-2.9), -2);
    EXPECT_EQ(truncateToInteger(-0.5), 0);
    // -2^63 is exact as a double and is the lowest qint64. 2^63 is exact too but one above the
    // highest, so the next line expects a refusal.
    EXPECT_EQ(truncateToInteger(-9223372036854775808.0), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(truncateToInteger(9223372036854775808.0).has_value());
    EXPECT_FALSE(truncateToInteger(std::nan("")).has_value());
    EXPECT_FALSE(truncateToInteger(std::numeric_limits<double>::infinity()).has_value());
}

TEST(ParseVersion, ReadsEachPartWithTheBlanksAroundItIgnored)
{
    struct Case {
        const char16_t* text;
        VersionParts parts;
    };
    // The text is split at the points, and a part that is not an integer once trimmed counts as 0.
    // "1.2 3.4" has the parts "1", "2 3" and "4", which gives {1, 0, 4}. Missing parts are 0 and
    // those after the third are ignored.
    const Case cases[] = {
        {u"1.2.3", {1, 2, 3}},
        {u"1.2.3 .4", {1, 2, 3}},
        {u" 1 . 2 . 3 ", {1, 2, 3}},
        {u"1.\t2\u00a0.3", {1, 2, 3}},
        {u"\ufeff4.5", {4, 5, 0}},
        {u"1.+2.-3", {1, 2, -3}},
        {u"1.2.3-beta", {1, 2, 0}},
        {u"1.2 3.4", {1, 0, 4}},
        {u"v2.0", {0, 0, 0}},
        {u"1..2", {1, 0, 2}},
        {u"", {0, 0, 0}},
        {u"1.2.3.9", {1, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVersion(QString::fromUtf16(c.text)), c.parts) << QString::fromUtf16(c.text).toStdString();
    // The fourth part is dropped, so the two versions are equal and neither is newer.
    EXPECT_FALSE(isNewerVersion(u"1.2.3 .4", u"1.2.3"));
    EXPECT_TRUE(isNewerVersion(u"1.2.3 ", u"1.2.2"));
    // Parts compare as numbers: 10 is above 9, though as text "10" would come first.
    EXPECT_EQ(compareVersions(u"1.10.0", u"1.9.9"), 1);
    EXPECT_EQ(compareVersions(u"1.2", u" 1.2.0"), 0);
    // The part "3-beta" reads as 0, so this compares 1.2.0 with 1.2.1.
    EXPECT_EQ(compareVersions(u"1.2.3-beta", u"1.2.1"), -1);
}

} // namespace
} // namespace velmor::app
