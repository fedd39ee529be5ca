// The node state request and the reader of the node's answer, on bytes alone.
#include "app/connection/model/node_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmor::app {
namespace {

// Covers both halves of the node state exchange without opening a connection. nodeStateRequest()
// turns a host and the known facts about the asker into request bytes, and readNodeStateAnswer()
// takes raw response bytes, cuts out the body and reads settings and delay from its JSON. The host
// links the two: it is sent as "t", and the answer must repeat the same name or it is refused with
// a NodeStateError.
const QString kHost = QStringLiteral("n001.nodes.standin.test");

// The header block ends in a blank line because the reader finds the body by that line; no length
// is given.
QByteArray response(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

TEST(NodeStateRequest, OnlyTheHostWhenNothingIsKnownAndTheRestEncodedAsComponents)
{
    EXPECT_EQ(nodeStateRequest(kHost, {}),
              "GET /system/state?t=n001.nodes.standin.test HTTP/1.1\r\nHost: n001.nodes.standin.test\r\n"
              "Connection: close\r\n\r\n");

    NodeStateAsker asker;
    asker.ip = QStringLiteral("203.0.113.7");
    // The space becomes %20, the slash %2F and "ü" its two UTF-8 bytes, %C3%BC. The "&" must
    // become %26, or it would start a new parameter.
    asker.isp = QStringLiteral("Tele Net/Süd&Co");
    // These punctuation marks pass through unencoded, as they do in a URI component.
    asker.ispKeyword = QStringLiteral("a-b_c.d!e~f*g'h(i)j");
    asker.country = QStringLiteral("DE");
    EXPECT_EQ(nodeStateRequest(kHost, asker),
              "GET /system/state?t=n001.nodes.standin.test&ip=203.0.113.7&isp=Tele%20Net%2FS%C3%BCd%26Co"
              "&isp_keyword=a-b_c.d!e~f*g'h(i)j&country=DE HTTP/1.1\r\nHost: n001.nodes.standin.test\r\n"
              "Connection: close\r\n\r\n");

    // Only the known values join the query, in their fixed order.
    NodeStateAsker countryOnly;
    countryOnly.country = QStringLiteral("FR");
    // The space after FR shows that the query ends there, with no empty parameters for the unknown
    // values.
    EXPECT_TRUE(nodeStateRequest(kHost, countryOnly).startsWith("GET /system/state?t=n001.nodes.standin.test&country=FR "));
}

TEST(NodeStateRequest, AHostThatCouldBreakTheRequestIsRefused)
{
    // The host is written into both the request line and the Host header, so a space would end the
    // target early and a line break would start another header.
    for (const QString& host : {QString(), QStringLiteral("a b"), QStringLiteral("a\r\nX-Injected: 1"),
                                QStringLiteral("a/b"), QStringLiteral("a\tb"), QString(QChar(0x7f))}) {
        EXPECT_FALSE(isUsableNodeHost(host)) << host.toStdString();
        EXPECT_THROW((void)nodeStateRequest(host, {}), NodeStateError) << host.toStdString();
    }
    // A colon is allowed, so a host may carry its port.
    EXPECT_TRUE(isUsableNodeHost(QStringLiteral("n1.example:443")));
}

TEST(NodeStateBody, BetweenTheFirstAndASecondBlankLine)
{
    EXPECT_EQ(nodeStateBody(QStringLiteral("HTTP/1.1 200 OK\r\n\r\n{\"t\":1}")), QStringLiteral("{\"t\":1}"));
    EXPECT_EQ(nodeStateBody(QStringLiteral("HTTP/1.1 200 OK\r\n\r\n{\"t\":1}\r\n\r\ntrailer")), QStringLiteral("{\"t\":1}"));
    // Without a blank line the result is an empty object rather than empty text, so it still
    // parses as JSON.
    EXPECT_EQ(nodeStateBody(QStringLiteral("HTTP/1.1 200 OK\r\nX: y")), QStringLiteral("{}"));
    EXPECT_EQ(nodeStateBody(QString()), QStringLiteral("{}"));
}

TEST(NodeStateAnswerReader, CopiesTheTextFormsAndTruncatesTheDelay)
{
    const NodeStateAnswer full = readNodeStateAnswer(
        response(R"({"t":"n001.nodes.standin.test","tls_mode":1,"dns_protocol":"https","linkup_limit":"5",)"
                 R"("linkdown_limit":7,"ip6":true,"delay":250.7})"),
        kHost);
    // The number 1 becomes the text "1", while the limit sent as "5" is kept as it is.
    EXPECT_EQ(full.settings.tlsMode, QStringLiteral("1"));
    EXPECT_EQ(full.settings.dnsProtocol, QStringLiteral("https"));
    EXPECT_EQ(full.settings.linkupLimit, QStringLiteral("5"));
    EXPECT_EQ(full.settings.linkdownLimit, QStringLiteral("7"));
    EXPECT_TRUE(full.settings.ipv6Enabled);
    EXPECT_EQ(full.delayMs, 250);

    // Absent settings stay unset instead of becoming empty text, and only a JSON true switches
    // IPv6 on: the string "yes" does not.
    const NodeStateAnswer bare = readNodeStateAnswer(response(R"({"t":"n001.nodes.standin.test","ip6":"yes"})"), kHost);
    EXPECT_EQ(bare.settings.tlsMode, std::nullopt);
    EXPECT_EQ(bare.settings.dnsProtocol, std::nullopt);
    EXPECT_FALSE(bare.settings.ipv6Enabled);
    EXPECT_EQ(bare.delayMs, 0);

    struct DelayCase {
        const char* delay;
        int expected;
    };
    // Numbers in quotes count as numbers, and the fraction is cut towards zero, so -3.9 gives -3
    // and not -4. 1e300 is held at 2147483647, the largest 32-bit int; unreadable text and null
    // give 0.
    for (const DelayCase& c : {DelayCase{R"("250.7")", 250}, DelayCase{"300", 300}, DelayCase{R"("soon")", 0},
                               DelayCase{"-3.9", -3}, DelayCase{"1e300", 2147483647}, DelayCase{"null", 0}}) {
        // The delay is pasted in as raw JSON, which is why the string cases bring their own
        // quotes.
        const QByteArray body = QByteArray(R"({"t":"n001.nodes.standin.test","delay":)") + c.delay + "}";
        EXPECT_EQ(readNodeStateAnswer(response(body), kHost).delayMs, c.expected) << c.delay;
    }
}

TEST(NodeStateAnswerReader, RefusesOtherNamesNonObjectsAndMalformedText)
{
    struct Case {
        QByteArray response;
        const char* failure;
    };
    // The name is compared with case, so the upper-case form counts as another node. A missing
    // name, an array and text that is not JSON share the same failure; only invalid UTF-8 is
    // reported differently.
    const Case cases[] = {
        {response(R"({"t":"N001.NODES.STANDIN.TEST"})"), "server down"},
        {response(R"({"t":"other.nodes.standin.test"})"), "server down"},
        {response(R"({"tls_mode":"1"})"), "server down"},
        {response(R"(["n001.nodes.standin.test"])"), "server down"},
        {response("<html>node</html>"), "server down"},
        // No blank line: the body is "{}", which has no "t".
        {"HTTP/1.1 200 OK\r\n", "server down"},
        {response("{\"t\":\"n001.nodes.standin.test\",\"x\":\"\xff\xfe\"}"), "Malformed UTF-8 in the answer"},
    };
    for (const Case& c : cases) {
        try {
            (void)readNodeStateAnswer(c.response, kHost);
            // Reached only when the reader did not throw. It records a failure without throwing,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.response.toStdString();
        } catch (const NodeStateError& error) {
            // Only NodeStateError is caught; an exception of another type leaves the loop and
            // fails the test.
            EXPECT_EQ(error.text(), QString::fromUtf8(c.failure)) << c.response.toStdString();
        }
    }
}

} // namespace
} // namespace velmor::app
