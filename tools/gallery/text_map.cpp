/*
 * Walks the window's item tree in paint order and keeps what is visible as a flat list, in which a
 * later entry is drawn over an earlier one. mapTexts() picks the texts from that list and looks
 * further along it for whatever covers them. textMapJson() turns the result into JSON, and
 * writeTextMap() saves it before it makes the texts transparent and grabs the window again.
 */
#include "tools/gallery/text_map.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>

namespace velmor::tools {

namespace {

// The types are matched by class name, so types derived from them, in QML too, count as texts.
bool isTextItem(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// The icon component draws a ligature of the icon font: a picture, not a text to read.
bool isIcon(const QQuickItem* item)
{
    // property() gives an invalid value for a name the item does not have, so both properties must
    // exist, whatever they hold.
    if (item->property("codePoint").isValid() && item->property("mirrorInRtl").isValid())
        return true;
    return item->property("font").value<QFont>().family().contains(QLatin1String("Material Icons"));
}

QString shownTextOf(const QQuickItem* item)
{
    // A password field's displayText holds the mask characters on screen, while its text would be
    // what was typed.
    const char* property = item->inherits("QQuickTextInput") ? "displayText" : "text";
    return item->property(property).toString().trimmed();
}

QString itemName(const QQuickItem* item)
{
    const auto nameOf = [](const QQuickItem* of) {
        if (!of->objectName().isEmpty())
            return of->objectName();
        // A type declared in QML has a class name such as Label_QMLTYPE_12; the part before the
        // first underscore, Label, is kept.
        return QString::fromLatin1(of->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    };
    QStringList names{nameOf(item)};
    // Ancestors without a name are passed over and do not count: a title in a card in an unnamed
    // item in a page gives page/card/title.
    for (const QQuickItem* up = item->parentItem(); up && names.size() < 3; up = up->parentItem()) {
        if (!up->objectName().isEmpty())
            names.prepend(up->objectName());
    }
    return names.join(QLatin1Char('/'));
}

// Starts at the parent, so the item's own clip is left to the caller. The rectangle is in scene
// coordinates and becomes empty once a clipping ancestor lies wholly outside it.
QRectF clippedToAncestors(const QQuickItem* item, QRectF rect)
{
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip())
            rect = rect.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
    }
    return rect;
}

double effectiveOpacity(const QQuickItem* item)
{
    double opacity = 1.0;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        opacity *= up->opacity();
    return opacity;
}

// An item counts as its own descendant here.
bool isDescendant(const QQuickItem* item, const QQuickItem* of)
{
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (up == of)
            return true;
    }
    return false;
}

// Whether an item paints over what lies under it: a filled rectangle, a loaded picture, any
// other item with content of its own (effects, canvases); texts and borders do not count.
bool paintsOver(const QQuickItem* item)
{
    if (!(item->flags() & QQuickItem::ItemHasContents) || isTextItem(item))
        return false;
    // Any alpha above zero counts, so a half-transparent scrim covers what is under it, while a
    // rectangle with only a border does not.
    if (item->inherits("QQuickRectangle"))
        return item->property("color").value<QColor>().alpha() > 0;
    if (item->inherits("QQuickImage"))
        return !item->property("source").toUrl().isEmpty();
    return true;
}

// The children in the order they are drawn: by z, in their order for the same z.
QList<QQuickItem*> paintOrder(const QQuickItem* item)
{
    QList<QQuickItem*> children = item->childItems();
    // The sort must be stable: siblings of equal z would otherwise lose their order, and the
    // covering test relies on it.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    return children;
}

struct Drawn {
    QQuickItem* item;
    QRectF rect;
};

} // namespace

