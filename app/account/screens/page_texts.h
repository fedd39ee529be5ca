// The account pages' one way to a text of the current language.
#pragma once

#include "app/shell/router/shell_seams.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace velmor::app {

// The translation of `key`, else `fallback` (the key itself when there is none).
[[nodiscard]] inline QString pageText(const char* key, const std::optional<QString>& fallback = std::nullopt)
{
    return shellSeams().translate(QString::fromLatin1(key), fallback);
}

// The text of the first key of `keys` that has one; when none has: the empty text, or
// the last key with `emptyDefault` off.
[[nodiscard]] inline QString firstPageText(QStringList keys, bool emptyDefault = true)
{
    if (emptyDefault)
        keys.append(QString());
    return shellSeams().translateFirst(keys);
}

// The keys as a list.
[[nodiscard]] inline QStringList pageKeys(std::initializer_list<const char*> keys)
{
    QStringList list;
    for (const char* key : keys)
        list.append(QString::fromLatin1(key));
    return list;
}

} // namespace velmor::app
