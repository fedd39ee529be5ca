#pragma once
// Effects every renderer draws alike: the pictures are computed here, pixel by pixel, and
// drawn as plain images, so that Qt Quick's software renderer shows the same glow, shadow and
// round picture as the OpenGL one (which needs no shader for them either).
//
// - glowImage / SoftGlow: the soft glow of a rounded rectangle, its strength falling off over
//   `glowRadius` with the product of two smooth steps, across and down; `spread` (0..1)
//   widens its solid middle. The item covers the body and `glowRadius + cornerRadius` on
//   every side, and its centre is the body's centre.
// - shadowImage / CardShadow: a card of `cornerRadius` blurred by a Gaussian kernel of
//   `blurRadius` pixels each way (deviation (blurRadius + 1) / 3.3333) in one colour. The
//   item covers the card and `blurRadius` on every side.
// - ringGlowImage / RingGlow: a round glow of `rings` rings `ringWidth` wide, spaced evenly
//   from `discReach` to `ringReach` beyond the body's edge and fading outward from
//   `strength` (the alpha of the innermost), over a disc of `strength` reaching `discReach`
//   beyond it. The item covers the body and `ringReach` on every side.
// - roundPicture: a picture seen through the circle in its middle (the largest one it
//   holds), transparent around it; "image://roundpicture/<asset path>" gives it to views.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

// The glow over a picture of `pixels` (device pixels); the lengths are in those pixels too.
[[nodiscard]] QImage glowImage(QSize pixels, double glowRadius, double spread, double cornerRadius,
                               const QColor& color);

// The shadow of a card `card` large (device pixels), with the blur's margin on every side.
[[nodiscard]] QImage shadowImage(QSize card, double cornerRadius, int blurRadius, const QColor& color);

struct RingGlowShape {
    double bodyRadius = 0;
    double discReach = 0;
    double ringReach = 0;
    int rings = 0;
    double ringWidth = 0;
    double strength = 0;
};
[[nodiscard]] QImage ringGlowImage(QSize pixels, const RingGlowShape& shape, const QColor& color);

// `source` with every pixel outside its middle circle transparent, the circle's edge smoothed.
[[nodiscard]] QImage roundPicture(const QImage& source);

inline constexpr const char* kRoundPictureProviderId = "roundpicture";

// The painted items draw one computed picture, made again only when it changes.
class SoftEffectItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SoftEffectItem(QQuickItem* parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void colorChanged();

protected:
    // The picture for an item `pixels` large in device pixels, `scale` device pixels a point.
    [[nodiscard]] virtual QImage picture(QSize pixels, double scale) const = 0;
    // Sets `value` to `next`; when it changes, the picture is made again and `changed` told.
    template <typename Item>
    void setEffectValue(double& value, double next, void (Item::*changed)())
    {
        if (value == next)
            return;
        value = next;
        pictureChanged();
        (static_cast<Item*>(this)->*changed)();
    }
    void pictureChanged();
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor m_color = Qt::white;
    QImage m_picture;
    bool m_stale = true;
};

class SoftGlow : public SoftEffectItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
    Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY spreadChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    using SoftEffectItem::SoftEffectItem;

    [[nodiscard]] double glowRadius() const { return m_glowRadius; }
    void setGlowRadius(double radius) { setEffectValue(m_glowRadius, radius, &SoftGlow::glowRadiusChanged); }
    [[nodiscard]] double spread() const { return m_spread; }
    void setSpread(double spread) { setEffectValue(m_spread, spread, &SoftGlow::spreadChanged); }
    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { setEffectValue(m_cornerRadius, radius, &SoftGlow::cornerRadiusChanged); }

signals:
    void glowRadiusChanged();
    void spreadChanged();
    void cornerRadiusChanged();

protected:
    [[nodiscard]] QImage picture(QSize pixels, double scale) const override;

private:
    double m_glowRadius = 0;
    double m_spread = 0;
    double m_cornerRadius = 0;
};

class CardShadow : public SoftEffectItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)

public:
    using SoftEffectItem::SoftEffectItem;

    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { setEffectValue(m_cornerRadius, radius, &CardShadow::cornerRadiusChanged); }
    [[nodiscard]] double blurRadius() const { return m_blurRadius; }
    void setBlurRadius(double radius) { setEffectValue(m_blurRadius, radius, &CardShadow::blurRadiusChanged); }

signals:
    void cornerRadiusChanged();
    void blurRadiusChanged();

protected:
    [[nodiscard]] QImage picture(QSize pixels, double scale) const override;

private:
    double m_cornerRadius = 0;
    double m_blurRadius = 0;
};

class RingGlow : public SoftEffectItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double discReach READ discReach WRITE setDiscReach NOTIFY shapeChanged)
    Q_PROPERTY(double ringReach READ ringReach WRITE setRingReach NOTIFY shapeChanged)
    Q_PROPERTY(int rings READ rings WRITE setRings NOTIFY shapeChanged)
    Q_PROPERTY(double ringWidth READ ringWidth WRITE setRingWidth NOTIFY shapeChanged)
    Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY shapeChanged)

public:
    using SoftEffectItem::SoftEffectItem;

    [[nodiscard]] double discReach() const { return m_shape.discReach; }
    void setDiscReach(double reach) { setEffectValue(m_shape.discReach, reach, &RingGlow::shapeChanged); }
    [[nodiscard]] double ringReach() const { return m_shape.ringReach; }
    void setRingReach(double reach) { setEffectValue(m_shape.ringReach, reach, &RingGlow::shapeChanged); }
    [[nodiscard]] int rings() const { return m_shape.rings; }
    void setRings(int rings);
    [[nodiscard]] double ringWidth() const { return m_shape.ringWidth; }
    void setRingWidth(double width) { setEffectValue(m_shape.ringWidth, width, &RingGlow::shapeChanged); }
    [[nodiscard]] double strength() const { return m_shape.strength; }
    void setStrength(double strength) { setEffectValue(m_shape.strength, strength, &RingGlow::shapeChanged); }

signals:
    void shapeChanged();

protected:
    [[nodiscard]] QImage picture(QSize pixels, double scale) const override;

private:
    RingGlowShape m_shape;
};

} // namespace velmor::app
