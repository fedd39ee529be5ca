/*
 * Talks to a helper process over a local socket, with a worker on its own thread. The public
 * methods pass their work to that thread, where the reply, error and state handlers also run. The
 * worker goes from Idle to Connecting on the first message and to Ready once the helper's greeting
 * is accepted; a lost Ready connection returns to Idle, and Invalid is final. Messages sent before
 * Ready are queued, and replies find their handlers by id.
 */
#include "runner/helper_connection.h"

#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"

#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>

namespace velmor::runner {

using standins::Json;

// Its state has no lock: it is used on the worker thread, and the destructor touches it from
// elsewhere only after that thread has ended.
class HelperConnectionWorker : public QObject {
public:
    HelperConnectionWorker(HelperSettings settings, HelperConnection::Handlers handlers)
        : m_settings(std::move(settings))
        , m_handlers(std::move(handlers))
    {
    }

    void send(std::int64_t id, const QByteArray& frame, HelperConnection::ReplyHandler onReply,
              HelperConnection::ErrorHandler onError)
    {
        if (m_state == State::Invalid) {
            onError(QStringLiteral("The connection to the helper is invalidated"));
            return;
        }
        // Registered before anything is written or connected. When connectToHelper() fails at
        // once, end() finds the entry and calls its error handler.
        m_pending.emplace(id, Pending{std::move(onReply), std::move(onError)});
        if (m_state == State::Ready) {
            m_socket->write(frame);
            return;
        }
        // While Connecting, the frame only joins the queue; it stays there across retries until
        // the greeting arrives or the connection ends.
        m_queued.push_back(frame);
        if (m_state == State::Idle)
            connectToHelper();
    }

    void invalidate()
    {
        // A second call does nothing, so the invalidated handler is not called again.
        if (m_state == State::Invalid)
            return;
        end(State::Invalid, QStringLiteral("The connection to the helper was invalidated"));
    }

    void close()
    {
        if (m_socket) {
            // Signals are cut first, so that abort() cannot come back as lost(). The socket can be
            // deleted at once because this runs from the event loop and not from inside one of its
            // signals. No handler is called.
            m_socket->disconnect(this);
            m_socket->abort();
            delete m_socket;
            m_socket = nullptr;
        }
    }

    // The same from one of the connection's own handlers, which may run inside the socket's
    // signals: the socket goes after the handler, and nothing more is read or sent.
    void closeFromHandler()
    {
        m_state = State::Invalid;
        m_queued.clear();
        m_pending.clear();
        dropSocket();
    }

private:
    // Connecting covers the wait between retries and the wait for the greeting, not just the
    // socket's own connecting.
    enum class State { Idle, Connecting, Ready, Invalid };

    // The socket goes once the signal or handler that runs now has returned.
    void dropSocket()
    {
        if (!m_socket)
            return;
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    struct Pending {
        HelperConnection::ReplyHandler onReply;
        HelperConnection::ErrorHandler onError;
    };

    // The socket must be the owner's and writable by nobody else.
    bool socketFileTrusted() const
    {
        // lstat looks at the path itself, so a symbolic link fails the socket test even when it
        // leads to a socket.
        struct stat info{};
        const QByteArray path = QFile::encodeName(m_settings.socketPath);
        return lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == m_settings.owner
               && (info.st_mode & S_IWOTH) == 0;
    }

    bool peerIsOwner() const
    {
        // The file's owner tells who made the socket; SO_PEERCRED gives the user the kernel
        // recorded for the process at the other end.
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
            refused(QStringLiteral("The helper's socket is missing or not trusted"));
            return;
        }
        // A fresh reader, so that half a frame left from an earlier connection is not joined to
        // the first bytes of this one.
        m_reader = standins::FrameReader(standins::kHelperMaxFrameBytes);
        m_socket = new QLocalSocket(this);
        // Being connected does not make the state Ready; only the greeting, handled in read(),
        // does.
        connect(m_socket, &QLocalSocket::connected, this, [this] {
            if (!peerIsOwner())
                end(State::Invalid, QStringLiteral("The helper does not run as its socket's owner"));
        });
        connect(m_socket, &QLocalSocket::readyRead, this, [this] { read(); });
        connect(m_socket, &QLocalSocket::disconnected, this, [this] { lost(); });
        connect(m_socket, &QLocalSocket::errorOccurred, this, [this] { lost(); });
        // Comes last, since the socket may report success or failure before this returns, and
        // lost() may by then have dropped it.
        m_socket->connectToServer(m_settings.socketPath);
    }

    // The helper could not be reached. A connection that has reached it before waits for the
    // helper to come back (a service manager restarts it), with back-off, within the window.
    void refused(const QString& message)
    {
        using namespace std::chrono;
        dropSocket();
        const auto now = steady_clock::now();
        // A helper that was never reached fails at once. After a first success, attempts go on
        // until the window, counted from the first failure, has passed.
        if (!m_reachedOnce || (m_retryingSince && now - *m_retryingSince >= m_settings.reconnectWindow)) {
            m_retryingSince.reset();
            end(State::Invalid, message);
            return;
        }
        if (!m_retryingSince) {
            m_retryingSince = now;
            m_retryDelay = milliseconds(25);
        }
        // With a window of 500 ms and attempts that fail at once, the waits are 25, 50, 100 and
        // 200 ms; the next would be 400, but only 125 are left, so the last attempt falls at the
        // window's end. The floor of 1 ms covers a remainder that rounds down to 0.
        const auto left = duration_cast<milliseconds>(m_settings.reconnectWindow - (now - *m_retryingSince));
        const milliseconds delay = std::min(m_retryDelay, std::max(left, milliseconds(1)));
        m_retryDelay = std::min(m_retryDelay * 2, milliseconds(800));
        QTimer::singleShot(delay, this, [this] {
            // The connection may have been invalidated during the wait.
            if (m_state == State::Connecting)
                connectToHelper();
        });
    }

