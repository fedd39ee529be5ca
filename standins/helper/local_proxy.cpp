/*
 * Accepts connections on a loopback port and forwards each to the target named in its first
 * request head. LocalProxy owns the listening socket and hands each accepted client to a
 * ProxiedConnection, its child. That object collects the head, picks the target, connects upstream
 * and from then on copies bytes both ways without parsing them. Refusals and closed sockets all
 * come together in end(), which lets pending output drain before the object deletes itself.
 */
#include "standins/helper/local_proxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmor::standins {
namespace {

// A request's head is short; one that never ends is not let grow.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// One client connection: its request head, then the bytes both ways.
class ProxiedConnection : public QObject {
public:
    ProxiedConnection(QTcpSocket* client, LocalProxy* proxy, std::uint64_t* forwarded)
        : QObject(proxy), m_client(client), m_proxy(proxy), m_forwarded(forwarded)
    {
        // The socket was a child of the listening server; taking it over ties its life to this
        // connection instead.
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &ProxiedConnection::readClient);
        connect(client, &QTcpSocket::disconnected, this, &ProxiedConnection::end);
        // Bytes may have come in before readyRead was connected, and no new signal would announce
        // them.
        readClient();
    }

private:
    void readClient()
    {
        if (m_upstream && m_upstream->state() == QAbstractSocket::ConnectedState && m_piping) {
            m_upstream->write(m_client->readAll());
            return;
        }
        // Until the upstream is connected, everything the client sends gathers here;
        // upstreamConnected passes on what is left. Once a target is chosen the head is not parsed
        // again, hence the return below.
        m_head += m_client->readAll();
        if (m_upstream)
            return;
        const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_head.size() > kMaxHeadBytes)
                refuse("431 Request Header Fields Too Large");
            return;
        }
        const QList<QByteArray> parts = m_head.left(m_head.indexOf("\r\n")).split(' ');
        if (parts.size() != 3) {
            refuse("400 Bad Request");
            return;
        }
        QString host;
        int port = 0;
        if (parts[0] == "CONNECT") {
            const QUrl authority(QStringLiteral("//") + QString::fromLatin1(parts[1]));
            host = authority.host();
            port = authority.port(443);
            m_tunnel = true;
            // The CONNECT head is for the proxy alone. Bytes the client sent early, after the
            // blank line, stay in m_head for the target.
            m_head.remove(0, headEnd + 4);
        } else {
            const QUrl target(QString::fromLatin1(parts[1]));
            if (target.scheme() != QLatin1String("http")) {
                refuse("400 Bad Request");
                return;
            }
            host = target.host();
            port = target.port(80);
            // The origin form of the same request, the rest of the head as it came.
            QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
            if (path.isEmpty())
                path = "/";
            if (target.hasQuery())
                path += "?" + target.query(QUrl::FullyEncoded).toLatin1();
            m_head = parts[0] + " " + path + " " + parts[2] + m_head.mid(m_head.indexOf("\r\n"));
        }
        // A target that QUrl could not parse has an empty host, which is no loopback address, so
        // it ends here as well.
        if (!isLoopbackTarget(host) || port <= 0 || port > 65535) {
            refuse("403 Forbidden");
            return;
        }
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::connected, this, &ProxiedConnection::upstreamConnected);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, &ProxiedConnection::end);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // Before piping the client has had no answer yet, so it gets a status line; afterwards
            // one would land in the middle of the target's own bytes.
            if (!m_piping)
                refuse("502 Bad Gateway");
            else
                end();
        });
        // The literal address spares a name lookup, so "localhost" cannot resolve to anything
        // else.
        m_upstream->connectToHost(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host,
                                  static_cast<quint16>(port));
    }

    void upstreamConnected()
    {
        ++*m_forwarded;
        if (m_proxy)
            emit m_proxy->forwardedConnection();
        m_piping = true;
        // This must be the first thing the client reads on a tunnel; the target's bytes can only
        // follow once the upstream is connected.
        if (m_tunnel)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!m_head.isEmpty())
            m_upstream->write(std::exchange(m_head, {}));
    }

    void refuse(const char* status)
    {
        if (m_ended)
            return;
        m_client->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->disconnectFromHost();
        end();
    }

    void end()
    {
        // Several signals can report the same closing, and disconnectFromHost may itself lead back
        // here; the flag lets the steps below run once.
        if (m_ended)
            return;
        m_ended = true;
        if (m_upstream)
            m_upstream->disconnectFromHost();
        // A client that is already closed emits no further disconnected signal, so waiting for one
        // would leave the object to the proxy's lifetime.
        if (m_client->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
            return;
        }
        // Deleting a closing socket aborts it and drops what it still has to write (a refusal's
        // status line): the connection goes once the client's side has closed, or after a bound.
        connect(m_client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(5000, this, &QObject::deleteLater);
        m_client->disconnectFromHost();
    }

    QTcpSocket* m_client;
    QPointer<LocalProxy> m_proxy;
    std::uint64_t* m_forwarded;
    QTcpSocket* m_upstream = nullptr;
    QByteArray m_head;
    bool m_tunnel = false;
    bool m_piping = false;
    bool m_ended = false;
};

} // namespace

bool isLoopbackTarget(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name is resolved: a host that is not a literal address gives a null QHostAddress and is
    // refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

LocalProxy::LocalProxy(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalProxy::accept);
}

LocalProxy::~LocalProxy() = default;

bool LocalProxy::start(quint16 port)
{
    if (m_server.isListening())
        return true;
    // The socket is made by hand because SO_REUSEPORT has to be set before bind. QTcpServer then
    // adopts the descriptor, which must already be listening.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || !m_server.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

void LocalProxy::stop()
{
    // The connections it carries end on their own: one may be another run's probe, taken by
    // this helper's share of the port.
    m_server.close();
}

void LocalProxy::accept()
{
    while (QTcpSocket* client = m_server.nextPendingConnection())
        new ProxiedConnection(client, this, &m_forwarded);
}

} // namespace velmor::standins
