// The account pages' one way to a text of the current language.
#pragma once

#include "app/shell/router/shell_seams.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

// The translation of `key`, else `fallback` (the key itself when there is none).
[[nodiscard]] inline QString pageText(const char* key, const std::optional<QString>& fallback = std::nullopt)
{
    return shellSeams().translate(QString::fromLatin1(key), fallback);
}

// The first key of the list that has a translation; none has one: the empty text.
[[nodiscard]] inline QString firstPageText(QStringList keys)
{
    keys.append(QString());
    return shellSeams().translateFirst(keys);
}

} // namespace velmor::app
