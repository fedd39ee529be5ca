#pragma once
// A translation seam for tests: "[key]" of the first key, then each placeholder as
// " name=value" in name order.
#include "app/foundation/text/placeholders.h"

#include <QStringList>

namespace velmor::app::testing {

inline QString bracketed(const QStringList& keys, const PlaceholderValues& args)
{
    QString text = QStringLiteral("[") + keys.front() + QStringLiteral("]");
    QStringList names = args.keys();
    names.sort();
    for (const QString& name : names)
        text += QLatin1Char(' ') + name + QLatin1Char('=') + args.value(name);
    return text;
}

} // namespace velmor::app::testing
