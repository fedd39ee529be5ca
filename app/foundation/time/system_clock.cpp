#include "app/foundation/time/system_clock.h"

#include <QTimer>

#include <utility>

namespace velmor::app {

namespace {

class SystemTimerState final : public detail::TimerState {
public:
    SystemTimerState(Clock::Callback callback, bool repeating)
        : TimerState(std::move(callback), repeating)
    {
    }
    Q_DISABLE_COPY_MOVE(SystemTimerState)
    ~SystemTimerState() override = default;

    // The timer is deleted with the state, possibly from inside its own timeout (when the
    // callback drops the last handle); Qt copes with a sender deleted during emission.
    std::unique_ptr<QTimer> timer = std::make_unique<QTimer>();

protected:
    void stop() override { timer->stop(); }
};

} // namespace

SystemClock::SystemClock()
{
    m_monotonic.start();
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::chrono::milliseconds SystemClock::elapsed() const
{
    return std::chrono::milliseconds(m_monotonic.elapsed());
}

std::shared_ptr<detail::TimerState> SystemClock::startTimer(std::chrono::milliseconds interval,
                                                            bool repeating, Callback callback)
{
    auto state = std::make_shared<SystemTimerState>(std::move(callback), repeating);
    QTimer& timer = *state->timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(!repeating);
    timer.setInterval(interval);
    // Weak: the handle owns the state, and the state owns the timer.
    std::weak_ptr<SystemTimerState> weak = state;
    QObject::connect(&timer, &QTimer::timeout, [weak] {
        if (auto alive = weak.lock())
            alive->fire();
    });
    timer.start();
    return state;
}

namespace {

// The clock a test or the app installed in place of the system clock.
Clock* g_override = nullptr;

} // namespace

// The process-wide clock lives beside the system clock it defaults to.
Clock& clock()
{
    if (g_override)
        return *g_override;
    static SystemClock system;
    return system;
}

void setClock(Clock* replacement)
{
    g_override = replacement;
}

ScopedClockOverride::ScopedClockOverride(Clock& replacement)
    : m_previous(g_override)
{
    g_override = &replacement;
}

ScopedClockOverride::~ScopedClockOverride()
{
    g_override = m_previous;
}

QCoro::Task<void> delay(std::chrono::milliseconds duration)
{
    return clock().delay(duration);
}

// --- Stopwatch -----------------------------------------------------------------------------

} // namespace velmor::app
