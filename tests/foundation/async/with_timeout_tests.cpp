/*
 * Races coroutines against a deadline with withTimeout and checks the result, the time at which it
 * is known and what becomes of a task that loses. A timeout does not stop the losing coroutine: it
 * runs on and its late value or error is dropped. Tests therefore advance the virtual clock past
 * the loser's end after the race, both to observe that and to leave no timer behind.
 * WithTimeoutTest counts calls of the async error handler, since a loser's failure must not arrive
 * there.
 */
#include "app/foundation/async/async_error.h"
#include "app/foundation/async/async_mutex.h"
#include "app/foundation/async/with_timeout.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace velmor::app {
namespace {

using Ms = std::chrono::milliseconds;

QCoro::Task<std::string> answerAfter(Ms after, std::string answer)
{
    co_await delay(after);
    co_return answer;
}

QCoro::Task<void> waitFor(Ms after)
{
    co_await delay(after);
}

QCoro::Task<std::shared_ptr<int>> trackedAfter(Ms after, std::shared_ptr<int> payload)
{
    co_await delay(after);
    co_return payload;
}

// The message is held by value, as the throw happens after the caller's argument is gone.
QCoro::Task<int> failAfter(Ms after, std::string message)
{
    co_await delay(after);
    throw std::runtime_error(message);
}

class WithTimeoutTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        setAsyncErrorHandler([this](std::exception_ptr) { ++m_reported; });
    }
    void TearDown() override { setAsyncErrorHandler({}); }

    int m_reported = 0;
};

TEST_F(WithTimeoutTest, GivesTheValueOnlyWhenTheTaskBeatsTheDeadline)
{
    struct Case {
        Ms work;
        Ms timeout;
        bool inTime;
        Ms resolvedAt;
    };
    // A row gives the work, the timeout, whether a value is expected and when the race resolves.
    // With 30 ms of work and a 20 ms limit the answer is empty and known at 20 ms, not at 30. A
    // limit of 0 ms still accepts work of 0 ms but refuses work of 1 ms.
    const Case cases[] = {
        {10ms, 20ms, true, 10ms},
        {30ms, 20ms, false, 20ms},
        {0ms, 0ms, true, 0ms},
        {1ms, 0ms, false, 0ms},
        // Both due at once: the task's timer is older than the deadline, so it wins.
        {20ms, 20ms, true, 20ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "work " << c.work.count() << " timeout "
                                        << c.timeout.count());
        // The clock runs on from case to case, so times are taken relative to this start.
        const auto start = m_clock.elapsed();
        const auto result = runTask(m_clock, withTimeout(answerAfter(c.work, "done"), c.timeout));
        EXPECT_EQ(result.has_value(), c.inTime);
        if (c.inTime) {
            EXPECT_EQ(*result, "done");
        }
        EXPECT_EQ(m_clock.elapsed() - start, c.resolvedAt);
        m_clock.advance(1s); // let losers finish before the next case
        EXPECT_EQ(m_clock.activeTimerCount(), 0u);
    }
}

TEST_F(WithTimeoutTest, AFinishedTaskNeedsNoTimer)
{
    auto race = withTimeout(answerAfter(0ms, "instant"), 5s);
    EXPECT_EQ(runTask(m_clock, std::move(race)), std::optional<std::string>("instant"));
    EXPECT_EQ(m_clock.elapsed(), 0ms);
    EXPECT_EQ(m_clock.activeTimerCount(), 0u);
}

TEST_F(WithTimeoutTest, TheDeadlineIsCancelledWhenTheTaskWins)
{
    EXPECT_TRUE(runTask(m_clock, withTimeout(answerAfter(5ms, "x"), 1h)).has_value());
    // The one-hour timer is gone although the clock stands at 5 ms, so the winning task must have
    // cancelled it.
    EXPECT_EQ(m_clock.activeTimerCount(), 0u);
    EXPECT_EQ(m_clock.elapsed(), 5ms);
}

TEST_F(WithTimeoutTest, AFailureBeforeTheDeadlineIsRethrown)
{
    EXPECT_THROW(runTask(m_clock, withTimeout(failAfter(5ms, "refused"), 1s)), std::runtime_error);
    EXPECT_EQ(m_reported, 0);
}

TEST_F(WithTimeoutTest, ALosingTaskFinishesLaterWithoutHarm)
{
    auto payload = std::make_shared<int>(1);
    std::weak_ptr<int> watch = payload;
    // The payload is moved in, which leaves the coroutine side as its sole owner; the weak pointer
    // then tells when that side lets go.
    auto race = withTimeout(trackedAfter(50ms, std::move(payload)), 10ms);
    EXPECT_FALSE(runTask(m_clock, std::move(race)).has_value());
    EXPECT_FALSE(watch.expired()); // still held by the running loser

    // The race ended at 10 ms and the loser is due at 50; this takes the clock to 110.
    m_clock.advance(100ms);
    EXPECT_TRUE(watch.expired()); // its late result was dropped, not leaked

    // A late failure is logged, not raised again through the error guard.
    EXPECT_FALSE(runTask(m_clock, withTimeout(failAfter(50ms, "late"), 10ms)).has_value());
    m_clock.advance(100ms);
    EXPECT_EQ(m_reported, 0);
}

TEST_F(WithTimeoutTest, VoidTasksReportWhetherTheyFinished)
{
    EXPECT_TRUE(runTask(m_clock, withTimeout(waitFor(5ms), 10ms)));
    // For void tasks the result is a plain bool. This loser starts at 5 ms and is due at 55, while
    // the race ends at 15, so the 50 ms advance below covers it.
    EXPECT_FALSE(runTask(m_clock, withTimeout(waitFor(50ms), 10ms)));
    m_clock.advance(50ms); // let the loser end before the clock does
}

// The result is the guard itself, so dropping a late result is what unlocks the mutex. The shared
// pointer keeps the mutex alive for an attempt that outlasts its caller.
QCoro::Task<AsyncMutex::Guard> acquire(std::shared_ptr<AsyncMutex> mutex)
{
    co_return co_await mutex->lock();
}

// The guard lives in the coroutine frame and is released when the body ends, after the hold.
QCoro::Task<void> holdFor(std::shared_ptr<AsyncMutex> mutex, Ms hold)
{
    auto guard = co_await mutex->lock();
    co_await delay(hold);
}

TEST_F(WithTimeoutTest, ATimedOutLockAttemptDoesNotKeepTheLock)
{
    auto mutex = std::make_shared<AsyncMutex>();
    // The holder starts running at the call and takes the free lock, so the attempt below has to
    // queue and times out at 10 ms.
    auto holder = holdFor(mutex, 100ms);
    EXPECT_FALSE(runTask(m_clock, withTimeout(acquire(mutex), 10ms)).has_value());

    // The abandoned attempt gets the lock when the holder is done, and lets it go at once.
    runTask(m_clock, std::move(holder));
    // Lets work posted to the event loop finish before the lock is examined.
    processPendingEvents();
    EXPECT_FALSE(mutex->isLocked());
    EXPECT_TRUE(mutex->tryLock().has_value());
}

} // namespace
} // namespace velmor::app
