/*
 * Lets coroutines take turns by parking their handles in a queue. Awaiting lock() either takes a
 * free lock without suspending or queues the coroutine, and the resulting Guard calls release()
 * when it ends, which wakes the front waiter. The locked flag stays true through that hand-over,
 * so tryLock() fails until the queue has drained and the last holder lets go.
 */
#include "app/foundation/async/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace velmor::app {

namespace detail {

void MutexState::release()
{
    if (waiters.empty()) {
        locked = false;
        return;
    }
    // Ownership passes to the next waiter now; it runs on the next turn of the event loop.
    const auto next = waiters.front();
    waiters.pop_front();
    // Without an application object there is no event loop to post to, so the waiter runs inside
    // this call.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [next] { next.resume(); }, Qt::QueuedConnection);
    else
        next.resume();
}

} // namespace detail

AsyncMutex::Guard::Guard(std::shared_ptr<detail::MutexState> state)
    : m_state(std::move(state))
{
}

AsyncMutex::Guard::~Guard()
{
    unlock();
}

AsyncMutex::Guard::Guard(Guard&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is released first, or its waiters would stay suspended.
        unlock();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void AsyncMutex::Guard::unlock()
{
    // Moving the pointer out empties the guard, so a second unlock() or the destructor finds
    // nothing to release.
    if (auto state = std::move(m_state))
        state->release();
}

AsyncMutex::LockAwaiter::LockAwaiter(std::shared_ptr<detail::MutexState> state)
    : m_state(std::move(state))
{
}

bool AsyncMutex::LockAwaiter::await_ready() const noexcept
{
    if (m_state->locked)
        return false;
    m_state->locked = true;
    return true;
}

void AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> waiting)
{
    m_state->waiters.push_back(waiting);
}

AsyncMutex::Guard AsyncMutex::LockAwaiter::await_resume()
{
    // Either taken in await_ready or handed over by release(): the lock is ours.
    return Guard(m_state);
}

AsyncMutex::AsyncMutex()
    : m_state(std::make_shared<detail::MutexState>())
{
}

AsyncMutex::~AsyncMutex() = default;

AsyncMutex::LockAwaiter AsyncMutex::lock()
{
    return LockAwaiter(m_state);
}

std::optional<AsyncMutex::Guard> AsyncMutex::tryLock()
{
    if (m_state->locked)
        return std::nullopt;
    m_state->locked = true;
    return Guard(m_state);
}

} // namespace velmor::app
