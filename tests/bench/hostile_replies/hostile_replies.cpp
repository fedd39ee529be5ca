// The window thread's longest stall while one service call reads a hostile reply.
//
// A plain-HTTP host on loopback (a thread of its own, outside the event loop) answers each
// call in one shape: a small reply (the baseline), endless one-byte chunks ("1\r\n \r\n" up to
// 32 MiB of body), a 32 MiB JSON body by its length, 32 MiB in 16-byte chunks, 32 MiB of
// zeros gzip-compressed, JSON nested 100,000 deep, a small reply a byte at a time, and a
// header block at its 64 KiB bound. The call is ApiClient::get, as the app makes it, and a
// 1 ms timer on the window's thread records the longest gap between its ticks while the call
// runs (after one call that is not counted, which sets up what the process keeps). Printed per
// shape: the longest stall, the call's time, how it ended, and the stall's ratio to the
// baseline's. On a loaded machine the window's thread also waits for a processor, which the
// stall includes: the baseline shows how much. Numbers are for people to read: nothing here
// asserts them.
//
//   hostile_replies_bench [--rounds N]   (default 1: the longest stall of N calls per shape)
#include "app/foundation/transport/api_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velmor::app::ApiClient;
using velmor::app::GetOptions;
using velmor::app::Json;
using velmor::app::RequestSigner;

constexpr std::size_t kMiB = 1024 * 1024;

// Sends all of `bytes`; false once the peer has gone.
bool sendAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string& bytes) { return sendAll(fd, bytes.data(), bytes.size()); }

std::string gzipped(const std::string& input)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string output(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

using Shape = std::function<void(int fd)>;

struct NamedShape {
    const char* name;
    Shape send;
};

std::vector<NamedShape> shapes()
{
    const std::string json = "application/json; charset=utf-8";
    return {
        {"a small reply (baseline)",
         [json](int fd) {
             sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nContent-Length: 26\r\n\r\n"
                         "{\"status\":\"ok\",\"data\":{}}\n");
         }},
        {"endless one-byte chunks (up to 32 MiB)",
         [json](int fd) {
             if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nTransfer-Encoding: chunked\r\n\r\n"))
                 return;
             std::string piece;
             for (int i = 0; i < 65536; ++i)
                 piece += "1\r\n \r\n";
             for (std::size_t body = 0; body < 32 * kMiB; body += 65536)
                 if (!sendAll(fd, piece))
                     return;
             sendAll(fd, "0\r\n\r\n");
         }},
        {"32 MiB of JSON by its length",
         [json](int fd) {
             const std::string body = "{\"status\":\"ok\",\"data\":\"" + std::string(32 * kMiB - 26, 'x') + "\"}";
             sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nContent-Length: " + std::to_string(body.size())
                         + "\r\n\r\n" + body);
         }},
        {"32 MiB in 16-byte chunks",
         [json](int fd) {
             if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nTransfer-Encoding: chunked\r\n\r\n"))
                 return;
             std::string piece;
             for (int i = 0; i < 4096; ++i)
                 piece += "10\r\nxxxxxxxxxxxxxxxx\r\n";
             for (std::size_t body = 0; body < 32 * kMiB - 16 * 4096; body += 16 * 4096)
                 if (!sendAll(fd, piece))
                     return;
             sendAll(fd, "0\r\n\r\n");
         }},
        {"32 MiB of zeros, gzip-compressed",
         [json](int fd) {
             const std::string body = gzipped(std::string(32 * kMiB - 1, '0'));
             sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nContent-Encoding: gzip\r\nContent-Length: "
                         + std::to_string(body.size()) + "\r\n\r\n" + body);
         }},
        {"JSON nested 100,000 deep",
         [json](int fd) {
             std::string body = "{\"a\":";
             body += std::string(100000, '[');
             body += std::string(100000, ']');
             body += "}";
             sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nContent-Length: " + std::to_string(body.size())
                         + "\r\n\r\n" + body);
         }},
        {"a small reply a byte at a time (1 ms apart)",
         [json](int fd) {
             const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + json
                                       + "\r\nContent-Length: 26\r\n\r\n{\"status\":\"ok\",\"data\":{}}\n";
             for (const char c : reply) {
                 if (!sendAll(fd, &c, 1))
                     return;
                 std::this_thread::sleep_for(1ms);
             }
         }},
        {"a header block at its 64 KiB bound",
         [json](int fd) {
             std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + json + "\r\nContent-Length: 26\r\n";
             while (head.size() < 64 * 1024 - 64)
                 head += "X-Line: 0123456789\r\n";
             sendAll(fd, head + "\r\n{\"status\":\"ok\",\"data\":{}}\n");
         }},
    };
}