std::vector<MappedText> mapTexts(QQuickWindow* window)
{
    std::vector<Drawn> drawn;
    const QRectF windowRect(0, 0, window->width(), window->height());
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        // Opacity multiplies down the tree, so nothing below a hidden or almost transparent item
        // can show, and the whole branch is left out.
        if (!item->isVisible() || effectiveOpacity(item) < 0.01)
            return;
        const QRectF shown =
            clippedToAncestors(item, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))
                .intersected(windowRect);
        if (!shown.isEmpty())
            drawn.push_back({item, shown});
        // Children are visited even when the item's own rectangle is empty, since an item of no
        // size that does not clip can still have visible children.
        for (QQuickItem* child : paintOrder(item))
            visit(child);
    };
    visit(window->contentItem());

    std::vector<MappedText> texts;
    for (std::size_t index = 0; index < drawn.size(); ++index) {
        QQuickItem* item = drawn[index].item;
        // A text's shadow (a copy under it, marked "decorative") is part of its look.
        if (!isTextItem(item) || isIcon(item) || item->property("decorative").toBool())
            continue;
        const QString text = shownTextOf(item);
        if (text.isEmpty())
            continue;
        // The text types give the rectangle their glyphs are laid out in.
        QRectF glyphs = clippedToAncestors(item, item->mapRectToScene(item->boundingRect()));
        if (item->clip())
            glyphs = glyphs.intersected(drawn[index].rect);
        glyphs = glyphs.intersected(windowRect);
        if (glyphs.width() < 1 || glyphs.height() < 1)
            continue;
        MappedText mapped;
        mapped.name = itemName(item);
        mapped.text = text;
        mapped.rect = glyphs;
        QColor color = item->property("color").value<QColor>();
        // A colour of alpha 0.8 in an item of effective opacity 0.5 is stored with alpha 0.4.
        color.setAlphaF(static_cast<float>(color.alphaF() * effectiveOpacity(item)));
        mapped.color = color;
        const QFont font = item->property("font").value<QFont>();
        // A font sized in points reports a pixel size of -1; at 96 dots per inch, 12 points become
        // 16 pixels.
        mapped.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        mapped.bold = font.weight() >= QFont::Bold;
        mapped.enabled = item->isEnabled();
        const QPointF centre = glyphs.center();
        // Only later entries can lie on top, and the first that covers the text ends the search.
        // The text's own children are left out, and only its centre is tested, so a text
        // overlapped at one edge stays uncovered.
        for (std::size_t later = index + 1; later < drawn.size() && !mapped.covered; ++later) {
            const Drawn& over = drawn[later];
            mapped.covered = !isDescendant(over.item, item) && paintsOver(over.item) && over.rect.contains(centre);
        }
        texts.push_back(std::move(mapped));
    }
    return texts;
}

QJsonArray textMapJson(const std::vector<MappedText>& texts)
{
    QJsonArray array;
    for (const MappedText& text : texts) {
        array.append(QJsonObject{
            {QStringLiteral("name"), text.name},
            {QStringLiteral("text"), text.text},
            {QStringLiteral("x"), text.rect.x()},
            {QStringLiteral("y"), text.rect.y()},
            {QStringLiteral("width"), text.rect.width()},
            {QStringLiteral("height"), text.rect.height()},
            {QStringLiteral("color"), text.color.name(QColor::HexArgb)},
            {QStringLiteral("pixelSize"), text.pixelSize},
            {QStringLiteral("bold"), text.bold},
            {QStringLiteral("enabled"), text.enabled},
            {QStringLiteral("covered"), text.covered},
        });
    }
    return array;
}

bool writeTextMap(QQuickWindow* window, const QString& base)
{
    // The texts must be read before hide() runs, or each colour would be stored as transparent.
    const std::vector<MappedText> texts = mapTexts(window);
    QFile map(base + QStringLiteral(".texts.json"));
    if (!map.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    map.write(QJsonDocument(textMapJson(texts)).toJson(QJsonDocument::Indented));
    map.close();

    // Shadows marked decorative are not in the map but turn transparent here too; icons keep their
    // colour and stay part of the ground.
    std::function<void(QQuickItem*)> hide = [&](QQuickItem* item) {
        if (isTextItem(item) && !isIcon(item))
            item->setProperty("color", QColor(Qt::transparent));
        for (QQuickItem* child : item->childItems())
            hide(child);
    };
    hide(window->contentItem());
    const QImage ground = window->grabWindow();
    return !ground.isNull() && ground.save(base + QStringLiteral(".ground.png"), "PNG");
}

} // namespace velmor::tools
