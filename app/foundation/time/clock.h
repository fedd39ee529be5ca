// The clock service: wall time, a monotonic reading, delays and timers.
//
// Logic code never uses QTimer, QThread::sleep or QDateTime::currentDateTime directly; it asks
// clock() instead, so tests can swap in a virtual clock and run hours of waiting in no time.
// Everything here is meant for the UI thread.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace velmor::app {

namespace detail {

// One scheduled timer, shared by the clock that fires it and the handle that may cancel it.
// A clock implementation derives from it to hold its own resources (a QTimer, a queue slot).
class TimerState {
public:
    TimerState(std::function<void()> callback, bool repeating);
    virtual ~TimerState();
    Q_DISABLE_COPY_MOVE(TimerState)

    // Stops all future firings and drops the callback. Safe from inside the callback.
    void cancel();
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] bool isRepeating() const { return m_repeating; }

    // Called by the clock when the timer is due; a single-shot timer ends here. The caller
    // keeps its own reference for the duration, since the callback may drop the handle.
    void fire();

    // Ties the timer to a QObject: it stops when that object is destroyed.
    void bindContext(const QObject* context);

protected:
    // Releases what the implementation holds for this timer (stops a QTimer, ...).
    virtual void stop() {}

private:
    void finish();

    std::function<void()> m_callback;
    QPointer<const QObject> m_context;
    QMetaObject::Connection m_contextWatch;
    bool m_hasContext = false;
    bool m_repeating = false;
    bool m_active = true;
};

} // namespace detail

// Owns a running timer: destroying the handle, assigning over it or calling cancel() stops it.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state);
    ~TimerHandle();
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    void cancel();
    // True while the timer can still fire (a finished single-shot timer is inactive).
    [[nodiscard]] bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> m_state;
};

class Clock {
public:
    using Callback = std::function<void()>;

    Clock() = default;
    virtual ~Clock() = default;
    Q_DISABLE_COPY_MOVE(Clock)

    // Wall time in milliseconds since the Unix epoch (UTC).
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    // Wall time as a UTC QDateTime.
    [[nodiscard]] QDateTime now() const;
    // Monotonic time since the clock started; use differences of it to measure durations
    // (it never jumps when the user changes the system time).
    [[nodiscard]] virtual std::chrono::milliseconds elapsed() const = 0;

    // Resumes the awaiting coroutine after `duration` (negative counts as zero; zero still
    // waits for the next turn of the event loop, or the next advance of a virtual clock).
    QCoro::Task<void> delay(std::chrono::milliseconds duration);

    // Calls `callback` once after `delay`. With a context, the timer stops when the context is
    // destroyed. Dropping the returned handle cancels the timer.
    [[nodiscard]] TimerHandle singleShot(std::chrono::milliseconds delay, Callback callback,
                                         const QObject* context = nullptr);
    // Calls `callback` every `period` (at least 1 ms) until cancelled.
    [[nodiscard]] TimerHandle repeating(std::chrono::milliseconds period, Callback callback,
                                        const QObject* context = nullptr);

protected:
    // Starts a timer that calls TimerState::fire() after `interval`, and again every
    // `interval` when repeating. `interval` is already clamped (>= 0, >= 1 ms if repeating).
    virtual std::shared_ptr<detail::TimerState> startTimer(std::chrono::milliseconds interval,
                                                           bool repeating, Callback callback) = 0;
};

// The process-wide clock: the system clock unless a test or the app installed another
// (defined beside SystemClock, in system_clock.cpp).
[[nodiscard]] Clock& clock();
// Installs `replacement` as the process-wide clock; nullptr restores the system clock.
// The caller keeps it alive while installed.
void setClock(Clock* replacement);

// Installs a clock for the lifetime of this object, then puts the previous one back.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(Clock& replacement);
    ~ScopedClockOverride();
    Q_DISABLE_COPY_MOVE(ScopedClockOverride)

private:
    Clock* m_previous;
};

// clock().delay(duration), the common case.
QCoro::Task<void> delay(std::chrono::milliseconds duration);

// Measures a duration on the monotonic reading of a clock.
class Stopwatch {
public:
    explicit Stopwatch(const Clock& source = clock());
    void restart();
    [[nodiscard]] std::chrono::milliseconds elapsed() const;

private:
    const Clock* m_clock;
    std::chrono::milliseconds m_start;
};

} // namespace velmor::app
