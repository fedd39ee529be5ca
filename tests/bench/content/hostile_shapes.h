#pragma once
// The hostile HTML shapes of a megabyte each, and the process's memory as /proc shows it, for
// the content benchmarks.
#include <QFile>
#include <QString>

namespace velmor::bench {

inline constexpr qsizetype kShapeSize = 1024 * 1024;

// `piece` (with its number in place of %1 where it has one) again and again up to `size`.
inline QString upTo(qsizetype size, const QString& piece, QString html = {})
{
    const bool numbered = piece.contains(QLatin1String("%1"));
    html.reserve(size + 4096);
    for (int i = 0; html.size() < size; ++i)
        html += numbered ? piece.arg(i) : piece;
    return html;
}

inline QString deepHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<div><span><b><ul><li><blockquote>"));
}

inline QString wideHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<p class=\"text-primary alert\" id=\"p%1\" style=\"color:#123;margin:1px\" "
                                     "data-a=\"1\" data-b='2' title=\"t>%1\">text <a href=\"https://x.test/%1\">link</a></p>"));
}

inline QString attributesHtml(qsizetype size)
{
    return upTo(size - 8, QStringLiteral(" a%1=1"), QStringLiteral("<p")) + QStringLiteral(">x</p>");
}

inline QString bodyAttributesHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<body b%1=1 c%1=2>x"));
}

inline QString inlineRunsHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<p><b id=%1><i class=c%1>x</p>"));
}

inline QString nestedTablesHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<table><tr><td>"));
}

inline QString tableCellsHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<tr><td>r%1</td><td>x</td><td>y</td></tr>"), QStringLiteral("<table>"));
}

inline QString mixedHtml(qsizetype size)
{
    QString html = deepHtml(size / 3);
    html = upTo(size * 2 / 3, QStringLiteral("<p class=\"text-primary alert\" id=\"p%1\" data-a=\"1\">text "
                                             "<a href=\"https://x.test/%1\">link</a></p>"), html);
    return upTo(size, QStringLiteral("<p><b id=%1><i class=c%1>x</p>"), html);
}

// A FAQ answer of many short paragraphs, list items or pictures.
inline QString paragraphsHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<p>x</p>"));
}

inline QString listItemsHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<ul><li>x</li></ul>"));
}

// Boxes drawn with a background and border, each inside the one before.
inline QString nestedAlertsHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<div class=\"alert\">x "));
}

// A small picture in a data: source, drawn 40 x 30.
inline QString picturesHtml(qsizetype size)
{
    return upTo(size, QStringLiteral("<img width=\"40\" height=\"30\" src=\"data:image/png;base64,"
                                     "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\">"));
}

// Ordinary text: 3,000 paragraphs of about a hundred characters of words.
inline QString realisticHtml(int paragraphs = 3000)
{
    static const char* const words[] = {"the", "tunnel", "keeps", "your", "connection", "private", "while", "you",
                                        "browse", "and", "servers", "in", "many", "regions", "answer", "quickly"};
    QString html;
    for (int p = 0; p < paragraphs; ++p) {
        QString line;
        for (int w = p; line.size() < 100; ++w) {
            line += QLatin1String(words[w % 16]);
            line += u' ';
        }
        html += QStringLiteral("<p>%1%2</p>").arg(p).arg(line);
    }
    return html;
}

// The kilobytes the process holds now, or the most it has held since the last reset.
inline qint64 memoryKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

using Shape = QString (*)(qsizetype);

} // namespace velmor::bench
