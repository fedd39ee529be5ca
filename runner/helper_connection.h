#pragma once
// The runner's connection to the privileged helper, on a thread of its own. It connects on the
// first message, and only to a socket owned by the configured owner and not writable by
// others, whose peer runs as that owner and greets with the protocol's name.
//
// Each message has a reply handler and an error handler; exactly one of them runs, at most
// once, on the connection's thread. A connection that cannot be made runs the error handlers
// of its messages and then the invalidation handler; it stays invalidated, and later messages
// get their error handler at once. When the helper goes away after the greeting, the waiting
// messages get their error handlers, then the interruption handler runs; the next message
// connects again, and while the helper is being restarted (its socket missing or refusing) it
// retries with back-off for up to the settings' reconnection window before it gives up and
// invalidates.
//
// A message whose frame would pass the helper's frame limit is not sent: `send` refuses it and
// the connection goes on as before.
#include "runner/helper_settings.h"
#include "standins/packet-tunnel/bounded_json.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QThread;

namespace velmor::runner {

class HelperConnectionWorker;

// The error text of a message refused for its size.
[[nodiscard]] QString helperMessageTooLarge(std::size_t bytes);

class HelperConnection {
public:
    using ReplyHandler = std::function<void(const standins::Json& values)>;
    using ErrorHandler = std::function<void(const QString& message)>;
    struct Handlers {
        std::function<void()> invalidated;
        std::function<void()> interrupted;
    };

    HelperConnection(HelperSettings settings, Handlers handlers);
    ~HelperConnection();
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Sends `selector` with `args` (a JSON array). Any thread. False, with nothing sent and no
    // handler run, when the message is over the helper's frame limit (its size in `bytes`).
    [[nodiscard]] bool send(const QString& selector, const standins::Json& args, ReplyHandler onReply,
                            ErrorHandler onError, std::size_t* bytes = nullptr);
    // Ends the connection for good: waiting messages get their error handlers, then the
    // invalidation handler runs (once in the connection's life). Any thread.
    void invalidate();

private:
    std::unique_ptr<QThread> m_thread;
    HelperConnectionWorker* m_worker = nullptr;
    std::atomic<std::int64_t> m_lastId{0};
};

} // namespace velmor::runner
