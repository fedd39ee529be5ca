// A clock for tests: time stands still until the test moves it.
//
// advance() fires every timer that falls due, in time order (ties in creation order), and
// processes pending Qt events before and after each firing, so coroutine continuations that
// were posted to the event loop run at the virtual instant they belong to.
#pragma once

#include "app/foundation/time/clock.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmor::app {

// Runs posted events (and deferred deletes) until none are left, without waiting.
void processPendingEvents();

class VirtualClock final : public Clock {
public:
    // Starts at `start` (wall time) with a monotonic reading of zero.
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    ~VirtualClock() override;
    Q_DISABLE_COPY_MOVE(VirtualClock)

    [[nodiscard]] qint64 nowMs() const override;
    [[nodiscard]] std::chrono::milliseconds elapsed() const override;

    // Moves time forward by `duration`, firing what falls due on the way.
    void advance(std::chrono::milliseconds duration);
    // Moves wall time forward to `target`; earlier targets are ignored.
    void advanceTo(const QDateTime& target);

    // Time from now until the earliest active timer, if any.
    [[nodiscard]] std::optional<std::chrono::milliseconds> timeUntilNextTimer() const;
    [[nodiscard]] std::size_t activeTimerCount() const;

    // Lets detached work finish: runs pending events and jumps to each next timer, at most
    // `maxSteps` times (repeating timers would otherwise never let it stop).
    void runUntilIdle(int maxSteps);

protected:
    std::shared_ptr<detail::TimerState> startTimer(std::chrono::milliseconds interval,
                                                   bool repeating, Callback callback) override;

private:
    struct Entry;
    void dropInactive();
    [[nodiscard]] std::shared_ptr<Entry> nextDue(std::chrono::milliseconds limit) const;

    qint64 m_startMs;
    std::chrono::milliseconds m_elapsed{0};
    std::uint64_t m_nextSequence = 0;
    bool m_advancing = false;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace velmor::app
