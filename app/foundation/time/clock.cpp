#include "app/foundation/time/clock.h"


#include <algorithm>
#include <coroutine>
#include <utility>

namespace velmor::app {

namespace detail {

TimerState::TimerState(std::function<void()> callback, bool repeating)
    : m_callback(std::move(callback))
    , m_repeating(repeating)
{
}

TimerState::~TimerState()
{
    QObject::disconnect(m_contextWatch);
}

void TimerState::cancel()
{
    if (!m_active)
        return;
    finish();
    // Dropping the callback releases what it captured; fire() runs its own copy.
    m_callback = nullptr;
}

void TimerState::finish()
{
    m_active = false;
    QObject::disconnect(m_contextWatch);
    stop();
}

void TimerState::fire()
{
    if (!m_active)
        return;
    if (m_hasContext && !m_context) {
        cancel();
        return;
    }
    if (!m_repeating) {
        auto callback = std::move(m_callback);
        m_callback = nullptr;
        finish();
        if (callback)
            callback();
        return;
    }
    // A copy, so the callback may cancel its own timer (or drop the last handle) safely.
    auto callback = m_callback;
    if (callback)
        callback();
}

void TimerState::bindContext(const QObject* context)
{
    if (!context)
        return;
    m_hasContext = true;
    m_context = context;
    QObject::disconnect(m_contextWatch);
    // Disconnected in finish() and in the destructor, so `this` is alive whenever it runs.
    m_contextWatch = QObject::connect(context, &QObject::destroyed, [this] { cancel(); });
}

} // namespace detail

// --- TimerHandle ---------------------------------------------------------------------------

TimerHandle::TimerHandle(std::shared_ptr<detail::TimerState> state)
    : m_state(std::move(state))
{
}

TimerHandle::~TimerHandle()
{
    cancel();
}

TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void TimerHandle::cancel()
{
    if (auto state = std::move(m_state))
        state->cancel();
}

bool TimerHandle::isActive() const
{
    return m_state && m_state->isActive();
}

// --- Clock ---------------------------------------------------------------------------------

namespace {

// Suspends the coroutine on a single-shot timer of the clock; the handle lives in the
// coroutine frame, so the timer lasts exactly as long as the wait.
class DelayAwaiter {
public:
    DelayAwaiter(Clock& clock, std::chrono::milliseconds duration)
        : m_clock(clock)
        , m_duration(duration)
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_timer = m_clock.singleShot(m_duration, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& m_clock;
    std::chrono::milliseconds m_duration;
    TimerHandle m_timer;
};

} // namespace

QDateTime Clock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC);
}

QCoro::Task<void> Clock::delay(std::chrono::milliseconds duration)
{
    co_await DelayAwaiter{*this, duration};
}

TimerHandle Clock::singleShot(std::chrono::milliseconds delay, Callback callback,
                              const QObject* context)
{
    auto state = startTimer(std::max(delay, std::chrono::milliseconds(0)), false,
                            std::move(callback));
    state->bindContext(context);
    return TimerHandle(std::move(state));
}

TimerHandle Clock::repeating(std::chrono::milliseconds period, Callback callback,
                             const QObject* context)
{
    // A zero period would spin (and make a virtual clock loop forever in one advance).
    auto state = startTimer(std::max(period, std::chrono::milliseconds(1)), true,
                            std::move(callback));
    state->bindContext(context);
    return TimerHandle(std::move(state));
}

Stopwatch::Stopwatch(const Clock& source)
    : m_clock(&source)
    , m_start(source.elapsed())
{
}

void Stopwatch::restart()
{
    m_start = m_clock->elapsed();
}

std::chrono::milliseconds Stopwatch::elapsed() const
{
    return m_clock->elapsed() - m_start;
}

} // namespace velmor::app
