/*
 * Hands a host's events to what the app registered, and skips a task, callback or handler event
 * that was never set.
 */
#include "tests/foundation/desktop/fake_background_tasks.h"

namespace velmor::app::fakes {

namespace {

void fire(const std::function<void()>& event)
{
    if (event)
        event();
}

} // namespace

QCoro::Task<void> FakeBackgroundFetch::deliver(engine::plugins::BackgroundFetchEvent event)
{
    if (!m_task)
        co_return;
    auto running = m_task(std::move(event));
    co_await std::move(running);
}

void FakeForegroundTask::setTaskHandler(engine::plugins::ForegroundTaskEvents handler)
{
    m_handler = std::move(handler);
    m_running = true;
}

void FakeForegroundTask::start()
{
    // The callback may install the handler, so m_running is read only after it.
    fire(m_callback);
    if (m_running)
        fire(m_handler.onStart);
}

void FakeForegroundTask::repeat()
{
    if (m_running)
        fire(m_handler.onRepeatEvent);
}

} // namespace velmor::app::fakes
