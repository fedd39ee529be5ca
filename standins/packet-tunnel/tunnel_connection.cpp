/*
 * Runs the packet-tunnel provider as a child process and talks to it over a private socket.
 * startVPNTunnel opens the server, keeps the encoded start frame and launches the process;
 * acceptProvider sends that frame once the provider connects, and readFrames turns what comes back
 * into status changes and answers. A message's handler waits in m_pending under its id until a
 * reply or the teardown releases it. Process exit, a broken stream and a reported disconnect all
 * end in tearDown, which frees what the start created and begins a restart asked for meanwhile.
 */
#include "standins/packet-tunnel/tunnel_connection.h"

#include "standins/packet-tunnel/peer_check.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <utility>

namespace velmor::standins {

namespace {

Error vpnError(int code, const char* description)
{
    return Error{QString::fromLatin1(kVpnErrorDomain), code, QString::fromLatin1(description), {}};
}

// A private folder (0700) for the provider socket, in the user's runtime folder when there is one.
std::unique_ptr<QTemporaryDir> makeSocketDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    auto dir = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("velmor-tunnel-XXXXXX")));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

// A frame past what the provider takes would break the stream: it is refused here, before
// anything starts or is sent, and the error (logged too: the runner's answers to the app do
// not carry it in this mode) says by how much.
std::optional<Error> tooLarge(const char* what, const QByteArray& frame)
{
    const std::size_t size = framePayloadSize(frame);
    // Exactly kMaxFrameBytes still passes, matching FrameReader::next, which breaks only above its
    // limit.
    if (size <= kMaxFrameBytes)
        return std::nullopt;
    Error error{QString::fromLatin1(kVpnErrorDomain), kConfigurationInvalid,
                QStringLiteral("The %1 is too large for the tunnel provider (%2 bytes, at most %3)")
                    .arg(QString::fromLatin1(what))
                    .arg(size)
                    .arg(kMaxFrameBytes),
                {}};
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

} // namespace

QString providerExecutableIn(const QString& plugInsPath)
{
    return QDir(plugInsPath).filePath(QStringLiteral("PacketTunnel.appex/packet-tunnel-provider"));
}