    void read()
    {
        bool readable = true;
        const bool intact = m_reader.feed(m_socket->readAll(), [this, &readable](const Json& frame) {
            // The first frame on each connection must be the greeting; every later one is taken as
            // a reply.
            if (m_state == State::Connecting) {
                if (!standins::greetingConforms(frame)) {
                    readable = false;
                    end(State::Invalid, QStringLiteral("The helper does not speak ZorvikHelperProtocol"));
                    return false;
                }
                m_state = State::Ready;
                m_reachedOnce = true;
                m_retryingSince.reset();
                // The queue is written in the order of the send() calls, and taken out first so
                // that no frame is sent twice.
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
            // A reply whose id is not pending is ignored.
            if (found != m_pending.end()) {
                // Taken out of the map before the call, because the handler may send again,
                // invalidate or release the connection, each of which changes the map.
                const Pending pending = std::move(found->second);
                m_pending.erase(found);
                pending.onReply(reply->values);
            }
            // Stops the reader when the handler has just ended the connection.
            return m_state == State::Ready;
        });
        // When end() has already made the state Invalid there is nothing more to report. Otherwise
        // a broken frame is treated like a lost connection.
        if ((!intact || !readable) && (m_state == State::Ready || m_state == State::Connecting))
            lost();
    }

    void lost()
    {
        // Before the greeting a loss may lead to a retry with the queue kept. Once Ready, messages
        // still unanswered fail and are not sent again; the next send() connects anew.
        if (m_state == State::Connecting)
            refused(QStringLiteral("Unable to connect to the helper"));
        else if (m_state == State::Ready)
            end(State::Idle, QStringLiteral("The helper went away"));
    }

    void end(State next, const QString& message)
    {
        // State, socket and queue are settled before any handler runs, as an error handler may
        // call send() at once. The pending map is swapped out for the same reason: a new message
        // goes into the fresh map and is not failed with the old ones.
        m_state = next;
        dropSocket();
        m_queued.clear();
        for (auto& [id, pending] : std::exchange(m_pending, {}))
            pending.onError(message);
        // Tests the argument and not m_state, which an error handler may have changed meanwhile.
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
    // Never reset, so one accepted greeting allows retries for the rest of the worker's life.
    bool m_reachedOnce = false;
    // Start of the current run of failures; empty when none is under way.
    std::optional<std::chrono::steady_clock::time_point> m_retryingSince;
    std::chrono::milliseconds m_retryDelay{25};
};

HelperConnection::HelperConnection(HelperSettings settings, Handlers handlers)
    : m_thread(std::make_unique<QThread>())
    , m_worker(new HelperConnectionWorker(std::move(settings), std::move(handlers)))
{
    // The worker has no parent, since an object with one cannot be moved to another thread.
    m_thread->setObjectName(QStringLiteral("helper connection"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

HelperConnection::~HelperConnection()
{
    if (QThread::currentThread() == m_thread.get()) {
        // Released by one of its own handlers: the thread cannot wait for itself. It ends once
        // the handler has returned, and the worker and the thread go with it.
        m_worker->closeFromHandler();
        m_worker->deleteLater();
        // Released from the smart pointer, which would otherwise destroy a thread that is still
        // running.
        QThread* thread = m_thread.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    // The socket has to be closed on its own thread. The blocking call also lets messages posted
    // earlier go first; deleting the worker from here is possible once wait() has returned.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

bool HelperConnection::send(const QString& selector, const Json& args, ReplyHandler onReply, ErrorHandler onError,
                            std::size_t* bytes)
{
    const std::int64_t id = ++m_lastId;
    QByteArray frame = standins::encodeFrame(Json{{"id", id}, {"selector", selector.toStdString()}, {"args", args}});
    // Four bytes of the frame are not counted: a frame of 1004 bytes has size 1000. The size is
    // reported even when the message is refused, for use in helperMessageTooLarge().
    const std::size_t size = static_cast<std::size_t>(frame.size()) - 4;
    if (bytes)
        *bytes = size;
    // On false neither handler is ever called. True means only that the message was passed to the
    // worker; later failures arrive through onError.
    if (size > standins::kHelperMaxFrameBytes)
        return false;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, id, frame = std::move(frame), onReply = std::move(onReply),
                                         onError = std::move(onError)]() mutable {
        worker->send(id, frame, std::move(onReply), std::move(onError));
    });
    return true;
}

void HelperConnection::invalidate()
{
    // From another thread this is queued behind earlier sends; from one of the connection's
    // handlers it runs at once.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->invalidate(); });
}

QString helperMessageTooLarge(std::size_t bytes)
{
    return QStringLiteral("The message to the helper is too large (%1 bytes, at most %2)")
        .arg(bytes)
        .arg(standins::kHelperMaxFrameBytes);
}

} // namespace velmor::runner
