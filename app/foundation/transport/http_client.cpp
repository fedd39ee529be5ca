#include "app/foundation/transport/http_client.h"

#include "app/foundation/transport/probe_exchange.h"
#include "app/foundation/transport/transport_error.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringList>

#include <algorithm>
#include <cmath>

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
    Json headerMap = Json::object();
    for (const auto& [key, value] : headers)
        headerMap[key.toLower().toStdString()] = QString::fromUtf8(value).toStdString();
    return Json{{"status", status},
                {"reason", toUtf8String(reasonPhrase)},
                {"headers", std::move(headerMap)},
                {"body", toUtf8String(QString::fromUtf8(body))}};
}

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_manager(m_options.probeConnection ? nullptr : new QNetworkAccessManager(this))
{
    if (m_options.probeConnection) {
        m_options.proxyRule = {};
        m_options.certificateCheck = {};
        return;
    }
    // Never reuse a connection, never follow a system proxy unless told to.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

HttpClient::~HttpClient()
{
    if (m_reply)
        m_reply->abort();
    // An exchange still open ends on its thread and is deleted there.
    if (m_probe) {
        abortProbe();
        m_probe->deleteLater();
    }
}

std::chrono::milliseconds HttpClient::retryDelay(int n)
{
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
    if (m_reply)
        m_reply->abort();
    abortProbe();
}

void HttpClient::expire()
{
    if (m_closed)
        return;
    m_timedOut = true;
    m_connectTimer.cancel();
    m_retryTimer.cancel();
    m_retryWake.complete();
    if (m_reply)
        m_reply->abort();
    abortProbe();
}

void HttpClient::applyProxy(const QUrl& url)
{
    if (!m_options.proxyRule) {
        m_manager->setProxy(QNetworkProxy::NoProxy);
        return;
    }
    const QString rule = m_options.proxyRule(url).trimmed();
    if (rule.startsWith(QLatin1String("PROXY "), Qt::CaseInsensitive)) {
        const QString address = rule.mid(6).trimmed();
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const int port = colon > 0 ? address.mid(colon + 1).toInt(&portOk) : 0;
        if (portOk && port > 0 && port < 65536) {
            m_manager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, address.left(colon), static_cast<quint16>(port)));
            return;
        }
    }
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

