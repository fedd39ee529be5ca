/*
 * Carries helper messages over a shared connection and moves their outcomes from the connection's
 * thread to the main queue. Each handler checks that the owner lives before posting and again when
 * the posted action runs. Opening a connection wires its invalidation and interruption to the same
 * queue by the same rule.
 */
#include "runner/helper_proxy.h"

#include <QFileInfo>

#include <cstdio>

namespace velmor::runner {

HelperProxy::HelperProxy(std::shared_ptr<HelperConnection> connection, MainQueue& queue, std::weak_ptr<void> alive,
                         ErrorAction onError)
    : m_connection(std::move(connection))
    , m_queue(&queue)
    , m_alive(std::move(alive))
    , m_onError(std::move(onError))
{
}

bool HelperProxy::send(const QString& selector, const standins::Json& args, ReplyAction onReply,
                       QString* tooLarge) const
{
    MainQueue* queue = m_queue;
    std::size_t bytes = 0;
    // The handlers capture copies and never `this`, so the proxy may be gone before the answer
    // comes.
    const bool sent = m_connection->send(
        selector, args,
        [queue, alive = m_alive, onReply = std::move(onReply)](const standins::Json& values) {
            // Once the owner is gone its queue may be too: nothing is posted then.
            if (!alive.lock())
                return;
            queue->post([alive, onReply, values] {
                if (alive.lock() && onReply)
                    onReply(values);
            });
        },
        [queue, alive = m_alive, onError = m_onError, failed = m_failed](const QString& message) {
            // The flag is shared by the messages of this proxy: if three are waiting when the
            // connection fails, three handlers run but only the first finds it false and posts the
            // error.
            if (failed->exchange(true) || !alive.lock())
                return;
            queue->post([alive, onError, message] {
                if (alive.lock() && onError)
                    onError(message);
            });
        },
        &bytes);
    // A refused message leaves `m_failed` untouched, so a later connection failure still reaches
    // the error action.
    if (!sent && tooLarge)
        *tooLarge = helperMessageTooLarge(bytes);
    return sent;
}

std::shared_ptr<HelperConnection> openRunnerHelperConnection(const HelperSettings& settings, MainQueue& queue,
                                                             std::weak_ptr<void> alive,
                                                             std::function<void(const HelperConnection*)> invalidated,
                                                             std::function<void()> interrupted)
{
    // The handlers are needed before the connection exists, so they share this slot, filled below.
    // It is weak because the connection holds the handlers, and a strong pointer would keep it
    // alive for good.
    auto self = std::make_shared<std::weak_ptr<HelperConnection>>();
    HelperConnection::Handlers handlers;
    handlers.invalidated = [&queue, alive, self, invalidated = std::move(invalidated), installed = settings.installedPath] {
        // Printed even when the owner is gone; only the callback depends on it.
        std::printf("%s\n", QFileInfo::exists(installed) ? "Unable to connect to Helper although it is installed"
                                                         : "Helper is not installed");
        std::fflush(stdout);
        if (alive.lock())
            queue.post([alive, self, invalidated] {
                // The locked pointer lasts until the call returns, so the connection stays valid
                // during it; the callback gets null if the connection has already been released.
                if (alive.lock())
                    invalidated(self->lock().get());
            });
    };
    if (interrupted)
        handlers.interrupted = [&queue, alive, interrupted = std::move(interrupted)] {
            if (alive.lock())
                queue.post([alive, interrupted] {
                    if (alive.lock())
                        interrupted();
                });
        };
    auto connection = std::make_shared<HelperConnection>(settings, std::move(handlers));
    *self = connection;
    // The slot is filled before the caller can send, and connecting begins with the first message,
    // so an invalidation finds it set.
    return connection;
}

} // namespace velmor::runner
