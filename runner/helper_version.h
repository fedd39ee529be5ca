#pragma once
// The installed helper's build against the build the runner expects.
#include "runner/helper_connection.h"
#include "runner/main_queue.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmor::runner {

enum class VersionOrder { Ascending, Same, Descending };

// The order of `installed` relative to `expected`: both are split at "."; when the component
// counts differ the shorter is padded with "0" components; the strings are then compared with
// runs of decimal digits by their value and other characters one by one.
[[nodiscard]] VersionOrder compareVersionStrings(const QString& installed, const QString& expected);

// Asks the helper for its version. `outcome` runs exactly once, from whichever thread ends the
// check: true when the installed build orders before `expectedBuild`, false when it does not,
// nothing when there is no connection, the message fails, or no reply came within 5 seconds
// (timed on `queue`; a later reply is ignored).
void checkHelperVersion(HelperConnection* connection, const QString& expectedBuild, MainQueue& queue,
                        std::function<void(std::optional<bool> outdated)> outcome);

} // namespace velmor::runner