void HttpClient::startConnectTimer(QNetworkReply* reply)
{
    m_connectTimedOut = false;
    if (!m_options.connectTimeout)
        return;
    m_connectTimer = clock().singleShot(*m_options.connectTimeout, [this] {
        m_connectTimedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    const auto connected = [this] { m_connectTimer.cancel(); };
    connect(reply, &QNetworkReply::encrypted, this, connected);
    connect(reply, &QNetworkReply::requestSent, this, connected);
    connect(reply, &QNetworkReply::metaDataChanged, this, connected);
}

void HttpClient::watchBodySize(QNetworkReply* reply)
{
    m_bodyTooLarge = false;
    // A declared length says it at once; otherwise the count of what arrived does.
    const auto check = [this, reply](qint64 received) {
        if (received <= kMaxHttpBodyBytes || m_bodyTooLarge)
            return;
        m_bodyTooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, this,
            [check](qint64 received, qint64 total) { check(std::max(received, total)); });
    connect(reply, &QNetworkReply::readyRead, this, [check, reply] { check(reply->bytesAvailable()); });
}

QCoro::Task<HttpReply> HttpClient::probeAttempt(const OutgoingRequest& outgoing)
{
    // The exchange lives on a probe thread; this client only starts it, asks it to stop
    // and reads its outcome once it has said it finished.
    auto* exchange = new ProbeExchange();
    exchange->moveToThread(ProbeExchange::probeThread());
    m_probe = exchange;
    Completer<void> done;
    connect(exchange, &ProbeExchange::finished, this, [done]() mutable { done.complete(); });
    m_connectTimedOut = false;
    if (m_options.connectTimeout) {
        m_connectTimer = clock().singleShot(*m_options.connectTimeout, [this] {
            m_connectTimedOut = true;
            abortProbe();
        });
        connect(exchange, &ProbeExchange::connected, this, [this] { m_connectTimer.cancel(); });
    }
    ssl_ctx_st* context = ProbeExchange::sharedContext();
    QMetaObject::invokeMethod(
        exchange, [exchange, outgoing, context] { exchange->start(outgoing, kMaxHttpBodyBytes, context); },
        Qt::QueuedConnection);
    co_await done;

    m_connectTimer.cancel();
    m_probe = nullptr;
    const std::optional<HttpReply> reply = exchange->reply();
    const std::optional<TransportError> failure = exchange->failure();
    // Deleted on its own thread, which has no more to do with it.
    exchange->deleteLater();

    if (m_timedOut)
        throw TransportError::timeout(m_timeout);
    if (m_connectTimedOut)
        throw TransportError::connection(QStringLiteral("Connection timed out"), outgoing.url, true);
    if (m_closed)
        throw TransportError::connection(QStringLiteral("HTTP request aborted"), outgoing.url, false);
    if (failure)
        throw *failure;
    HttpReply result = *reply;
    co_return result;
}

void HttpClient::abortProbe()
{
    if (ProbeExchange* exchange = m_probe)
        QMetaObject::invokeMethod(exchange, &ProbeExchange::abort, Qt::QueuedConnection);
}

QCoro::Task<HttpReply> HttpClient::attempt(const OutgoingRequest& outgoing)
{
    if (m_options.probeConnection) {
        QCoro::Task<HttpReply> probe = probeAttempt(outgoing);
        HttpReply reply = co_await std::move(probe);
        co_return reply;
    }
    applyProxy(outgoing.url);
    QNetworkRequest request(outgoing.url);
    // The service speaks HTTP/1.1; one request per connection, and the client follows no
    // protocol upgrade of its own.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : outgoing.headers)
        request.setRawHeader(name, value);
    // A request without a body still says so, as HTTP/1.1 servers expect of a POST.
    if (!outgoing.body && outgoing.method != "GET")
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    QNetworkReply* reply = outgoing.body ? m_manager->sendCustomRequest(request, outgoing.method, *outgoing.body)
                                     : m_manager->sendCustomRequest(request, outgoing.method);
    m_reply = reply;
    m_sslErrors.clear();
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
        m_sslErrors = errors;
        if (!m_options.certificateCheck)
            return;
        QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
        if (certificate.isNull() && !errors.isEmpty())
            certificate = errors.first().certificate();
        const QUrl url = reply->url();
        if (m_options.certificateCheck(certificate, url.host(), url.port(443)))
            reply->ignoreSslErrors();
    });
    startConnectTimer(reply);
    watchBodySize(reply);

    co_await reply;

    m_connectTimer.cancel();
    // Deleted later, never inside its own signal: the caller may be resumed from it.
    reply->deleteLater();
    m_reply.clear();

    if (m_timedOut)
        throw TransportError::timeout(m_timeout);
    if (m_bodyTooLarge)
        throw TransportError::format(QStringLiteral("The answer exceeds %1 bytes").arg(kMaxHttpBodyBytes));
    if (m_connectTimedOut)
        throw TransportError::connection(QStringLiteral("Connection timed out"), outgoing.url, true);
    if (m_closed)
        throw TransportError::connection(QStringLiteral("HTTP request aborted"), outgoing.url, false);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const int errorNumber = static_cast<int>(error);
    const bool networkLayerError = errorNumber > 0 && errorNumber < 200;
    if (!m_sslErrors.isEmpty() && error == QNetworkReply::SslHandshakeFailedError) {
        QStringList details;
        for (const QSslError& sslError : std::as_const(m_sslErrors))
            details << sslError.errorString();
        throw TransportError::handshake(QStringLiteral("CERTIFICATE_VERIFY_FAILED: ") + details.join(QStringLiteral("; ")));
    }
    if (!status.isValid() || networkLayerError)
        throw TransportError::fromNetworkError(error, reply->errorString(), outgoing.url, status.isValid());

    HttpReply result;
    result.status = status.toInt();
    result.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        result.headers.emplace_back(name, value);
    result.body = reply->readAll();
    result.url = outgoing.url;
    co_return result;
}

QCoro::Task<void> HttpClient::waitBeforeRetry(int n)
{
    m_retryWake = Completer<void>();
    Completer<void> wake = m_retryWake;
    m_retryTimer = clock().singleShot(retryDelay(n), [wake]() mutable { wake.complete(); });
    co_await wake;
}

QCoro::Task<HttpReply> HttpClient::send(OutgoingRequest request, std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
    m_deadline = clock().singleShot(timeout, [this] { expire(); });
    for (int n = 0;; ++n) {
        HttpReply reply = co_await attempt(request);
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
