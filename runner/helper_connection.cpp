#include "runner/helper_connection.h"

#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"

#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <map>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>

namespace velmor::runner {

using standins::Json;

class HelperConnectionWorker : public QObject {
public:
    HelperConnectionWorker(HelperSettings settings, HelperConnection::Handlers handlers)
        : m_settings(std::move(settings))
        , m_handlers(std::move(handlers))
    {
    }

    void send(const QString& selector, const Json& args, HelperConnection::ReplyHandler onReply,
              HelperConnection::ErrorHandler onError)
    {
        if (m_state == State::Invalid) {
            onError(QStringLiteral("The connection to the helper is invalidated"));
            return;
        }
        const std::int64_t id = ++m_lastId;
        m_pending.emplace(id, Pending{std::move(onReply), std::move(onError)});
        const QByteArray frame =
            standins::encodeFrame(Json{{"id", id}, {"selector", selector.toStdString()}, {"args", args}});
        if (m_state == State::Ready) {
            m_socket->write(frame);
            return;
        }
        m_queued.push_back(frame);
        if (m_state == State::Idle)
            connectToHelper();
    }

    void invalidate()
    {
        if (m_state == State::Invalid)
            return;
        end(State::Invalid, QStringLiteral("The connection to the helper was invalidated"));
    }

    void close()
    {
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            delete m_socket;
            m_socket = nullptr;
        }
    }

private:
    enum class State { Idle, Connecting, Ready, Invalid };
    struct Pending {
        HelperConnection::ReplyHandler onReply;
        HelperConnection::ErrorHandler onError;
    };

    // The socket must be the owner's and writable by nobody else.
    bool socketFileTrusted() const
    {
        struct stat info{};
        const QByteArray path = QFile::encodeName(m_settings.socketPath);
        return lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == m_settings.owner
               && (info.st_mode & S_IWOTH) == 0;
    }

    bool peerIsOwner() const
    {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        return getsockopt(static_cast<int>(m_socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                          &length) == 0
               && length == sizeof credentials && credentials.uid == m_settings.owner;
    }

    void connectToHelper()
    {
        m_state = State::Connecting;
        if (!socketFileTrusted()) {
            end(State::Invalid, QStringLiteral("The helper's socket is missing or not trusted"));
            return;
        }
        m_reader = standins::FrameReader(standins::kHelperMaxFrameBytes);
        m_socket = new QLocalSocket(this);
        connect(m_socket, &QLocalSocket::connected, this, [this] {
            if (!peerIsOwner())
                end(State::Invalid, QStringLiteral("The helper does not run as its socket's owner"));
        });
        connect(m_socket, &QLocalSocket::readyRead, this, [this] { read(); });
        connect(m_socket, &QLocalSocket::disconnected, this, [this] { lost(); });
        connect(m_socket, &QLocalSocket::errorOccurred, this, [this] { lost(); });
        m_socket->connectToServer(m_settings.socketPath);
    }

    void read()
    {
        bool readable = true;
        const bool intact = m_reader.feed(m_socket->readAll(), [this, &readable](const Json& frame) {
            if (m_state == State::Connecting) {
                if (!standins::greetingConforms(frame)) {
                    readable = false;
                    end(State::Invalid, QStringLiteral("The helper does not speak ZorvikHelperProtocol"));
                    return false;
                }
                m_state = State::Ready;
                for (const QByteArray& queued : std::exchange(m_queued, {}))
                    m_socket->write(queued);
                return true;
            }
            const auto reply = standins::readHelperReply(frame);
            if (!reply) {
                readable = false;
                return false;
            }
            const auto found = m_pending.find(reply->id);
            if (found != m_pending.end()) {
                const Pending pending = std::move(found->second);
                m_pending.erase(found);
                pending.onReply(reply->values);
            }
            return m_state == State::Ready;
        });
        if ((!intact || !readable) && (m_state == State::Ready || m_state == State::Connecting))
            lost();
    }

    void lost()
    {
        if (m_state == State::Connecting)
            end(State::Invalid, QStringLiteral("Unable to connect to the helper"));
        else if (m_state == State::Ready)
            end(State::Idle, QStringLiteral("The helper went away"));
    }

    void end(State next, const QString& message)
    {
        m_state = next;
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        m_queued.clear();
        for (auto& [id, pending] : std::exchange(m_pending, {}))
            pending.onError(message);
        if (next == State::Invalid) {
            if (m_handlers.invalidated)
                m_handlers.invalidated();
        } else if (m_handlers.interrupted) {
            m_handlers.interrupted();
        }
    }

    HelperSettings m_settings;
    HelperConnection::Handlers m_handlers;
    State m_state = State::Idle;
    QLocalSocket* m_socket = nullptr;
    standins::FrameReader m_reader{standins::kHelperMaxFrameBytes};
    std::vector<QByteArray> m_queued;
    std::map<std::int64_t, Pending> m_pending;
    std::int64_t m_lastId = 0;
};

HelperConnection::HelperConnection(HelperSettings settings, Handlers handlers)
    : m_thread(std::make_unique<QThread>())
    , m_worker(new HelperConnectionWorker(std::move(settings), std::move(handlers)))
{
    m_thread->setObjectName(QStringLiteral("helper connection"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

HelperConnection::~HelperConnection()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

void HelperConnection::send(QString selector, Json args, ReplyHandler onReply, ErrorHandler onError)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, selector = std::move(selector), args = std::move(args),
                                         onReply = std::move(onReply), onError = std::move(onError)]() mutable {
        worker->send(selector, args, std::move(onReply), std::move(onError));
    });
}

void HelperConnection::invalidate()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->invalidate(); });
}

} // namespace velmor::runner