// The work runs on a pool thread, so a response handler must expect a thread other than the
// connection's own.
void runOnWorker(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

TunnelConnection::TunnelConnection(QString configurationId, QString plugInsPath, QPointer<VpnStatusCenter> center)
    : m_configurationId(std::move(configurationId)), m_plugInsPath(std::move(plugInsPath)), m_center(std::move(center))
{
}

// Signals are cut before the kill, so the process's end does not call back into an object being
// destroyed. Waiting handlers are released with no data, as in tearDown, but no status change is
// announced.
TunnelConnection::~TunnelConnection()
{
    m_tearingDown = true;
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    for (auto& [id, handler] : m_pending)
        runOnWorker([handler = std::move(handler)] { handler(std::nullopt); });
}

TunnelConnection::ConfigurationView TunnelConnection::configuration() const
{
    const std::lock_guard guard(m_viewLock);
    return m_view;
}

void TunnelConnection::updateConfiguration(ConfigurationView view)
{
    const std::lock_guard guard(m_viewLock);
    m_view = std::move(view);
}

void TunnelConnection::setStatus(VpnStatus status)
{
    // The exchange yields the previous status, so setting the same one twice notifies once.
    if (m_status.exchange(status) == status)
        return;
    // Observers hear of it from the event loop, after the call that changed it has returned.
    if (QPointer<VpnStatusCenter> center = m_center)
        QMetaObject::invokeMethod(
            center,
            [center, self = QPointer<TunnelConnection>(this)] {
                // Either object may be gone by the time the queued call runs.
                if (self && center)
                    emit center->statusDidChange(self);
            },
            Qt::QueuedConnection);
}

std::optional<Error> TunnelConnection::startVPNTunnel(const Json& options)
{
    if (!configuration().enabled)
        return vpnError(kConfigurationDisabled, "The VPN configuration is disabled");
    // Encoded and measured before the status is looked at, so oversized options are refused
    // whether or not a provider runs, and change nothing.
    QByteArray start = encodeFrame(Json{{"type", "start"}, {"options", options}});
    if (auto refused = tooLarge("start options", start))
        return refused;
    const VpnStatus current = status();
    if (current == VpnStatus::Disconnecting) {
        // The tunnel that is going down is started again once it has ended.
        m_restartOptions = options;
        return std::nullopt;
    }
    if (current != VpnStatus::Disconnected && current != VpnStatus::Invalid) {
        // A running provider gets the new options; one still starting gets them on connecting.
        m_pendingStart = std::move(start);
        if (m_socket)
            m_socket->write(m_pendingStart);
        return std::nullopt;
    }
    const QString executable = providerExecutableIn(m_plugInsPath);
    const QFileInfo info(executable);
    // Checked before anything is created, so the caller gets the error and the status stays as it
    // was.
    if (!info.isFile() || !info.isExecutable())
        return vpnError(kConfigurationInvalid, "The VPN configuration has no packet-tunnel provider");

    m_socketDir = makeSocketDir();
    if (!m_socketDir)
        return vpnError(kConnectionFailed, "The tunnel could not be started");
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString socketPath = m_socketDir->filePath(QStringLiteral("provider.sock"));
    if (!m_server->listen(socketPath)) {
        // Undone here, as there is no process yet whose end would lead to tearDown.
        delete m_server;
        m_server = nullptr;
        m_socketDir.reset();
        return vpnError(kConnectionFailed, "The tunnel could not be started");
    }
    connect(m_server, &QLocalServer::newConnection, this, &TunnelConnection::acceptProvider);

    m_pendingStart = std::move(start);
    // A fresh reader drops leftover bytes and the broken mark of an earlier provider.
    m_reader = FrameReader();
    m_tearingDown = false;
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &TunnelConnection::tearDown);
    // A process that fails to start emits no finished signal, so this takes the tunnel down
    // instead; other errors are left to finished.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            tearDown();
    });
    // Set before the launch, so that the disconnected status of a failed launch is not
    // overwritten.
    setStatus(VpnStatus::Connecting);
    m_process->start(executable, {socketPath});
    return std::nullopt;
}

