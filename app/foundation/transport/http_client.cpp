/*
 * Carries one HTTP request to its final reply in three nested coroutines: send() repeats after a
 * 503, attempt() follows redirects, and exchange() makes one connection through a ProbeExchange on
 * a network thread. The caller's thread starts each exchange and reads its outcome after the
 * finished signal. close() and the timers throw nothing themselves: they set a flag, ask for an
 * abort and, except for the connect timer, wake a retry wait. The coroutine that resumes then
 * turns the flag into the matching TransportError, so flags must be set before anything is woken.
 */
#include "app/foundation/transport/http_client.h"

#include "app/foundation/transport/probe_exchange.h"
#include "app/foundation/transport/transport_error.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmor::app {

QByteArray HttpReply::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

Json HttpReply::toJson() const
{
    // Names are lower-cased, so a repeated header collapses into one key and the last value wins,
    // whereas header() returns the first.
    Json headerMap = Json::object();
    for (const auto& [key, value] : headers)
        headerMap[key.toLower().toStdString()] = QString::fromUtf8(value).toStdString();
    return Json{{"status", status},
                {"reason", toUtf8String(reasonPhrase)},
                {"headers", std::move(headerMap)},
                {"body", toUtf8String(QString::fromUtf8(body))}};
}

namespace {

struct ProxyAddress {
    QString host;
    quint16 port = 0;
};

// The HTTP proxy a rule names ("PROXY host:port"); none for "DIRECT" and anything unreadable.
std::optional<ProxyAddress> proxyOf(const ProxyRule& rule, const QUrl& url)
{
    if (!rule)
        return std::nullopt;
    const QString text = rule(url).trimmed();
    if (!text.startsWith(QLatin1String("PROXY "), Qt::CaseInsensitive))
        return std::nullopt;
    const QString address = text.mid(6).trimmed();
    // The last colon separates the port, so "PROXY [::1]:8080" gives the host "[::1]", unbracketed
    // below, and port 8080. A missing host or colon leaves portOk false and so gives no proxy.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? address.mid(colon + 1).toInt(&portOk) : 0;
    if (!portOk || port <= 0 || port >= 65536)
        return std::nullopt;
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return ProxyAddress{host, static_cast<quint16>(port)};
}

// Where a redirect leads: none when the reply is no redirect (or names no place).
std::optional<QUrl> redirectTarget(const HttpReply& reply, const QUrl& from)
{
    static constexpr int kRedirects[] = {301, 302, 303, 307, 308};
    if (std::find(std::begin(kRedirects), std::end(kRedirects), reply.status) == std::end(kRedirects))
        return std::nullopt;
    const QByteArray location = reply.header("Location").trimmed();
    if (location.isEmpty())
        return std::nullopt;
    return from.resolved(QUrl::fromEncoded(location));
}

// The request a redirect asks for: the same for 307 and 308, else a GET without body.
OutgoingRequest redirected(const OutgoingRequest& request, int status, QUrl target)
{
    OutgoingRequest next = request;
    next.url = std::move(target);
    // A GET keeps its headers and body under every redirect status; any other method, HEAD
    // included, becomes a GET unless the status is 307 or 308.
    if (status == 307 || status == 308 || request.method == "GET")
        return next;
    next.method = "GET";
    next.body.reset();
    next.headers.removeIf([](const std::pair<QByteArray, QByteArray>& header) {
        return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    return next;
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // Enforces what a probe requires whatever the caller passed, so neither callback can be
    // reached from a probe.
    if (m_options.probeConnection) {
        m_options.proxyRule = {};
        m_options.certificateCheck = {};
    }
}

HttpClient::~HttpClient()
{
    // An exchange still open ends on its thread and is deleted there.
    if (m_exchange) {
        // The abort is posted before the deferred delete, so it reaches the exchange while the
        // object still exists.
        abortExchange();
        m_exchange->deleteLater();
    }
}

std::chrono::milliseconds HttpClient::retryDelay(int n)
{
    // Rounded to whole milliseconds: n = 0 gives 500, n = 1 gives 750, n = 2 gives 1125, and n = 3
    // gives 1688 from 1687.5.
    return std::chrono::milliseconds(static_cast<qint64>(std::llround(500.0 * std::pow(1.5, n))));
}

void HttpClient::close()
{
    m_closed = true;
    m_deadline.cancel();
    m_connectTimer.cancel();
    m_retryTimer.cancel();
    // Wake a retry wait first; whatever resumes sees the closed flag.
    m_retryWake.complete();
    abortExchange();
}

void HttpClient::expire()
{
    if (m_closed)
        return;
    // Set before the wake and the abort, so that send() or exchange() reports a timeout and not
    // the failure the abort itself leaves behind.
    m_timedOut = true;
    m_connectTimer.cancel();
    m_retryTimer.cancel();
    m_retryWake.complete();
    abortExchange();
}

QCoro::Task<HttpReply> HttpClient::exchange(const OutgoingRequest& outgoing)
{
    // The exchange only starts here, is asked to stop and is read once it has said it
    // finished. It lives on a network thread, a probe's and a service call's alike: a peer
    // that sends its reply in a million pieces keeps that thread busy, never this one.
    auto* exchange = new ProbeExchange();
    // The setters below are still called directly from this thread. That works because the network
    // thread first uses the object in the queued start, so all configuration has to come before
    // it.
    exchange->moveToThread(ProbeExchange::probeThread());
    if (!m_options.probeConnection) {
        if (const std::optional<ProxyAddress> proxy = proxyOf(m_options.proxyRule, outgoing.url))
            exchange->setProxy(proxy->host, proxy->port);
        exchange->setCertificateCheck(m_options.certificateCheck);
        exchange->setDecodeContent(true);
    }
    m_exchange = exchange;
    Completer<void> done;
    // With this client as context the signal is delivered on the client's own thread, and the
    // coroutine resumes there. It is connected before the start is queued, so a quick finish
    // cannot be missed.
    connect(exchange, &ProbeExchange::finished, this, [done]() mutable { done.complete(); });
    // Each hop and each retry opens a new connection and so gets the full connect limit again.
    m_connectTimedOut = false;
    if (m_options.connectTimeout) {
        m_connectTimer = clock().singleShot(*m_options.connectTimeout, [this] {
            m_connectTimedOut = true;
            abortExchange();
        });
        connect(exchange, &ProbeExchange::connected, this, [this] { m_connectTimer.cancel(); });
    }
    ssl_ctx_st* context = ProbeExchange::sharedContext();
    QMetaObject::invokeMethod(
        exchange, [exchange, outgoing, context] { exchange->start(outgoing, kMaxHttpBodyBytes, context); },
        Qt::QueuedConnection);
    co_await done;

    m_connectTimer.cancel();
    // Cleared before the delete is posted, so that a later close() or the destructor does not
    // reach for an exchange that is going away.
    m_exchange = nullptr;
    const std::optional<HttpReply> reply = exchange->reply();
    const std::optional<TransportError> failure = exchange->failure();
    // Deleted on its own thread, which has no more to do with it.
    exchange->deleteLater();

    // The flags come before the exchange's own outcome because an abort made here would otherwise
    // show up as a plain failure. The overall limit outranks the connect limit, which outranks
    // close(); a reply that arrived anyway is dropped.
    if (m_timedOut)
        throw TransportError::timeout(m_timeout);
    if (m_connectTimedOut)
        throw TransportError::connection(QStringLiteral("Connection timed out"), outgoing.url, true);
    if (m_closed)
        throw TransportError::connection(QStringLiteral("HTTP request aborted"), outgoing.url, false);
    if (failure)
        throw *failure;
    // Relies on the exchange leaving a reply whenever it reports no failure.
    HttpReply result = *reply;
    co_return result;
}

void HttpClient::abortExchange()
{
    // Queued because the exchange lives on another thread; the coroutine waiting in exchange()
    // goes on only once finished arrives. Without an open exchange this does nothing.
    if (ProbeExchange* exchange = m_exchange)
        QMetaObject::invokeMethod(exchange, &ProbeExchange::abort, Qt::QueuedConnection);
}

QCoro::Task<HttpReply> HttpClient::attempt(const OutgoingRequest& outgoing)
{
    OutgoingRequest request = outgoing;
    for (int redirects = 0;; ++redirects) {
        HttpReply reply = co_await exchange(request);
        const std::optional<QUrl> target =
            m_options.probeConnection ? std::nullopt : redirectTarget(reply, request.url);
        if (!target) {
            // The reply carries the URL first asked for, not that of the last hop.
            reply.url = outgoing.url;
            co_return reply;
        }
        const QString scheme = target->scheme().toLower();
        // Never to a less safe place: from https only to https, and only to the web.
        const bool fromHttps = request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || (fromHttps && scheme != QLatin1String("https")) || target->host().isEmpty())
            throw TransportError::fromNetworkError(QNetworkReply::InsecureRedirectError,
                                                   QStringLiteral("Insecure redirect"), outgoing.url, true);
        // Counts redirects already followed: with a limit of 50, the fiftieth is still followed
        // and the fifty-first reply that redirects fails.
        if (redirects >= kMaxHttpRedirects)
            throw TransportError::fromNetworkError(QNetworkReply::TooManyRedirectsError,
                                                   QStringLiteral("Too many redirects"), outgoing.url, true);
        // Built from the previous hop, so a POST that a 302 turned into a GET stays a GET through
        // a later 307.
        request = redirected(request, reply.status, *target);
    }
}

QCoro::Task<void> HttpClient::waitBeforeRetry(int n)
{
    // A completer serves one wait, so each retry gets a new one. The timer, close() and expire()
    // all complete it without saying which it was, which is why send() checks the flags
    // afterwards.
    m_retryWake = Completer<void>();
    Completer<void> wake = m_retryWake;
    m_retryTimer = clock().singleShot(retryDelay(n), [wake]() mutable { wake.complete(); });
    co_await wake;
}

QCoro::Task<HttpReply> HttpClient::send(OutgoingRequest request, std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
    // Armed once for all attempts, redirects and waits; a retry does not extend it.
    m_deadline = clock().singleShot(timeout, [this] { expire(); });
    for (int n = 0;; ++n) {
        HttpReply reply = co_await attempt(request);
        // With retries = 3 there are at most four attempts, n = 0 to 3, and a 503 on the last is
        // returned as an ordinary reply.
        if (reply.status != 503 || n >= m_options.retries) {
            m_deadline.cancel();
            co_return reply;
        }
        co_await waitBeforeRetry(n);
        if (m_timedOut)
            throw TransportError::timeout(m_timeout);
        if (m_closed)
            throw TransportError::connection(QStringLiteral("HTTP request aborted"), request.url, false);
    }
}

} // namespace velmor::app
