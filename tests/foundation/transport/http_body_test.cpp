// Reply bodies: charsets, the answer of a body text, and which bodies go to a worker.
#include "app/foundation/transport/http_body.h"
#include "app/foundation/transport/probe_exchange.h"
#include "app/foundation/transport/transport_error.h"
#include "tests/support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

TEST(HttpBody, CharsetOfTheContentType)
{
    EXPECT_EQ(charsetOf("application/json; charset=UTF-8"), QStringLiteral("utf-8"));
    EXPECT_EQ(charsetOf("text/plain;charset=\"ISO-8859-1\""), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(charsetOf("text/html; boundary=x; Charset = utf8"), QStringLiteral("utf8"));
    EXPECT_FALSE(charsetOf("application/json").has_value());
    EXPECT_FALSE(charsetOf("").has_value());
}

TEST(HttpBody, BodyTextByTheNamedCharset)
{
    const QByteArray utf8 = QStringLiteral("caf\u00e9 \u4e2d").toUtf8();
    struct Case {
        QByteArray body;
        QByteArray contentType;
        std::optional<QString> text; // none: the body does not decode
    };
    const Case cases[] = {
        {utf8, "application/json; charset=utf-8", QStringLiteral("caf\u00e9 \u4e2d")},
        // No charset named: ISO-8859-1, so UTF-8 bytes read as two characters each.
        {QByteArray("caf\xc3\xa9"), "application/json", QStringLiteral("caf\u00c3\u00a9")},
        {QByteArray("caf\xc3\xa9"), "", QStringLiteral("caf\u00c3\u00a9")},
        {QByteArray("caf\xe9"), "text/plain; charset=iso-8859-1", QStringLiteral("caf\u00e9")},
        {QByteArray("caf\xe9"), "text/plain; charset=latin1", QStringLiteral("caf\u00e9")},
        // Strict UTF-8: a lone Latin-1 byte, a truncated sequence, a surrogate.
        {QByteArray("caf\xe9"), "application/json; charset=utf-8", std::nullopt},
        {QByteArray("ab\xe4\xb8"), "application/json; charset=utf-8", std::nullopt},
        {QByteArray("\xed\xa0\x80"), "application/json; charset=utf-8", std::nullopt},
        {QByteArray("plain"), "text/plain; charset=us-ascii", QStringLiteral("plain")},
        {QByteArray("caf\xe9"), "text/plain; charset=us-ascii", std::nullopt},
        {QByteArray("x"), "text/plain; charset=klingon", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType.toStdString() + " / " + c.body.toHex().toStdString());
        if (c.text) {
            EXPECT_EQ(decodeBodyText(c.body, c.contentType), *c.text);
        } else {
            try {
                (void)decodeBodyText(c.body, c.contentType);
                ADD_FAILURE() << "decoded";
            } catch (const TransportError& error) {
                EXPECT_EQ(error.kind(), TransportError::Kind::Format);
                EXPECT_TRUE(error.text().startsWith(QLatin1String("FormatException: ")));
            }
        }
    }
}

TEST(HttpBody, AnswerOfABodyText)
{
    struct Case {
        QString text;
        std::optional<const char*> answer;
    };
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral(R"({"status":"ok"})"), R"({"status":"ok"})"},
        {QStringLiteral(R"({"data":{"a":1},"extra":2})"), R"({"data":{"a":1},"extra":2})"},
        // Anything that is no JSON object is kept as text.
        {QStringLiteral("[1,2]"), R"({"data":"[1,2]"})"},
        {QStringLiteral(R"( {"a":1})"), R"({"data":" {\"a\":1}"})"},
        {QStringLiteral("{broken"), R"({"data":"{broken"})"},
        {QStringLiteral("plain text"), R"({"data":"plain text"})"},
    };
    for (const Case& c : cases) {
        const std::optional<Json> answer = answerFromText(c.text);
        ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.text.toStdString();
        if (answer) {
            EXPECT_EQ(*answer, Json::parse(*c.answer)) << c.text.toStdString();
        }
    }
}

