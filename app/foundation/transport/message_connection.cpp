/*
 * Sends one JSON message over a TCP connection of its own and reads the answer until the peer
 * closes. exchange() builds and scrambles the frame, start() arms the timer and the socket, and
 * the socket's signals drive the rest. Every outcome goes through finish(), where the first one
 * counts, and close() only tears down. A complete answer is unscrambled and parsed, larger ones on
 * a worker within the slots of DecodeSemaphore. Failures travel as a MessageResult with a code and
 * reach the caller as a ZorvikException.
 */
#include "app/foundation/transport/message_connection.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/transport/api_exceptions.h"

#include <QCoroFuture>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace velmor::app {
namespace {

std::mutex g_hookMutex;
MessageConnection::WorkerHook g_workerHook;

MessageConnection::WorkerHook workerHook()
{
    // Returns a copy, so the hook runs without the lock held and replacing it does not disturb a
    // decode that already took its own.
    std::lock_guard lock(g_hookMutex);
    return g_workerHook;
}

QString socketErrorTypeName(QAbstractSocket::SocketError error)
{
    // valueToKey gives null for a value the enum does not list, hence the fallback name.
    const char* key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QStringLiteral("SocketError");
}

// Offset of the first sequence that breaks UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); only asked once the text is known to be bad.
qsizetype firstBadUtf8Offset(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        // These bounds apply to the second byte only; later bytes may be anything from 80 to BF.
        // Narrowing them rejects E0 80 80 as overlong, ED A0 80 as a surrogate and F4 90 80 80 as
        // lying above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Bytes that cannot start a sequence: a stray continuation byte, C0, C1, and F5
            // upward.
            return static_cast<qsizetype>(i);
        }
        // A sequence cut off by the end is reported at its lead byte: 61 E2 82 gives offset 1.
        if (i + length > bytes.size())
            return static_cast<qsizetype>(i);
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(bytes[i + j]);
            if (next < (j == 1 ? low : 0x80) || next > (j == 1 ? high : 0xBF))
                return static_cast<qsizetype>(i);
        }
        i += length;
    }
    return static_cast<qsizetype>(i);
}

MessageResult decodePlain(std::string plain)
{
    // Checked before parsing, so bad bytes get their own code with an offset, and the messages
    // below only quote text that is valid UTF-8.
    if (!isValidUtf8(plain))
        return MessageResult::failure(
            "6006", QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(firstBadUtf8Offset(plain)),
            QStringLiteral("FormatException"));
    Json value;
    try {
        value = Json::parse(plain);
    } catch (const Json::exception& error) {
        return MessageResult::failure("6007", toQString(plain) + QStringLiteral(" - ") + QString::fromUtf8(error.what()),
                                      QStringLiteral("FormatException"));
    }
    // Valid JSON of another kind is refused too: "[1]" fails with "[1] - expected a JSON object,
    // got array".
    if (!value.is_object())
        return MessageResult::failure("6007",
                                      toQString(plain) + QStringLiteral(" - ")
                                          + QStringLiteral("expected a JSON object, got %1")
                                                .arg(QString::fromLatin1(value.type_name())),
                                      QStringLiteral("TypeError"));
    return MessageResult::success(std::move(value));
}

} // namespace

QByteArray OutgoingMessage::frameText(qint64 timestampMs) const
{
    Json frame = Json::object();
    frame["path"] = toUtf8String(path);
    frame["domain"] = toUtf8String(domain);
    frame["data"] = data;
    frame["timestamp"] = timestampMs;
    return QByteArray::fromStdString(writeCompactJson(frame));
}

QString MessageResult::code() const
{
    // Empty for a success, and also for an error whose code is missing or not a string.
    if (!error || !error->contains("code") || !(*error)["code"].is_string())
        return QString();
    return toQString((*error)["code"].get<std::string>());
}

MessageResult MessageResult::success(Json data)
{
    // Sets data and leaves error empty, as failure() does the reverse. exchange() depends on this
    // when it reads data after checking only for an error.
    MessageResult result;
    result.data = std::move(data);
    return result;
}

MessageResult MessageResult::failure(const char* code, const QString& message, const QString& type)
{
    MessageResult result;
    result.error = Json{{"message", toUtf8String(message)}, {"code", code}, {"type", toUtf8String(type)}};
    return result;
}

QByteArray scrambleFrame(QByteArray plain)
{
    // The key is the length modulo 256 and the length does not change, so applying the function
    // twice restores the input. A frame of 258 bytes has key 2, which turns 41 into 43.
    const auto k = static_cast<char>(plain.size() % 256);
    for (char& byte : plain)
        byte = static_cast<char>(byte ^ k);
    return plain;
}

