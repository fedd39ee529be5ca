// Percent-encodings, query reading and the small link helpers.
#include "app/foundation/text/uri_encoding.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// Tables of inputs and expected outputs pin down three ways to percent-encode text, the decoding
// of query components, the reading of whole queries and a few link helpers. Inputs are mostly
// written as UTF-8 bytes, since the escapes are formed per byte and not per character. The
// encoders differ in which characters they keep, so the same input can give different results in
// different tests. Only the query component form is also decoded again to show that nothing is
// lost.
struct TextCase {
    const char* input;
    const char* output;
};

TEST(UriEncoding, FullEncodingKeepsTheUriCharactersAndEncodesEverythingElse)
{
    // Separators such as "?", "&" and "=" are kept, so a path with its query can be passed whole,
    // but a value holding them would not be protected. Each UTF-8 byte gets its own escape: one
    // character of three bytes becomes "%E4%B8%AD".
    const TextCase cases[] = {
        {"/api/v3/node/get", "/api/v3/node/get"},
        {"/api/v3/node get", "/api/v3/node%20get"},
        {"/a|b", "/a%7Cb"},
        {"/x%41", "/x%2541"}, // an escape already there is encoded again
        {"!#$&'()*+,-./:;=?@_~", "!#$&'()*+,-./:;=?@_~"},
        {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"/light/dispatch/v2?cmd=const&k=a b", "/light/dispatch/v2?cmd=const&k=a%20b"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"\n\t", "%0A%09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeFullUri(QString::fromUtf8(c.input)), QString::fromLatin1(c.output)) << c.input;
}

TEST(UriEncoding, ComponentEncodingKeepsOnlyUnreservedMarks)
{
    // The separators that the full encoding keeps are escaped here, so a value such as "b&c=d"
    // remains a single value inside a query.
    const TextCase cases[] = {
        {"a b&c=d/\xC3\xA9", "a%20b%26c%3Dd%2F%C3%A9"},
        {"-_.!~*'()", "-_.!~*'()"},
        {"#$&+,/:;=?@", "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
        {"AZaz09", "AZaz09"},
        {"100%", "100%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeUriComponent(QString::fromUtf8(c.input)), QString::fromLatin1(c.output)) << c.input;
}

TEST(UriEncoding, QueryComponentsAreWrittenWithBlanksAsPlus)
{
    // A blank becomes "+", so a real plus has to become "%2B" or it would be read back as a blank.
    // The marks "!*'()" are escaped too, unlike in the component encoding.
    const TextCase cases[] = {
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},
        {"-._~", "-._~"},
        {"!*'()", "%21%2A%27%28%29"},
        {"x=1&y", "x%3D1%26y"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {"100%", "100%25"},
    };
    for (const auto& c : cases) {
        const QString encoded = encodeQueryComponent(QString::fromUtf8(c.input));
        EXPECT_EQ(encoded, QString::fromLatin1(c.output)) << c.input;
        // Decoding the result must give the input back, which checks the pair of functions and not
        // just the encoder.
        EXPECT_EQ(decodeQueryComponent(encoded), QString::fromUtf8(c.input)) << c.input;
    }
}

TEST(UriEncoding, QueryComponentsTurnPlusIntoABlankAndJoinUtf8Escapes)
{
    // Incomplete or non-hexadecimal escapes stay as written instead of failing. "%FF" is a
    // well-formed escape, but its byte is not valid UTF-8, so it becomes the replacement character
    // U+FFFD. Hexadecimal digits may be in either case.
    const TextCase cases[] = {
        {"a+b", "a b"},
        {"%2B", "+"},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"%e4%b8%ad", "\xE4\xB8\xAD"},
        {"%zz", "%zz"},
        {"%", "%"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%FF", "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80+x", "\xF0\x9F\x98\x80 x"},
        {"a%20b+c", "a b c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeQueryComponent(QString::fromUtf8(c.input)), QString::fromUtf8(c.output)) << c.input;
}

TEST(UriEncoding, QueryParametersKeepOrderAndRepeats)
{
    // Of the eight pieces between the ampersands two are dropped: "=skip", which has no name, and
    // the empty one. "flag" has no equals sign and is kept with an empty value.
    const QString query = QStringLiteral("push=liveChat&liveChat-id=1&name=a+b&flag&=skip&&push=store&type=%2Bvip");
    const auto all = queryParametersAll(query);
    // The size is asserted because the checks below index into the list.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], std::make_pair(QStringLiteral("push"), QStringLiteral("liveChat")));
    EXPECT_EQ(all[2], std::make_pair(QStringLiteral("name"), QStringLiteral("a b")));
    EXPECT_EQ(all[3], std::make_pair(QStringLiteral("flag"), QString()));
    EXPECT_EQ(all[4], std::make_pair(QStringLiteral("push"), QStringLiteral("store")));

    // As an object each name occurs once. The last value wins but the first position stays, so
    // "push" is still in front and now holds "store".
    const Json single = queryParameters(query);
    EXPECT_EQ(single.dump(), R"({"push":"store","liveChat-id":"1","name":"a b","flag":"","type":"+vip"})");
}

TEST(UriEncoding, QuerySeparatorAndPortSuffixAndScheme)
{
    EXPECT_EQ(querySeparator(u"/api/v3/ping"), QStringLiteral("?"));
    EXPECT_EQ(querySeparator(u"/light/dispatch/v2?cmd=const"), QStringLiteral("&"));

    // Ports 80 and 443 give no suffix whichever of the two web schemes is used, so "https" with 80
    // is empty too. Port 0 counts as none, while 21 is written out even for "ftp".
    const TextCase ports[] = {
        {"https://h.example", ""},      {"https://h.example:443/x", ""}, {"http://h.example:80", ""},
        {"https://h.example:80", ""},   {"https://h.example:0", ""},     {"http://h.example:8080/p", ":8080"},
        {"ftp://h.example:21", ":21"}, {"https://10.0.0.1:8443", ":8443"},
    };
    for (const auto& c : ports)
        EXPECT_EQ(portSuffix(QUrl(QString::fromLatin1(c.input))), QString::fromLatin1(c.output)) << c.input;

    struct SchemeCase {
        const char16_t* text;
        bool hasScheme;
    };
    // A scheme starts with a letter and may go on with letters, digits, "+", "-" and "." up to the
    // colon. By that rule the drive letter in "c:\path" counts as one.
    const SchemeCase schemes[] = {
        {u"https://x", true}, {u"mailto:a@b", true}, {u"a+b.c-d:rest", true}, {u"c:\\path", true},
        {u"1http://x", false}, {u"/path", false},     {u"route", false},       {u":x", false},
        {u"", false},          {u"ht tp://x", false},  {u"_x:y", false},
    };
    for (const auto& c : schemes)
        EXPECT_EQ(hasUriScheme(QStringView(c.text)), c.hasScheme) << QString::fromUtf16(c.text).toStdString();
}

} // namespace
} // namespace velmor::app
