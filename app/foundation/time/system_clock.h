// The real clock: system time, a monotonic QElapsedTimer, and QTimer-backed timers on the
// Qt event loop of the calling thread.
#pragma once

#include "app/foundation/time/clock.h"

#include <QElapsedTimer>

namespace velmor::app {

class SystemClock final : public Clock {
public:
    SystemClock();

    [[nodiscard]] qint64 nowMs() const override;
    [[nodiscard]] std::chrono::milliseconds elapsed() const override;

protected:
    std::shared_ptr<detail::TimerState> startTimer(std::chrono::milliseconds interval,
                                                   bool repeating, Callback callback) override;

private:
    QElapsedTimer m_monotonic;
};

} // namespace velmor::app
