/*
 * Turns version texts into arrays of three numbers and orders the texts by comparing those arrays,
 * so both comparison functions share parseVersion's leniency towards bad parts.
 */
#include "app/foundation/text/version_text.h"

#include "app/foundation/text/number_parse.h"

namespace velmor::app {

bool isTextWhiteSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimWhiteSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTextWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isTextWhiteSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

VersionParts parseVersion(QStringView text)
{
    VersionParts parts{0, 0, 0};
    const QStringView trimmed = trimWhiteSpace(text);
    qsizetype start = 0;
    // "2.3" gives 2 and 3 and leaves start at 4, past the size of 3, so the loop ends and the last
    // part stays 0.
    for (std::size_t i = 0; i < parts.size() && start <= trimmed.size(); ++i) {
        qsizetype dot = trimmed.indexOf(u'.', start);
        if (dot < 0)
            dot = trimmed.size();
        parts[i] = parseInteger(trimWhiteSpace(trimmed.mid(start, dot - start))).value_or(0);
        start = dot + 1;
    }
    return parts;
}

int compareVersions(QStringView a, QStringView b)
{
    const VersionParts left = parseVersion(a);
    const VersionParts right = parseVersion(b);
    // Arrays compare number by number from the left, so 1.10 is newer than 1.9.
    return left < right ? -1 : (right < left ? 1 : 0);
}

bool isNewerVersion(QStringView a, QStringView b)
{
    return compareVersions(a, b) > 0;
}

} // namespace velmor::app
