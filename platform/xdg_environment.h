#pragma once
// The base-directory rule for the XDG_* variables: they hold absolute paths only, and a
// relative one is to be ignored as if it were unset (a list loses its relative entries). Qt
// takes a relative value as it stands, against the working folder, so the runner applies the
// rule to its own environment first thing, before anything asks for a folder; the helper
// applies the same rule to the environment its caller started with, so both find the same
// data folder (and so the same update folder).
#include <QByteArray>
#include <QString>

namespace velmor::platform {

// The value the rule leaves of one variable: `value` when it is an absolute path (for the
// list variables XDG_DATA_DIRS and XDG_CONFIG_DIRS, its absolute entries), else the empty
// text, which stands for "unset".
[[nodiscard]] QString xdgValueKept(const QByteArray& name, const QString& value);

// Applies the rule to this process's environment: a variable left with nothing is unset.
void applyXdgBaseRule();

} // namespace velmor::platform
