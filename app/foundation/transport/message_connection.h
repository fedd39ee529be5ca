#pragma once
// The plain TCP message transport: one connection per request, one scrambled JSON frame
// out, one scrambled JSON object back, read until the service closes. The scrambling is
// keyed only by the length of what is sent, so the frame carries no header at all.
//
// Every failure of an exchange becomes one numbered code (6001..6008) in a MessageResult,
// then a ZorvikException. Long answers are decoded on QtConcurrent workers, at most two at
// a time for the whole process (DecodeSemaphore), waiters served first come, first served.
#include "app/foundation/async/completer.h"
#include "app/foundation/text/json.h"
#include "app/foundation/time/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QTcpSocket;

namespace velmor::app {

// Where the answer size decides how it is decoded.
inline constexpr qsizetype kInPlaceDecodeLimit = 65536;
inline constexpr qsizetype kAlwaysOnWorkerFrom = 524288;
// An answer longer than this is refused while it arrives (6003): the peer is not trusted
// to bound what it sends, and no real answer comes near it.
inline constexpr qsizetype kMaxMessageAnswerBytes = 32 * 1024 * 1024;

struct OutgoingMessage {
    QString path;
    QString domain;
    Json data = Json::object();

    // The frame text: {"path", "domain", "data", "timestamp"} as compact JSON, UTF-8.
    [[nodiscard]] QByteArray frameText(qint64 timestampMs) const;
};

struct MessageResult {
    std::optional<Json> data;
    // {"message", "code", "type"}.
    std::optional<Json> error;

    [[nodiscard]] bool isError() const { return error.has_value(); }
    [[nodiscard]] QString code() const;

    [[nodiscard]] static MessageResult success(Json data);
    [[nodiscard]] static MessageResult failure(const char* code, const QString& message, const QString& type);
};

// Client to service: every byte XOR (length mod 256). Its own inverse.
[[nodiscard]] QByteArray scrambleFrame(QByteArray plain);
// Service to client: the first byte as it is, every later one XOR the plain byte before it
// XOR (length mod 256).
[[nodiscard]] QByteArray scrambleAnswer(const QByteArray& plain);
[[nodiscard]] QByteArray unscrambleAnswer(const QByteArray& received);
// Unscrambles into `out` (resized to the input length); the pair works on raw buffers so
// the large-answer path copies nothing it does not need.
void unscrambleAnswerInto(const char* received, std::size_t length, std::string& out);

// The whole decode of a received answer: unscramble, strict UTF-8 (else 6006), a JSON
// object (else 6007). An empty input is 6005. Never throws.
[[nodiscard]] MessageResult decodeMessageAnswer(const QByteArray& received);

// Thrown by DecodeSemaphore::acquire when its time-out runs out first.
class DecodeSlotTimeout : public std::runtime_error {
public:
    DecodeSlotTimeout()
        : std::runtime_error("Decrypt semaphore timeout")
    {
    }
};

// Slots for background decoding. Runs on the UI thread only.
class DecodeSemaphore {
public:
    static constexpr int kMaximum = 2;

    explicit DecodeSemaphore(int maximum = kMaximum);
    ~DecodeSemaphore();
    DecodeSemaphore(const DecodeSemaphore&) = delete;
    DecodeSemaphore& operator=(const DecodeSemaphore&) = delete;

    // The one the message transport uses.
    [[nodiscard]] static DecodeSemaphore& shared();

    // Takes a slot when one is free.
    [[nodiscard]] bool tryAcquire();
    // Takes a slot, waiting in line for one when none is free; with a time-out, gives up
    // when it runs out (leaving the line) by throwing DecodeSlotTimeout.
    QCoro::Task<void> acquire(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Hands the slot to the first in line, or frees it.
    void release();

    [[nodiscard]] int maximum() const { return m_maximum; }
    [[nodiscard]] int taken() const { return m_taken; }
    [[nodiscard]] int waiting() const { return static_cast<int>(m_queue.size()); }

private:
    struct Waiter;

    int m_maximum;
    int m_taken = 0;
    std::deque<std::shared_ptr<Waiter>> m_queue;
};

class MessageConnection : public std::enable_shared_from_this<MessageConnection> {
public:
    // Runs on a decoding worker before it decodes; tests use it to hold workers busy.
    using WorkerHook = std::function<void()>;

    MessageConnection(QString host, int port, std::optional<std::chrono::milliseconds> timeout);
    ~MessageConnection();
    MessageConnection(const MessageConnection&) = delete;
    MessageConnection& operator=(const MessageConnection&) = delete;

    // One request to the URL's host and port: returns {"data": answer}; an error result is
    // thrown as a ZorvikException. The connection is closed on every path.
    static QCoro::Task<Json> exchange(QUrl url, std::optional<std::chrono::milliseconds> timeout, Json data);

    // Destroys the socket and cancels the time-out timer.
    void close();

    [[nodiscard]] const QString& host() const { return m_host; }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::optional<std::chrono::milliseconds> timeout() const { return m_timeout; }
    [[nodiscard]] bool hasSocket() const { return m_socket != nullptr; }
    [[nodiscard]] bool hasTimer() const { return m_timer.isActive(); }

    static void setWorkerHookForTesting(WorkerHook hook);

private:
    struct SocketDeleter {
        void operator()(QTcpSocket* socket) const;
    };

    // Finishes the result once; later calls change nothing.
    bool finish(MessageResult result);
    void start(QByteArray frame);
    void onConnected();
    void onSocketError(int error);
    void onEndOfStream();
    void onReadyRead();
    static QCoro::Task<void> decodeReceived(std::shared_ptr<MessageConnection> self, QByteArray received);
    static QCoro::Task<MessageResult> decodeOnWorker(QByteArray received);

    QString m_host;
    int m_port = 0;
    std::optional<std::chrono::milliseconds> m_timeout;
    Completer<MessageResult> m_result;
    std::unique_ptr<QTcpSocket, SocketDeleter> m_socket;
    TimerHandle m_timer;

    QByteArray m_frame;
    QByteArray m_buffer;
    qint64 m_unwritten = 0;
    bool m_connected = false;
    bool m_ended = false;
};

} // namespace velmor::app
