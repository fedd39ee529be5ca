/*
 * Computes glows, shadows and round pictures into premultiplied images and lets Qt Quick items
 * draw them. The free functions work purely in device pixels and hold no state. An item keeps its
 * lengths in points; on painting, the base class works out the pixel size and scale, and the
 * subclass's picture() scales the lengths and calls the matching function. The result is cached in
 * the base class until a property or the size in pixels changes.
 */
#include "app/shell/views/soft_effects.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmor::app {

namespace {

// Eases from 0 to 1 with level ends, by 3t² - 2t³: a quarter of the way gives 0.15625. Edges that
// meet or cross become a hard step, which also avoids a division by zero.
double smoothStep(double edge0, double edge1, double x)
{
    if (edge1 <= edge0)
        return x < edge0 ? 0.0 : 1.0;
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double linearStep(double edge0, double edge1, double x)
{
    if (edge1 <= edge0)
        return x < edge0 ? 0.0 : 1.0;
    return std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
}

// The strength of a glow along one side of `pixels`, measured at the pixels' centres.
std::vector<double> glowRamp(int pixels, double relativeSize)
{
    std::vector<double> ramp(static_cast<size_t>(pixels));
    for (int i = 0; i < pixels; ++i) {
        // Position as a fraction of the side; 0.5 - |0.5 - t| is then the distance to the nearer
        // end, at most 0.5. Four pixels give 0.125, 0.375, 0.375 and 0.125, so the ramp is
        // symmetric.
        const double t = (i + 0.5) / pixels;
        ramp[static_cast<size_t>(i)] = smoothStep(0.0, relativeSize, 0.5 - std::abs(0.5 - t));
    }
    return ramp;
}

// `color` at `strength` (0..1), premultiplied.
QRgb premultiplied(const QColor& color, double strength)
{
    const double alpha = color.alphaF() * strength;
    auto channel = [](double value) { return std::clamp(static_cast<int>(std::lround(value * 255.0)), 0, 255); };
    return qRgba(channel(color.redF() * alpha), channel(color.greenF() * alpha), channel(color.blueF() * alpha),
                 channel(alpha));
}

} // namespace

QImage glowImage(QSize pixels, double glowRadius, double spread, double cornerRadius, const QColor& color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // An empty size gives a null image; leaving here also keeps the divisions by width and height
    // below from meeting a zero.
    if (image.isNull())
        return image;
    const double width = pixels.width();
    const double height = pixels.height();
    const double inverseSpread = 1.0 - spread;
    // The falloff as a fraction of the width, then of the height, so that it covers the same
    // number of pixels both ways. For 200 by 100 pixels, a glow radius of 30, a corner radius of
    // 10 and no spread, it is 50 / 200 = 0.25 across and 0.5 down, 50 pixels each.
    const double relativeX = (inverseSpread * inverseSpread * glowRadius + 2.0 * cornerRadius) / width;
    const double relativeY = relativeX * width / height;
    const double halfSpread = spread / 2.0;
    const std::vector<double> across = glowRamp(pixels.width(), relativeX);
    const std::vector<double> down = glowRamp(pixels.height(), relativeY);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Spread cuts off both ends of the product: at 0.5, values up to 0.25 become 0 and
            // those from 0.75 become 1. At 1 the two edges meet at 0.5 and the glow gets a hard
            // edge.
            const double strength =
                linearStep(halfSpread, 1.0 - halfSpread, across[static_cast<size_t>(x)] * down[static_cast<size_t>(y)]);
            // Squaring thins the outer part while full strength stays full: 0.5 becomes 0.25.
            line[x] = premultiplied(color, strength * strength);
        }
    }
    return image;
}

QImage shadowImage(QSize card, double cornerRadius, int blurRadius, const QColor& color)
{
    const int margin = std::max(0, blurRadius);
    const QSize pixels = card + QSize(2 * margin, 2 * margin);
    if (card.isEmpty())
        return {};
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The painter lives in its own block so that it has finished with the mask before the
        // pixels are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, card.width(), card.height()), cornerRadius, cornerRadius);
    }

    // The kernel's weights, normalised, applied across and then down.
    const double deviation = (margin + 1.0) / 3.3333;
    // One weight for each offset from -margin to margin. With a margin of 0 the deviation is still
    // about 0.3, so nothing divides by zero, and the single weight becomes 1.
    std::vector<double> weights(static_cast<size_t>(2 * margin + 1));
    double sum = 0;
    for (int i = -margin; i <= margin; ++i)
        sum += weights[static_cast<size_t>(i + margin)] = std::exp(-(i * i) / (2.0 * deviation * deviation));
    // Weights that add up to 1 keep the inside of a large card at full strength.
    for (double& weight : weights)
        weight /= sum;

    const int width = pixels.width();
    const int height = pixels.height();
    // Blurring across and then down gives the same result as a square kernel for far less work:
    // with a margin of 10, 42 products a pixel, not 441. The values between the passes stay
    // doubles, so they are not rounded twice.
    std::vector<double> across(static_cast<size_t>(width) * height, 0.0);
    for (int y = 0; y < height; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            double value = 0;
            for (int i = -margin; i <= margin; ++i) {
                // Pixels beyond the picture count as empty, as the margin around the card is.
                if (x + i >= 0 && x + i < width)
                    value += weights[static_cast<size_t>(i + margin)] * line[x + i];
            }
            across[static_cast<size_t>(y) * width + x] = value / 255.0;
        }
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double value = 0;
            for (int i = -margin; i <= margin; ++i) {
                if (y + i >= 0 && y + i < height)
                    value += weights[static_cast<size_t>(i + margin)] * across[static_cast<size_t>(y + i) * width + x];
            }
            line[x] = premultiplied(color, std::clamp(value, 0.0, 1.0));
        }
    }
    return image;
}

