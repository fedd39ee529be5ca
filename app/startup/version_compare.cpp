/*
 * Turns each text into three integers and compares them left to right, so "2.10.0" is newer than
 * "2.9.9" although it sorts lower as text.
 */
#include "app/startup/version_compare.h"

#include "app/foundation/text/number_parse.h"

#include <QStringList>

#include <array>

namespace velmor::app {

namespace {

std::array<qint64, 3> versionParts(const QString& text)
{
    std::array<qint64, 3> parts{0, 0, 0};
    const QStringList fields = text.trimmed().split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < fields.size(); ++i) {
        parts[static_cast<std::size_t>(i)] = parseInteger(fields[i]).value_or(0);
    }
    return parts;
}

} // namespace

bool isNewerVersion(const QString& a, const QString& b)
{
    // Equal triples give false: "2.3" is not newer than "2.3.0".
    return versionParts(a) > versionParts(b);
}

} // namespace velmor::app
