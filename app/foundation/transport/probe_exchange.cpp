/*
 * Carries one HTTP/1.1 request over a raw socket, directly or through an HTTP proxy, with TLS
 * driven by OpenSSL through memory buffers. start opens the socket; its signals then lead through
 * an optional CONNECT tunnel and the handshake to sending the request, and the decrypted or plain
 * bytes that come back go to a reply reader. Success, failure and abort meet in finish, which acts
 * once and emits finished. The TLS context, the threads and the resumable sessions are shared
 * between exchanges. Slots and socket calls can end an exchange midway, which is why m_finished is
 * tested again after them.
 */
#include "app/foundation/transport/probe_exchange.h"

#include "app/foundation/transport/tls_trust.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslError>
#include <QTcpSocket>
#include <QThread>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velmor::app {
namespace {

// Enough threads to spread a race's handshakes over a few cores, few enough that they
// do not crowd out the rest of the app.
int probeThreadCount()
{
    // One core still gives 2 threads, and 16 give 6.
    return std::clamp(QThread::idealThreadCount(), 2, 6);
}

struct ProbeThreads {
    std::vector<QThread*> threads;
    std::size_t next = 0;
};

ProbeThreads& probeThreads()
{
    static ProbeThreads pool;
    return pool;
}

// Runs when the application object is destroyed. quit ends the thread's event loop and wait blocks
// until it has stopped; deleting a QThread that still runs would abort the process. With the list
// cleared, a later probeThread call starts a new set.
void stopProbeThreads()
{
    ProbeThreads& pool = probeThreads();
    for (QThread* thread : pool.threads) {
        thread->quit();
        thread->wait();
        delete thread;
    }
    pool.threads.clear();
    pool.next = 0;
}

// The sessions hosts issued, by "host:port", for the one context they were made in; a
// session is handed out once. Bounded: past its size an arbitrary one makes room.
class SessionCache {
public:
    // From now on only sessions of `context` are kept; any kept before are dropped.
    void reset(const SSL_CTX* context)
    {
        std::lock_guard lock(m_mutex);
        dropAll();
        m_context = context;
    }

    // Takes over the reference.
    void put(const SSL_CTX* context, const QByteArray& key, SSL_SESSION* session)
    {
        std::lock_guard lock(m_mutex);
        // An exchange begun before the context was replaced can end after it. Its session is of no
        // use in the new context, and since the reference was handed over, it is freed here.
        if (context != m_context) {
            SSL_SESSION_free(session);
            return;
        }
        auto found = m_sessions.find(key.toStdString());
        // One session per key: the newer one replaces the older, whose reference is released
        // first.
        if (found != m_sessions.end()) {
            SSL_SESSION_free(found->second);
            found->second = session;
            return;
        }
        if (m_sessions.size() >= kMostSessions) {
            SSL_SESSION_free(m_sessions.begin()->second);
            m_sessions.erase(m_sessions.begin());
        }
        m_sessions.emplace(key.toStdString(), session);
    }

    // The caller owns the session; none when there is none for the key.
    SSL_SESSION* take(const SSL_CTX* context, const QByteArray& key)
    {
        std::lock_guard lock(m_mutex);
        if (context != m_context)
            return nullptr;
        const auto found = m_sessions.find(key.toStdString());
        if (found == m_sessions.end())
            return nullptr;
        // Erasing without freeing passes the cache's reference to the caller. The next exchange
        // with the same host finds nothing until another session is put.
        SSL_SESSION* session = found->second;
        m_sessions.erase(found);
        return session;
    }

private:
    static constexpr std::size_t kMostSessions = 256;

    void dropAll()
    {
        for (const auto& [key, session] : m_sessions)
            SSL_SESSION_free(session);
        m_sessions.clear();
    }