QImage ringGlowImage(QSize pixels, const RingGlowShape& shape, const QColor& color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // The bands (from, to, alpha) from the centre out, each smoothed over a pixel.
    struct Band {
        double from;
        double to;
        double alpha;
    };
    std::vector<Band> bands;
    // Outer edges are evenly spaced and the last one lands on ringReach. With a body radius of 50,
    // reaches of 10 and 40, three rings and a strength of 0.6, the edges are at 70, 80 and 90 and
    // the alphas 0.6, 0.4 and 0.2. With no rings the loop is skipped and only the disc remains.
    for (int i = 0; i < shape.rings; ++i) {
        const double outer = shape.bodyRadius + shape.discReach + (shape.ringReach - shape.discReach) * (i + 1) / shape.rings;
        bands.push_back({outer - shape.ringWidth, outer, shape.strength * (1.0 - static_cast<double>(i) / shape.rings)});
    }
    bands.push_back({0.0, shape.bodyRadius + shape.discReach, shape.strength});
    const double centreX = pixels.width() / 2.0;
    const double centreY = pixels.height() / 2.0;
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const double distance = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
            double clear = 1.0;
            for (const Band& band : bands) {
                // The part of the band within half a pixel of this distance, which smooths its
                // edges: a pixel centred exactly on the outer edge of a band at least half a pixel
                // wide is covered by half.
                const double cover = std::clamp(std::min(band.to, distance + 0.5) - std::max(band.from, distance - 0.5), 0.0, 1.0);
                // Multiplies what each band lets through, as if they were laid over one another,
                // so their order does not matter and the alpha cannot pass 1. Two covering bands
                // of 0.5 leave 0.25 clear, an alpha of 0.75.
                clear *= 1.0 - band.alpha * cover;
            }
            line[x] = premultiplied(color, 1.0 - clear);
        }
    }
    return image;
}

QImage roundPicture(const QImage& source)
{
    // Premultiplied, so that scaling all four channels alike fades a pixel without changing its
    // colour. Writing through scanLine detaches the copy, so the source keeps its pixels.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double centreX = image.width() / 2.0;
    const double centreY = image.height() / 2.0;
    const double radius = std::min(image.width(), image.height()) / 2.0;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double distance = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
            // Falls from 1 to 0 over the one pixel centred on the circle's edge; pixels fully
            // inside are left as they are.
            const double cover = std::clamp(radius - distance + 0.5, 0.0, 1.0);
            if (cover >= 1.0)
                continue;
            const QRgb pixel = line[x];
            auto part = [cover](int channel) { return static_cast<int>(std::lround(channel * cover)); };
            line[x] = qRgba(part(qRed(pixel)), part(qGreen(pixel)), part(qBlue(pixel)), part(qAlpha(pixel)));
        }
    }
    return image;
}

SoftEffectItem::SoftEffectItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
}

void SoftEffectItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    pictureChanged();
    emit colorChanged();
}

// Only marks the picture and asks for a repaint, so several properties set before the next paint
// cost one computation.
void SoftEffectItem::pictureChanged()
{
    m_stale = true;
    update();
}

void SoftEffectItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the picture.
    if (newGeometry.size() != oldGeometry.size())
        pictureChanged();
}

void SoftEffectItem::paint(QPainter* painter)
{
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a partly covered last pixel is included: 100.5 points at a scale of 1.5
    // give 151 pixels.
    const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
    if (pixels.isEmpty())
        return;
    // The size is compared as well because a move to a screen with another scale changes the
    // pixels without marking the picture stale.
    if (m_stale || m_picture.size() != pixels) {
        m_picture = picture(pixels, scale);
        m_picture.setDevicePixelRatio(scale);
        m_stale = false;
    }
    painter->drawImage(QRectF(0, 0, width(), height()), m_picture);
}

QImage SoftGlow::picture(QSize pixels, double scale) const
{
    // Spread is a fraction, so unlike the two lengths it is not scaled.
    return glowImage(pixels, glowRadius() * scale, spread(), cornerRadius() * scale, color());
}

// Has its own setter because setEffectValue takes doubles only; it follows the same steps.
void RingGlow::setRings(int rings)
{
    if (rings == m_shape.rings)
        return;
    m_shape.rings = rings;
    pictureChanged();
    emit shapeChanged();
}

QImage RingGlow::picture(QSize pixels, double scale) const
{
    RingGlowShape shape = m_shape;
    shape.discReach *= scale;
    shape.ringReach *= scale;
    shape.ringWidth *= scale;
    // The body fills what the rings leave of the shorter side, so ringReach must be scaled first.
    // An item 200 pixels wide and high with a reach of 40 has a body radius of 60.
    shape.bodyRadius = std::min(pixels.width(), pixels.height()) / 2.0 - shape.ringReach;
    return ringGlowImage(pixels, shape, color());
}

QImage CardShadow::picture(QSize pixels, double scale) const
{
    // The margin is rounded once and used both to shrink the card and to blur it, so the picture
    // comes out exactly as large as the item: 120 pixels with a margin of 10 make a card of 100,
    // and shadowImage adds the 20 back.
    const int margin = static_cast<int>(std::lround(blurRadius() * scale));
    const QSize card = pixels - QSize(2 * margin, 2 * margin);
    // An item no larger than its two margins has no room for a card and gets an empty picture.
    if (card.isEmpty())
        return {};
    return shadowImage(card, cornerRadius() * scale, margin, color());
}

} // namespace velmor::app
