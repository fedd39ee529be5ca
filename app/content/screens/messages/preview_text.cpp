#include "app/content/screens/messages/preview_text.h"

#include "app/foundation/text/ecma_pattern.h"

namespace velmor::app {

QString collapsedWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (isEcmaSpace(c)) {
            inSpace = true;
            continue;
        }
        if (inSpace && !out.isEmpty())
            out.append(QLatin1Char(' '));
        inSpace = false;
        out.append(c);
    }
    return out;
}

QString htmlToPreviewText(const QString& text)
{
    QString untagged;
    untagged.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('<')) {
            const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0) {
                untagged.append(QLatin1Char(' '));
                i = close;
                continue;
            }
        }
        untagged.append(text.at(i));
    }
    return collapsedWhiteSpace(untagged);
}

} // namespace velmor::app
