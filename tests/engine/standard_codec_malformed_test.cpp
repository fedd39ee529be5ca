/*
 * Feeds damaged bytes to the three decoders and checks that they fail inside the buffer with a
 * message and an offset. decodeWith reduces the decoders' different results to one Outcome, so one
 * test body serves them all. A table of hand-written inputs pins the exact error of each kind of
 * damage. The robustness tests then take well-formed messages from validMessages and cut them at
 * each length or overwrite single bytes, where only the general rules can be checked.
 */
#include "velmor/engine/standard_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_helpers.h"

namespace velmor::engine {
namespace {

using namespace codec_test;

// Malformed input: every decoder refuses it with a clear error at the right offset and never
// reads outside the buffer.

enum class Decoder { Value, MethodCall, Envelope };

// Holds what the three results have in common. The decoded value is left out because its type
// differs per decoder; a test that needs it has to decode again.
struct Outcome {
    bool ok = false;
    std::string error;
    std::size_t errorOffset = 0;
};

Outcome decodeWith(Decoder decoder, const QByteArray& input)
{
    // Generic because each decoder returns a result type of its own; the lambda relies only on the
    // conversion to bool, error and errorOffset.
    auto outcome = [](const auto& d) { return Outcome{static_cast<bool>(d), d.error, d.errorOffset}; };
    switch (decoder) {
    case Decoder::Value:
        return outcome(StandardMessageCodec::decode(input));
    case Decoder::MethodCall:
        return outcome(StandardMethodCodec::decodeMethodCall(input));
    case Decoder::Envelope:
        return outcome(StandardMethodCodec::decodeEnvelope(input));
    }
    // Reached only for a value outside the enum. The default Outcome counts as a failure with an
    // empty message, so the tests that expect success or a message text would notice it.
    return {};
}

// The error is matched as a part of the message, so a row may give just its beginning. The offset
// must match exactly and counts from the start of the whole message, also for faults deep inside a
// list or an envelope.
struct MalformedCase {
    const char* name;
    Decoder decoder;
    QByteArray bytes;
    const char* error;
    std::size_t offset;
};

// The offset names the item that could not be read. In {12, 1, 15} the list tag and its count take
// bytes 0 and 1, so the bad tag is at 2. A size larger than the rest of the buffer is reported at
// the size field, hence 1 for {7, 5, 'a', 'b'}. In DoubleTruncated the padding ends at byte 8,
// where three of the eight value bytes are left, so the offset is 8.
std::vector<MalformedCase> malformedCases()
{
    constexpr auto V = Decoder::Value;
    constexpr auto M = Decoder::MethodCall;
    constexpr auto E = Decoder::Envelope;
    // The expected offsets follow from the bytes per level: a nested list takes two and a nested
    // map three. With a limit of 512 the first level too many starts at 2 * 512 = 1024 for lists
    // and 3 * 512 = 1536 for maps. The message text spells out 512, so a changed limit needs those
    // two rows changed as well.
    const int depth = StandardMessageCodec::kMaxDepth;
    // The huge counts, 4294967295 with hardly a byte behind them, must be refused by comparing the
    // count with the bytes left, before any element is read or room is made for it.
    return {
        {"Empty", V, QByteArray(), "truncated type tag", 0},
        {"UnknownTag5", V, bytes({5, 0}), "unknown type tag 5", 0},
        {"UnknownTag255", V, bytes({255}), "unknown type tag 255", 0},
        {"UnknownTagInList", V, bytes({12, 1, 15}), "unknown type tag 15", 2},
        {"Int32Truncated", V, bytes({3, 1, 0, 0}), "truncated int32", 1},
        {"Int64Truncated", V, bytes({4, 1, 2, 3, 4, 5, 6, 7}), "truncated int64", 1},
        {"DoublePaddingPastEnd", V, bytes({6, 0, 0}), "truncated float64: padding", 1},
        {"DoubleTruncated", V, bytes({6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}), "truncated float64", 8},
        {"StringSizePastEnd", V, bytes({7, 5, 'a', 'b'}), "string of size 5 runs past the end", 1},
        {"StringSize16Truncated", V, bytes({7, 254, 1}), "truncated size", 2},
        {"StringSize32Truncated", V, bytes({7, 255, 1, 0, 0}), "truncated size", 2},
        {"StringHugeSize", V, bytes({7, 255, 0xff, 0xff, 0xff, 0xff, 'a'}), "string of size 4294967295", 1},
        {"BytesSizePastEnd", V, bytes({8, 3, 1, 2}), "byte list of size 3 runs past the end", 1},
        {"ListCountPastEnd", V, bytes({12, 3, 0, 0}), "list of size 3 runs past the end", 1},
        {"ListHugeCount", V, bytes({12, 255, 0xff, 0xff, 0xff, 0xff, 0, 0}), "list of size 4294967295", 1},
        {"ListElementMissing", V, bytes({12, 2, 7, 0}), "truncated type tag", 4},
        {"MapCountPastEnd", V, bytes({13, 2, 0, 0, 0}), "map of size 2 runs past the end", 1},
        {"MapValueMissing", V, bytes({13, 1, 7, 1, 'k'}), "truncated type tag", 5},
        {"Int32ListCountPastEnd", V, bytes({9, 3, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}),
         "int32 list of size 3 runs past the end", 1},
        {"Int32ListPaddingPastEnd", V, bytes({9, 1, 0}), "truncated int32 list: padding", 2},
        {"Int64ListHugeCount", V, bytes({10, 255, 0xff, 0xff, 0xff, 0xff, 0, 0}),
         "int64 list of size 4294967295", 1},
        {"Float64ListElementTruncated", V, bytes({11, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}),
         "float64 list of size 1 runs past the end", 1},
        {"Float32ListCountPastEnd", V, bytes({14, 2, 0, 0, 1, 2, 3, 4, 5}),
         "float32 list of size 2 runs past the end", 1},
        {"TrailingByte", V, bytes({0, 0}), "1 trailing bytes after the message", 1},
        {"TrailingAfterMap", V, bytes({13, 0, 1, 2}), "2 trailing bytes after the message", 2},
        {"ListsTooDeep", V, nestedListBytes(depth + 1), "nesting deeper than 512 levels",
         static_cast<std::size_t>(2 * depth)},
        {"MapsTooDeep", V, nestedMapBytes(depth + 1), "nesting deeper than 512 levels",
         static_cast<std::size_t>(3 * depth)},

        {"CallEmpty", M, QByteArray(), "message ends before the method name", 0},
        {"CallNameNotString", M, bytes({3, 1, 0, 0, 0, 0}), "method name is not a string", 0},
        {"CallNameNull", M, bytes({0, 0}), "method name is not a string", 0},
        {"CallNameTruncated", M, bytes({7, 4, 'p'}), "string of size 4 runs past the end", 1},
        {"CallArgumentsMissing", M, bytes({7, 1, 'm'}), "message ends before the method arguments", 3},
        {"CallArgumentsMalformed", M, bytes({7, 1, 'm', 5}), "unknown type tag 5", 3},
        {"CallTrailing", M, bytes({7, 1, 'm', 0, 0}), "1 trailing bytes", 4},

        {"EnvelopeUnknownKind", E, bytes({2, 0}), "unknown envelope kind 2", 0},
        {"SuccessResultMissing", E, bytes({0}), "message ends before the result", 1},
        {"SuccessTrailing", E, bytes({0, 0, 0}), "1 trailing bytes", 2},
        {"ErrorCodeMissing", E, bytes({1}), "message ends before the error code", 1},
        {"ErrorCodeNotString", E, bytes({1, 3, 1, 0, 0, 0, 7, 0, 0}), "error code is not a string", 1},
        {"ErrorCodeTruncated", E, bytes({1, 7, 5, 'E'}), "string of size 5 runs past the end", 2},
        {"ErrorMessageMissing", E, bytes({1, 7, 1, 'E'}), "message ends before the error message", 4},
        {"ErrorMessageNotString", E, bytes({1, 7, 1, 'E', 3, 0, 0, 0, 0, 0}),
         "error message is neither a string nor null", 4},
        {"ErrorDetailsMissing", E, bytes({1, 7, 1, 'E', 7, 0}), "message ends before the error details", 6},
        {"ErrorTrailing", E, bytes({1, 7, 1, 'E', 0, 0, 0}), "1 trailing bytes", 6},
    };
}

class CodecMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(CodecMalformedTest, FailsWithAClearErrorAtTheOffset)
{
    const MalformedCase& c = GetParam();
    const Outcome outcome = decodeWith(c.decoder, c.bytes);
    // Stops the test here on success, since the message and offset checks below mean something
    // only for a failure.
    ASSERT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.errorOffset, c.offset) << outcome.error;
    // The offset must also be written in the message text, so that a log line alone is enough to
    // find the bad byte.
    EXPECT_NE(outcome.error.find("at offset " + std::to_string(c.offset)), std::string::npos) << outcome.error;
}

// The row's name becomes the end of the test name. GoogleTest accepts only letters, digits and
// underscores there and no name twice, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Inputs, CodecMalformedTest, ::testing::ValuesIn(malformedCases()),
                         [](const auto& c) { return std::string(c.param.name); });