QByteArray scrambleAnswer(const QByteArray& plain)
{
    QByteArray sent(plain.size(), Qt::Uninitialized);
    const auto k = static_cast<unsigned char>(plain.size() % 256);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const auto p = static_cast<unsigned char>(plain[i]);
        // Each byte after the first is mixed with the plain byte before it, not with the one sent,
        // and with the length key. "abc" (61 62 63) has key 3 and becomes 61 00 02.
        sent[i] = static_cast<char>(i == 0 ? p : (p ^ static_cast<unsigned char>(plain[i - 1]) ^ k));
    }
    return sent;
}

void unscrambleAnswerInto(const char* received, std::size_t length, std::string& out)
{
    out.resize(length);
    // Nothing to decode, and the first byte read below would not exist.
    if (length == 0)
        return;
    const auto k = static_cast<unsigned char>(length % 256);
    auto previous = static_cast<unsigned char>(received[0]);
    out[0] = static_cast<char>(previous);
    for (std::size_t i = 1; i < length; ++i) {
        // The reverse of scrambleAnswer needs the byte just recovered, so it must run from front
        // to back: 61 00 02 with key 3 gives 00^03^61 = 62, then 02^03^62 = 63.
        previous = static_cast<unsigned char>(static_cast<unsigned char>(received[i]) ^ k ^ previous);
        out[i] = static_cast<char>(previous);
    }
}

QByteArray unscrambleAnswer(const QByteArray& received)
{
    std::string plain;
    unscrambleAnswerInto(received.constData(), static_cast<std::size_t>(received.size()), plain);
    return QByteArray::fromStdString(plain);
}

MessageResult decodeMessageAnswer(const QByteArray& received)
{
    if (received.isEmpty())
        return MessageResult::failure("6005", QStringLiteral("Empty response"), QStringLiteral("EmptyResponse"));
    try {
        std::string plain;
        unscrambleAnswerInto(received.constData(), static_cast<std::size_t>(received.size()), plain);
        return decodePlain(std::move(plain));
    } catch (const std::exception& error) {
        // Out of memory and the like: still one of the transport's codes, never an escape.
        return MessageResult::failure("6003", QString::fromUtf8(error.what()), QStringLiteral("DecodeError"));
    }
}

// --- DecodeSemaphore ---------------------------------------------------------------------

struct DecodeSemaphore::Waiter {
    // Settled once, either by release() handing over a slot or by the timer failing it.
    Completer<void> granted;
    TimerHandle timer;
};

DecodeSemaphore::DecodeSemaphore(int maximum)
    : m_maximum(std::max(1, maximum))
{
}

DecodeSemaphore::~DecodeSemaphore()
{
    // The timer callbacks hold a plain pointer to the semaphore and must not fire once it is gone.
    for (const auto& waiter : m_queue)
        waiter->timer.cancel();
}

DecodeSemaphore& DecodeSemaphore::shared()
{
    static DecodeSemaphore semaphore;
    return semaphore;
}

bool DecodeSemaphore::tryAcquire()
{
    // A slot handed from release() to a waiter stays counted, so a caller here cannot overtake the
    // queue.
    if (m_taken >= m_maximum)
        return false;
    ++m_taken;
    return true;
}

QCoro::Task<void> DecodeSemaphore::acquire(std::optional<std::chrono::milliseconds> timeout)
{
    if (m_taken < m_maximum) {
        ++m_taken;
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    m_queue.push_back(waiter);
    if (timeout) {
        // Held weakly, so the timer's callback does not keep a waiter alive once nobody waits on
        // it.
        const std::weak_ptr<Waiter> weak = waiter;
        waiter->timer = clock().singleShot(*timeout, [this, weak] {
            const std::shared_ptr<Waiter> expired = weak.lock();
            if (!expired)
                return;
            // Taken out of the queue before it is failed, so release() cannot pass a slot to
            // someone who has given up. The count stays as it is, since this waiter held no slot.
            m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), expired), m_queue.end());
            expired->granted.fail(std::make_exception_ptr(DecodeSlotTimeout()));
        });
    }
    // A granted slot was handed over by release(): the count already includes it.
    co_await waiter->granted;
}

