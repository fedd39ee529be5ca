#pragma once
// The slices of a row's enclosing boxes (HtmlBlockList's "frames" of one row) drawn by one
// item: each box's background, its side borders, and its top and bottom border where the box
// opens and closes in the row. One item for all of them, however deep the boxes nest, drawn
// as rectangles of the scene graph (no texture the size of the row).
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

class HtmlFramesItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Maps {left, right, top, bottomGap, opens, closes, color, borderColor, borderWidth}.
    Q_PROPERTY(QVariantList frames READ frames WRITE setFrames NOTIFY framesChanged)

public:
    explicit HtmlFramesItem(QQuickItem* parent = nullptr);

    [[nodiscard]] QVariantList frames() const { return m_frames; }
    void setFrames(const QVariantList& frames);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void framesChanged();

private:
    QVariantList m_frames;
};

} // namespace velmor::app
