// The test support itself: every other test trusts runTask to report what happened.
#include "app/foundation/async/completer.h"
#include "app/foundation/time/system_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace velmor::app {
namespace {

QCoro::Task<int> realDelayThen(int value)
{
    // The delay comes from a SystemClock of its own, so the wait needs a running event loop and no
    // virtual clock can shorten it.
    SystemClock real;
    co_await real.delay(5ms);
    co_return value;
}

QCoro::Task<int> failAfterRealDelay()
{
    SystemClock real;
    co_await real.delay(5ms);
    throw std::invalid_argument("bad input");
}

QCoro::Task<int> virtualDelayThen(std::chrono::milliseconds after, int value)
{
    co_await delay(after);
    co_return value;
}

TEST(RunTask, ReturnsTheValueOrRethrowsOnTheRealEventLoop)
{
    EXPECT_EQ(runTask(realDelayThen(3)), 3);
    EXPECT_THROW(runTask(failAfterRealDelay()), std::invalid_argument);
}

// Static, so a coroutine still suspended on its future after the bound has passed does not refer
// to a dead completer.
Completer<int>& neverCompleted()
{
    static Completer<int> completer;
    return completer;
}

// runTask both records a test failure and throws RunTaskTimeout. The exception is swallowed here,
// so EXPECT_NONFATAL_FAILURE sees just the recorded failure.
void runHangingTask()
{
    try {
        (void)runTask(neverCompleted().future(), 20ms);
    } catch (const RunTaskTimeout&) {
    }
}

void runTaskPastTheVirtualBound()
{
    VirtualClock local;
    // The free function delay() takes no clock; the override makes it wait on `local`. It is
    // declared after the clock and so is removed before it.
    const ScopedClockOverride use(local);
    try {
        (void)runTask(local, virtualDelayThen(2h, 1), 1h);
    } catch (const RunTaskTimeout&) {
    }
    local.advance(2h); // release the coroutine before the clock goes away
}

TEST(RunTask, FailsTheTestWhenTheBoundPasses)
{
    EXPECT_NONFATAL_FAILURE(runHangingTask(), "did not finish within 20 ms of real time");
    // Completing after the timeout lets a coroutine that still waits come to its end.
    neverCompleted().complete(0);
    EXPECT_NONFATAL_FAILURE(runTaskPastTheVirtualBound(),
                            "did not finish within 3600000 ms of virtual time");
}

TEST(RunTask, MovesVirtualTimeOnlyAsFarAsNeeded)
{
    VirtualClock local;
    const ScopedClockOverride use(local);
    // The task is due at 50 minutes and the clock stops there; the 0 ms task that follows must not
    // move it.
    EXPECT_EQ(runTask(local, virtualDelayThen(50min, 5)), 5);
    EXPECT_EQ(local.elapsed(), 50min);
    EXPECT_EQ(runTask(local, virtualDelayThen(0ms, 6)), 6);
    EXPECT_EQ(local.elapsed(), 50min);
}

// Posts the next link only when the current one runs, so a drain that handled just the events
// queued at its start would leave the chain unfinished. The counter must outlive the chain.
void postChain(int* remaining)
{
    if (*remaining == 0)
        return;
    --*remaining;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [remaining] { postChain(remaining); },
                              Qt::QueuedConnection);
}

TEST(ProcessPendingEvents, DrainsChainsOfPostedEvents)
{
    int remaining = 200;
    // This call takes 200 to 199 and posts; the 200th posted event finds 0 and stops.
    postChain(&remaining);
    auto doomed = std::make_unique<QObject>();
    QPointer<QObject> watch = doomed.get();
    // Ownership passes to the deferred deletion, and the QPointer turns null once that has run.
    doomed.release()->deleteLater();
    processPendingEvents();
    EXPECT_EQ(remaining, 0);
    EXPECT_TRUE(watch.isNull());
}

} // namespace
} // namespace velmor::app
