#pragma once
// App version texts ("2.3.1"). The text is trimmed and split at "."; the first three parts
// are major, minor and revision, each read as a decimal integer with white space around it
// ignored and an optional sign; a part that is missing or no such integer counts as 0, and
// further parts are ignored.
#include <QString>
#include <QStringView>

#include <array>

namespace velmor::app {

using VersionParts = std::array<qint64, 3>;

[[nodiscard]] VersionParts parseVersion(QStringView text);
// -1, 0 or 1 as `a` is older than, the same as or newer than `b`.
[[nodiscard]] int compareVersions(QStringView a, QStringView b);
// Whether `a` is strictly newer than `b`.
[[nodiscard]] bool isNewerVersion(QStringView a, QStringView b);

// Whether a character is white space as the service's version and number texts count it:
// Unicode white space and the byte-order mark.
[[nodiscard]] bool isTextWhiteSpace(QChar c);
// The text without such white space at either end.
[[nodiscard]] QStringView trimWhiteSpace(QStringView text);

} // namespace velmor::app
