#pragma once
// Whole-text, case-sensitive wildcard match: "*" stands for any run of characters (also
// none), "?" for exactly one, every other character for itself. Like the line-bound
// pattern it replaces, neither wildcard matches a line terminator.
#include <QStringView>

namespace velmor::app {

[[nodiscard]] bool wildcardMatch(QStringView pattern, QStringView text);

} // namespace velmor::app
