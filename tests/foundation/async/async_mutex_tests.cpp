/*
 * Coroutines compete for an AsyncMutex on a virtual clock, and the tests check who gets in, when,
 * and how the mutex is left afterwards. The helper coroutines append to a shared Trace, so a test
 * can compare one event list with the expected order. Calling a helper runs it at once up to its
 * first suspension, so the order of the calls is the order of arrival at the lock. runTask then
 * carries a task to its end in virtual time. The last test needs no clock and moves guards around
 * directly.
 */
#include "app/foundation/async/async_mutex.h"
#include "app/foundation/async/when_all.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace velmor::app {
namespace {

// inside counts the workers between their enter and leave events, and maxInside keeps its peak. A
// peak of 1 means no two workers overlapped.
struct Trace {
    std::vector<std::string> events;
    int inside = 0;
    int maxInside = 0;
};

// The shared pointers are taken by value so that the coroutine frame holds its own references. A
// suspended worker therefore survives its caller dropping the mutex.
QCoro::Task<void> worker(std::shared_ptr<AsyncMutex> mutex, int id, std::chrono::milliseconds hold,
                         std::shared_ptr<Trace> trace)
{
    auto guard = co_await mutex->lock();
    trace->maxInside = std::max(trace->maxInside, ++trace->inside);
    trace->events.push_back("enter " + std::to_string(id));
    // The lock stays held across this suspension. The guard lets go only when the body ends, after
    // the leave event and the decrement.
    co_await delay(hold);
    trace->events.push_back("leave " + std::to_string(id));
    --trace->inside;
}

// Unwinding destroys the guard when the exception leaves the body, so the trace gets an enter
// event with no matching leave.
QCoro::Task<void> failingWorker(std::shared_ptr<AsyncMutex> mutex, std::shared_ptr<Trace> trace)
{
    auto guard = co_await mutex->lock();
    trace->events.push_back("enter failing");
    co_await delay(5ms);
    throw std::runtime_error("holder failed");
}

using AsyncMutexTest = VirtualTimeTest;

TEST_F(AsyncMutexTest, WaitersGetTheLockInArrivalOrder)
{
    auto mutex = std::make_shared<AsyncMutex>();
    auto trace = std::make_shared<Trace>();
    // Later arrivals hold it for less time, so any order other than arrival order shows.
    std::vector<QCoro::Task<void>> workers;
    for (int id = 0; id < 5; ++id)
        workers.push_back(worker(mutex, id, std::chrono::milliseconds(50 - 10 * id), trace));
    // Worker 0 took the free lock during its call and is suspended in its delay; workers 1 to 4
    // are already queued.
    EXPECT_TRUE(mutex->isLocked());
    EXPECT_EQ(mutex->waiterCount(), 4u);

    runTask(m_clock, whenAll(std::move(workers)));
    EXPECT_EQ(trace->events,
              (std::vector<std::string>{"enter 0", "leave 0", "enter 1", "leave 1", "enter 2",
                                        "leave 2", "enter 3", "leave 3", "enter 4", "leave 4"}));
    EXPECT_EQ(trace->maxInside, 1);
    // The holds add up to 150ms. Overlapping holds would give less, and an idle gap at a handover
    // would give more.
    EXPECT_EQ(m_clock.elapsed(), 50ms + 40ms + 30ms + 20ms + 10ms);
    EXPECT_FALSE(mutex->isLocked());
}

TEST_F(AsyncMutexTest, ReleaseHandsTheLockToTheWaiterWithoutLettingOthersBarge)
{
    auto mutex = std::make_shared<AsyncMutex>();
    auto trace = std::make_shared<Trace>();
    auto held = mutex->tryLock();
    ASSERT_TRUE(held.has_value());
    // Queues behind the held lock, so nothing is traced yet.
    auto waiting = worker(mutex, 1, 0ms, trace);

    held->unlock();
    // Ownership already moved to the waiter, which runs on the next event-loop turn.
    EXPECT_TRUE(mutex->isLocked());
    EXPECT_FALSE(mutex->tryLock().has_value());
    auto newcomer = worker(mutex, 2, 0ms, trace);
    EXPECT_TRUE(trace->events.empty());

    // A second release here would take the lock away from worker 1, which owns it by now.
    held.reset(); // an already released guard does not release again
    std::vector<QCoro::Task<void>> all;
    all.push_back(std::move(waiting));
    all.push_back(std::move(newcomer));
    runTask(m_clock, whenAll(std::move(all)));
    EXPECT_EQ(trace->events,
              (std::vector<std::string>{"enter 1", "leave 1", "enter 2", "leave 2"}));
    EXPECT_FALSE(mutex->isLocked());
}

TEST_F(AsyncMutexTest, AHolderThatThrowsReleasesTheLock)
{
    auto mutex = std::make_shared<AsyncMutex>();
    auto trace = std::make_shared<Trace>();
    auto failing = failingWorker(mutex, trace);
    auto next = worker(mutex, 1, 5ms, trace);

    // The exception reaches the caller through the task, while the lock passes to the queued
    // worker.
    EXPECT_THROW(runTask(m_clock, std::move(failing)), std::runtime_error);
    runTask(m_clock, std::move(next));
    EXPECT_EQ(trace->events,
              (std::vector<std::string>{"enter failing", "enter 1", "leave 1"}));
    EXPECT_FALSE(mutex->isLocked());
}

// The first guard is stored outside the coroutine so that the test can release it. Held as a
// local, it would keep the second lock() waiting forever.
QCoro::Task<void> lockTwice(std::shared_ptr<AsyncMutex> mutex,
                            std::shared_ptr<std::optional<AsyncMutex::Guard>> outer,
                            std::shared_ptr<Trace> trace)
{
    *outer = co_await mutex->lock();
    trace->events.push_back("outer");
    auto inner = co_await mutex->lock();
    trace->events.push_back("inner");
}

TEST_F(AsyncMutexTest, IsNotReentrant)
{
    auto mutex = std::make_shared<AsyncMutex>();
    auto outer = std::make_shared<std::optional<AsyncMutex::Guard>>();
    auto trace = std::make_shared<Trace>();
    auto relock = lockTwice(mutex, outer, trace);
    // A long stretch of virtual time shows that the wait does not time out.
    m_clock.advance(1h);
    EXPECT_FALSE(relock.isReady()); // the holder is queued behind itself
    EXPECT_EQ(trace->events, (std::vector<std::string>{"outer"}));
    EXPECT_EQ(mutex->waiterCount(), 1u);

    outer->reset();
    runTask(m_clock, std::move(relock));
    EXPECT_EQ(trace->events, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_FALSE(mutex->isLocked());
}

QCoro::Task<int> guardedIncrement(std::shared_ptr<AsyncMutex> mutex, std::shared_ptr<int> counter)
{
    EXPECT_TRUE(mutex->isLocked()); // only called once the lock is held
    // The value read is kept across the suspension on purpose: four unserialised calls would all
    // see 0 and leave the counter at 1.
    const int seen = *counter;
    co_await delay(3ms); // another increment here would be lost without the lock
    *counter = seen + 1;
    co_return *counter;
}

TEST_F(AsyncMutexTest, WithLockSerialisesReadModifyWrite)
{
    auto mutex = std::make_shared<AsyncMutex>();
    auto counter = std::make_shared<int>(0);
    std::vector<QCoro::Task<int>> increments;
    for (int i = 0; i < 4; ++i)
        increments.push_back(withLock(*mutex, [mutex, counter] { return guardedIncrement(mutex, counter); }));
    EXPECT_EQ(runTask(m_clock, whenAll(std::move(increments))), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(*counter, 4);
    EXPECT_FALSE(mutex->isLocked());
}

TEST_F(AsyncMutexTest, GuardsOutliveTheMutexObject)
{
    auto mutex = std::make_shared<AsyncMutex>();
    auto trace = std::make_shared<Trace>();
    auto first = worker(mutex, 1, 10ms, trace);
    auto second = worker(mutex, 2, 10ms, trace);
    // Only the test's reference goes; both workers still hold the mutex through their parameters.
    mutex.reset(); // the owner went away; the queued work still runs one at a time

    runTask(m_clock, std::move(first));
    runTask(m_clock, std::move(second));
    EXPECT_EQ(trace->events,
              (std::vector<std::string>{"enter 1", "leave 1", "enter 2", "leave 2"}));
    EXPECT_EQ(trace->maxInside, 1);
}

TEST(AsyncMutexGuard, MovesOwnershipAndReleasesOnce)
{
    AsyncMutex mutex;
    auto held = mutex.tryLock();
    ASSERT_TRUE(held.has_value());
    AsyncMutex::Guard moved = std::move(*held);
    EXPECT_FALSE(held->ownsLock());
    EXPECT_TRUE(moved.ownsLock());
    // Destroys a guard that was moved from, which must leave the mutex locked for its new owner.
    held.reset();
    EXPECT_TRUE(mutex.isLocked());

    AsyncMutex::Guard assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(mutex.isLocked());
    assigned.unlock();
    EXPECT_FALSE(mutex.isLocked());
    // Unlocking a guard that no longer owns the lock does nothing.
    assigned.unlock();
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
} // namespace velmor::app
