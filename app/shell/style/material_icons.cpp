/*
 * Turns icon code points and icon names into what the app draws: a ligature for the icon font, or
 * a coloured SVG as a data URL. Lookups go through one table that is read from a tab-separated
 * resource on first use, kept for the life of the program and found by binary search, so its rows
 * must stay sorted. iconNamed goes through iconCodePointOfName to a code point; iconLigature and
 * iconImageUrl both start from materialIcon and split its results, so at most one of them returns
 * something for a given icon. parseIconCodePoint reads numbers and needs no table.
 */
#include "app/shell/style/material_icons.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <array>
#include <vector>

namespace velmor::app {

namespace {

// The table's columns: toolkit code point, toolkit name, style, ligature, font code point.
constexpr int kCodePointColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kLigatureColumn = 3;
constexpr int kFontCodePointColumn = 4;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<char32_t> parseHex(QByteArrayView text)
{
    if (!text.startsWith("0x") && !text.startsWith("0X"))
        return std::nullopt;
    const QByteArrayView digits = text.sliced(2);
    // Eight hex digits fill 32 bits, so the conversion below cannot overflow; "0xe22a" leaves the
    // digits e22a and gives 57898. The digits are checked here because toUInt gets no flag to
    // report a failure.
    if (digits.isEmpty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), isHexDigit))
        return std::nullopt;
    return static_cast<char32_t>(digits.toUInt(nullptr, 16));
}

std::optional<char32_t> parseHex(const QString& text)
{
    // Ten characters are the prefix and eight digits; longer text cannot match and is not
    // converted.
    if (text.size() > 10)
        return std::nullopt;
    // The temporary byte array lives until the return statement ends, which is long enough for the
    // view.
    return parseHex(QByteArrayView(text.toLatin1()));
}

// A span of the table's text.
struct Span {
    // An offset rather than a pointer, so a span survives a move of the table, but it holds only
    // while the text keeps its contents.
    quint32 offset = 0;
    quint32 length = 0;
};

struct IconRow {
    char32_t codePoint = 0;
    char32_t fontCodePoint = 0;
    // Kept apart from fontCodePoint, so that a font code point of 0 still differs from a missing
    // one.
    bool inFont = false;
    Span ligature;
};

struct NameRow {
    Span name;
    char32_t codePoint = 0;
};

// The table's text, and sorted rows that point into it: some nine thousand icons in a few
// hundred kilobytes, where a string and a hash entry for each took nearly two megabytes.
struct IconTable {
    QByteArray text;
    // By code point; the first row of a code point is its icon.
    std::vector<IconRow> byCodePoint;
    // Every toolkit name, aliases of a code point included; the first row of a name holds.
    std::vector<NameRow> byName;

    [[nodiscard]] QByteArrayView view(Span span) const { return QByteArrayView(text).sliced(span.offset, span.length); }
};

IconTable loadTable()
{
    IconTable table;
    QFile file(QStringLiteral(":/velmor/style/material_icons.tsv"));
    // Without the resource the table stays empty and every lookup finds nothing.
    if (!file.open(QIODevice::ReadOnly))
        return table;
    table.text = file.readAll();
    const QByteArrayView text(table.text);
    const auto spanOf = [&text](QByteArrayView part) {
        return Span{static_cast<quint32>(part.data() - text.data()), static_cast<quint32>(part.size())};
    };
    qsizetype lineStart = text.indexOf('\n') + 1; // after the header
    // indexOf gives -1 when there is no newline, which makes lineStart 0: the text has no rows
    // after a header.
    if (lineStart == 0)
        return table;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        // Trimming drops the carriage return of a CRLF line end and trailing tabs too, so a row
        // with an empty last column arrives with four columns instead of five.
        const QByteArrayView line = text.sliced(lineStart, lineEnd - lineStart).trimmed();
        lineStart = lineEnd + 1;
        std::array<QByteArrayView, kFontCodePointColumn + 1> columns;
        std::size_t count = 0;
        // Stops after five columns or at the last tab; count ends as the number of columns found.
        for (qsizetype from = 0; count < columns.size();) {
            const qsizetype tab = line.indexOf('\t', from);
            columns[count++] = line.sliced(from, (tab < 0 ? line.size() : tab) - from);
            if (tab < 0)
                break;
            from = tab + 1;
        }
        // Four columns are enough: a row without the fifth is kept and counts as not in the font.
        // Blank lines drop out here.
        if (count <= kLigatureColumn)
            continue;
        const auto codePoint = parseHex(columns[kCodePointColumn]);
        if (!codePoint)
            continue;
        if (!columns[kNameColumn].isEmpty())
            table.byName.push_back({spanOf(columns[kNameColumn]), *codePoint});
        IconRow row;
        row.codePoint = *codePoint;
        row.ligature = spanOf(columns[kLigatureColumn]);
        if (count > kFontCodePointColumn) {
            if (const auto font = parseHex(columns[kFontCodePointColumn])) {
                row.inFont = true;
                row.fontCodePoint = *font;
            }
        }
        table.byCodePoint.push_back(row);
    }
    // Stable sorts, so that the first row of a code point or a name comes first among equals.
    std::stable_sort(table.byCodePoint.begin(), table.byCodePoint.end(),
                     [](const IconRow& a, const IconRow& b) { return a.codePoint < b.codePoint; });
    // The lookup in iconCodePointOfName must compare names in this same order, or its binary
    // search would miss some.
    std::stable_sort(table.byName.begin(), table.byName.end(), [&table](const NameRow& a, const NameRow& b) {
        return table.view(a.name) < table.view(b.name);
    });
    table.byCodePoint.shrink_to_fit();
    table.byName.shrink_to_fit();
    return table;
}

