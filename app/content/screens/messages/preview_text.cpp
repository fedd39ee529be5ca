/*
 * Reduces message markup to plain text for short previews. Tags are cut first, leaving a blank
 * where a block element stood and nothing where an inline one did, and the white-space pass then
 * merges and trims the blanks this leaves.
 */
#include "app/content/screens/messages/preview_text.h"

#include "app/foundation/text/ecma_pattern.h"

namespace velmor::app {

// A run of white space is only remembered, and written as one blank when a further character
// follows. Blanks at the start are dropped because the output is still empty, those at the end
// because nothing follows: "  a \n b " gives "a b".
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

namespace {

// Elements that run inside a line: their tags part no words, so "<b>Saturday</b>." stays
// "Saturday." and not "Saturday .".
bool isInlineTag(QStringView tag)
{
    static const QStringList inlineNames = {
        QStringLiteral("a"),     QStringLiteral("abbr"), QStringLiteral("b"),      QStringLiteral("bdi"),
        QStringLiteral("bdo"),   QStringLiteral("cite"), QStringLiteral("code"),   QStringLiteral("data"),
        QStringLiteral("dfn"),   QStringLiteral("em"),   QStringLiteral("font"),   QStringLiteral("i"),
        QStringLiteral("kbd"),   QStringLiteral("mark"), QStringLiteral("q"),      QStringLiteral("s"),
        QStringLiteral("samp"),  QStringLiteral("small"), QStringLiteral("span"),  QStringLiteral("strike"),
        QStringLiteral("strong"), QStringLiteral("sub"), QStringLiteral("sup"),    QStringLiteral("time"),
        QStringLiteral("u"),     QStringLiteral("var"),
    };
    // The name is read after an optional slash up to the first character that is no letter or
    // digit, so "/B" and "b class=x" both give "b". A tag with no name there, such as a comment's
    // "!--", is not inline.
    qsizetype start = tag.startsWith(u'/') ? 1 : 0;
    qsizetype end = start;
    while (end < tag.size() && tag.at(end).isLetterOrNumber())
        ++end;
    return end > start && inlineNames.contains(tag.mid(start, end - start).toString().toLower());
}

} // namespace

QString htmlToPreviewText(const QString& text)
{
    QString untagged;
    untagged.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('<')) {
            // A "<" with no ">" after it is kept as ordinary text, so "a < b" stays whole.
            const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0) {
                // The blank keeps words of neighbouring blocks apart: "<p>One</p><p>Two</p>"
                // becomes " One  Two " here and "One Two" after the collapse.
                if (!isInlineTag(QStringView(text).mid(i + 1, close - i - 1)))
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
