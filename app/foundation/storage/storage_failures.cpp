/*
 * Keeps one process-wide failure flag and one callback, so that stores can report failed writes
 * without knowing who tells the user.
 */
#include "app/foundation/storage/storage_failures.h"

#include <utility>

namespace velmor::app {
namespace {

struct StorageFailures {
    bool failed = false;
    std::function<void()> notice;
};

StorageFailures& failures()
{
    static StorageFailures state;
    return state;
}

} // namespace

void noteStorageWriteFailed()
{
    StorageFailures& state = failures();
    if (state.failed)
        return;
    // Set before the notice runs, so a failing write made from inside the notice does not call it
    // again.
    state.failed = true;
    if (state.notice)
        state.notice();
}

bool storageWriteFailed() { return failures().failed; }

void setStorageFailureNotice(std::function<void()> notice) { failures().notice = std::move(notice); }

void resetStorageFailures()
{
    failures() = StorageFailures{};
}

} // namespace velmor::app
