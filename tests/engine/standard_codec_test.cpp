/*
 * Pins the binary format of values, method calls and envelopes from both sides. Round trips show
 * that the encoder and decoder agree with each other, and hand-written bytes show that both agree
 * with the format, which a fault shared by the two would otherwise hide. Further tables cover the
 * size field, the alignment of doubles and the forms that are accepted but never written. Padding
 * is counted from the start of the whole message, so several tests place values behind a prefix of
 * odd length.
 */
#include "velmor/engine/standard_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "codec_test_helpers.h"

namespace velmor::engine {
namespace {

using namespace codec_test;

// --- Round trips -----------------------------------------------------------------------

// Values are made inside the test, not when the cases are registered: the large ones would
// otherwise be built (and copied) in every test process at start-up.
struct RoundTripCase {
    std::string name;
    // Called once in each test that uses the case, so it must be able to give the same value
    // again.
    std::function<EncodableValue()> make;
    bool comparable = true;  // false for NaN, which never equals itself
};

// For values small enough to be built at registration. The lambda keeps a copy and returns a new
// one on each call; large values get a lambda that builds them instead.
RoundTripCase just(std::string name, EncodableValue value, bool comparable = true)
{
    return {std::move(name), [value] { return value; }, comparable};
}

std::vector<RoundTripCase> roundTripCases()
{
    // Int64Small holds a number that would fit in 32 bits: it must keep its 64-bit tag, which the
    // comparison of the bytes would reveal. DoublesAfterOddOffsets mixes in short strings and
    // integers, so the doubles need different amounts of padding.
    std::vector<RoundTripCase> cases = {
        just("Null", EncodableValue()),
        just("True", true),
        just("False", false),
        just("Int32Zero", std::int32_t{0}),
        just("Int32MinusOne", std::int32_t{-1}),
        just("Int32Min", std::numeric_limits<std::int32_t>::min()),
        just("Int32Max", std::numeric_limits<std::int32_t>::max()),
        just("Int64Small", std::int64_t{5}),
        just("Int64Min", std::numeric_limits<std::int64_t>::min()),
        just("Int64Max", std::numeric_limits<std::int64_t>::max()),
        just("DoubleZero", 0.0),
        just("DoubleNegativeZero", -0.0),
        just("DoubleFraction", 0.1),
        just("DoubleMax", std::numeric_limits<double>::max()),
        just("DoubleDenormal", std::numeric_limits<double>::denorm_min()),
        just("DoubleInfinity", -std::numeric_limits<double>::infinity()),
        just("DoubleNaN", std::numeric_limits<double>::quiet_NaN(), false),
        just("StringEmpty", ""),
        just("StringUtf8", "grüße ✓ 日本"),
        just("StringWithNul", std::string("a\0b", 3)),
        just("BytesEmpty", std::vector<std::uint8_t>{}),
        just("ListEmpty", EncodableList{}),
        just("MapEmpty", EncodableMap{}),
        {"Rich", richValue},
        just("NestedListsAndMaps",
             EncodableList{EncodableMap{{"a", EncodableList{EncodableMap{{"b", EncodableList{}}}}}},
                           EncodableList{EncodableList{EncodableList{1}}}, EncodableMap{}}),
        just("NonStringKeys",
             EncodableMap{{EncodableValue(), "null"},
                          {true, "bool"},
                          {std::int32_t{1}, "int32"},
                          {std::int64_t{1}, "int64"},
                          {1.0, "double"},
                          {std::vector<std::uint8_t>{1}, "bytes"},
                          {EncodableList{1, "x"}, "list"},
                          {EncodableMap{{"m", 1}}, "map"}}),
        just("MapOrderKept", EncodableMap{{"z", 1}, {"a", 2}, {"m", 3}, {"b", 4}}),
        just("DoublesAfterOddOffsets",
             EncodableList{true, 1.5, "ab", 2.5, std::int32_t{7}, -3.25, std::vector<std::uint8_t>{1},
                           1e300, EncodableMap{{"x", 0.125}}}),
        {"DeepestNesting", [] { return nestedLists(StandardMessageCodec::kMaxDepth); }},
        // Duplicate keys are what a peer may send; the decoder keeps them as they came.
        {"DuplicateKeysKept",
         [] {
             EncodableMap duplicates;
             duplicates.append("k", 1);
             duplicates.append("k", 2);
             return EncodableValue(std::move(duplicates));
         }},
        {"Map254", [] { return mapOfInts(254); }},
        {"Map65536", [] { return mapOfInts(65536); }},
    };
    // Both sides of every size-field boundary.
    const std::pair<const char*, std::size_t> sizes[] = {
        {"253", 253}, {"254", 254}, {"255", 255}, {"65535", 65535}, {"65536", 65536}};
    // 253 is the last size that fits in one byte, 254 the first that needs three, 65535 the last
    // of those and 65536 the first that needs five.
    for (const auto& [label, n] : sizes) {
        // A C++17 lambda cannot capture the name of a structured binding, so the size goes into a
        // plain variable first. It is captured by value because the lambdas run long after this
        // loop has ended.
        const std::size_t size = n;
        // The label holds digits only, which keeps the finished name, such as String253, valid as
        // a test name.
        cases.push_back({std::string("String") + label, [size] { return EncodableValue(std::string(size, 'x')); }});
        cases.push_back({std::string("Bytes") + label, [size] { return EncodableValue(byteRun(size)); }});
        cases.push_back({std::string("List") + label, [size] { return listOfNulls(size); }});
    }
    return cases;
}

class CodecRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTripTest, DecodesToTheSameValueAndBytes)
{
    const RoundTripCase& c = GetParam();
    const EncodableValue value = c.make();
    const QByteArray encoded = StandardMessageCodec::encode(value);
    const auto decoded = StandardMessageCodec::decode(encoded);
    // The value may be dereferenced only after success, so a failure has to end the test here.
    ASSERT_TRUE(decoded) << decoded.error;
    if (c.comparable) {
        EXPECT_EQ(*decoded.value, value);
    }
    // The encoding is one-to-one, so equal bytes also catch what == cannot (NaN, -0.0).
    EXPECT_EQ(StandardMessageCodec::encode(*decoded.value), encoded);
}

// Places the value between two others. The prefix moves it to offset 5, where a double has its tag
// at 5, two padding bytes and its value at 8, instead of the seven padding bytes it gets at the
// start of a message.
TEST_P(CodecRoundTripTest, DecodesAtAnOffsetAfterAnOddPrefix)
{
    const RoundTripCase& c = GetParam();
    const EncodableValue value = c.make();
    QByteArray message = StandardMessageCodec::encode("abc");  // 5 bytes
    StandardMessageCodec::encodeInto(message, value);
    // A marker behind the value: if the second read stopped too early or too late, the third would
    // start on the wrong byte and not give 42.
    StandardMessageCodec::encodeInto(message, std::int32_t{42});

    std::size_t offset = 0;
    // decodeAt moves the offset past the value it read and does not mind the bytes that follow,
    // whereas decode refuses trailing bytes.
    const auto first = StandardMessageCodec::decodeAt(message, offset);
    ASSERT_TRUE(first) << first.error;
    EXPECT_EQ(*first.value, EncodableValue("abc"));
    EXPECT_EQ(offset, 5u);
    const auto second = StandardMessageCodec::decodeAt(message, offset);
    ASSERT_TRUE(second) << second.error;
    // A NaN cannot be compared, but the marker read next still shows that the right number of
    // bytes was used.
    if (c.comparable) {
        EXPECT_EQ(*second.value, value);
    }
    const auto third = StandardMessageCodec::decodeAt(message, offset);
    ASSERT_TRUE(third) << third.error;
    EXPECT_EQ(*third.value, EncodableValue(std::int32_t{42}));
    // The three reads together must use up the message exactly, with nothing left over.
    EXPECT_EQ(offset, static_cast<std::size_t>(message.size()));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, CodecRoundTripTest, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& c) { return c.param.name; });

