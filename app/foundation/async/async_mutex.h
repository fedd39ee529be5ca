// A FIFO mutex for coroutines on one thread.
//
//     auto guard = co_await m_mutex.lock();   // released when `guard` goes away
//
// Waiters get the lock strictly in the order they asked for it. Releasing hands the lock
// straight to the next waiter (nobody can barge in between) and resumes it from the event
// loop, not from inside the releasing code, so a guard destroyed during stack unwinding or
// in the middle of a function never runs someone else's critical section re-entrantly.
// Not re-entrant: a holder that locks again waits for itself forever.
// Guards and waiters share the lock's state, so they stay safe even if the AsyncMutex
// object is destroyed first (its owner's coroutines check their QPointer after co_await).
#pragma once

#include <QtGlobal>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QCoroTask>

namespace velmor::app {

namespace detail {

struct MutexState {
    bool locked = false;
    std::deque<std::coroutine_handle<>> waiters;

    void release();
};

} // namespace detail

class AsyncMutex {
public:
    // Holds the lock until destroyed or unlock()ed. Move-only.
    class Guard {
    public:
        Guard() = default;
        ~Guard();
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        void unlock();
        [[nodiscard]] bool ownsLock() const { return m_state != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<detail::MutexState> state);
        std::shared_ptr<detail::MutexState> m_state;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(std::shared_ptr<detail::MutexState> state);
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting);
        Guard await_resume();

    private:
        std::shared_ptr<detail::MutexState> m_state;
    };

    AsyncMutex();
    ~AsyncMutex();
    Q_DISABLE_COPY_MOVE(AsyncMutex)

    // `co_await mutex.lock()` gives a Guard.
    [[nodiscard]] LockAwaiter lock();
    // The lock if it is free right now (never jumps the queue).
    [[nodiscard]] std::optional<Guard> tryLock();

    [[nodiscard]] bool isLocked() const { return m_state->locked; }
    [[nodiscard]] std::size_t waiterCount() const { return m_state->waiters.size(); }

private:
    std::shared_ptr<detail::MutexState> m_state;
};

// Runs `fn` (a callable returning a QCoro::Task) while holding `mutex`. The callable is
// called only once the lock is held, because a Task starts running when it is created.
template<typename Fn>
auto withLock(AsyncMutex& mutex, Fn fn) -> QCoro::Task<typename std::invoke_result_t<Fn&>::value_type>
{
    using Result = typename std::invoke_result_t<Fn&>::value_type;
    auto guard = co_await mutex.lock();
    if constexpr (std::is_void_v<Result>)
        co_await std::invoke(fn);
    else
        co_return co_await std::invoke(fn);
}

} // namespace velmor::app
