#include "runner/main_queue.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmor::runner {

namespace {

class QtMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }

    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        // Timers belong to the thread that starts them: start this one on the main thread.
        post([delay, work = std::move(work)]() mutable {
            QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
        });
    }

    std::chrono::milliseconds now() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

} // namespace

MainQueue& applicationMainQueue()
{
    static QtMainQueue queue;
    return queue;
}

} // namespace velmor::runner
