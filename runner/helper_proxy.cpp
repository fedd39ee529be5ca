#include "runner/helper_proxy.h"

namespace velmor::runner {

HelperProxy::HelperProxy(std::shared_ptr<HelperConnection> connection, MainQueue& queue, std::weak_ptr<void> alive,
                         ErrorAction onError)
    : m_connection(std::move(connection))
    , m_queue(&queue)
    , m_alive(std::move(alive))
    , m_onError(std::move(onError))
{
}

void HelperProxy::send(const QString& selector, standins::Json args, ReplyAction onReply) const
{
    MainQueue* queue = m_queue;
    m_connection->send(
        selector, std::move(args),
        [queue, alive = m_alive, onReply = std::move(onReply)](const standins::Json& values) {
            queue->post([alive, onReply, values] {
                if (alive.lock() && onReply)
                    onReply(values);
            });
        },
        [queue, alive = m_alive, onError = m_onError, failed = m_failed](const QString& message) {
            if (failed->exchange(true))
                return;
            queue->post([alive, onError, message] {
                if (alive.lock() && onError)
                    onError(message);
            });
        });
}

} // namespace velmor::runner
