#pragma once
// One HTTP exchange without a network manager: a TCP connection of its own (asked to close
// after the reply, never kept for another request), through an HTTP proxy when given one (a
// CONNECT tunnel for "https"), and TLS over one client context that every exchange shares.
// The reply is read by ProbeReplyReader, so no header or body the peer sends grows past its
// bound. Every request of the HTTP client takes this road; host probes are the reason for
// its shape.
//
// The trusted roots are set up once in that context, not once per connection, and a full
// handshake costs only its key exchange (X25519, or P-256 for a server without it) and the
// check of the host's certificate: a race starts dozens of probes at once and is decided by
// how soon the fastest host's handshake is done, so that is all a probe may cost. A host met
// before resumes its TLS 1.3 session instead: no certificate to read and check, and still a
// fresh key exchange and the same round trips as a full handshake, so it does not look nearer
// than it is. Sessions are kept by host and port, only from exchanges whose certificate
// verified against the trusted roots and that ended well (a reply, or stopped by their
// caller); each is used once, and all are dropped when the trusted roots change. What the
// exchange writes goes out at once, not when its thread's loop next comes to the socket.
// Exchanges run on a few network threads of their own (probeThread), so the handshakes of a
// race spread over the cores and no reply is read on the window's thread; any exchange lives
// on one thread from its start to its end.
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/probe_reply_reader.h"
#include "app/foundation/transport/transport_error.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <optional>
#include <utility>

class QThread;
class QTcpSocket;
struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace velmor::app {

class ProbeExchange : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProbeExchange)

public:
    explicit ProbeExchange(QObject* parent = nullptr);
    ~ProbeExchange() override;

    // The client context of every probe: the system's trusted roots, looked up in its
    // certificate folder as a chain needs them and kept once read, and the roots the app
    // added (tls_trust); made again when roots were added since. Call on the main thread;
    // the caller owns one reference, handed to start(). None when OpenSSL fails.
    [[nodiscard]] static ssl_ctx_st* sharedContext();
    // The next of the probe threads, in turn; started on first use, stopped when the
    // application object goes.
    [[nodiscard]] static QThread* probeThread();

    // Before start(): connect through the HTTP proxy at host:port.
    void setProxy(const QString& host, quint16 port);
    // Before start(): a certificate that failed verification is accepted when this says so;
    // without it such a certificate fails the handshake. Called on the exchange's thread.
    void setCertificateCheck(CertificateCheck check) { m_certificateCheck = std::move(check); }
    // Before start(): ask for gzip and deflate and decode the body they come in.
    void setDecodeContent(bool decode) { m_decodeContent = decode; }

    // Connects and sends the request, on the exchange's own thread; finished() follows
    // exactly once, after the reply, a failure or abort(). A body longer than maxBodyBytes
    // fails the exchange while it arrives. Takes over the context reference.
    void start(const OutgoingRequest& request, qint64 maxBodyBytes, ssl_ctx_st* context);
    // Ends the exchange at once, as a failure; idempotent. On the exchange's thread.
    void abort();

    // After finished(): the reply, or why there is none.
    [[nodiscard]] const std::optional<HttpReply>& reply() const { return m_reply; }
    [[nodiscard]] const std::optional<TransportError>& failure() const { return m_failure; }
    // After the handshake: whether it resumed a session kept from an earlier exchange.
    [[nodiscard]] bool resumedSession() const { return m_resumed; }

    // The request as it goes on the wire; to a proxy, its target is the whole URL.
    [[nodiscard]] static QByteArray requestBytes(const OutgoingRequest& request, bool toProxy = false,
                                                 bool acceptCompressed = false);

signals:
    // The connection is set up: TCP, and the TLS handshake for "https".
    void connected();
    void finished();

private:
    void onConnected();
    // The TLS handshake, over the connection or the tunnel; `early` arrived before it began.
    void startTls(const QByteArray& early);
    void tunnelReceived(const QByteArray& bytes);
    // After a handshake whose certificate did not verify: whether the caller's check takes it.
    bool certificateAccepted();
    void onReadyRead();
    void onSocketError(int error);
    void pumpTls();
    // What TLS has to send goes to the socket; flushTls only while the exchange runs.
    void flushTls();
    void writeTls();
    void received(const QByteArray& bytes);
    void endOfStream();
    // Ends the exchange when the reader is done or has failed.
    void readerMoved();
    void fail(TransportError failure);
    void finish();
    // The library's hand-over of a session the host issued; 1 when the exchange took it.
    static int takeNewSession(ssl_st* ssl, ssl_session_st* session);
    [[nodiscard]] QByteArray sessionKey() const;

    QUrl m_url;
    QByteArray m_request;
    std::optional<std::pair<QString, quint16>> m_proxy;
    CertificateCheck m_certificateCheck;
    bool m_decodeContent = false;
    // The proxy's answer to CONNECT while it is read.
    std::optional<ProbeReplyReader> m_tunnel;
    QTcpSocket* m_socket = nullptr;
    ssl_ctx_st* m_context = nullptr;
    ssl_st* m_ssl = nullptr;
    bool m_tls = false;
    bool m_handshakeDone = false;
    bool m_finished = false;
    // The handshake's certificate verified (or a session of one that did was resumed).
    bool m_verified = false;
    bool m_resumed = false;
    bool m_aborted = false;
    // The host's latest session, kept for the next exchange with it once this one ends well.
    ssl_session_st* m_session = nullptr;

    // The reply as it is read.
    std::optional<ProbeReplyReader> m_reader;

    std::optional<HttpReply> m_reply;
    std::optional<TransportError> m_failure;
};

} // namespace velmor::app
