#pragma once
// The start-up trail: a progress value each start-up step sets, shown by the crash view.
#include <functional>

namespace velmor::app {

[[nodiscard]] double startupProgress();
void setStartupProgress(double value);

// Called with every value set from now on (empty: nobody); for tests that follow the trail.
void setStartupProgressListener(std::function<void(double)> listener);

} // namespace velmor::app
