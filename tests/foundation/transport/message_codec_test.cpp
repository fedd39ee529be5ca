// The message transport's byte layout: the request frame, both scramblings (checked against
// the service side's own writing of them), and the decode of an answer into its codes.
#include "app/foundation/transport/message_connection.h"

#include "standins/service/message_listener.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmor::app {
namespace {

// The size is passed explicitly instead of being found from a terminator, so samples with zero
// bytes inside come across whole.
QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string stringOf(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The seed makes a failing sample repeatable. The draw is over int because the standard does not
// allow a char type in this distribution.
QByteArray randomBytes(qsizetype length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(length, '\0');
    for (char& b : bytes)
        b = static_cast<char>(byte(generator));
    return bytes;
}

// The expected keys are written out by hand: 300 % 256 = 44, 513 % 256 = 1, and a multiple of 256
// gives 0, which leaves the bytes as they were.
TEST(MessageFrame, EveryByteIsXoredWithTheLengthModulo256)
{
    const struct {
        qsizetype length;
        unsigned char key;
    } cases[] = {{300, 44}, {256, 0}, {1, 1}, {255, 255}, {512, 0}, {513, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray plain = randomBytes(c.length, static_cast<unsigned>(c.length));
        const QByteArray sent = scrambleFrame(plain);
        ASSERT_EQ(sent.size(), plain.size());
        for (qsizetype i = 0; i < plain.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(sent[i]), static_cast<unsigned char>(plain[i]) ^ c.key) << i;
        // The service reads it back with its own code.
        EXPECT_EQ(standins::unscrambleFrameBytes(stringOf(sent)), stringOf(plain));
    }
    EXPECT_EQ(scrambleFrame(QByteArray()), QByteArray());
}

// The time is an argument, so the whole text can be compared. The data keeps "b" ahead of "a" as
// it was built, and é stays raw UTF-8 instead of becoming an escape.
TEST(MessageFrame, CarriesPathDomainDataAndTimestampInOrderAsCompactJson)
{
    const OutgoingMessage message{QStringLiteral("/api/v3/node/get"), QStringLiteral("api.example.test"),
                                  Json{{"b", 1}, {"a", "é/x"}}};
    EXPECT_EQ(message.frameText(1700000000123).toStdString(),
              R"({"path":"/api/v3/node/get","domain":"api.example.test","data":{"b":1,"a":"é/x"},)"
              R"("timestamp":1700000000123})");
}

TEST(MessageAnswer, UnscramblingUndoesTheChain)
{
    // Hand-made: n = 3, k = 3; p = "abc"; s = a, b^a^3, c^b^3.
    const QByteArray sent = QByteArray("a") + char('b' ^ 'a' ^ 3) + char('c' ^ 'b' ^ 3);
    // In numbers, 61 62 63 (hex) is sent as 61 00 02. Going back, 00 ^ 61 ^ 03 = 62 and 02 ^ 62 ^
    // 03 = 63: each step needs the plain byte decoded just before it, so the order is strictly
    // front to back.
    EXPECT_EQ(unscrambleAnswer(sent), QByteArray("abc"));
    EXPECT_EQ(scrambleAnswer("abc"), sent);

    // One byte is that byte.
    EXPECT_EQ(unscrambleAnswer(QByteArray(1, '\x9c')), QByteArray(1, '\x9c'));

    // Every later byte equal to k repeats the first one.
    const qsizetype n = 300;
    // Here k = 300 % 256 = 44, so a later byte of 44 cancels the key and leaves the previous plain
    // byte.
    QByteArray repeated(n, static_cast<char>(n % 256));
    repeated[0] = 'Q';
    EXPECT_EQ(unscrambleAnswer(repeated), QByteArray(n, 'Q'));

    // Length 2 is the shortest with a chained byte; 255, 256 and 257 take the key through 255, 0
    // and 1; 70000 gives 112.
    for (const qsizetype length : {2, 255, 256, 257, 70000}) {
        SCOPED_TRACE(length);
        const QByteArray plain = randomBytes(length, 7u + static_cast<unsigned>(length));
        // Both directions are held against the service side's bytes, since a round trip alone
        // would also pass if the two functions shared the same mistake.
        const QByteArray scrambled = bytesOf(standins::scrambleAnswerBytes(stringOf(plain)));
        EXPECT_EQ(scrambleAnswer(plain), scrambled);
        EXPECT_EQ(unscrambleAnswer(scrambled), plain);
    }
}

TEST(MessageAnswer, DecodeGivesTheObjectOrItsCode)
{
    // An empty code marks a row that must decode. The offset in the 6006 rows is that of the
    // sequence's first byte: {"a":" fills 0 to 5, so the bad sequence starts at 6. The cut
    // sequence is broken JSON too, yet gives 6006, so the UTF-8 check wins over the parse. Valid
    // JSON that is not an object gives 6007, like text that does not parse.
    const struct {
        const char* name;
        std::string plain;
        const char* code;
        const char* messageStart;
    } cases[] = {
        {"object", R"({"status":"ok","n":[1,2]})", "", ""},
        {"empty object", "{}", "", ""},
        {"empty", "", "6005", "Empty response"},
        {"bad UTF-8", "{\"a\":\"\xc3\x28\"}", "6006", "Invalid UTF-8 byte (at offset 6)"},
        {"surrogate", "{\"a\":\"\xed\xa0\x80\"}", "6006", "Invalid UTF-8 byte (at offset 6)"},
        {"overlong", "{\"a\":\"\xc0\xaf\"}", "6006", "Invalid UTF-8 byte (at offset 6)"},
        {"cut sequence", "{\"a\":\"\xe2\x82", "6006", "Invalid UTF-8 byte (at offset 6)"},
        {"array", "[1]", "6007", "[1] - "},
        {"text", "\"ok\"", "6007", "\"ok\" - "},
        {"not JSON", "ok then", "6007", "ok then - "},
        {"truncated", R"({"a":)", "6007", R"({"a": - )"},
        {"nested past the limit", R"({"a":)" + std::string(600, '[') + std::string(600, ']') + "}", "6007", R"({"a":[[[)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray received =
            c.plain.empty() ? QByteArray() : bytesOf(standins::scrambleAnswerBytes(c.plain));
        const MessageResult result = decodeMessageAnswer(received);
        if (*c.code == '\0') {
            ASSERT_FALSE(result.isError()) << result.error->dump();
            EXPECT_EQ(*result.data, Json::parse(c.plain));
            continue;
        }
        ASSERT_TRUE(result.isError());
        EXPECT_FALSE(result.data.has_value());
        EXPECT_EQ(result.code(), QString::fromLatin1(c.code));
        const std::string message = (*result.error)["message"].get<std::string>();
        // Searching backwards from position 0 can match only there, so this tests the prefix; the
        // wording after it is left open.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        EXPECT_TRUE((*result.error)["type"].is_string());
    }
}

TEST(MessageAnswer, KeysKeepTheirOrder)
{
    const MessageResult result = decodeMessageAnswer(bytesOf(standins::scrambleAnswerBytes(R"({"z":1,"a":2,"m":3})")));
    ASSERT_FALSE(result.isError());
    std::string keys;
    for (const auto& item : result.data->items())
        keys += item.key();
    // A map sorted by key would give "amz" here.
    EXPECT_EQ(keys, "zam");
}

} // namespace
} // namespace velmor::app