void DecodeSemaphore::release()
{
    // A slot goes straight to the longest waiting caller with m_taken unchanged: with a maximum of
    // 2, both taken and one waiting, the count remains 2. A waiter that was already settled
    // refuses the grant and the next one is tried. Only an empty queue lowers the count.
    while (!m_queue.empty()) {
        const std::shared_ptr<Waiter> next = m_queue.front();
        m_queue.pop_front();
        next->timer.cancel();
        if (next->granted.complete())
            return;
    }
    if (m_taken > 0)
        --m_taken;
}

// --- MessageConnection -------------------------------------------------------------------

void MessageConnection::SocketDeleter::operator()(QTcpSocket* socket) const
{
    // Quiet first: aborting emits signals, and the socket may be inside one of its own.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

MessageConnection::MessageConnection(QString host, int port, std::optional<std::chrono::milliseconds> timeout)
    : m_host(std::move(host)), m_port(port), m_timeout(timeout)
{
}

MessageConnection::~MessageConnection()
{
    close();
}

void MessageConnection::setWorkerHookForTesting(WorkerHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_workerHook = std::move(hook);
}

void MessageConnection::close()
{
    // Can be called repeatedly. It does not settle m_result, so a caller that ends the exchange
    // early must call finish() first or the waiting coroutine would not resume.
    m_timer.cancel();
    m_socket.reset();
}

bool MessageConnection::finish(MessageResult result)
{
    // The first result stands, and the return value tells whether this one was it. A late timeout
    // or decode therefore cannot replace an outcome already given.
    return m_result.complete(std::move(result));
}

QCoro::Task<Json> MessageConnection::exchange(QUrl url, std::optional<std::chrono::milliseconds> timeout, Json data)
{
    const OutgoingMessage message{url.path(QUrl::FullyEncoded), url.host(), std::move(data)};
    QByteArray frame = scrambleFrame(message.frameText(clock().nowMs()));

    // Must be owned by a shared_ptr: start() takes a weak reference to it and the decoding a
    // shared one. The socket and timer callbacks hold only weak ones, so this local keeps the
    // connection alive during the wait.
    const auto connection = std::make_shared<MessageConnection>(url.host(), url.port(), timeout);
    connection->start(std::move(frame));
    MessageResult result = co_await connection->m_result;
    connection->close();
    if (result.error)
        throw ZorvikException(*result.error);
    co_return Json{{"data", std::move(*result.data)}};
}

void MessageConnection::start(QByteArray frame)
{
    m_frame = std::move(frame);
    const std::weak_ptr<MessageConnection> weak = weak_from_this();
    if (m_timeout) {
        m_timer = clock().singleShot(*m_timeout, [weak] {
            // Locked for the whole callback, because finishing can resume exchange() and drop the
            // other owner before the socket is reset below.
            const auto self = weak.lock();
            if (!self)
                return;
            self->finish(MessageResult::failure("6004", QStringLiteral("Connection timeout"),
                                                QStringLiteral("TimeoutException")));
            self->m_socket.reset();
        });
    }

    // QUrl::port() is -1 when the address names no port, and that ends here with 6001 before a
    // socket is made.
    if (m_port <= 0 || m_port > 65535) {
        finish(MessageResult::failure("6001", QStringLiteral("No port in the message host address"),
                                      QStringLiteral("ArgumentError")));
        close();
        return;
    }
    m_socket.reset(new QTcpSocket());
    QTcpSocket* socket = m_socket.get();
    QObject::connect(socket, &QTcpSocket::connected, socket, [weak] {
        if (const auto self = weak.lock())
            self->onConnected();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak] {
        if (const auto self = weak.lock())
            self->onReadyRead();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError error) {
        if (const auto self = weak.lock())
            self->onSocketError(static_cast<int>(error));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
        const auto self = weak.lock();
        // Before the connection stands there is no answer to end; onSocketError reports that case
        // as 6001.
        if (self && self->m_connected)
            self->onEndOfStream();
    });
    socket->connectToHost(m_host, static_cast<quint16>(m_port));
}

void MessageConnection::onConnected()
{
    m_connected = true;
    // The outcome may already be settled, and then the frame is not sent.
    if (m_result.isCompleted()) {
        close();
        return;
    }
    const qint64 written = m_socket->write(m_frame);
    if (written != m_frame.size()) {
        finish(MessageResult::failure("6002", m_socket->errorString(), socketErrorTypeName(m_socket->error())));
        close();
        return;
    }
    // Hand as much as the system takes right away; what is left goes out as it drains. The
    // sending side stays open: the service answers and closes.
    m_socket->flush();
}

void MessageConnection::onReadyRead()
{
    if (!m_socket || !m_connected)
        return;
    // Checked before the bytes are taken over, so m_buffer does not grow past the limit; an answer
    // of exactly that size is accepted.
    if (m_buffer.size() + m_socket->bytesAvailable() > kMaxMessageAnswerBytes) {
        finish(MessageResult::failure(
            "6003", QStringLiteral("The answer exceeds %1 bytes").arg(kMaxMessageAnswerBytes),
            QStringLiteral("MessageSizeError")));
        close();
        return;
    }
    m_buffer.append(m_socket->readAll());
}

void MessageConnection::onSocketError(int code)
{
    if (!m_socket)
        return;
    const auto error = static_cast<QAbstractSocket::SocketError>(code);
    if (!m_connected) {
        // The socket's error text has to be read before close(), which lets go of the socket.
        finish(MessageResult::failure("6001", m_socket->errorString(), socketErrorTypeName(error)));
        close();
        return;
    }
    const bool frameLeft = m_socket->bytesToWrite() > 0;
    if (error == QAbstractSocket::RemoteHostClosedError && !frameLeft) {
        // The service's close after its answer is how an answer ends.
        onEndOfStream();
        return;
    }
    // While part of the frame is still waiting to go out, the failure is the write's.
    finish(MessageResult::failure(frameLeft ? "6002" : "6003", m_socket->errorString(), socketErrorTypeName(error)));
    close();
}

void MessageConnection::onEndOfStream()
{
    if (m_ended)
        return;
    // The peer's close can arrive both as RemoteHostClosedError and as disconnected; the flag lets
    // only the first go on, so the answer is decoded once.
    m_ended = true;
    // Bytes still in the socket's buffer would be lost in close(). Fetching them can also cross
    // the size limit, which settles the result and ends the method at the check below.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
    close();
    if (m_result.isCompleted())
        return;
    QByteArray received = std::move(m_buffer);
    m_buffer = QByteArray();
    if (received.isEmpty()) {
        finish(MessageResult::failure("6005", QStringLiteral("Empty response"), QStringLiteral("EmptyResponse")));
        return;
    }
    // The decoding holds its own shared reference, so the connection outlives it even if
    // exchange() has gone. close() has cancelled the timer by now, so the connection's limit does
    // not cover the decoding.
    spawn(decodeReceived(shared_from_this(), std::move(received)));
}

QCoro::Task<MessageResult> MessageConnection::decodeOnWorker(QByteArray received)
{
    // Fetched here and captured by value, so the worker runs the hook that was set when the decode
    // began.
    const WorkerHook hook = workerHook();
    co_return co_await QtConcurrent::run([hook](const QByteArray& bytes) {
        if (hook)
            hook();
        return decodeMessageAnswer(bytes);
    }, std::move(received));
}

QCoro::Task<void> MessageConnection::decodeReceived(std::shared_ptr<MessageConnection> self, QByteArray received)
{
    DecodeSemaphore& semaphore = DecodeSemaphore::shared();
    const qsizetype n = received.size();
    // Size decides the place. Up to kInPlaceDecodeLimit the answer is decoded right here; below
    // kAlwaysOnWorkerFrom it goes to a worker only if a slot is free at once; from there on it
    // waits for one.
    if (n <= kInPlaceDecodeLimit) {
        self->finish(decodeMessageAnswer(received));
        co_return;
    }
    if (n < kAlwaysOnWorkerFrom) {
        if (!semaphore.tryAcquire()) {
            // Medium answers never wait for a slot.
            self->finish(decodeMessageAnswer(received));
            co_return;
        }
    } else {
        try {
            // The wait gets the full timeout afresh, not what the connection left of it. On expiry
            // no slot was taken, so the handler returns without a release.
            co_await semaphore.acquire(self->m_timeout);
        } catch (const DecodeSlotTimeout&) {
            self->finish(MessageResult::failure("6008", QStringLiteral("Decrypt queue timeout"),
                                                QStringLiteral("TimeoutException")));
            co_return;
        }
    }

    MessageResult result;
    // An exception from the worker becomes a result here, so that the release below is reached on
    // either path and the slot is not lost.
    try {
        result = co_await decodeOnWorker(std::move(received));
    } catch (const std::exception& error) {
        result = MessageResult::failure("6003", QString::fromUtf8(error.what()), QStringLiteral("DecodeError"));
    }
    // Given back before finishing, so the next waiting answer does not depend on what the resumed
    // caller does.
    semaphore.release();
    self->finish(std::move(result));
}

} // namespace velmor::app
