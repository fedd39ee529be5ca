// The HTTP client's own road against peers on loopback that play a hostile or an unusual
// host: headers that never end, redirects, compressed bodies, and HTTP proxies. Also the
// reply reader fed at once and in small pieces, which must end the same way.
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/probe_reply_reader.h"
#include "app/foundation/transport/transport_error.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor::app {
namespace {
// Its own names: the test files of this program are compiled together.
namespace client_road {

using namespace std::chrono_literals;

// A request as a server read it: its head (request line and headers) and its body.
struct ReadRequest {
    // Keeps the line end of the last header but not the blank line, so that hasHeader can look for
    // a line end on both sides of any header, the last included.
    QByteArray head;
    QByteArray body;

    [[nodiscard]] QByteArray line() const { return head.left(head.indexOf("\r\n")); }
    // Matches a whole line, name and value, without regard to case. The request line can't match,
    // because no line end stands before it.
    [[nodiscard]] bool hasHeader(QByteArrayView header) const
    {
        return head.toLower().contains(QByteArray("\r\n") + header.toByteArray().toLower() + "\r\n");
    }
};

// A loopback server that reads each request whole (head, then a body by its Content-Length)
// and hands it with its socket to the answer.
class ScriptedServer {
public:
    using Answer = std::function<void(QTcpSocket* socket, const ReadRequest& request)>;