const IconTable& iconTable()
{
    static const IconTable table = loadTable();
    return table;
}

} // namespace

std::optional<MaterialIcon> materialIcon(char32_t toolkitCodePoint)
{
    const IconTable& table = iconTable();
    // The search stops at the first row that is not below the wanted code point. That can be the
    // end or a greater code point, hence the check after it.
    const auto it = std::lower_bound(table.byCodePoint.begin(), table.byCodePoint.end(), toolkitCodePoint,
                                     [](const IconRow& row, char32_t codePoint) { return row.codePoint < codePoint; });
    if (it == table.byCodePoint.end() || it->codePoint != toolkitCodePoint)
        return std::nullopt;
    MaterialIcon icon;
    icon.ligature = QString::fromLatin1(table.view(it->ligature));
    if (it->inFont)
        icon.fontCodePoint = it->fontCodePoint;
    return icon;
}

std::optional<char32_t> iconCodePointOfName(const QString& toolkitName)
{
    const IconTable& table = iconTable();
    // Held in a local because the search and the comparison after it view its bytes.
    const QByteArray name = toolkitName.toUtf8();
    const auto it = std::lower_bound(table.byName.begin(), table.byName.end(), QByteArrayView(name),
                                     [&table](const NameRow& row, QByteArrayView wanted) { return table.view(row.name) < wanted; });
    if (it == table.byName.end() || table.view(it->name) != QByteArrayView(name))
        return std::nullopt;
    return it->codePoint;
}

char32_t iconNamed(const char* toolkitName)
{
    return iconCodePointOfName(QString::fromLatin1(toolkitName)).value_or(0);
}

QString iconLigature(char32_t toolkitCodePoint)
{
    const auto icon = materialIcon(toolkitCodePoint);
    // Asks whether a font code point is present, not whether it is nonzero.
    return icon && icon->fontCodePoint ? icon->ligature : QString();
}

QString iconImageUrl(char32_t toolkitCodePoint, const QColor& color)
{
    const auto icon = materialIcon(toolkitCodePoint);
    if (!icon || icon->fontCodePoint)
        return {};
    // Pictures by ligature with the colour placeholder still in them, so one entry serves every
    // colour. A file that cannot be opened is stored as empty bytes and not tried again. No lock
    // guards the hash, so calls must not overlap on different threads.
    static QHash<QString, QByteArray> pictures;
    auto it = pictures.find(icon->ligature);
    if (it == pictures.end()) {
        QFile file(QStringLiteral(":/velmor/style/icons/") + icon->ligature + QStringLiteral(".svg"));
        it = pictures.insert(icon->ligature, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    if (it->isEmpty())
        return {};
    QByteArray svg = *it;
    // HexRgb leaves out the alpha, so it goes in as a second attribute. With red at alpha 128,
    // fill="currentColor" becomes fill="#ff0000" fill-opacity="0.502"; this works only where the
    // placeholder stands right before the closing double quote of a fill attribute.
    const QByteArray fill = color.name(QColor::HexRgb).toLatin1() + QByteArrayLiteral("\" fill-opacity=\"")
                            + QByteArray::number(color.alphaF(), 'g', 3);
    svg.replace(QByteArrayLiteral("currentColor"), fill);
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
}

std::optional<char32_t> parseIconCodePoint(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const auto hex = parseHex(text))
        return hex;
    if (text.size() > 10)
        return std::nullopt;
    // toUInt alone would also take a plus sign or spaces around the number.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Ten digits can still be too large: 4294967295 passes, 4294967296 overflows and gives none.
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<char32_t>(value);
}

} // namespace velmor::app
