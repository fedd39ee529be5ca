#pragma once
// What the stores do when a write fails (a full disk, a folder that cannot be written): the
// value in memory stays what the app goes on with, and the user is told once per run that
// changes cannot be saved. The stores call noteStorageWriteFailed; the app root sets the
// notice.
#include <functional>

namespace velmor::app {

// A store's write did not take. The first call of the run shows the notice (when one is set).
void noteStorageWriteFailed();
// Whether a write failed in this run.
[[nodiscard]] bool storageWriteFailed();
// What tells the user; none: nothing is shown.
void setStorageFailureNotice(std::function<void()> notice);
// Forgets the failures of the run and the notice, for tests.
void resetStorageFailures();

} // namespace velmor::app
