/*
 * Timers and delays are started on a clock that moves only when told to, and the tests compare
 * which callbacks ran, in what order and at what virtual instant. Callbacks and coroutines append
 * Firing entries to a log, and advance() steps through the due instants one by one, so an entry
 * carries its own due time and not the end of the advance. Timer handles are kept in variables
 * throughout because dropping one cancels its timer. The closing tests cover swapping the global
 * clock and a short run against real time.
 */
#include "app/foundation/time/clock.h"
#include "app/foundation/time/system_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace velmor::app {
namespace {

using Ms = std::chrono::milliseconds;

// The defaulted comparison lets whole vectors of firings be checked at once, order included.
struct Firing {
    std::string label;
    Ms at;
    bool operator==(const Firing&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints entries such as tick@10.
std::ostream& operator<<(std::ostream& out, const Firing& firing)
{
    return out << firing.label << "@" << firing.at.count();
}

class ClockTest : public VirtualTimeTest {
protected:
    // A callback that records its label and the virtual time it ran at.
    Clock::Callback record(std::string label)
    {
        // The time is read when the callback runs, not when record() is called. The lambda refers
        // to the fixture, so it must not run after the test has ended.
        return [this, label] { m_fired.push_back({label, m_clock.elapsed()}); };
    }

    std::vector<Firing> m_fired;
};

TEST_F(ClockTest, SingleShotsFireInTimeOrderWithTiesInCreationOrder)
{
    std::vector<TimerHandle> timers;
    timers.push_back(m_clock.singleShot(30ms, record("a")));
    timers.push_back(m_clock.singleShot(10ms, record("b")));
    timers.push_back(m_clock.singleShot(20ms, record("c")));
    timers.push_back(m_clock.singleShot(10ms, record("d")));
    timers.push_back(m_clock.singleShot(0ms, record("e")));
    timers.push_back(m_clock.singleShot(-5ms, record("f"))); // negative counts as zero

    // Both zero-delay timers report 0ms, although the advance ends at 9ms.
    m_clock.advance(9ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"e", 0ms}, {"f", 0ms}}));
    // Ends exactly at 30ms, since 9 + 21 = 30. A timer due at the end of an advance still fires,
    // so "a" is included.
    m_clock.advance(21ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{
                           {"e", 0ms}, {"f", 0ms}, {"b", 10ms}, {"d", 10ms}, {"c", 20ms}, {"a", 30ms}}));
    EXPECT_EQ(m_clock.elapsed(), 30ms);
    for (const auto& timer : timers)
        EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(m_clock.activeTimerCount(), 0u);
}

TEST_F(ClockTest, RepeatingTimerFiresAsOftenAsItsPeriodFits)
{
    struct Case {
        Ms period;
        Ms advance;
        int expected;
    };
    // A period of 10ms fits three times into 35ms, at 10, 20 and 30. A period of 0ms is treated as
    // 1ms, so advancing 5ms gives five firings instead of an endless loop.
    const Case cases[] = {
        {10ms, 35ms, 3}, {10ms, 10ms, 1}, {10ms, 9ms, 0}, {1ms, 100ms, 100}, {0ms, 5ms, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period.count() << " advance "
                                        << c.advance.count());
        // A fresh clock for each case makes elapsed() start from zero.
        VirtualClock local;
        std::vector<Ms> at;
        auto timer = local.repeating(c.period, [&] { at.push_back(local.elapsed()); });
        local.advance(c.advance);
        ASSERT_EQ(static_cast<int>(at.size()), c.expected);
        const Ms step = std::max(c.period, 1ms);
        for (std::size_t i = 0; i < at.size(); ++i)
            EXPECT_EQ(at[i], step * static_cast<int>(i + 1));
        EXPECT_TRUE(timer.isActive());
    }
}

TEST_F(ClockTest, RepeatingAndSingleShotInterleaveByTime)
{
    auto tick = m_clock.repeating(10ms, record("tick"));
    auto once = m_clock.singleShot(25ms, record("once"));
    // The tick is armed again at 10ms, later than this timer was created, yet still goes first at
    // 20ms. Ties follow the creation of the timer, not its latest arming.
    auto tie = m_clock.singleShot(20ms, record("tie")); // created after the tick: fires after it
    m_clock.advance(30ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"tick", 10ms},
                                            {"tick", 20ms},
                                            {"tie", 20ms},
                                            {"once", 25ms},
                                            {"tick", 30ms}}));
}

