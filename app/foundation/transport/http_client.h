#pragma once
// The HTTP client of one exchange: a connection of its own for each request, shared with no
// other call and read by the app's own bounded reader (ProbeExchange) on one of the network
// threads, never the caller's; the proxy rule, the caller's certificate check (called on that
// network thread), redirects that are no less safe, a retry rule for answers of
// status 503, a limit for the whole exchange, and a close that aborts whatever is still open.
#include "app/foundation/async/completer.h"
#include "app/foundation/text/json.h"
#include "app/foundation/time/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmor::app {

class ProbeExchange;

// The longest reply body taken (once decoded, when it came compressed); a longer one is cut
// off while it arrives and the exchange fails.
inline constexpr qint64 kMaxHttpBodyBytes = 32 * 1024 * 1024;
// Redirects followed for one request before it fails.
inline constexpr int kMaxHttpRedirects = 50;

// A reply that came back with an HTTP status, whatever the status.
struct HttpReply {
    int status = 0;
    QString reasonPhrase;
    // Header names as sent, in order.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url;

    // The first header of that name, compared case-insensitively; empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    // {"status", "reason", "headers": {name: value}, "body": <text>}: the reply as the
    // envelope carries it under "rawResponse". The body is read as UTF-8, invalid bytes
    // replaced.
    [[nodiscard]] Json toJson() const;
};

// Decides whether a server certificate that failed verification is accepted anyway.
using CertificateCheck = std::function<bool(const QSslCertificate& certificate, const QString& host, int port)>;
// The proxy rule for a URL: "DIRECT", or "PROXY host:port".
using ProxyRule = std::function<QString(const QUrl& url)>;

struct HttpClientOptions {
    // Further attempts after a 503, each after 500 ms * 1.5^n (0.5 s, 0.75 s, 1.125 s).
    int retries = 3;
    // Limit for setting up the connection (TCP and TLS); none leaves it to the system.
    std::optional<std::chrono::milliseconds> connectTimeout;
    CertificateCheck certificateCheck;
    ProxyRule proxyRule;
    // A host probe: many short exchanges at once whose handshakes decide a race. It runs on
    // the network threads (ProbeExchange::probeThread) as every exchange does, asks for no
    // compression and follows no redirect. Needs an empty proxy rule and no certificate check.
    bool probeConnection = false;
};

struct OutgoingRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // None: no body at all (no content headers either).
    std::optional<QByteArray> body;
};

class HttpClient : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpClient)

public:
    explicit HttpClient(HttpClientOptions options, QObject* parent = nullptr);
    ~HttpClient() override;

    // Sends the request, following redirects (301, 302 and 303 as a GET without body, 307
    // and 308 as sent; never from https to http), again after each 503 while retries are
    // left, all within `timeout`. Gives the last reply that came back with a status. Throws
    // TransportError: Timeout when the limit ended the exchange, Connection or Tls when no
    // reply came back (a header past kMaxProbeHeaderBytes among them), Format when the body
    // grew past kMaxHttpBodyBytes or does not decode. A client is used for one exchange.
    QCoro::Task<HttpReply> send(OutgoingRequest request, std::chrono::milliseconds timeout);

    // Aborts the open reply and ends any retry wait; the exchange then fails. Idempotent.
    void close();
    [[nodiscard]] bool isClosed() const { return m_closed; }

    // The wait before retry n (counting from 0).
    [[nodiscard]] static std::chrono::milliseconds retryDelay(int n);

private:
    // One request and the redirects it leads to.
    QCoro::Task<HttpReply> attempt(const OutgoingRequest& request);
    // One exchange on a connection of its own.
    QCoro::Task<HttpReply> exchange(const OutgoingRequest& request);
    QCoro::Task<void> waitBeforeRetry(int n);
    void expire();
    void abortExchange();

    HttpClientOptions m_options;
    // The open exchange (on a network thread), deleted only through this client.
    ProbeExchange* m_exchange = nullptr;
    std::chrono::milliseconds m_timeout{0};
    TimerHandle m_deadline;
    TimerHandle m_connectTimer;
    TimerHandle m_retryTimer;
    Completer<void> m_retryWake;
    bool m_timedOut = false;
    bool m_connectTimedOut = false;
    bool m_closed = false;
};

} // namespace velmor::app