void TunnelConnection::acceptProvider()
{
    while (QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        // One provider per start, of our own user only.
        if (m_socket || !peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_socket = socket;
        // Listening ends with the first accepted peer.
        m_server->close();
        connect(m_socket, &QLocalSocket::readyRead, this, &TunnelConnection::readFrames);
        connect(m_socket, &QLocalSocket::disconnected, this, &TunnelConnection::tearDown);
        m_socket->write(m_pendingStart);
        // A stop asked for before the provider connected had no socket to go to; it follows the
        // start frame now.
        if (status() == VpnStatus::Disconnecting)
            send(Json{{"type", "stop"}});
    }
}

void TunnelConnection::readFrames()
{
    if (!m_socket)
        return;
    const bool readable = m_reader.feed(m_socket->readAll(), [this](const Json& frame) {
        handleFrame(frame);
        // A status frame can lead to tearDown, which clears m_socket; frames behind it are then
        // left alone.
        return m_socket != nullptr;
    });
    if (!readable)
        tearDown();
}

void TunnelConnection::handleFrame(const Json& frame)
{
    const std::string type = frame.value("type", std::string());
    if (type == "status") {
        const auto name = frame.find("status");
        const auto reported = name != frame.end() && name->is_string()
                                  ? vpnStatusFromName(QString::fromStdString(name->get<std::string>()))
                                  : std::nullopt;
        if (!reported)
            return;
        // A provider that reports itself down is torn down without waiting for its process to
        // exit. While stopping, a late "connected" is ignored, as it would undo the disconnecting
        // status.
        if (*reported == VpnStatus::Disconnected || *reported == VpnStatus::Invalid)
            tearDown();
        else if (status() != VpnStatus::Disconnecting)
            setStatus(*reported);
    } else if (type == "reply") {
        const auto id = frame.find("id");
        if (id == frame.end() || !id->is_number_integer())
            return;
        // No entry means that the id is unknown or already answered, since the first reply erases
        // it.
        const auto pending = m_pending.find(id->get<qint64>());
        if (pending == m_pending.end())
            return;
        std::optional<QByteArray> data;
        const auto encoded = frame.find("data");
        if (encoded != frame.end() && encoded->is_string())
            data = QByteArray::fromBase64(QByteArray::fromStdString(encoded->get<std::string>()));
        runOnWorker([handler = std::move(pending->second), data = std::move(data)] { handler(data); });
        m_pending.erase(pending);
    }
}

void TunnelConnection::stopVPNTunnel()
{
    if (!m_process)
        return;
    const VpnStatus current = status();
    // A repeated stop sends nothing more.
    if (current == VpnStatus::Disconnecting || current == VpnStatus::Disconnected)
        return;
    setStatus(VpnStatus::Disconnecting);
    if (m_socket)
        send(Json{{"type", "stop"}});
}

std::optional<Error> TunnelConnection::sendProviderMessage(const QByteArray& message, ResponseHandler handler)
{
    // When an error is returned, the handler is neither kept nor called.
    if (!m_socket || status() == VpnStatus::Disconnecting)
        return vpnError(kConnectionFailed, "The tunnel is not running");
    const qint64 id = m_nextMessageId;
    // Base64 grows the data by a third: a message of 12 MiB becomes 16 MiB, which with the JSON
    // around it exceeds kMaxFrameBytes and is refused.
    const QByteArray frame = encodeFrame(Json{{"type", "message"}, {"id", id}, {"data", message.toBase64().toStdString()}});
    if (auto refused = tooLarge("message", frame))
        return refused;
    ++m_nextMessageId;
    // Stored before the write, so that the reply finds its handler.
    m_pending.emplace(id, std::move(handler));
    m_socket->write(frame);
    return std::nullopt;
}

void TunnelConnection::send(const Json& frame)
{
    if (m_socket)
        m_socket->write(encodeFrame(frame));
}

// The provider ended, broke the stream or reported the tunnel down: whatever waits gets no
// answer, and the connection reads as disconnected.
void TunnelConnection::tearDown()
{
    // Ending the socket or the process can itself signal an end; the flag keeps the teardown from
    // running inside itself.
    if (m_tearingDown)
        return;
    m_tearingDown = true;
    auto pending = std::move(m_pending);
    // A moved-from container has no promised content, so it is emptied explicitly.
    m_pending.clear();
    for (auto& [id, handler] : pending)
        runOnWorker([handler = std::move(handler)] { handler(std::nullopt); });
    if (m_socket) {
        // Cut off first, so that abort() does not report back here. deleteLater() is needed
        // because this may be running inside a signal of that same socket.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        // The provider may still run, as after a broken stream; it is killed and given up to a
        // second to go.
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
        m_process->deleteLater();
        m_process = nullptr;
    }
    // Destroying the QTemporaryDir also removes the folder from disk.
    m_socketDir.reset();
    // This has to precede the restart: while the status is disconnecting, startVPNTunnel would
    // only store the options again.
    setStatus(VpnStatus::Disconnected);
    m_tearingDown = false;
    // The exchange empties the stored options, so they are used for one restart, which runs from
    // the event loop after this call has returned.
    if (auto restart = std::exchange(m_restartOptions, std::nullopt))
        QMetaObject::invokeMethod(
            this, [this, options = std::move(*restart)] { (void)startVPNTunnel(options); }, Qt::QueuedConnection);
}

} // namespace velmor::standins
