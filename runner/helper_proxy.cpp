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

std::shared_ptr<HelperConnection> openRunnerHelperConnection(const HelperSettings& settings, MainQueue& queue,
                                                             std::function<void(const HelperConnection*)> invalidated,
                                                             std::function<void()> interrupted)
{
    auto self = std::make_shared<std::weak_ptr<HelperConnection>>();
    HelperConnection::Handlers handlers;
    handlers.invalidated = [&queue, self, invalidated = std::move(invalidated), installed = settings.installedPath] {
        std::printf("%s\n", QFileInfo::exists(installed) ? "Unable to connect to Helper although it is installed"
                                                         : "Helper is not installed");
        std::fflush(stdout);
        queue.post([self, invalidated] { invalidated(self->lock().get()); });
    };
    if (interrupted)
        handlers.interrupted = [&queue, interrupted = std::move(interrupted)] { queue.post(interrupted); };
    auto connection = std::make_shared<HelperConnection>(settings, std::move(handlers));
    *self = connection;
    return connection;
}

} // namespace velmor::runner