TEST_F(ClockTest, CancelledTimersDoNotFire)
{
    auto cancelled = m_clock.singleShot(10ms, record("cancelled"));
    auto dropped = std::make_unique<TimerHandle>(m_clock.singleShot(10ms, record("dropped")));
    auto replaced = m_clock.singleShot(10ms, record("replaced"));
    auto kept = m_clock.singleShot(10ms, record("kept"));
    // The timer follows the move, so it still fires while the handle it came from no longer
    // controls it.
    TimerHandle moved = std::move(kept);

    cancelled.cancel();
    dropped.reset();
    // Assigning over a handle cancels the timer it held, so "replaced" is never recorded.
    replaced = m_clock.singleShot(20ms, record("replacement"));
    EXPECT_FALSE(cancelled.isActive());

    m_clock.advance(50ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"kept", 10ms}, {"replacement", 20ms}}));
}

TEST_F(ClockTest, CallbacksMayCancelTimersIncludingTheirOwn)
{
    int ticks = 0;
    // Both handles are declared before the callbacks that capture them by reference, and are
    // filled in afterwards.
    TimerHandle tick;
    TimerHandle victim;
    tick = m_clock.repeating(10ms, [&] {
        ++ticks;
        if (ticks == 1)
            victim.cancel(); // already due at this same instant
        if (ticks == 3)
            tick.cancel();
    });
    // Created after the tick, so at 10ms the tick runs first and can still cancel it.
    victim = m_clock.singleShot(10ms, record("victim"));

    m_clock.advance(100ms);
    // Uncancelled, the tick would have run ten times in 100ms; it stops itself at 30ms.
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(m_fired.empty());
    EXPECT_FALSE(tick.isActive());
}

TEST_F(ClockTest, TimersBoundToAContextStopWhenItIsDestroyed)
{
    auto context = std::make_unique<QObject>();
    auto survivor = std::make_unique<QObject>();
    auto once = m_clock.singleShot(20ms, record("once"), context.get());
    auto tick = m_clock.repeating(10ms, record("tick"), context.get());
    auto other = m_clock.singleShot(20ms, record("other"), survivor.get());
    // Destroyed by a timer that fires between the first and second tick.
    auto destroyer = m_clock.singleShot(15ms, [&] { context.reset(); });

    // The context dies at 15ms, after one tick. The tick and the single shot due at 20ms are both
    // dropped, while the timer bound to the surviving object still fires.
    m_clock.advance(100ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"tick", 10ms}, {"other", 20ms}}));
    EXPECT_FALSE(once.isActive());
    EXPECT_FALSE(tick.isActive());
}

TEST_F(ClockTest, TimersStartedInsideACallbackFireInTheSameAdvance)
{
    // Lives outside the callback, because a handle local to it would cancel the new timer on
    // return.
    TimerHandle second;
    auto first = m_clock.singleShot(10ms, [&] {
        m_fired.push_back({"first", m_clock.elapsed()});
        second = m_clock.singleShot(5ms, record("second"));
    });
    m_clock.advance(20ms);
    // The new delay counts from the callback's own instant, 10 + 5 = 15, and not from the 20ms at
    // which the advance ends.
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"first", 10ms}, {"second", 15ms}}));
}

TEST_F(ClockTest, PostedEventsRunAtTheVirtualInstantTheyWerePostedAt)
{
    TimerHandle followUp;
    auto first = m_clock.singleShot(10ms, [&] {
        // Like a continuation handed to the event loop: it must run before time moves on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                m_fired.push_back({"posted", m_clock.elapsed()});
                followUp = m_clock.singleShot(5ms, record("follow-up"));
            },
            Qt::QueuedConnection);
    });
    // Falls between the posted call and its follow-up. If posted events waited for the end of the
    // advance, "later" would come first and the follow-up would not fire within it.
    auto later = m_clock.singleShot(12ms, record("later"));
    m_clock.advance(20ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"posted", 10ms}, {"later", 12ms}, {"follow-up", 15ms}}));
}

// The log is a plain pointer, so it must outlive the coroutine. The fixture's own vector does.
QCoro::Task<void> sleepThenRecord(Ms duration, std::string label, std::vector<Firing>* log)
{
    co_await delay(duration);
    log->push_back({std::move(label), clock().elapsed()});
}

// A new delay starts only once the previous one has resumed. Firings at exactly 7, 14 and 21ms
// show that resuming adds no drift.
QCoro::Task<void> sleepRepeatedly(int times, Ms duration, std::vector<Firing>* log)
{
    for (int i = 0; i < times; ++i) {
        co_await delay(duration);
        log->push_back({"loop", clock().elapsed()});
    }
}

