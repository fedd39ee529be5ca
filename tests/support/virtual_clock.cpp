/*
 * Keeps timer entries against a virtual elapsed time that only advance() moves. Starting a timer
 * adds an entry with its due time; advancing repeatedly picks the earliest active entry, moves
 * time to it, fires it and drains the Qt queue, so timers started by a callback join the same
 * search. Wall time is the start value plus the elapsed time, so both readings move together.
 * advanceTo() and runUntilIdle() work out a distance and leave the firing to advance().
 */
#include "tests/support/virtual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <utility>

namespace velmor::app {

void processPendingEvents()
{
    // Events posted while the queue is processed wait for the next pass, so keep going until
    // a pass finds nothing to do (chains of continuations: resume, post, resume ...). The cap
    // only stops a livelock from hanging the test.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 10000; ++pass) {
        // Deferred deletes are asked for by type, since Qt's ordinary delivery may hold them back
        // until an outer event loop regains control.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher) {
            QCoreApplication::sendPostedEvents();
            return;
        }
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return;
    }
}

struct VirtualClock::Entry final : detail::TimerState {
    Entry(Callback callback, bool repeating, std::chrono::milliseconds due_,
          std::chrono::milliseconds interval_, std::uint64_t sequence_)
        : TimerState(std::move(callback), repeating)
        , due(due_)
        , interval(interval_)
        , sequence(sequence_)
    {
    }
    Q_DISABLE_COPY_MOVE(Entry)
    ~Entry() override = default;

    // A point on the elapsed() scale, not a remaining wait.
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;
    std::uint64_t sequence;
};

VirtualClock::VirtualClock(QDateTime start)
    : m_startMs(start.toMSecsSinceEpoch())
{
}

VirtualClock::~VirtualClock() = default;

qint64 VirtualClock::nowMs() const
{
    return m_startMs + m_elapsed.count();
}

std::chrono::milliseconds VirtualClock::elapsed() const
{
    return m_elapsed;
}

std::shared_ptr<detail::TimerState> VirtualClock::startTimer(std::chrono::milliseconds interval,
                                                             bool repeating, Callback callback)
{
    auto entry = std::make_shared<Entry>(std::move(callback), repeating, m_elapsed + interval,
                                         interval, m_nextSequence++);
    // The list holds its own reference, so an entry stays until it is inactive and dropInactive()
    // runs, even when the caller lets its pointer go.
    m_entries.push_back(entry);
    return entry;
}

void VirtualClock::dropInactive()
{
    std::erase_if(m_entries, [](const std::shared_ptr<Entry>& entry) {
        return !entry->isActive();
    });
}

std::shared_ptr<VirtualClock::Entry> VirtualClock::nextDue(std::chrono::milliseconds limit) const
{
    std::shared_ptr<Entry> best;
    for (const auto& entry : m_entries) {
        if (!entry->isActive() || entry->due > limit)
            continue;
        if (!best || entry->due < best->due
            || (entry->due == best->due && entry->sequence < best->sequence))
            best = entry;
    }
    return best;
}

void VirtualClock::advance(std::chrono::milliseconds duration)
{
    // A timer callback that moves time itself would fire timers out of order.
    Q_ASSERT_X(!m_advancing, "VirtualClock::advance", "called from inside a timer callback");
    if (m_advancing)
        return;
    m_advancing = true;
    // A negative duration counts as zero: time does not run back, but pending events still run.
    const auto target = m_elapsed + std::max(duration, std::chrono::milliseconds(0));
    // Work already posted runs before time moves, so a timer it starts counts from the current
    // instant.
    processPendingEvents();
    for (;;) {
        dropInactive();
        const auto entry = nextDue(target);
        if (!entry)
            break;
        m_elapsed = std::max(m_elapsed, entry->due);
        // Rescheduled before the callback runs, and from the due time: an interval of 10 ms
        // advanced by 35 fires at 10, 20 and 30 and is next due at 40.
        if (entry->isRepeating())
            entry->due += entry->interval; // keeps its sequence: ties stay in creation order
        entry->fire();
        processPendingEvents();
    }
    m_elapsed = target;
    dropInactive();
    m_advancing = false;
}

void VirtualClock::advanceTo(const QDateTime& target)
{
    const qint64 delta = target.toMSecsSinceEpoch() - nowMs();
    if (delta > 0)
        advance(std::chrono::milliseconds(delta));
}

void VirtualClock::runUntilIdle(int maxSteps)
{
    for (int step = 0; step < maxSteps; ++step) {
        processPendingEvents();
        const auto next = timeUntilNextTimer();
        if (!next)
            break;
        // Jumping by exactly the wait fires everything due at that instant; timers 5 ms and 8 ms
        // away take two steps.
        advance(*next);
    }
    processPendingEvents();
}

std::optional<std::chrono::milliseconds> VirtualClock::timeUntilNextTimer() const
{
    const auto entry = nextDue(std::chrono::milliseconds::max());
    if (!entry)
        return std::nullopt;
    return std::max(entry->due - m_elapsed, std::chrono::milliseconds(0));
}

std::size_t VirtualClock::activeTimerCount() const
{
    return static_cast<std::size_t>(std::count_if(
        m_entries.begin(), m_entries.end(), [](const std::shared_ptr<Entry>& entry) {
            return entry->isActive();
        }));
}

} // namespace velmor::app
