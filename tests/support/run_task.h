// Drives coroutines to completion from a test body.
//
//     EXPECT_EQ(runTask(api.fetchNodes()).size(), 3);        // real event loop, 5 s bound
//     auto reply = runTask(clock, client.request(...));     // virtual time moves as needed
//
// runTask returns the coroutine's value or rethrows its exception. If the bound passes first,
// the test is marked failed with the caller's location and RunTaskTimeout is thrown, which
// ends the test body. The abandoned coroutine stays suspended; a test that times out should
// not expect its fixture to be torn down cleanly.
#pragma once

#include "app/foundation/async/completer.h"
#include "tests/support/virtual_clock.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace velmor::app {

class RunTaskTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template<typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<StoredValue<T>> value;
    std::exception_ptr error;
    std::function<void()> onDone;
};

template<typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->onDone)
        outcome->onDone();
}

template<typename T>
T takeOutcome(TaskOutcome<T>& outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

[[noreturn]] inline void failRunTask(const std::string& message, const std::source_location& where)
{
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
    throw RunTaskTimeout(message);
}

// Runs the event loop for up to `duration` of real time (less if told to stop).
inline void spinRealTime(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace detail

// Spins the Qt event loop until `task` finishes or `bound` of real time passes.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(5),
          const std::source_location where = std::source_location::current())
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::driveTask(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        outcome->onDone = [&loop] { loop.quit(); };
        limit.start(bound);
        loop.exec();
        outcome->onDone = nullptr;
    }
    if (!outcome->done)
        detail::failRunTask("runTask: the coroutine did not finish within "
                                + std::to_string(bound.count()) + " ms of real time",
                            where);
    return detail::takeOutcome(*outcome);
}

// Drives `task` on a virtual clock: whenever no Qt event is left to run, time jumps to the
// next timer of `clock`, until the task finishes. Fails when the next timer lies beyond
// `virtualBound` from the start, or when no timer is pending and nothing happens for
// `realBound` (the task waits on something other than the clock).
template<typename T>
T runTask(VirtualClock& clock, QCoro::Task<T> task,
          std::chrono::milliseconds virtualBound = std::chrono::hours(1),
          std::chrono::milliseconds realBound = std::chrono::seconds(5),
          const std::source_location where = std::source_location::current())
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::driveTask(std::move(task), outcome);
    const auto limit = clock.elapsed() + virtualBound;
    QElapsedTimer real;
    real.start();
    while (!outcome->done) {
        processPendingEvents();
        if (outcome->done)
            break;
        const auto next = clock.timeUntilNextTimer();
        if (next && clock.elapsed() + *next <= limit) {
            clock.advance(*next);
            continue;
        }
        if (next) {
            clock.advance(limit - clock.elapsed());
            detail::failRunTask("runTask: the coroutine did not finish within "
                                    + std::to_string(virtualBound.count())
                                    + " ms of virtual time",
                                where);
        }
        if (real.elapsed() >= realBound.count())
            detail::failRunTask("runTask: the coroutine is not waiting on the virtual clock and "
                                "did not finish within "
                                    + std::to_string(realBound.count()) + " ms of real time",
                                where);
        detail::spinRealTime(std::chrono::milliseconds(5));
    }
    return detail::takeOutcome(*outcome);
}

// Spins the event loop until `done()` holds or `bound` of real time passes; returns `done()`.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds bound = std::chrono::seconds(5))
{
    QElapsedTimer real;
    real.start();
    while (!done()) {
        if (real.elapsed() >= bound.count())
            return done();
        detail::spinRealTime(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace velmor::app
