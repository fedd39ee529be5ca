#include "runner/single_instance.h"

#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace velmor::runner {

QString singleInstanceName()
{
    const QString configured = qEnvironmentVariable("VELMOR_INSTANCE_NAME");
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("velmor-links-") + QString::number(::getuid());
}

bool handOverLink(const QString& name, const QString& link, std::chrono::milliseconds bound)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    const int waitMs = static_cast<int>(bound.count());
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(link.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitMs);
    return true;
}

LinkServer::LinkServer(QString name, std::function<void(const QString& link)> onLink, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_onLink(std::move(onLink))
{
    // Only this user may hand links over.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &LinkServer::accept);
}

bool LinkServer::listen()
{
    // Binding replaces a socket file of the same name, so a client that answers there is
    // asked first; a file nobody answers on is a leftover of a client that ended.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(500)) {
        probe.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void LinkServer::accept()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded(socket);
        auto read = [this, guarded] {
            if (!guarded)
                return;
            if (guarded->bytesAvailable() > kMaxLinkBytes) {
                guarded->abort();
                return;
            }
            if (!guarded->canReadLine())
                return;
            const QString link = QString::fromUtf8(guarded->readLine()).trimmed();
            guarded->disconnectFromServer();
            if (!link.isEmpty() && m_onLink)
                m_onLink(link);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0)
            read();
    }
}

} // namespace velmor::runner