    // Guards the context and the map together, so a put that races with reset cannot leave a
    // session of the old context in the new map.
    std::mutex m_mutex;
    // Compared but not dereferenced; the cache holds no reference to the context.
    const SSL_CTX* m_context = nullptr;
    std::unordered_map<std::string, SSL_SESSION*> m_sessions;
};

SessionCache& sessionCache()
{
    static SessionCache cache;
    return cache;
}

// Qt's wording of a certificate problem, so a failed probe reads as any other request's.
QString verifyErrorText(long result)
{
    QSslError::SslError error = QSslError::UnspecifiedError;
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        error = QSslError::UnableToGetIssuerCertificate;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        error = QSslError::UnableToGetLocalIssuerCertificate;
        break;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        error = QSslError::UnableToVerifyFirstCertificate;
        break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        error = QSslError::CertificateSignatureFailed;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        error = QSslError::CertificateNotYetValid;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        error = QSslError::CertificateExpired;
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        error = QSslError::SelfSignedCertificate;
        break;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        error = QSslError::SelfSignedCertificateInChain;
        break;
    case X509_V_ERR_CERT_REVOKED:
        error = QSslError::CertificateRevoked;
        break;
    case X509_V_ERR_INVALID_CA:
        error = QSslError::InvalidCaCertificate;
        break;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        error = QSslError::PathLengthExceeded;
        break;
    case X509_V_ERR_INVALID_PURPOSE:
        error = QSslError::InvalidPurpose;
        break;
    case X509_V_ERR_CERT_UNTRUSTED:
        error = QSslError::CertificateUntrusted;
        break;
    case X509_V_ERR_CERT_REJECTED:
        error = QSslError::CertificateRejected;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        error = QSslError::HostNameMismatch;
        break;
    // A result without a counterpart above is returned in OpenSSL's own words.
    default:
        return QString::fromLatin1(X509_verify_cert_error_string(result));
    }
    return QSslError(error).errorString();
}