// --- The bytes themselves, written out by hand from the format -------------------------

struct KnownBytesCase {
    const char* name;
    EncodableValue value;
    // Must be exactly what the encoder writes, since the test compares in both directions. Bytes
    // that can only be decoded belong in decodeOnlyCases.
    QByteArray bytes;
};

std::vector<KnownBytesCase> knownBytesCases()
{
    // Numbers are stored with the lowest byte first, so -2 is fe ff ff ff. A string's size counts
    // UTF-8 bytes, not characters: "hé" has size 3 because é takes two. The lone double has its
    // tag at 0, seven bytes of padding and its value from 8 to 15.
    return {
        {"Null", EncodableValue(), bytes({0})},
        {"True", true, bytes({1})},
        {"False", false, bytes({2})},
        {"Int32", std::int32_t{-2}, bytes({3, 0xfe, 0xff, 0xff, 0xff})},
        {"Int64", std::int64_t{0x0102030405060708}, bytes({4, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"DoubleAlignedAfterTag", 1.0,
         bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {"StringIsUtf8", "hé", bytes({7, 3, 'h', 0xc3, 0xa9})},
        {"Bytes", std::vector<std::uint8_t>{1, 2, 255}, bytes({8, 3, 1, 2, 255})},
        // A list of integers is a plain list, never a typed list.
        {"ListOfInt32", EncodableList{std::int32_t{1}, "a"}, bytes({12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'})},
        {"MapWithPaddedDouble",
         EncodableMap{{"a", std::int32_t{1}}, {"b", EncodableList{true, EncodableValue()}}, {"c", 1.0}},
         bytes({13, 3,                                 //
                7, 1, 'a', 3, 1, 0, 0, 0,              //
                7, 1, 'b', 12, 2, 1, 0,                //
                7, 1, 'c', 6, 0, 0, 0,                 // tag at 20, padding to 24
                0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
    };
}

class CodecKnownBytesTest : public ::testing::TestWithParam<KnownBytesCase> {};

TEST_P(CodecKnownBytesTest, EncodesToAndDecodesFromTheseBytes)
{
    const KnownBytesCase& c = GetParam();
    // Compared as hex text, so that a mismatch prints as bytes one can read against the table.
    EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(' '), c.bytes.toHex(' '));
    const auto decoded = StandardMessageCodec::decode(c.bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Format, CodecKnownBytesTest, ::testing::ValuesIn(knownBytesCases()),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(CodecSizeFieldTest, UsesOneThreeOrFiveBytesAtTheBoundaries)
{
    struct Boundary {
        std::size_t n;
        QByteArray sizeField;
    };
    // The marker 254 is followed by two size bytes and 255 by four, lowest byte first. 70000 is
    // 0x11170 and so becomes 70 11 01 00. The sizes 254 and 255 cannot use the short form because
    // those two bytes are the markers.
    const Boundary boundaries[] = {
        {0, bytes({0})},
        {253, bytes({253})},
        {254, bytes({254, 254, 0})},
        {255, bytes({254, 255, 0})},
        {65535, bytes({254, 255, 255})},
        {65536, bytes({255, 0, 0, 1, 0})},
        {70000, bytes({255, 0x70, 0x11, 1, 0})},
    };
    for (const Boundary& b : boundaries) {
        SCOPED_TRACE(b.n);
        const QByteArray text = StandardMessageCodec::encode(std::string(b.n, 'q'));
        // QByteArray(1, 7) is a single byte of value 7, the string tag, so the expected start of
        // the message is the tag and then the size field.
        EXPECT_EQ(text.left(1 + b.sizeField.size()), QByteArray(1, 7) + b.sizeField);
        // For 254 characters this is 1 + 3 + 254 = 258 bytes.
        EXPECT_EQ(static_cast<std::size_t>(text.size()), 1 + b.sizeField.size() + b.n);

        const QByteArray list = StandardMessageCodec::encode(listOfNulls(b.n));
        EXPECT_EQ(list.left(1 + b.sizeField.size()), QByteArray(1, 12) + b.sizeField);
        // A null is just its tag, one byte, so a list of n nulls is as long as a string of n
        // characters.
        EXPECT_EQ(static_cast<std::size_t>(list.size()), 1 + b.sizeField.size() + b.n);
    }
}

TEST(CodecAlignmentTest, DoublesStartAtMultiplesOfEightWithZeroPadding)
{
    // After a prefix of every length 0..8, the double's eight bytes must start on a
    // multiple of eight and the gap must be zeros.
    for (int prefix = 0; prefix <= 8; ++prefix) {
        SCOPED_TRACE(prefix);
        // The filler is not zero, so it cannot be mistaken for padding.
        QByteArray message(prefix, '\x2a');
        StandardMessageCodec::encodeInto(message, -2.5);
        const qsizetype tagAt = prefix;
        // Rounds the position after the tag up to a multiple of eight. With prefix 0 that is (0 +
        // 1 + 7) / 8 * 8 = 8, leaving seven bytes of padding. With prefix 7 it is 15 / 8 * 8 = 8,
        // right behind the tag, so the gap is empty. With prefix 8 it is 16.
        const qsizetype valueAt = (tagAt + 1 + 7) / 8 * 8;
        ASSERT_EQ(message.size(), valueAt + 8);
        EXPECT_EQ(message.at(tagAt), '\x06');
        EXPECT_EQ(message.mid(tagAt + 1, valueAt - tagAt - 1), QByteArray(valueAt - tagAt - 1, '\0'));
        // -2.5 is 0xc004000000000000, written here from its lowest byte.
        EXPECT_EQ(message.mid(valueAt), bytes({0, 0, 0, 0, 0, 0, 0x04, 0xc0}));
    }
}

// --- Accepted forms the encoder does not write ------------------------------------------

struct DecodeOnlyCase {
    const char* name;
    QByteArray bytes;
    // Typed lists arrive as ordinary lists, so the expected value does not show which form the
    // bytes had.
    EncodableValue expected;
};

std::vector<DecodeOnlyCase> decodeOnlyCases()
{
    // The elements of a typed list are aligned as a block after the count. In
    // Int32ListAlignedAfterOddOffset the tag is at 3 and the count at 4, so three padding bytes
    // bring the first element to 8. Int32ListEmpty shows that the padding is read even without
    // elements; otherwise its last two bytes would be refused as trailing.
    return {
        {"Int32List", bytes({9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}),
         EncodableList{std::int32_t{1}, std::int32_t{-1}}},
        {"Int32ListAlignedAfterOddOffset", bytes({12, 2, 0, 9, 1, 0, 0, 0, 7, 0, 0, 0}),
         EncodableList{EncodableValue(), EncodableList{std::int32_t{7}}}},
        {"Int32ListEmpty", bytes({9, 0, 0, 0}), EncodableList{}},
        {"Int64List", bytes({10, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x80}),
         EncodableList{std::numeric_limits<std::int64_t>::min() + 2}},
        {"Float64List",
         bytes({11, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f, 0, 0, 0, 0, 0, 0, 0xd0, 0xbf}),
         EncodableList{1.5, -0.25}},
        {"Float32ListWidensToDouble", bytes({14, 2, 0, 0, 0, 0, 0xc0, 0x3f, 0, 0, 0, 0xc0}),
         EncodableList{1.5, -2.0}},
        {"LongSizeFormForShortString", bytes({7, 254, 3, 0}) + "abc", "abc"},
        {"WideSizeFormForShortString", bytes({7, 255, 3, 0, 0, 0}) + "abc", "abc"},
        {"PaddingContentIgnored", bytes({6, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}), 1.0},
        {"DuplicateMapKeys", bytes({13, 2, 7, 1, 'k', 1, 7, 1, 'k', 2}),
         [] {
             // Two entries with the same key, in the order the bytes give them: true first, then
             // false.
             EncodableMap map;
             map.append("k", true);
             map.append("k", false);
             return EncodableValue(std::move(map));
         }()},
    };
}

class CodecDecodeOnlyTest : public ::testing::TestWithParam<DecodeOnlyCase> {};

// Checks decoding only: encoding these values again would give the plain forms and not the bytes
// of the case.
TEST_P(CodecDecodeOnlyTest, DecodesToTheExpectedValue)
{
    const DecodeOnlyCase& c = GetParam();
    const auto decoded = StandardMessageCodec::decode(c.bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lenient, CodecDecodeOnlyTest, ::testing::ValuesIn(decodeOnlyCases()),
                         [](const auto& c) { return std::string(c.param.name); });

// --- Method calls and envelopes ---------------------------------------------------------

TEST(MethodCodecTest, MethodCallsRoundTrip)
{
    // An empty method name is valid. "ünïcode" takes nine bytes in UTF-8, so tag, size and name
    // end at 11; the double's tag is at 11 and its value at 16, after four padding bytes. The name
    // of 300 characters needs the longer size field.
    const MethodCall calls[] = {
        {"ping", EncodableValue()},
        {"connect", EncodableMap{{"node", "de-1"}, {"protocol", "auto"}}},
        {"", EncodableList{1, 2.5, "x"}},
        {"ünïcode", 0.75},  // double right after an odd-length name
        {std::string(300, 'm'), richValue()},
    };
    for (const MethodCall& call : calls) {
        SCOPED_TRACE(call.method);
        const auto decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, call);
    }
}

TEST(MethodCodecTest, EnvelopesRoundTrip)
{
    const MethodEnvelope envelopes[] = {
        MethodEnvelope::success(EncodableValue()),
        MethodEnvelope::success(0.5),
        MethodEnvelope::success(richValue()),
        MethodEnvelope::failure("UNAVAILABLE", "helper not running"),
        MethodEnvelope::failure("E", "", EncodableMap{{"retry", true}, {"after", 2.0}}),
        MethodEnvelope::failure("", "m", EncodableList{1}),
        MethodEnvelope::notImplemented(),
    };
    for (const MethodEnvelope& envelope : envelopes) {
        const QByteArray encoded = StandardMethodCodec::encodeEnvelope(envelope);
        // Envelopes have no name to show, so the trace gives their bytes; for notImplemented it is
        // empty.
        SCOPED_TRACE(encoded.toHex(' ').toStdString());
        const auto decoded = StandardMethodCodec::decodeEnvelope(encoded);
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, envelope);
    }
}

TEST(MethodCodecTest, KnownBytes)
{
    // A method call has no header of its own: it is the name as a string value, directly followed
    // by the arguments as a second value.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({"go", std::int32_t{1}}),
              bytes({7, 2, 'g', 'o', 3, 1, 0, 0, 0}));
    // The envelope byte counts towards the double's alignment.
    EXPECT_EQ(StandardMethodCodec::encodeEnvelope(MethodEnvelope::success(1.0)),
              bytes({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // The kind byte 1 is followed by code, message and details. Details that were not given are
    // still written, as a null, because the decoder refuses an error envelope that ends before
    // them.
    EXPECT_EQ(StandardMethodCodec::encodeEnvelope(MethodEnvelope::failure("E", "m")),
              bytes({1, 7, 1, 'E', 7, 1, 'm', 0}));
    EXPECT_TRUE(StandardMethodCodec::encodeEnvelope(MethodEnvelope::notImplemented()).isEmpty());
}

// The null takes the place of the message, and the empty map behind it must still be read as the
// details. After decoding, a null message can no longer be told from an empty one.
TEST(MethodCodecTest, ErrorEnvelopeWithNullMessageDecodesToAnEmptyMessage)
{
    const auto decoded = StandardMethodCodec::decodeEnvelope(bytes({1, 7, 1, 'E', 0, 13, 0}));
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.value, MethodEnvelope::failure("E", "", EncodableMap{}));
}

// No bytes at all is a valid reply with a meaning of its own, unlike an empty method call or an
// empty value, which are errors.
TEST(MethodCodecTest, EmptyReplyIsNotImplemented)
{
    const auto decoded = StandardMethodCodec::decodeEnvelope(QByteArray());
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.value->kind, MethodEnvelope::Kind::NotImplemented);
}

} // namespace
} // namespace velmor::engine
