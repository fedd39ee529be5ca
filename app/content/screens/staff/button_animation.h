#pragma once
// The animation a page runs for one of its LoadingButtons: a value from 0 to 1 over a
// fixed time on the clock service, forward when the button's work starts and in reverse
// when it ends. A run that another run replaces, or that is stopped, ends its waiter
// without an error.
#include "app/foundation/async/completer.h"
#include "app/foundation/time/clock.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace velmor::app {

class ButtonAnimation : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit ButtonAnimation(std::chrono::milliseconds duration, QObject* parent = nullptr);
    ~ButtonAnimation() override;
    Q_DISABLE_COPY_MOVE(ButtonAnimation)

    [[nodiscard]] double value() const { return m_value; }
    // True while a run, forward or in reverse, has not reached its end.
    [[nodiscard]] bool isAnimating() const { return m_timer.isActive(); }

    // Runs to 1 (or to 0) from the current value, taking the share of the whole duration
    // that the distance asks for; completes when the end is reached or the run is replaced.
    QCoro::Task<void> forward();
    QCoro::Task<void> reverse();
    // Ends the current run where it stands.
    void stop();

signals:
    void valueChanged();

private:
    QCoro::Task<void> runTo(double target);
    void tick();
    void finishRun();

    std::chrono::milliseconds m_duration;
    double m_value = 0.0;
    double m_from = 0.0;
    double m_target = 0.0;
    std::chrono::milliseconds m_runStart{0};
    std::chrono::milliseconds m_runLength{0};
    TimerHandle m_timer;
    // Lands the run exactly at its end, whatever the frames.
    TimerHandle m_end;
    Completer<void> m_run;
};

} // namespace velmor::app
