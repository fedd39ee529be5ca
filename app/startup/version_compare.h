#pragma once
// Comparing app version texts ("2.3.1"): each is trimmed and split at "."; the first three
// parts are major, minor and revision, a missing or non-numeric part counts as 0, and
// further parts are ignored.
#include <QString>

namespace velmor::app {

// Whether `a` is strictly newer than `b`.
[[nodiscard]] bool isNewerVersion(const QString& a, const QString& b);

} // namespace velmor::app