TEST_F(ClockTest, DelaysResumeCoroutinesAtTheirVirtualTime)
{
    auto slow = sleepThenRecord(30ms, "slow", &m_fired);
    auto fast = sleepThenRecord(10ms, "fast", &m_fired);
    auto zero = sleepThenRecord(0ms, "zero", &m_fired);
    auto loop = sleepRepeatedly(3, 7ms, &m_fired);
    EXPECT_TRUE(m_fired.empty()); // even a zero delay waits for the clock

    // Advancing by zero runs what is already due without moving time.
    m_clock.advance(0ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"zero", 0ms}}));
    m_clock.advance(40ms);
    EXPECT_EQ(m_fired, (std::vector<Firing>{{"zero", 0ms},
                                            {"loop", 7ms},
                                            {"fast", 10ms},
                                            {"loop", 14ms},
                                            {"loop", 21ms},
                                            {"slow", 30ms}}));
    EXPECT_TRUE(slow.isReady());
    EXPECT_TRUE(loop.isReady());
}

TEST_F(ClockTest, WallTimeAndMonotonicTimeMoveTogether)
{
    const QDateTime start(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC);
    VirtualClock local(start);
    EXPECT_EQ(local.now(), start);
    EXPECT_EQ(local.now().timeSpec(), Qt::UTC);

    Stopwatch watch(local);
    local.advance(1500ms);
    EXPECT_EQ(local.nowMs(), start.toMSecsSinceEpoch() + 1500);
    EXPECT_EQ(local.elapsed(), 1500ms);
    EXPECT_EQ(watch.elapsed(), 1500ms);

    // Moves forward by the remaining 58.5 seconds, as 1.5 have already passed.
    local.advanceTo(start.addSecs(60));
    EXPECT_EQ(local.now(), start.addSecs(60));
    local.advanceTo(start); // the past: ignored
    EXPECT_EQ(local.now(), start.addSecs(60));
    watch.restart();
    EXPECT_EQ(watch.elapsed(), 0ms);
}

TEST_F(ClockTest, ReportsTheNextTimer)
{
    EXPECT_FALSE(m_clock.timeUntilNextTimer().has_value());
    auto later = m_clock.singleShot(40ms, [] {});
    auto sooner = m_clock.singleShot(25ms, [] {});
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 25ms);
    // A cancelled timer drops out of both the next-timer query and the active count.
    sooner.cancel();
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 40ms);
    EXPECT_EQ(m_clock.activeTimerCount(), 1u);
}

TEST(ClockOverride, InstallsAndRestoresNested)
{
    Clock* system = &clock();
    {
        VirtualClock outer;
        // Declared after its clock, so it is destroyed first and clock() does not refer to a dead
        // object.
        ScopedClockOverride useOuter(outer);
        EXPECT_EQ(&clock(), &outer);
        {
            VirtualClock inner;
            ScopedClockOverride useInner(inner);
            EXPECT_EQ(&clock(), &inner);
        }
        // Leaving the inner scope brings back the clock that was installed before it, not the
        // system clock.
        EXPECT_EQ(&clock(), &outer);
    }
    EXPECT_EQ(&clock(), system);
    EXPECT_NE(dynamic_cast<SystemClock*>(system), nullptr);
}

// The real clock, briefly: a few tens of milliseconds of actual waiting.
TEST(SystemClockTest, DelaysAndTimersRunOnTheEventLoop)
{
    SystemClock real;
    EXPECT_EQ(real.now().timeSpec(), Qt::UTC);
    EXPECT_LE(std::abs(real.nowMs() - QDateTime::currentMSecsSinceEpoch()), 1000);

    const Stopwatch watch(real);
    runTask(real.delay(30ms));
    EXPECT_GE(watch.elapsed(), 30ms);

    int singles = 0;
    int ticks = 0;
    int cancelledTicks = 0;
    int orphanTicks = 0;
    auto context = std::make_unique<QObject>();
    auto once = real.singleShot(5ms, [&] { ++singles; });
    auto tick = real.repeating(5ms, [&] { ++ticks; });
    auto cancelled = real.repeating(5ms, [&] { ++cancelledTicks; });
    auto orphan = real.repeating(5ms, [&] { ++orphanTicks; }, context.get());
    // The event loop has not run since these timers were started, so neither the cancelled nor the
    // orphaned one has had a chance to tick.
    cancelled.cancel();
    context.reset();
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 3; }));
    tick.cancel();
    const int ticksAtCancel = ticks;
    // Waits four more periods, long enough for a tick that survived its cancellation to show up.
    runTask(real.delay(20ms));
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(ticks, ticksAtCancel);
    EXPECT_EQ(cancelledTicks, 0);
    EXPECT_EQ(orphanTicks, 0);
    EXPECT_FALSE(once.isActive());
}

} // namespace
} // namespace velmor::app