// The counterpart of ListsTooDeep and MapsTooDeep: exactly kMaxDepth levels still decode and one
// more fails, so the limit itself is included.
TEST(CodecRobustnessTest, NestingAtTheLimitDecodes)
{
    EXPECT_TRUE(StandardMessageCodec::decode(nestedListBytes(StandardMessageCodec::kMaxDepth)));
    EXPECT_TRUE(StandardMessageCodec::decode(nestedMapBytes(StandardMessageCodec::kMaxDepth)));
}

TEST(CodecRobustnessTest, DecodeAtPastTheEndFails)
{
    const QByteArray message = bytes({0});
    // The message has one byte, so offset 1 is just past it: no tag is left to read, and the error
    // points at that same place.
    std::size_t offset = 1;
    const auto atEnd = StandardMessageCodec::decodeAt(message, offset);
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(atEnd.errorOffset, 1u);
    // Far beyond the end, the decoder must refuse before it computes the bytes left, as 1 - 9 in
    // an unsigned type would wrap to a huge number.
    offset = 9;
    const auto past = StandardMessageCodec::decodeAt(message, offset);
    EXPECT_FALSE(past);
    EXPECT_EQ(past.errorOffset, 9u);
    // A failed decodeAt leaves the caller's offset where it was.
    EXPECT_EQ(offset, 9u);
}

