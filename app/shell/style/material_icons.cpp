#include "app/shell/style/material_icons.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <unordered_map>

namespace velmor::app {

namespace {

// The table's columns: toolkit code point, toolkit name, style, ligature, font code point.
constexpr int kCodePointColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kLigatureColumn = 3;
constexpr int kFontCodePointColumn = 4;

std::optional<char32_t> parseHex(const QString& text)
{
    if (!text.startsWith(QLatin1String("0x")) && !text.startsWith(QLatin1String("0X")))
        return std::nullopt;
    const QString digits = text.mid(2);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    for (const QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    return static_cast<char32_t>(digits.toUInt(nullptr, 16));
}

struct IconTable {
    std::unordered_map<char32_t, MaterialIcon> byCodePoint;
    // Every toolkit name, aliases of a code point included.
    QHash<QString, char32_t> byName;
};

IconTable loadTable()
{
    IconTable table;
    QFile file(QStringLiteral(":/velmor/style/material_icons.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    bool header = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (header) {
            header = false;
            continue;
        }
        const QStringList columns = line.split(u'\t');
        if (columns.size() <= kLigatureColumn)
            continue;
        const auto codePoint = parseHex(columns[kCodePointColumn]);
        if (!codePoint)
            continue;
        if (!columns[kNameColumn].isEmpty() && !table.byName.contains(columns[kNameColumn]))
            table.byName.insert(columns[kNameColumn], *codePoint);
        if (table.byCodePoint.contains(*codePoint))
            continue;
        MaterialIcon icon;
        icon.ligature = columns[kLigatureColumn];
        if (columns.size() > kFontCodePointColumn)
            icon.fontCodePoint = parseHex(columns[kFontCodePointColumn]);
        table.byCodePoint.emplace(*codePoint, std::move(icon));
    }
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
    const auto& table = iconTable().byCodePoint;
    const auto it = table.find(toolkitCodePoint);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<char32_t> iconCodePointOfName(const QString& toolkitName)
{
    const auto& names = iconTable().byName;
    const auto it = names.constFind(toolkitName);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

char32_t iconNamed(const char* toolkitName)
{
    return iconCodePointOfName(QString::fromLatin1(toolkitName)).value_or(0);
}

QString iconLigature(char32_t toolkitCodePoint)
{
    const auto icon = materialIcon(toolkitCodePoint);
    return icon && icon->fontCodePoint ? icon->ligature : QString();
}

QString iconImageUrl(char32_t toolkitCodePoint, const QColor& color)
{
    const auto icon = materialIcon(toolkitCodePoint);
    if (!icon || icon->fontCodePoint)
        return {};
    static QHash<QString, QByteArray> pictures;
    auto it = pictures.find(icon->ligature);
    if (it == pictures.end()) {
        QFile file(QStringLiteral(":/velmor/style/icons/") + icon->ligature + QStringLiteral(".svg"));
        it = pictures.insert(icon->ligature, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    if (it->isEmpty())
        return {};
    QByteArray svg = *it;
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
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<char32_t>(value);
}

} // namespace velmor::app
