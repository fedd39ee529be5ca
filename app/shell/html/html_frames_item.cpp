/*
 * Paints the box slices of one row as plain rectangles. A new list or a new size only asks for a
 * repaint; updatePaintNode then places each box from its offsets, hides those covered by a later
 * opaque box, and lists the fills and borders to draw. List order is paint order, so the frames
 * must come outermost first.
 */
#include "app/shell/html/html_frames_item.h"

#include <QColor>
#include <QQuickWindow>
#include <QSGNode>
#include <QSGRectangleNode>

#include <optional>
#include <vector>

namespace velmor::app {

HtmlFramesItem::HtmlFramesItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void HtmlFramesItem::setFrames(const QVariantList& frames)
{
    if (frames == m_frames)
        return;
    m_frames = frames;
    emit framesChanged();
    update();
}

void HtmlFramesItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The rectangles are in the item's own coordinates, so a mere move needs no repaint.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* HtmlFramesItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    struct Frame {
        QRectF box;
        QVariantMap values;
        bool hidden = false;
    };
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(m_frames.size()));
    for (const QVariant& value : m_frames) {
        const QVariantMap frame = value.toMap();
        const double left = frame.value(QStringLiteral("left")).toDouble();
        const double top = frame.value(QStringLiteral("top")).toDouble();
        // In an item 300 wide, left 10 and right 20 give a box from 10 to 280.
        const QRectF box(left, top, width() - left - frame.value(QStringLiteral("right")).toDouble(),
                         height() - top - frame.value(QStringLiteral("bottomGap")).toDouble());
        if (box.width() > 0 && box.height() > 0)
            frames.push_back({box, frame});
    }
    // A box inside an opaque box drawn over it is not drawn at all: boxes nested past the
    // room the view gives them lie one on another, and would each fill the whole row.
    std::optional<QRectF> cover;
    // Goes from the topmost box down and keeps one cover, the last opaque box not hidden itself.
    // Equal boxes count as contained: of three equal opaque ones only the innermost is drawn.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (cover && cover->contains(it->box)) {
            it->hidden = true;
            continue;
        }
        // An invalid QColor also has alpha 255, so a box without a background must come with a
        // transparent colour.
        if (it->values.value(QStringLiteral("color")).value<QColor>().alpha() == 255)
            cover = it->box;
    }
    std::vector<std::pair<QRectF, QColor>> rects;
    for (const Frame& frame : frames) {
        if (frame.hidden)
            continue;
        const QRectF& box = frame.box;
        const QColor color = frame.values.value(QStringLiteral("color")).value<QColor>();
        if (color.alpha() > 0)
            rects.emplace_back(box, color);
        const double edge = frame.values.value(QStringLiteral("borderWidth")).toDouble();
        const QColor borderColor = frame.values.value(QStringLiteral("borderColor")).value<QColor>();
        if (edge <= 0 || borderColor.alpha() == 0)
            continue;
        // The side edges run the full height of the slice; a box over three rows gets its top edge
        // in the first and its bottom edge in the last.
        rects.emplace_back(QRectF(box.left(), box.top(), edge, box.height()), borderColor);
        rects.emplace_back(QRectF(box.right() - edge, box.top(), edge, box.height()), borderColor);
        if (frame.values.value(QStringLiteral("opens")).toBool())
            rects.emplace_back(QRectF(box.left(), box.top(), box.width(), edge), borderColor);
        if (frame.values.value(QStringLiteral("closes")).toBool())
            rects.emplace_back(QRectF(box.left(), box.bottom() - edge, box.width(), edge), borderColor);
    }
    // The nodes are rebuilt, not updated. The old root is deleted before the early return, since
    // returning null leaves that to this method; its children go with it.
    delete old;
    if (rects.empty() || !window())
        return nullptr;
    auto* root = new QSGNode;
    for (const auto& [rect, color] : rects) {
        QSGRectangleNode* node = window()->createRectangleNode();
        node->setRect(rect);
        node->setColor(color);
        root->appendChildNode(node);
    }
    return root;
}

} // namespace velmor::app
