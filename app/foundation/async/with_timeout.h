// Races a task against the clock.
//
//     std::optional<Reply> reply = co_await withTimeout(fetch(), 10s);   // nullopt: timed out
//
// The deadline runs on clock(), so tests drive it with virtual time. A task that fails
// before the deadline rethrows its error here. A task that loses the race keeps running
// detached (coroutines cannot be cut short); its late result is destroyed when it arrives and
// a late failure is logged, so nothing crashes and nothing is reported twice. Code that must
// stop the losing work (abort a reply, close a socket) does so after a nullopt.
#pragma once

#include "app/foundation/async/async_error.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/time/clock.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmor::app {

namespace detail {

template<typename T>
struct RaceState {
    Completer<void> settled;
    std::optional<StoredValue<T>> value;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<void> runRacer(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (!state->settled.isCompleted()) {
                state->value.emplace();
                state->settled.complete();
            }
        } else {
            auto result = co_await task;
            if (!state->settled.isCompleted()) {
                state->value.emplace(std::move(result));
                state->settled.complete();
            }
        }
    } catch (...) {
        if (!state->settled.isCompleted()) {
            state->error = std::current_exception();
            state->settled.complete();
        } else {
            logLateFailure(std::current_exception());
        }
    }
}

template<typename T>
QCoro::Task<std::shared_ptr<RaceState<T>>> race(QCoro::Task<T> task,
                                                std::chrono::milliseconds timeout)
{
    auto state = std::make_shared<RaceState<T>>();
    // Dropping the racer's Task detaches it; it frees itself when the task finishes.
    runRacer(std::move(task), state);
    if (!state->settled.isCompleted()) {
        Completer<void> settled = state->settled;
        const TimerHandle deadline = clock().singleShot(
            timeout, [settled]() mutable { settled.complete(); });
        co_await state->settled;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    co_return state;
}

} // namespace detail

// The task's value, or nullopt when `timeout` passed first.
template<typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    auto state = co_await detail::race(std::move(task), timeout);
    co_return std::move(state->value);
}

// True when the task finished in time, false when `timeout` passed first.
inline QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds timeout)
{
    auto state = co_await detail::race(std::move(task), timeout);
    co_return state->value.has_value();
}

} // namespace velmor::app