QString openSslErrorText()
{
    // Takes the oldest entry of this thread's error queue, then empties the queue so that
    // leftovers are not blamed for a later failure. Code 0 means the queue was empty.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("Unknown error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

ProbeExchange::ProbeExchange(QObject* parent)
    : QObject(parent)
{
}

// m_session is still set here when finish did not pass it to the cache. SSL_free also releases the
// two memory buffers that SSL_set_bio handed over.
ProbeExchange::~ProbeExchange()
{
    if (m_session)
        SSL_SESSION_free(m_session);
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
}

// Hands out the current context with a reference the caller must give up, as the destructor does
// for the one passed to start. The context is rebuilt when the generation of the trusted roots has
// changed; the static keeps a reference of its own in between.
SSL_CTX* ProbeExchange::sharedContext()
{
    static SSL_CTX* context = nullptr;
    static int generation = -1;
    if (!context || generation != trustedRootsGeneration()) {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        // The old context and generation stay as they were, so the next call tries again. A null
        // context that reaches startTls is reported there as a handshake failure.
        if (!made)
            return nullptr;
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        // The cheapest key exchange first and the one every server has after it; no other
        // group is offered (SSL_CTX_set1_groups_list, without the macro's cast).
        static char groups[] = "X25519:P-256";
        SSL_CTX_ctrl(made, SSL_CTRL_SET_GROUPS_LIST, 0, groups);
        // Sessions go to the exchange that got them (takeNewSession), not to the library's
        // own store. No TLS 1.2 tickets: a resumed TLS 1.2 handshake saves a round trip and
        // would make a host look nearer, so only TLS 1.3 sessions are kept.
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(made, &ProbeExchange::takeNewSession);
        SSL_CTX_set_options(made, SSL_OP_NO_TICKET);
        SSL_CTX_load_verify_dir(made, systemCertificateFolder().toLocal8Bit().constData());
        X509_STORE* store = SSL_CTX_get_cert_store(made);
        for (const QSslCertificate& root : trustedRootCertificates()) {
            const QByteArray der = root.toDer();
            // d2i_X509 advances the pointer it is given, so it gets a separate variable and not
            // the array's own. A root it cannot parse is skipped.
            const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
            if (X509* certificate = d2i_X509(nullptr, &bytes, der.size())) {
                // The store takes its own reference, so this one is freed whether or not the
                // certificate was added.
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
        }
        // Errors left by loading the roots would otherwise turn up in openSslErrorText as the
        // cause of some later failure.
        ERR_clear_error();
        // Exchanges still running keep their reference to the one before; the sessions of
        // hosts checked against the roots before are not resumed.
        sessionCache().reset(made);
        if (context)
            SSL_CTX_free(context);
        context = made;
        generation = trustedRootsGeneration();
    }
    SSL_CTX_up_ref(context);
    return context;
}

// Starts the threads on the first call and then hands them out in turn: with 4 threads the index
// runs 0, 1, 2, 3, 0. The pool has no lock, so calls must not overlap.
QThread* ProbeExchange::probeThread()
{
    ProbeThreads& pool = probeThreads();
    if (pool.threads.empty()) {
        for (int i = 0; i < probeThreadCount(); ++i) {
            auto* thread = new QThread();
            thread->setObjectName(QStringLiteral("probe %1").arg(i));
            thread->start();
            pool.threads.push_back(thread);
        }
        qAddPostRoutine(stopProbeThreads);
    }
    QThread* thread = pool.threads[pool.next];
    pool.next = (pool.next + 1) % pool.threads.size();
    return thread;
}

namespace {

// Host and port as the Host header and a CONNECT name them: the port only when it is not the
// scheme's own (always for CONNECT).
QByteArray authorityOf(const QUrl& url, bool withPort)
{
    QByteArray host = url.host(QUrl::EncodeUnicode).toLatin1();
    // An IPv6 address has colons of its own and needs brackets to keep the port apart: ::1 with
    // port 8443 becomes [::1]:8443.
    if (host.contains(':'))
        host = '[' + host + ']';
    // url.port(defaultPort) yields the default when the URL names no port, so an https URL with
    // 443 spelled out and one without give the same Host header.
    const int defaultPort = url.scheme() == QLatin1String("http") ? 80 : 443;
    if (withPort || url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port(defaultPort));
    return host;
}

} // namespace

// Builds the head and body as one block, so that sending is a single write once the connection is
// ready. The caller's headers go in unchanged and should not repeat those added here.
QByteArray ProbeExchange::requestBytes(const OutgoingRequest& request, bool toProxy, bool acceptCompressed)
{
    const QUrl& url = request.url;
    // Fully encoded means percent-encoded ASCII, so the conversion to Latin-1 loses nothing.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray host = authorityOf(url, false);
    if (toProxy)
        target = url.scheme().toLatin1() + "://" + host + target;

    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    // A request without a body still says so, as HTTP/1.1 servers expect of a POST.
    if (request.body || request.method != "GET")
        bytes += "Content-Length: " + QByteArray::number(request.body ? request.body->size() : 0) + "\r\n";
    if (acceptCompressed)
        bytes += "Accept-Encoding: gzip, deflate\r\n";
    bytes += "User-Agent: Mozilla/5.0\r\nConnection: close\r\n\r\n";
    if (request.body)
        bytes += *request.body;
    return bytes;
}

// Must come before start, which chooses the address to connect to and the form of the request by
// it.
void ProbeExchange::setProxy(const QString& host, quint16 port)
{
    m_proxy.emplace(host, port);
}

// Takes over the caller's reference to the context; plain HTTP does not use it, so it may be null
// there. An object serves one exchange, since m_finished is not reset here.
void ProbeExchange::start(const OutgoingRequest& request, qint64 maxBodyBytes, SSL_CTX* context)
{
    m_context = context;
    m_url = request.url;
    m_tls = request.url.scheme() == QLatin1String("https");
    // Plain HTTP goes to the proxy as a request for the whole URL; HTTPS through its tunnel.
    m_request = requestBytes(request, m_proxy && !m_tls, m_decodeContent);
    // The reader has to exist before the socket can signal anything: even a failed connection asks
    // it whether the headers were done.
    m_reader.emplace(request.url, maxBodyBytes);
    if (m_decodeContent)
        m_reader->decodeContent();
    m_socket = new QTcpSocket(this);
    // Keeps Qt from applying an application-wide proxy. The proxy given to setProxy is spoken to
    // by this class itself.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &ProbeExchange::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ProbeExchange::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { onSocketError(static_cast<int>(error)); });
    if (m_proxy)
        m_socket->connectToHost(m_proxy->first, m_proxy->second);
    else
        m_socket->connectToHost(request.url.host(), static_cast<quint16>(request.url.port(m_tls ? 443 : 80)));
}

void ProbeExchange::abort()
{
    if (m_finished)
        return;
    // Set before fail, because finish reads it to decide whether a session received so far is
    // still worth keeping.
    m_aborted = true;
    fail(TransportError::connection(QStringLiteral("HTTP request aborted"), m_url, false));
}

void ProbeExchange::onConnected()
{
    if (m_finished)
        return;
    if (!m_tls) {
        // A slot may abort the exchange while this signal is being delivered; the request is then
        // not sent.
        emit connected();
        if (!m_finished) {
            m_socket->write(m_request);
            m_socket->flush();
        }
        return;
    }
    if (m_proxy) {
        const QByteArray authority = authorityOf(m_url, true);
        // The proxy's answer gets its own reader, which stops at the end of the headers because
        // what follows belongs to the TLS stream. While m_tunnel is set, onReadyRead sends
        // incoming bytes there.
        m_tunnel.emplace(m_url, 0);
        m_tunnel->endAtHeaders();
        m_socket->write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority
                        + "\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
        m_socket->flush();
        return;
    }
    startTls({});
}

void ProbeExchange::tunnelReceived(const QByteArray& bytes)
{
    m_tunnel->feed(bytes);
    if (m_tunnel->state() == ProbeReplyReader::State::Reading)
        return;
    if (m_tunnel->state() == ProbeReplyReader::State::Failed) {
        fail(*m_tunnel->failure());
        return;
    }
    // The bytes past the headers and the status must be taken before the reader is destroyed. The
    // reset in turn comes before startTls, since a set m_tunnel makes later bytes, and a close,
    // count as the proxy's.
    const QByteArray early = m_tunnel->takeRest();
    const int status = m_tunnel->takeReply().status;
    m_tunnel.reset();
    // Integer division accepts the whole 2xx range: 200 / 100 and 204 / 100 are both 2.
    if (status / 100 == 2) {
        startTls(early);
        return;
    }
    // The proxy refused the tunnel; its answer says how.
    QString why = QStringLiteral("Error communicating with HTTP proxy");
    if (status == 403 || status == 405)
        why = QStringLiteral("Proxy denied connection");
    else if (status == 407)
        why = QStringLiteral("Proxy requires authentication");
    else if (status == 404)
        why = QStringLiteral("Host not found");
    else if (status == 503)
        why = QStringLiteral("Connection refused");
    fail(TransportError::connection(why, m_url, true));
}

namespace {

// Lets a handshake go on past a certificate that does not verify; the result is judged once
// it is done (ProbeExchange::certificateAccepted), before anything is sent.
int continuePastVerifyFailure(int /*ok*/, X509_STORE_CTX* /*store*/)
{
    return 1;
}

} // namespace

// Asked by pumpTls when verification did not succeed. Without an installed check the answer is no;
// otherwise the check gets the peer's certificate as a Qt object, which stays null if there was
// none or it could not be encoded.
bool ProbeExchange::certificateAccepted()
{
    if (!m_certificateCheck)
        return false;
    X509* peer = SSL_get1_peer_certificate(m_ssl);
    QSslCertificate certificate;
    if (peer) {
        // The first call, with null, reports just the length. The second writes that many bytes
        // and advances out, which is why it is a copy of the data pointer.
        const int length = i2d_X509(peer, nullptr);
        if (length > 0) {
            QByteArray der(length, Qt::Uninitialized);
            auto* out = reinterpret_cast<unsigned char*>(der.data());
            i2d_X509(peer, &out);
            certificate = QSslCertificate(der, QSsl::Der);
        }
        X509_free(peer);
    }
    return m_certificateCheck(certificate, m_url.host(), m_url.port(443));
}

void ProbeExchange::startTls(const QByteArray& early)
{
    m_ssl = m_context ? SSL_new(m_context) : nullptr;
    if (!m_ssl) {
        fail(TransportError::handshake(QStringLiteral("Error creating SSL session: ") + openSslErrorText()));
        return;
    }
    // OpenSSL never touches the socket: onReadyRead puts received bytes into the first buffer and
    // writeTls empties the second. The SSL object owns both from here on.
    SSL_set_bio(m_ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(m_ssl);
    // takeNewSession is handed just the SSL object and finds its way back to this exchange through
    // this pointer.
    SSL_set_app_data(m_ssl, this);
    if (SSL_SESSION* kept = sessionCache().take(m_context, sessionKey())) {
        // SSL_set_session takes its own reference, so the one obtained from the cache is released
        // right after.
        SSL_set_session(m_ssl, kept);
        SSL_SESSION_free(kept);
    }
    const QString host = m_url.host(QUrl::EncodeUnicode);
    // An address literal is matched against the certificate's IP entries and sends no server name,
    // as that TLS extension carries host names alone. A name is both sent and checked.
    if (!QHostAddress(host).isNull()) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.toLatin1().constData());
    } else {
        QByteArray name = host.toLatin1();
        // SSL_set_tlsext_host_name, without the macro's cast.
        SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name.data());
        SSL_set1_host(m_ssl, name.constData());
    }
    // Set on this connection alone; the shared context keeps ending the handshake at a failed
    // verification.
    if (m_certificateCheck)
        SSL_set_verify(m_ssl, SSL_VERIFY_PEER, continuePastVerifyFailure);
    // These bytes came ahead of anything still to be read from the socket, so they go in first to
    // keep the TLS records in order.
    if (!early.isEmpty())
        BIO_write(SSL_get_rbio(m_ssl), early.constData(), static_cast<int>(early.size()));
    // With nothing received yet, this first call produces the opening handshake message, sends it
    // and returns to wait for input.
    pumpTls();
}

