/*
 * Lets a second launch find the running client and pass it one line of text. singleInstanceName
 * settles the socket path, the hand-over functions write to it, and LinkServer listens there. The
 * message is a single UTF-8 line: an empty one asks for the windows, any other is a link. Both
 * sides ask the kernel who the peer is before they exchange anything. On the server, m_held
 * decides which connections still count, and the handlers check it before they act.
 */
#include "runner/single_instance.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::runner {

namespace {

// For uid 1000 and /tmp this is /tmp/velmor-1000. A folder that already exists is no error here;
// the checks below decide whether it can be used.
std::optional<QString> privateTemporaryFolder()
{
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("velmor-") + QString::number(::getuid()));
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // One of ours made open by someone's umask is closed again; anyone else's is refused.
    struct stat info {};
    // lstat does not follow links, so a symbolic link under this name is not taken for a folder
    // and its target keeps its mode. Mode 0755 leaves 055 under the mask and is tightened; 0700
    // leaves 0 and is not touched.
    if (::lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) != 0)
        ::chmod(encoded.constData(), 0700);
    if (!platform::isPrivateFolder(path))
        return std::nullopt;
    return path;
}

// Below the user's own data folder, for when another user took the name in the temporary
// folder first.
std::optional<QString> privateDataFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    const QString path = QDir(data).filePath(QStringLiteral("instance"));
    if (!platform::makePrivatePath(path) || !platform::isPrivateFolder(path))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> singleInstanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The order of the choices matters: launches that settled on different folders would not find
    // each other's socket.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && platform::isPrivateFolder(runtime))
        return runtime;
    if (std::optional<QString> temporary = privateTemporaryFolder())
        return temporary;
    return privateDataFolder();
}

std::optional<QString> singleInstanceName()
{
    const std::optional<QString> folder = singleInstanceFolder();
    if (!folder)
        return std::nullopt;
    // No slash and no leading dot, so the name cannot lead out of the folder: "demo-1" is taken,
    // while "../x" and an unset variable fall back to the default.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    const QString configured = qEnvironmentVariable("VELMOR_INSTANCE_NAME");
    const QString name = plainName.match(configured).hasMatch() ? configured : QStringLiteral("velmor-links");
    return QDir(*folder).filePath(name);
}

bool peerIsThisUser(const QLocalSocket& socket)
{
    struct ucred peer {};
    socklen_t length = sizeof(peer);
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    // The descriptor is -1 when the socket is not connected, which counts as a stranger.
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
        || length != sizeof(peer))
        return false;
    return peer.uid == ::getuid();
}

namespace {

// The bound holds for each wait separately: with 2 seconds, the three waits can take up to 6
// seconds together.
bool handOverLine(const QString& name, const QString& line, std::chrono::milliseconds bound)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    const int waitMs = static_cast<int>(bound.count());
    if (!socket.waitForConnected(waitMs))
        return false;
    if (!peerIsThisUser(socket)) {
        socket.abort();
        return false;
    }
    // The newline ends the message; the server does not act on a line until it has arrived.
    socket.write(line.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    socket.disconnectFromServer();
    // The line is already written, so the outcome of this wait does not change the result. The
    // socket may also be closed by now, with nothing left to wait for.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitMs);
    return true;
}

} // namespace

bool handOverLink(const QString& name, const QString& link, std::chrono::milliseconds bound)
{
    return handOverLine(name, link, bound);
}

bool handOverReopen(const QString& name, std::chrono::milliseconds bound) { return handOverLine(name, QString(), bound); }

LinkServer::LinkServer(QString name, std::function<void(const QString& link)> onLink, std::function<void()> onReopen,
                       QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_onLink(std::move(onLink))
    , m_onReopen(std::move(onReopen))
{
    // The socket file is this user's alone; the peer check below holds even if it is not.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &LinkServer::accept);
}

LinkServer::~LinkServer()
{
    // The server's sockets outlive the map; none may report back to it.
    for (const auto& [socket, timer] : m_held)
        disconnect(socket, nullptr, this, nullptr);
    m_held.clear();
}

bool LinkServer::listen()
{
    if (m_name.isEmpty())
        return false;
    // Binding replaces a socket file of the same name, so a client that answers there is
    // asked first; a file nobody of this user answers on is a leftover or a squatter's.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    // The probe sends no line, so a running client takes it neither for a link nor for a reopen
    // request.
    if (probe.waitForConnected(500)) {
        const bool ours = peerIsThisUser(probe);
        probe.abort();
        if (ours)
            return false;
    }
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void LinkServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (m_held.size() >= kMaxConnections || !peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Entered before any data is read, because read() ignores sockets that are not in the map.
        // The timer runs from here, and partial data does not restart it.
        m_held.emplace(socket, app::clock().singleShot(kSilenceLimit, [this, socket] { drop(socket); }, socket));
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_held.erase(socket);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Data that came before the handler was connected may raise no further signal, so it is
        // read now.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LinkServer::read(QLocalSocket* socket)
{
    if (m_held.count(socket) == 0)
        return;
    // Counts the buffered bytes with the newline: a link of 8191 bytes makes 8192 and passes, one
    // of 8192 makes 8193 and is dropped.
    if (socket->bytesAvailable() > kMaxLinkBytes) {
        drop(socket);
        return;
    }
    // An unfinished line stays in the socket's buffer until more data arrives.
    if (!socket->canReadLine())
        return;
    const QString link = QString::fromUtf8(socket->readLine()).trimmed();
    // One message per connection. The link has already been copied out, and the socket is not used
    // again below, as closing may remove it from the map.
    socket->disconnectFromServer();
    if (link.isEmpty()) {
        if (m_onReopen)
            m_onReopen();
    } else if (m_onLink) {
        m_onLink(link);
    }
}

void LinkServer::drop(QLocalSocket* socket)
{
    // Whoever removes the entry does the cleaning up; if the connection has already ended, nothing
    // is left to do.
    if (m_held.erase(socket) == 0)
        return;
    socket->abort();
    socket->deleteLater();
}

} // namespace velmor::runner
