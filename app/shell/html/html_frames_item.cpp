#include "app/shell/html/html_frames_item.h"

#include <QColor>
#include <QQuickWindow>
#include <QSGNode>
#include <QSGRectangleNode>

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
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* HtmlFramesItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    std::vector<std::pair<QRectF, QColor>> rects;
    for (const QVariant& value : m_frames) {
        const QVariantMap frame = value.toMap();
        const double left = frame.value(QStringLiteral("left")).toDouble();
        const double top = frame.value(QStringLiteral("top")).toDouble();
        const QRectF box(left, top, width() - left - frame.value(QStringLiteral("right")).toDouble(),
                         height() - top - frame.value(QStringLiteral("bottomGap")).toDouble());
        if (box.width() <= 0 || box.height() <= 0)
            continue;
        const QColor color = frame.value(QStringLiteral("color")).value<QColor>();
        if (color.alpha() > 0)
            rects.emplace_back(box, color);
        const double edge = frame.value(QStringLiteral("borderWidth")).toDouble();
        const QColor borderColor = frame.value(QStringLiteral("borderColor")).value<QColor>();
        if (edge <= 0 || borderColor.alpha() == 0)
            continue;
        rects.emplace_back(QRectF(box.left(), box.top(), edge, box.height()), borderColor);
        rects.emplace_back(QRectF(box.right() - edge, box.top(), edge, box.height()), borderColor);
        if (frame.value(QStringLiteral("opens")).toBool())
            rects.emplace_back(QRectF(box.left(), box.top(), box.width(), edge), borderColor);
        if (frame.value(QStringLiteral("closes")).toBool())
            rects.emplace_back(QRectF(box.left(), box.bottom() - edge, box.width(), edge), borderColor);
    }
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