void ProbeExchange::onReadyRead()
{
    if (m_finished)
        return;
    const QByteArray bytes = m_socket->readAll();
    // The tunnel is tested first: m_tls is already true while the proxy's answer arrives, but
    // m_ssl does not exist yet.
    if (m_tunnel) {
        tunnelReceived(bytes);
        return;
    }
    if (!m_tls) {
        received(bytes);
        return;
    }
    BIO_write(SSL_get_rbio(m_ssl), bytes.constData(), static_cast<int>(bytes.size()));
    pumpTls();
}

// Kept apart from writeTls because finish sends its closing message after m_finished is set, when
// this guard would hold it back.
void ProbeExchange::flushTls()
{
    if (!m_finished)
        writeTls();
}

void ProbeExchange::writeTls()
{
    BIO* out = SSL_get_wbio(m_ssl);
    char buffer[16384];
    int length = 0;
    bool wrote = false;
    // BIO_read returns 0 or less once the buffer is empty. 20000 waiting bytes go out as 16384 and
    // then 3616.
    while ((length = BIO_read(out, buffer, sizeof buffer)) > 0) {
        m_socket->write(buffer, length);
        wrote = true;
    }
    // Out now, not once the thread's loop comes back to this socket: in a race the loop has
    // the handshakes of many hosts to serve first.
    if (wrote)
        m_socket->flush();
}

