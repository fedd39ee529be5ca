/*
 * Awaits the handler's own task, so a delivery ends, or throws, when the handler does.
 */
#include "platform/local_push_messaging.h"

namespace velmor::platform {

QCoro::Task<void> LocalPushMessaging::deliverInBackground(engine::plugins::PushMessageData message)
{
    if (!m_handler)
        co_return;
    auto handling = m_handler(std::move(message));
    co_await std::move(handling);
}

} // namespace velmor::platform