struct ValidMessage {
    const char* name;
    Decoder decoder;
    QByteArray bytes;
};

std::vector<ValidMessage> validMessages()
{
    const EncodableValue rich = richValue();
    // TypedLists is written by hand because the encoder writes plain lists only. Its four inner
    // lists start at bytes 2, 8, 24 and 32, and their elements at 4, 16, 28 and 40, so cuts and
    // damage also hit the padding. LongString has 300 characters, which needs the three-byte size
    // field and lets a cut fall inside it.
    return {
        {"Value", Decoder::Value, StandardMessageCodec::encode(rich)},
        {"TypedLists", Decoder::Value,
         bytes({12, 4, 9, 1, 5, 0, 0, 0, 10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 14, 1, 0, 0, 0, 0,
                0x80, 0x3f, 11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {"LongString", Decoder::Value, StandardMessageCodec::encode(std::string(300, 's'))},
        {"MethodCall", Decoder::MethodCall, StandardMethodCodec::encodeMethodCall({"connect", rich})},
        {"Success", Decoder::Envelope, StandardMethodCodec::encodeEnvelope(MethodEnvelope::success(rich))},
        {"Error", Decoder::Envelope,
         StandardMethodCodec::encodeEnvelope(MethodEnvelope::failure("CODE", "text", rich))},
    };
}

TEST(CodecRobustnessTest, EveryTruncationOfAValidMessageFails)
{
    for (const ValidMessage& m : validMessages()) {
        SCOPED_TRACE(m.name);
        // The full message has to decode first; otherwise the failing prefixes would prove
        // nothing.
        ASSERT_TRUE(decodeWith(m.decoder, m.bytes).ok) << decodeWith(m.decoder, m.bytes).error;
        for (qsizetype length = 0; length < m.bytes.size(); ++length) {
            // An empty reply is the one short envelope that means something.
            if (m.decoder == Decoder::Envelope && length == 0)
                continue;
            const Outcome outcome = decodeWith(m.decoder, m.bytes.left(length));
            ASSERT_FALSE(outcome.ok) << "decoded a prefix of " << length << " bytes";
            EXPECT_FALSE(outcome.error.empty());
            // An error may point right behind the last byte, where the next one was expected, so
            // the offset may equal the length but not exceed it.
            EXPECT_LE(outcome.errorOffset, static_cast<std::size_t>(length)) << outcome.error;
        }
    }
}

TEST(CodecRobustnessTest, CorruptedBytesNeverYieldAnInconsistentValue)
{
    // Whatever a single damaged byte turns a message into, decoding either fails inside the
    // buffer or gives a value that survives its own round trip.
    const int replacements[] = {0x00, 0x01, 0x06, 0x07, 0x0c, 0x0d, 0x0e, 0x7f, 0xfe, 0xff};
    for (const ValidMessage& m : validMessages()) {
        SCOPED_TRACE(m.name);
        for (qsizetype at = 0; at < m.bytes.size(); ++at) {
            // Many of these values have a meaning in the format: 7, 12 and 13 are the tags of
            // string, list and map, while 0xfe and 0xff announce a wider size field. One changed
            // byte can so turn a value into another kind or shift everything behind it.
            for (int replacement : replacements) {
                // A fresh copy for each replacement keeps the damage to one byte. Where the
                // replacement equals the byte already there, the message is simply intact and must
                // pass the same checks.
                QByteArray damaged = m.bytes;
                damaged[at] = static_cast<char>(replacement);
                const Outcome outcome = decodeWith(m.decoder, damaged);
                if (!outcome.ok) {
                    EXPECT_LE(outcome.errorOffset, static_cast<std::size_t>(damaged.size()));
                    continue;
                }
                if (m.decoder != Decoder::Value)
                    continue;
                // Outcome carries no value, so the bytes are decoded a second time; the
                // dereference relies on the success just seen. The new encoding, not the damaged
                // input, is the reference below, because the input may use forms that the encoder
                // never writes, such as typed lists or padding that is not zero.
                const QByteArray again = StandardMessageCodec::encode(*StandardMessageCodec::decode(damaged).value);
                const auto redecoded = StandardMessageCodec::decode(again);
                ASSERT_TRUE(redecoded) << redecoded.error;
                // Compares bytes and not values, since the damage may have produced a NaN, which
                // is unequal to itself.
                EXPECT_EQ(StandardMessageCodec::encode(*redecoded.value), again);
            }
        }
    }
}

} // namespace
} // namespace velmor::engine