    // No port is passed to listen, so the system picks a free one, and callers must ask port()
    // afterwards. A constructor can't use ASSERT_TRUE, which returns a value-less return, hence
    // EXPECT_TRUE.
    explicit ScriptedServer(Answer answer) : m_answer(std::move(answer))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    [[nodiscard]] int port() const { return m_server.serverPort(); }
    [[nodiscard]] QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    [[nodiscard]] const std::vector<ReadRequest>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket)
    {
        // Shared by the successive readyRead calls of one connection, since a request may arrive
        // in several pieces. It lives as long as the connected lambda.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The head runs up to and including the last header's line end (end + 2); the body
            // starts after the blank line (end + 4).
            ReadRequest request{buffer->left(end + 2), {}};
            qsizetype length = 0;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // drops. 15 is the length of "content-length:". Without that header the length stays 0
            // and the request ends with its head.
            for (const QByteArray& line : request.head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Part of the body is still to come. The buffer is kept as it is, and the head is read
            // again on the next piece.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            // Emptied so that a later request on the same connection starts from nothing.
            buffer->clear();
            // Recorded before the answer runs, so a request counts even when the answer writes
            // nothing back.
            m_requests.push_back(request);
            m_answer(socket, request);
        });
        // The socket is the sender of this signal, so it is deleted later from the event loop and
        // not on the spot.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    Answer m_answer;
    QTcpServer m_server;
    std::vector<ReadRequest> m_requests;
};

// Extra headers are pasted in as they are, so each must end with its own line end. A body of
// "moved" gives Content-Length: 5. The reply announces that the connection closes, so the client
// can't count on it for a following request.
QByteArray replyWith(const QByteArray& status, const QByteArray& body, const QByteArray& headers = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + headers
           + "Connection: close\r\n\r\n" + body;
}

// Writes `first`, then `more` again and again while the peer reads; counts what went out.
void streamForever(QTcpSocket* socket, const QByteArray& first, const QByteArray& more, std::shared_ptr<qint64> sent)
{
    socket->write(first);
    // Keeps up to about 1 MiB queued and tops it up as bytes leave. Once the peer stops reading,
    // the queue stays full and the count stands still. The check of the state also ends the loop:
    // on a closed socket, writes fail and the queue would never fill.
    const auto refill = [socket, more, sent] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
            socket->write(more);
            *sent += more.size();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    // The first fill is made by hand. With an empty `first`, nothing has been written yet, so
    // bytesWritten would never fire to start the cycle.
    refill();
}

// `data` compressed as zlib (windowBits 15), raw deflate (-15) or gzip (31) would send it.
QByteArray compressed(const QByteArray& data, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, as the wrapping counts too. With that much room a
    // single deflate call can finish, which is why Z_STREAM_END is expected at once.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    // zlib declares its input pointer non-const, though deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case; cut it to the bytes really written.
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// What send() saw: exactly one of the two is set.
struct Outcome {
    std::optional<HttpReply> reply;
    std::optional<TransportError> failure;
};

// Runs one request to its end and turns a TransportError into a value, so tests can check failures
// without a try block. Any other exception passes through and fails the test.
Outcome send(OutgoingRequest request, HttpClientOptions options = {}, std::chrono::milliseconds timeout = 20s)
{
    // One call is one attempt. With retries, the request counts and the time to a failure checked
    // below would no longer be exact.
    options.retries = 0;
    HttpClient client(std::move(options));
    try {
        // runTask waits 5 s longer than the client, so a request that hangs ends by the client's
        // own time-out and not by the test helper's.
        return {runTask(client.send(std::move(request), timeout), timeout + 5s), std::nullopt};
    } catch (const TransportError& error) {
        return {std::nullopt, error};
    }
}

OutgoingRequest getOf(const QString& url)
{
    return OutgoingRequest{"GET", QUrl(url), {}, std::nullopt};
}

// A header that never ends, however it is sent, fails the request as soon as it passes the
// bound, long before the request's own time-out, with what little the client buffered.
TEST(HttpClientHeaders, AHeaderPastTheBoundFailsAtOnceAndSaysSo)
{
    struct Case {
        const char* what;
        std::function<void(QTcpSocket*, std::shared_ptr<qint64>)> answer;
    };
    // A complete reply apart from its size: the header ends properly and the two-byte body
    // follows. Only the bound can make it fail.
    QByteArray manyLines = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    while (manyLines.size() <= 2 * kMaxProbeHeaderBytes)
        manyLines += "X-Line: 0123456789\r\n";
    manyLines += "\r\n{}";
    const std::vector<Case> cases{
        {"one header line that never ends",
         [](QTcpSocket* socket, std::shared_ptr<qint64> sent) {
             // No line end is ever sent after "X: ", so the header can't be cut into lines and the
             // bound must apply to an unfinished line as well.
             streamForever(socket, "HTTP/1.1 200 OK\r\nX: ", QByteArray(64 * 1024, 'a'), std::move(sent));
         }},
        {"many short lines sent at once",
         [manyLines](QTcpSocket* socket, const std::shared_ptr<qint64>&) { socket->write(manyLines); }},
        {"interim answers without end",
         [](QTcpSocket* socket, std::shared_ptr<qint64> sent) {
             // Each interim answer is complete and only 25 bytes long, so a bound on single
             // headers would never be reached. They have to be counted together.
             streamForever(socket, {}, QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(1024), std::move(sent));
         }},
    };
    for (const Case& item : cases) {
        // A fresh counter for each case, shared with the socket's refill, which goes on after the
        // answer function has returned.
        auto sent = std::make_shared<qint64>(0);
        ScriptedServer server([&item, sent](QTcpSocket* socket, const ReadRequest&) { item.answer(socket, sent); });
        QElapsedTimer elapsed;
        elapsed.start();
        const Outcome outcome = send(getOf(server.url(QStringLiteral("/api/v3/ping"))));
        ASSERT_TRUE(outcome.failure.has_value()) << item.what;
        EXPECT_EQ(outcome.failure->kind(), TransportError::Kind::Connection) << item.what;
        EXPECT_NE(outcome.failure->text().indexOf(QLatin1String("The reply's header is too long")), -1)
            << item.what << ": " << outcome.failure->what();
        // Well before the 20 s time-out, however loaded the machine.
        EXPECT_LT(elapsed.elapsed(), 5000) << item.what;
        // The client stopped reading: what went out is the bound and the socket buffers.
        EXPECT_LT(*sent, 64 * 1024 * 1024) << item.what;
    }
}

// Fed at once or in small pieces, a reply reads the same: a bound that the end of the header or
// of a chunk's size line passes fails it either way.
TEST(HttpClientHeaders, TheReaderEndsTheSameFedAtOnceOrInSmallPieces)
{
    struct Case {
        const char* what;
        QByteArray stream;
        std::optional<QByteArray> body; // none: the read fails
    };
    // Grows until it has passed the bound and is then ended properly in the table, so a reader
    // that looks for the end of the header before checking its length would wrongly accept it when
    // fed at once.
    QByteArray longHead = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    while (longHead.size() <= kMaxProbeHeaderBytes)
        longHead += "X-Line: 0123456789\r\n";
    // 1030 bytes each. Three together (3090 bytes) pass, eighty (82,400 bytes) must not, though
    // each alone is well within the bound.
    const QByteArray interim = QByteArray("HTTP/1.1 100 Continue\r\nX: ") + QByteArray(1000, 'i') + "\r\n\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Sizes are hexadecimal, so " A " announces ten bytes. The last two cases show that framing is
    // weighed against the data carried: 65,536 chunks of 16 bytes have 393,216 bytes of framing
    // for 1 MiB of data and pass, while as many one-byte chunks have only 327,680 bytes of
    // framing, but for 64 KiB of data, and fail.
    const std::vector<Case> cases{
        {"a header block under the bound", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Line: 1\r\n\r\n{}", QByteArray("{}")},
        {"a header block past the bound", longHead + "\r\n{}", std::nullopt},
        {"interim answers past the bound together", interim.repeated(80) + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         std::nullopt},
        {"interim answers under the bound", interim.repeated(3) + "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
         QByteArray("x")},
        {"a chunk size line past the bound", chunked + QByteArray(kMaxProbeHeaderBytes + 8, '0') + "1\r\nz\r\n0\r\n\r\n",
         std::nullopt},
        {"a chunk size line with leading zeros", chunked + "0001\r\nz\r\n0\r\n\r\n", QByteArray("z")},
        {"a chunk size with blanks and an extension", chunked + " A ;name=\"v\"\r\n0123456789\r\n0\r\n\r\n",
         QByteArray("0123456789")},
        {"a chunk size in C's hex form", chunked + "0x1\r\nz\r\n0\r\n\r\n", std::nullopt},
        {"a signed chunk size", chunked + "+1\r\nz\r\n0\r\n\r\n", std::nullopt},
        {"a chunk size of 2^63", chunked + "8000000000000000\r\nz\r\n0\r\n\r\n", std::nullopt},
        {"a chunk size of 2^60 - 1, past the body bound", chunked + "fffffffffffffff\r\nz\r\n0\r\n\r\n", std::nullopt},
        {"small chunks carrying more than their framing", chunked + QByteArray("10\r\n0123456789abcdef\r\n").repeated(65536)
                                                            + "0\r\n\r\n",
         QByteArray("0123456789abcdef").repeated(65536)},
        {"one-byte chunks, mostly framing, past the allowance", chunked + QByteArray("1\r\n \r\n").repeated(65536)
                                                                   + "0\r\n\r\n",
         std::nullopt},
    };
    // The bytes are fed by hand, so no server is set up for this address.
    const QUrl url(QStringLiteral("http://127.0.0.1:9/ping"));
    for (const Case& item : cases) {
        ProbeReplyReader whole(url, kMaxHttpBodyBytes);
        whole.feed(item.stream);
        whole.endOfStream();
        ProbeReplyReader bytes(url, kMaxHttpBodyBytes);
        // Pieces of seven bytes cut line ends, size lines and data at shifting places; the last
        // piece may be shorter. Feeding stops as soon as the reader has finished or failed.
        for (qsizetype i = 0; i < item.stream.size() && bytes.state() == ProbeReplyReader::State::Reading; i += 7)
            bytes.feed(QByteArrayView(item.stream).sliced(i, std::min<qsizetype>(7, item.stream.size() - i)));
        // Also called on a reader that is already done or has failed, and must leave that result
        // as it is.
        bytes.endOfStream();
        for (ProbeReplyReader* reader : {&whole, &bytes}) {
            const bool inPieces = reader == &bytes;
            if (item.body) {
                ASSERT_EQ(reader->state(), ProbeReplyReader::State::Done) << item.what << (inPieces ? " (in pieces)" : "");
                EXPECT_EQ(reader->takeReply().body, *item.body) << item.what;
            } else {
                ASSERT_EQ(reader->state(), ProbeReplyReader::State::Failed) << item.what << (inPieces ? " (in pieces)" : "");
            }
        }
        // Both ways must also fail for the same reason, not merely fail.
        if (!item.body) {
            EXPECT_STREQ(whole.failure()->what(), bytes.failure()->what()) << item.what;
        }
    }
}

// A peer sending endless one-byte chunks (32 MiB of them and more) is refused as soon as the
// framing passes its allowance, with no more than that much of the body taken.
TEST(HttpClientBodies, EndlessOneByteChunksAreRefusedOnceTheirFramingPassesTheAllowance)
{
    ProbeReplyReader reader(QUrl(QStringLiteral("http://127.0.0.1:9/ping")), kMaxHttpBodyBytes);
    reader.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Each six-byte chunk carries one byte of body and five of framing. A piece is 24,576 bytes.
    const QByteArray piece = QByteArray("1\r\n \r\n").repeated(4096);
    qint64 fed = 0;
    // The limit of 32 MiB ends the loop if the reader never refuses, so that the assertion below
    // reports it instead of the test running on for ever.
    while (reader.state() == ProbeReplyReader::State::Reading && fed < 32 * 1024 * 1024) {
        reader.feed(piece);
        fed += piece.size();
    }
    ASSERT_EQ(reader.state(), ProbeReplyReader::State::Failed);
    EXPECT_NE(QString::fromUtf8(reader.failure()->what()).indexOf(QLatin1String("mostly framing")), -1)
        << reader.failure()->what();
    // With five framing bytes in six, one allowance of framing takes 1.2 allowances of input.
    // Twice the allowance leaves room for the credit given for body bytes, and the extra piece is
    // there because the state is only looked at between feeds.
    EXPECT_LE(fed, 2 * kChunkFramingAllowance + piece.size()) << "the read ends once the framing passes its allowance";
}

// Fed a byte at a time, a header block and chunk size lines up to the bound are each looked
// through once: the searches resume where they stopped, instead of starting again at every
// byte (64 KiB one by one was some two thousand million bytes looked at).
TEST(HttpClientHeaders, AReplyFedAByteAtATimeIsSearchedOnce)
{
    QByteArray longHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    // Stops 64 bytes short of the bound. A line is 20 bytes, so the last one overshoots by 19 at
    // most, and with the blank line the header still stays below the bound.
    while (longHead.size() < kMaxProbeHeaderBytes - 64)
        longHead += "X-Line: 0123456789\r\n";
    longHead += "\r\n";
    // Leading zeros don't change the value: this is a chunk of three bytes whose size line is
    // almost as long as the bound allows.
    const QByteArray longSizeLine = QByteArray(kMaxProbeHeaderBytes - 8, '0') + "3\r\nabc\r\n";
    // Many short chunks after the long line: the place where a search resumes has to start afresh
    // with each size line.
    const QByteArray manyChunks = QByteArray("1\r\nz\r\n").repeated(4096);
    const QByteArray stream = longHead + longSizeLine + manyChunks + "0\r\n\r\n";
    ProbeReplyReader reader(QUrl(QStringLiteral("http://127.0.0.1:9/ping")), kMaxHttpBodyBytes);
    for (qsizetype i = 0; i < stream.size() && reader.state() == ProbeReplyReader::State::Reading; ++i)
        reader.feed(QByteArrayView(stream).sliced(i, 1));
    ASSERT_EQ(reader.state(), ProbeReplyReader::State::Done);
    EXPECT_EQ(reader.takeReply().body, "abc" + QByteArray(4096, 'z'));
    // Counts the bytes looked at, not the time taken, so the result does not depend on how busy
    // the machine is.
    EXPECT_LE(reader.scannedBytes(), 4 * stream.size()) << "each byte is looked at by at most four searches";
}

// Redirects are followed as the answer asks, to no less safe a place and not for ever.
TEST(HttpClientRedirects, AreFollowedAsTheyAskAndNoFurther)
{
    // One redirect and what should come of it. The server answers /next with "arrived" and any
    // other path with the redirect.
    struct Case {
        const char* what;
        QByteArray method;
        QByteArray status;
        // PORT is replaced by the server's own port, which is not known until it listens. An empty
        // text sends no Location header at all.
        QByteArray location;
        // What reached /next, and the reply's status; none: the request fails with `failure`.
        QByteArray nextLine;
        // True for 307 and 308, which repeat the method and the body. A POST answered with 302 or
        // 303 goes on as a GET without a body.
        bool nextHasBody = false;
        int finalStatus = 200;
        const char* failure = nullptr;
    };
    // "next" without a slash is resolved against /start and gives /next. A 302 that names no place
    // can't be followed, so it is handed back as the reply itself. /start pointing to itself runs
    // until the client's limit on redirects.
    const std::vector<Case> cases{
        {"a GET moved for a while", "GET", "302 Found", "/next", "GET /next HTTP/1.1"},
        {"a GET moved for good, to an absolute place", "GET", "301 Moved Permanently", "http://127.0.0.1:PORT/next?a=1",
         "GET /next?a=1 HTTP/1.1"},
        {"a POST sent on elsewhere", "POST", "303 See Other", "next", "GET /next HTTP/1.1"},
        {"a POST moved for a while", "POST", "302 Found", "/next", "GET /next HTTP/1.1"},
        {"a POST kept as it is", "POST", "307 Temporary Redirect", "/next", "POST /next HTTP/1.1", true},
        {"a POST kept as it is for good", "POST", "308 Permanent Redirect", "/next", "POST /next HTTP/1.1", true},
        {"a redirect that names no place", "GET", "302 Found", "", "", false, 302},
        {"a redirect to another scheme", "GET", "302 Found", "file:///etc/passwd", "", false, 0, "Insecure redirect"},
        {"a redirect without end", "GET", "302 Found", "/start", "", false, 0, "Too many redirects"},
    };
    for (const Case& item : cases) {
        QByteArray location = item.location;
        // The answer needs the server's port, but is passed to the constructor of that same
        // server. The pointer is filled in just after, before send() runs the events that could
        // call the answer.
        ScriptedServer* self = nullptr;
        ScriptedServer server([&](QTcpSocket* socket, const ReadRequest& request) {
            if (request.line().contains(" /next")) {
                socket->write(replyWith("200 OK", "arrived"));
                return;
            }
            // Works on a copy made for this case. After the first redirect there is no PORT left
            // to replace, so repeating the step changes nothing.
            location.replace("PORT", QByteArray::number(self->port()));
            socket->write(replyWith(item.status, "moved", location.isEmpty() ? QByteArray() : "Location: " + location + "\r\n"));
        });
        self = &server;
        OutgoingRequest request = getOf(server.url(QStringLiteral("/start")));
        request.method = item.method;
        // The body travels with a Content-Type, so the test can check that both are kept or both
        // are dropped.
        if (item.method == "POST") {
            request.body = QByteArray(R"({"token":"t"})");
            request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
        }
        const Outcome outcome = send(request);
        if (item.failure) {
            ASSERT_TRUE(outcome.failure.has_value()) << item.what;
            EXPECT_NE(outcome.failure->text().indexOf(QLatin1String(item.failure)), -1) << outcome.failure->what();
            continue;
        }
        ASSERT_TRUE(outcome.reply.has_value()) << item.what << ": " << (outcome.failure ? outcome.failure->what() : "");
        EXPECT_EQ(outcome.reply->status, item.finalStatus) << item.what;
        // The reply carries the URL first asked for, not the one the redirects led to.
        EXPECT_EQ(outcome.reply->url, request.url) << item.what;
        if (item.nextLine.isEmpty()) {
            // An empty nextLine means that nothing was followed: the server saw /start and nothing
            // else.
            EXPECT_EQ(server.requests().size(), 1u) << item.what;
            continue;
        }
        ASSERT_EQ(server.requests().size(), 2u) << item.what;
        const ReadRequest& next = server.requests().back();
        EXPECT_EQ(next.line(), item.nextLine) << item.what;
        EXPECT_EQ(next.body, item.nextHasBody ? *request.body : QByteArray()) << item.what;
        // A content type without a body would describe nothing, so it has to go whenever the body
        // does.
        EXPECT_EQ(next.head.toLower().contains("content-type"), item.nextHasBody) << item.what;
        EXPECT_EQ(outcome.reply->body, "arrived") << item.what;
    }
}

// The client asks for gzip and deflate and reads them decoded, within the same bound as a
// body sent plain; a body that does not decode is a format failure.
TEST(HttpClientBodies, CompressedBodiesAreDecodedWithinTheBound)
{
    // Long and repetitive, so its compressed forms are much shorter than the text, and a body
    // handed on undecoded can't be mistaken for it.
    const QByteArray text = QByteArray(R"({"data":{"status":"ok","note":")") + QByteArray(5000, 'n') + "\"}}";
    struct Case {
        const char* what;
        QByteArray encoding;
        QByteArray body;
        std::optional<QByteArray> decoded; // none: fails with `failure`
        const char* failure = nullptr;
    };
    // The name "deflate" is used for both the zlib wrapping and the raw stream, so both must be
    // read. An encoding the client did not ask for is passed on untouched. Cutting 20 bytes
    // removes the 8-byte gzip trailer and part of what precedes it. The zeros shrink to very
    // little on the wire, so the bound has to hold for the decoded size.
    const std::vector<Case> cases{
        {"gzip", "gzip", compressed(text, 16 + MAX_WBITS), text},
        {"deflate in its zlib wrapping", "deflate", compressed(text, MAX_WBITS), text},
        {"deflate sent raw", "deflate", compressed(text, -MAX_WBITS), text},
        {"an encoding not asked for", "br", QByteArray("\x0b\x02\x80", 3), QByteArray("\x0b\x02\x80", 3)},
        {"gzip cut short", "gzip", compressed(text, 16 + MAX_WBITS).chopped(20), std::nullopt, "does not decode"},
        {"gzip that is not gzip", "gzip", text, std::nullopt, "does not decode"},
        {"gzip that grows past the bound", "gzip", compressed(QByteArray(kMaxHttpBodyBytes + 1024, '\0'), 16 + MAX_WBITS),
         std::nullopt, "exceeds"},
    };
    for (const Case& item : cases) {
        ScriptedServer server([&item](QTcpSocket* socket, const ReadRequest&) {
            socket->write(replyWith("200 OK", item.body, "Content-Encoding: " + item.encoding + "\r\n"));
        });
        const Outcome outcome = send(getOf(server.url(QStringLiteral("/api/v3/ping"))));
        ASSERT_EQ(server.requests().size(), 1u) << item.what;
        EXPECT_TRUE(server.requests()[0].hasHeader("Accept-Encoding: gzip, deflate")) << server.requests()[0].head.toStdString();
        if (!item.decoded) {
            ASSERT_TRUE(outcome.failure.has_value()) << item.what;
            // A body that can't be decoded, or grows too large while being decoded, counts as a
            // format failure, unlike an overlong header, which is a connection failure.
            EXPECT_EQ(outcome.failure->kind(), TransportError::Kind::Format) << item.what;
            EXPECT_NE(outcome.failure->text().indexOf(QLatin1String(item.failure)), -1) << outcome.failure->what();
            continue;
        }
        ASSERT_TRUE(outcome.reply.has_value()) << item.what << ": " << (outcome.failure ? outcome.failure->what() : "");
        EXPECT_EQ(outcome.reply->body, *item.decoded) << item.what;
    }

    // A probe asks for no compression.
    ScriptedServer plain([](QTcpSocket* socket, const ReadRequest&) { socket->write(replyWith("200 OK", "{}")); });
    HttpClientOptions probe;
    probe.probeConnection = true;
    ASSERT_TRUE(send(getOf(plain.url(QStringLiteral("/api/v3/ping"))), probe).reply.has_value());
    ASSERT_EQ(plain.requests().size(), 1u);
    // Looks for the header's name alone, so asking for any encoding at all would fail here.
    EXPECT_FALSE(plain.requests()[0].head.toLower().contains("accept-encoding"));
}

// A proxy that relays a CONNECT tunnel to the given port, or answers `refusal` instead.
class TunnelProxy {
public:
    // Built on ScriptedServer, which reads the CONNECT request as it would any other. From then on
    // the relay takes over the socket.
    explicit TunnelProxy(QByteArray refusal = {})
        : m_server([this, refusal](QTcpSocket* socket, const ReadRequest& request) {
              // Noted before the refusal is considered, so refused tunnels are listed too.
              m_lines.push_back(request.line());
              if (!refusal.isEmpty()) {
                  socket->write(refusal);
                  return;
              }
              const QByteArray target = request.line().split(' ').value(1);
              // A child of the client's socket, so it is deleted along with it.
              auto* upstream = new QTcpSocket(socket);
              // Takes the request reader off the socket. Otherwise it would swallow the tunnel's
              // bytes with readAll() and wait for a blank line in them, and the far end would
              // never see them.
              QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
              // The tunnel is confirmed only once the far end is connected, so the client does not
              // start its handshake before there is somewhere to send it.
              QObject::connect(upstream, &QTcpSocket::connected, socket, [socket] {
                  socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
              });
              QObject::connect(upstream, &QTcpSocket::readyRead, socket, [socket, upstream] { socket->write(upstream->readAll()); });
              QObject::connect(socket, &QTcpSocket::readyRead, upstream, [socket, upstream] { upstream->write(socket->readAll()); });
              // When the far end closes, the client's side is closed too, so the client sees the
              // end of the stream.
              QObject::connect(upstream, &QTcpSocket::disconnected, socket, &QTcpSocket::disconnectFromHost);
              upstream->connectToHost(QString::fromLatin1(target.split(':').value(0)), target.split(':').value(1).toUShort());
          })
    {
    }

    [[nodiscard]] ProxyRule rule() const
    {
        // Copies the port instead of pointing at the proxy, and gives the same answer for any URL.
        return [port = m_server.port()](const QUrl&) { return QStringLiteral("PROXY 127.0.0.1:%1").arg(port); };
    }
    [[nodiscard]] const std::vector<QByteArray>& lines() const { return m_lines; }
    [[nodiscard]] const std::vector<ReadRequest>& requests() const { return m_server.requests(); }

private:
    std::vector<QByteArray> m_lines;
    // Declared after m_lines, so the list exists before the server that fills it and is destroyed
    // after it.
    ScriptedServer m_server;
};

// Through an HTTP proxy, plain HTTP asks the proxy for the whole URL and HTTPS goes through
// a CONNECT tunnel whose far end is checked as any host is; a proxy that refuses the tunnel
// fails the request.
TEST(HttpClientProxy, PlainRequestsAskTheProxyAndHttpsTunnelsThroughIt)
{
    // Plays the HTTPS service at the far end of the tunnel and counts the requests that reach it
    // on this port.
    test::StandinHarness harness;
    const int port = harness.listen();
    TunnelProxy proxy;
    HttpClientOptions options;
    options.proxyRule = proxy.rule();
    const Outcome tunnelled = send(getOf(harness.baseUrl(port) + QStringLiteral("/api/v3/ping")), options);
    ASSERT_TRUE(tunnelled.reply.has_value()) << (tunnelled.failure ? tunnelled.failure->what() : "");
    // Any status will do: what matters is that a reply came back through the tunnel.
    EXPECT_GT(tunnelled.reply->status, 0);
    ASSERT_EQ(proxy.lines().size(), 1u);
    // The proxy is told only the host and port. The path is sent inside the tunnel and does not
    // appear in this line.
    EXPECT_EQ(proxy.lines()[0], QByteArray("CONNECT 127.0.0.1:") + QByteArray::number(port) + " HTTP/1.1");
    EXPECT_EQ(harness.service().requests(port).size(), 1u);

    // A direct rule leaves the proxy out.
    options.proxyRule = [](const QUrl&) { return QStringLiteral("DIRECT"); };
    // The service's count goes up to 2 while the proxy's stays at 1, which shows that this request
    // went straight to the service.
    ASSERT_TRUE(send(getOf(harness.baseUrl(port) + QStringLiteral("/api/v3/ping")), options).reply.has_value());
    EXPECT_EQ(proxy.lines().size(), 1u);
    EXPECT_EQ(harness.service().requests(port).size(), 2u);

    // This proxy answers by itself, so the host service.example is never contacted, and the client
    // has no need to look up its name.
    ScriptedServer plainProxy([](QTcpSocket* socket, const ReadRequest&) { socket->write(replyWith("200 OK", "via proxy")); });
    options.proxyRule = [&plainProxy](const QUrl&) { return QStringLiteral("PROXY 127.0.0.1:%1").arg(plainProxy.port()); };
    const Outcome plain = send(getOf(QStringLiteral("http://service.example:8080/api/v3/ping?a=1")), options);
    ASSERT_TRUE(plain.reply.has_value()) << (plain.failure ? plain.failure->what() : "");
    EXPECT_EQ(plain.reply->body, "via proxy");
    ASSERT_EQ(plainProxy.requests().size(), 1u);
    // A proxy needs the whole URL to know where a request is meant to go; a direct request names
    // only the path, as the redirect cases above show.
    EXPECT_EQ(plainProxy.requests()[0].line(), "GET http://service.example:8080/api/v3/ping?a=1 HTTP/1.1");
    // Names the host asked for, not the proxy's own address.
    EXPECT_TRUE(plainProxy.requests()[0].hasHeader("Host: service.example:8080"));

    TunnelProxy refusing("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    options.proxyRule = refusing.rule();
    const Outcome refused = send(getOf(harness.baseUrl(port) + QStringLiteral("/api/v3/ping")), options);
    ASSERT_TRUE(refused.failure.has_value());
    EXPECT_EQ(refused.failure->kind(), TransportError::Kind::Connection);
    EXPECT_NE(refused.failure->text().indexOf(QLatin1String("Proxy denied connection")), -1) << refused.failure->what();
    // Still 2 from before: after the refusal, the client did not fall back to a direct connection.
    EXPECT_EQ(harness.service().requests(port).size(), 2u);
}

} // namespace client_road
} // namespace
} // namespace velmor::app