// Moves the connection as far as the buffered bytes allow and returns when OpenSSL needs more, so
// it can be called after any arrival of data. The first call that completes the handshake also
// sends the request and goes straight on to reading.
void ProbeExchange::pumpTls()
{
    if (!m_ssl || m_finished)
        return;
    if (!m_handshakeDone) {
        const int done = SSL_do_handshake(m_ssl);
        // Sent before the result is looked at: a call that wants more input, or fails, may still
        // have left a handshake message or an alert for the peer.
        flushTls();
        if (m_finished)
            return;
        if (done != 1) {
            const int error = SSL_get_error(m_ssl, done);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                return;
            // A failed verification is told from other handshake errors by its stored result,
            // which gives a more useful text than the error queue.
            const long verified = SSL_get_verify_result(m_ssl);
            if (verified != X509_V_OK) {
                ERR_clear_error();
                fail(TransportError::handshake(QStringLiteral("CERTIFICATE_VERIFY_FAILED: ") + verifyErrorText(verified)));
            } else {
                fail(TransportError::handshake(QStringLiteral("SSL handshake failed: ") + openSslErrorText()));
            }
            return;
        }
        // When startTls installed the lenient callback, a handshake can complete although
        // verification failed, so the verdict falls here, before the request is written.
        const long verified = SSL_get_verify_result(m_ssl);
        if (verified != X509_V_OK && !certificateAccepted()) {
            fail(TransportError::handshake(QStringLiteral("CERTIFICATE_VERIFY_FAILED: ") + verifyErrorText(verified)));
            return;
        }
        if (m_finished)
            return;
        m_handshakeDone = true;
        // Must be set before the reads below: TLS 1.3 sessions arrive after the handshake, during
        // SSL_read, and takeNewSession refuses them while this is false. A certificate accepted
        // just by the custom check leaves it false.
        m_verified = verified == X509_V_OK;
        m_resumed = SSL_session_reused(m_ssl) == 1;
        emit connected();
        if (m_finished)
            return;
        SSL_write(m_ssl, m_request.constData(), static_cast<int>(m_request.size()));
        flushTls();
    }
    char buffer[16384];
    // Reads until OpenSSL asks for more input. One arrival can hold several records, and the
    // socket will not signal again for bytes already moved into the buffer.
    for (;;) {
        const int length = SSL_read(m_ssl, buffer, sizeof buffer);
        if (length > 0) {
            received(QByteArray(buffer, length));
            if (m_finished)
                return;
            continue;
        }
        // Asked right after SSL_read, since the answer describes the last operation. The flush
        // then sends whatever reading gave rise to.
        const int error = SSL_get_error(m_ssl, length);
        flushTls();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        // The peer closed the TLS stream in the regular way; the reader judges whether the reply
        // is complete.
        if (error == SSL_ERROR_ZERO_RETURN) {
            endOfStream();
            return;
        }
        fail(TransportError::connection(QStringLiteral("TLS read failed: ") + openSslErrorText(), m_url, false));
        return;
    }
}