TEST(HttpBody, OnlyLongObjectTextsGoToAWorker)
{
    const auto objectOf = [](qsizetype length) {
        QString text = QStringLiteral("{\"a\":\"");
        text += QString(length - text.size() - 2, QLatin1Char('x'));
        return text + QStringLiteral("\"}");
    };
    EXPECT_EQ(objectOf(kInlineDecodeLimit).size(), kInlineDecodeLimit);
    EXPECT_FALSE(decodesOnWorker(objectOf(kInlineDecodeLimit)));
    EXPECT_TRUE(decodesOnWorker(objectOf(kInlineDecodeLimit + 1)));
    EXPECT_FALSE(decodesOnWorker(QLatin1Char(' ') + objectOf(kInlineDecodeLimit + 1)));
    EXPECT_FALSE(decodesOnWorker(QString(kInlineDecodeLimit + 1, QLatin1Char('['))));

    const std::uint64_t before = backgroundDecodeCount();
    const std::optional<Json> small = runTask(decodeAnswer(objectOf(kInlineDecodeLimit)));
    EXPECT_EQ(backgroundDecodeCount(), before);
    const std::optional<Json> large = runTask(decodeAnswer(objectOf(kInlineDecodeLimit + 1)));
    EXPECT_EQ(backgroundDecodeCount(), before + 1);
    ASSERT_TRUE(small && large);
    EXPECT_EQ((*large)["a"].get<std::string>().size(), static_cast<std::size_t>(kInlineDecodeLimit + 1 - 8));
}

TEST(HttpBody, AnObjectNestedPastTheLimitIsADecodeFailureOnEitherThread)
{
    // 20,000 levels in 40 KB, decoded at once; padded past the inline limit, on a worker.
    const QString deep = QStringLiteral("{\"mark\":") + QString(20000, QLatin1Char('[')) + QString(20000, QLatin1Char(']'))
                         + QLatin1Char('}');
    const QString padded = QStringLiteral("{\"pad\":\"") + QString(kInlineDecodeLimit, QLatin1Char('x'))
                           + QStringLiteral("\",\"mark\":") + QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']'))
                           + QLatin1Char('}');
    ASSERT_FALSE(decodesOnWorker(deep));
    ASSERT_TRUE(decodesOnWorker(padded));
    for (const QString& text : {deep, padded}) {
        try {
            (void)runTask(decodeAnswer(text));
            ADD_FAILURE() << "decoded an answer nested too deep";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportError::Kind::Format);
            EXPECT_NE(QString::fromUtf8(error.what()).indexOf(QLatin1String("deeper than 512")), -1) << error.what();
        }
    }
    // At the limit it is an answer like any other.
    const QString atLimit = QStringLiteral("{\"mark\":") + QString(511, QLatin1Char('[')) + QString(511, QLatin1Char(']'))
                            + QLatin1Char('}');
    EXPECT_TRUE(answerFromText(atLimit).has_value());
}

// An answer holding a number no double can hold (a configuration value of 1e999999) is
// refused with the key that holds it, not carried on as text that fails later without a word.
TEST(HttpBody, ANumberOutOfRangeIsRefusedNamingItsKey)
{
    const QString text = QStringLiteral(R"({"data": {"status": "ok", "config": {"popup_limit": 1e999999}}})");
    try {
        (void)answerFromText(text);
        ADD_FAILURE() << "decoded an answer with a number out of range";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::Format);
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(QLatin1String("data.config.popup_limit")), -1) << error.what();
    }
}

// A probe's own reader of chunked bodies, over plain HTTP from a host on loopback: a chunk
// is read to its end, and a size line that never ends fails the exchange instead of growing,
// as does a chunk size near 2^63 after a first chunk (no sum of sizes may wrap).
TEST(ProbeExchangeBody, ChunksAreReadAndASizeLineThatNeverEndsFails)
{
    struct Case {
        QByteArray answer;
        std::optional<QByteArray> body;
    };
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::vector<Case> cases{{head + "4\r\nabcd\r\n3;x=1\r\nefg\r\n0\r\n\r\n", QByteArray("abcdefg")},
                                  {head + QByteArray(256 * 1024, 'f'), std::nullopt},
                                  {head + "1\r\na\r\n7fffffffffffffff\r\n" + QByteArray(64, 'b'), std::nullopt}};
    for (const Case& item : cases) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &item] {
            QTcpSocket* socket = server.nextPendingConnection();
            socket->write(item.answer);
        });
        ProbeExchange exchange;
        bool finished = false;
        QObject::connect(&exchange, &ProbeExchange::finished, [&finished] { finished = true; });
        OutgoingRequest request;
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/ping").arg(server.serverPort()));
        exchange.start(request, kMaxHttpBodyBytes, nullptr);
        ASSERT_TRUE(processEventsUntil([&finished] { return finished; })) << item.answer.left(80).toStdString();
        if (item.body) {
            ASSERT_TRUE(exchange.reply().has_value());
            EXPECT_EQ(exchange.reply()->body, *item.body);
        } else {
            ASSERT_TRUE(exchange.failure().has_value());
            EXPECT_FALSE(exchange.reply().has_value());
        }
    }
}

} // namespace
} // namespace velmor::app
