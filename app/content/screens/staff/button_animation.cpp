/*
 * Moves a value in a straight line between 0 and 1 and tells listeners of each step. A repeating
 * timer publishes the values in between, and a single shot sets the exact target and ends the run.
 * Starting a run first stops the one before it, so one waiter at most is pending.
 */
#include "app/content/screens/staff/button_animation.h"

#include <algorithm>
#include <cmath>

namespace velmor::app {
namespace {

// About one frame.
constexpr std::chrono::milliseconds kFrame{16};

} // namespace

ButtonAnimation::ButtonAnimation(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent)
    , m_duration(duration)
{
    // Begins as a finished run, since nothing waits before the first start.
    m_run.complete();
}

ButtonAnimation::~ButtonAnimation()
{
    stop();
}

QCoro::Task<void> ButtonAnimation::forward()
{
    return runTo(1.0);
}

QCoro::Task<void> ButtonAnimation::reverse()
{
    return runTo(0.0);
}

void ButtonAnimation::stop()
{
    m_timer.cancel();
    m_end.cancel();
    finishRun();
}

void ButtonAnimation::finishRun()
{
    // Copied first: completing resumes waiters, which may start the next run.
    Completer<void> run = m_run;
    run.complete();
}

QCoro::Task<void> ButtonAnimation::runTo(double target)
{
    stop();
    m_from = m_value;
    m_target = target;
    const double distance = std::abs(target - m_value);
    // With a 200 ms duration, going from 0.25 to 1 takes 0.75 * 200 = 150 ms; a distance of 0
    // gives 0 and ends at once.
    m_runLength = std::chrono::milliseconds(static_cast<qint64>(std::llround(distance * m_duration.count())));
    if (m_runLength.count() <= 0) {
        m_value = target;
        emit valueChanged();
        co_return;
    }
    m_run = Completer<void>();
    Completer<void> run = m_run;
    m_runStart = clock().elapsed();
    m_timer = clock().repeating(kFrame, [this] { tick(); }, this);
    m_end = clock().singleShot(m_runLength, [this] {
        m_value = m_target;
        emit valueChanged();
        stop();
    }, this);
    co_await run;
}

void ButtonAnimation::tick()
{
    const auto passed = clock().elapsed() - m_runStart;
    const double share = std::clamp(static_cast<double>(passed.count()) / static_cast<double>(m_runLength.count()), 0.0, 1.0);
    m_value = m_from + (m_target - m_from) * share;
    emit valueChanged();
}

} // namespace velmor::app
