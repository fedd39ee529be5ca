/*
 * Holds one process-wide start-up progress value and passes each new value to an optional
 * listener.
 */
#include "app/foundation/services/startup_progress.h"

namespace velmor::app {

namespace {

double g_progress = 0.0;

std::function<void(double)>& listener()
{
    static std::function<void(double)> instance;
    return instance;
}

} // namespace

double startupProgress()
{
    return g_progress;
}

void setStartupProgress(double value)
{
    g_progress = value;
    if (listener())
        listener()(value);
}

void setStartupProgressListener(std::function<void(double)> newListener)
{
    // Replaces the earlier listener; the current value is not sent again.
    listener() = std::move(newListener);
}

} // namespace velmor::app