// A host that answers every connection with the current shape, on a thread of its own.
class HostileHost {
public:
    HostileHost()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileHost()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    HostileHost(const HostileHost&) = delete;
    HostileHost& operator=(const HostileHost&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    void use(Shape shape)
    {
        std::lock_guard lock(m_mutex);
        m_shape = std::move(shape);
    }

private:
    void serve()
    {
        while (!m_stopping) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            // The request's head, then the answer; the client may hang up at any point.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            Shape shape;
            {
                std::lock_guard lock(m_mutex);
                shape = m_shape;
            }
            if (shape)
                shape(fd);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    Shape m_shape;
    std::thread m_thread;
};

struct Outcome {
    qint64 stallMs = 0;
    qint64 callMs = 0;
    std::string ended;
};

QCoro::Task<Json> call(ApiClient& client, QString url)
{
    GetOptions options;
    options.absolute = true;
    options.commonFields = false;
    options.sign = false;
    options.retries = 0;
    options.timeout = 60s;
    co_return co_await client.get(std::move(url), std::move(options));
}

QCoro::Task<void> callInto(ApiClient* client, QString url, Json* envelope, bool* done)
{
    *envelope = co_await call(*client, std::move(url));
    *done = true;
}

Outcome measure(ApiClient& client, const QString& url)
{
    Outcome outcome;
    QElapsedTimer sinceTick;
    QElapsedTimer whole;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        outcome.stallMs = std::max(outcome.stallMs, sinceTick.restart());
    });
    bool done = false;
    Json envelope;
    whole.start();
    sinceTick.start();
    ticker.start();
    auto task = callInto(&client, url, &envelope, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    outcome.stallMs = std::max(outcome.stallMs, sinceTick.elapsed());
    outcome.callMs = whole.elapsed();
    ticker.stop();
    if (envelope.contains("error")) {
        const Json& error = envelope["error"];
        outcome.ended = "error " + error.value("error_code", std::string("?")) + ": "
                        + error.value("raw", Json()).dump().substr(0, 70);
    } else {
        outcome.ended = "data";
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int rounds = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));

    HostileHost host;
    ApiClient client(RequestSigner(QStringLiteral("bench"), {}));
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/v3/ping").arg(host.port());
    // One call first, not counted: the first exchange of the process sets up the TLS context
    // and the network threads on the window's thread.
    host.use(shapes().front().send);
    (void)measure(client, url);
    std::printf("%-44s %10s %10s %8s  %s\n", "shape", "stall ms", "call ms", "ratio", "ended");
    double baseline = 0;
    for (const NamedShape& shape : shapes()) {
        host.use(shape.send);
        Outcome worst;
        for (int round = 0; round < rounds; ++round) {
            const Outcome outcome = measure(client, url);
            if (round == 0 || outcome.stallMs > worst.stallMs)
                worst = outcome;
        }
        if (baseline <= 0)
            baseline = std::max<double>(1.0, static_cast<double>(worst.stallMs));
        std::printf("%-44s %10lld %10lld %8.1f  %s\n", shape.name, static_cast<long long>(worst.stallMs),
                    static_cast<long long>(worst.callMs), static_cast<double>(worst.stallMs) / baseline,
                    worst.ended.c_str());
        std::fflush(stdout);
    }
    return 0;
}
