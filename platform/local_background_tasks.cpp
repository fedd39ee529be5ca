/*
 * Hands events to the handlers that have been set and does nothing where there is none.
 * LocalForegroundTask needs setTaskHandler first: until then start() runs only m_callback, and
 * repeat() runs nothing.
 */
#include "platform/local_background_tasks.h"

namespace velmor::platform {

namespace {

void fire(const std::function<void()>& event)
{
    if (event)
        event();
}

} // namespace

QCoro::Task<void> LocalBackgroundFetch::deliver(engine::plugins::BackgroundFetchEvent event)
{
    if (!m_task)
        co_return;
    auto running = m_task(std::move(event));
    co_await std::move(running);
}

void LocalForegroundTask::setTaskHandler(engine::plugins::ForegroundTaskEvents handler)
{
    m_handler = std::move(handler);
    m_running = true;
}

void LocalForegroundTask::start()
{
    fire(m_callback);
    if (m_running)
        fire(m_handler.onStart);
}

void LocalForegroundTask::repeat()
{
    if (m_running)
        fire(m_handler.onRepeatEvent);
}

} // namespace velmor::platform