void ProbeExchange::onSocketError(int error)
{
    if (m_finished)
        return;
    // Qt reports the peer's close as an error, but here it can be the normal end of a reply.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What arrived with the close is still read first.
        if (m_socket->bytesAvailable() > 0)
            onReadyRead();
        // The bytes just read may already have completed or failed the exchange.
        if (!m_finished)
            endOfStream();
        return;
    }
    QNetworkReply::NetworkError networkError = QNetworkReply::UnknownNetworkError;
    QString text = m_socket->errorString();
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        // With a proxy set, the socket connects to nothing but the proxy, so connection errors are
        // reported as the proxy's.
        networkError = m_proxy ? QNetworkReply::ProxyConnectionRefusedError : QNetworkReply::ConnectionRefusedError;
        if (m_proxy)
            text = QStringLiteral("Connection to proxy refused");
        break;
    case QAbstractSocket::HostNotFoundError:
        networkError = m_proxy ? QNetworkReply::ProxyNotFoundError : QNetworkReply::HostNotFoundError;
        if (m_proxy)
            text = QStringLiteral("Proxy host not found");
        break;
    case QAbstractSocket::SocketTimeoutError:
        networkError = QNetworkReply::TimeoutError;
        break;
    default:
        break;
    }
    fail(TransportError::fromNetworkError(networkError, text, m_url, m_reader->headersDone()));
}

void ProbeExchange::received(const QByteArray& bytes)
{
    m_reader->feed(bytes);
    readerMoved();
}

void ProbeExchange::endOfStream()
{
    if (m_finished)
        return;
    // m_tunnel is still set, so the proxy closed before its answer to the CONNECT was complete.
    if (m_tunnel) {
        fail(TransportError::fromNetworkError(QNetworkReply::ProxyConnectionClosedError,
                                              QStringLiteral("Proxy connection closed prematurely"), m_url, false));
        return;
    }
    m_reader->endOfStream();
    readerMoved();
}

// Called after the reader was given bytes or the end of the stream. While it is still reading
// nothing happens; otherwise the reply or failure is stored before finish, so that slots on
// finished find it.
void ProbeExchange::readerMoved()
{
    if (m_reader->state() == ProbeReplyReader::State::Done) {
        m_reply = m_reader->takeReply();
        finish();
    } else if (m_reader->state() == ProbeReplyReader::State::Failed) {
        fail(*m_reader->failure());
    }
}

void ProbeExchange::fail(TransportError failure)
{
    m_failure = std::move(failure);
    finish();
}

// Called by OpenSSL when the host issues a session. Returning 1 keeps the reference passed in, 0
// leaves it to the library. A later session replaces an earlier one, and the last is put into the
// cache by finish.
int ProbeExchange::takeNewSession(SSL* ssl, SSL_SESSION* session)
{
    auto* exchange = static_cast<ProbeExchange*>(SSL_get_app_data(ssl));
    if (!exchange || !exchange->m_verified || SSL_SESSION_get_protocol_version(session) != TLS1_3_VERSION
        || SSL_SESSION_is_resumable(session) != 1)
        return 0;
    if (exchange->m_session)
        SSL_SESSION_free(exchange->m_session);
    exchange->m_session = session;
    return 1;
}

QByteArray ProbeExchange::sessionKey() const
{
    // Lower case and the filled-in default port make different spellings of one host share an
    // entry: a URL without a port and one with 443 both end in ":443".
    return m_url.host(QUrl::EncodeUnicode).toLower().toLatin1() + ':' + QByteArray::number(m_url.port(443));
}

void ProbeExchange::finish()
{
    if (m_finished)
        return;
    // Set first, so that anything the steps below set off returns early and does not finish the
    // exchange twice.
    m_finished = true;
    // A session is passed on after a full reply or an abort, not after a failure; in that case the
    // destructor frees it.
    if (m_session && (m_reply || m_aborted)) {
        // Closed as TLS asks, so that the library does not take the session for a broken one.
        SSL_shutdown(m_ssl);
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            writeTls();
        // The cache takes over the reference, and the member becomes null so that the destructor
        // does not free it again.
        sessionCache().put(m_context, sessionKey(), std::exchange(m_session, nullptr));
    }
    if (m_socket) {
        // Disconnected before the abort, so that closing the socket cannot call back into this
        // object.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Comes last, when the reply or failure is in place and the socket is closed.
    emit finished();
}

} // namespace velmor::app
