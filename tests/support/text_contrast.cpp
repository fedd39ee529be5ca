/*
 * Turns colours into contrast ratios, and a region of a picture into one such ratio. Each colour
 * is decoded from sRGB to a weighted luminance, and a ratio compares two of these. The picture
 * measurement blends the ink onto each pixel first, so translucent ink loses contrast, and then
 * takes a middle value. The functions share no state.
 */
#include "tests/support/text_contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmor::test {

namespace {

double linear(double channel)
{
    // The sRGB decoding curve is a straight segment near black and a power curve above it: 0.5
    // gives about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composite(const QColor& over, const QColor& under)
{
    const QColor top = over.toRgb();
    const QColor bottom = under.toRgb();
    const double alpha = top.alphaF();
    const auto mix = [alpha](double a, double b) { return a * alpha + b * (1.0 - alpha); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                            static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

bool isLargeText(double pixelSize, bool bold)
{
    // 18 pt, or 14 pt bold, at 96 pixels to the inch.
    return pixelSize >= 24.0 || (bold && pixelSize >= 18.66);
}

double requiredContrast(double pixelSize, bool bold)
{
    return isLargeText(pixelSize, bold) ? 3.0 : 4.5;
}

double textContrastOnGround(const QImage& ground, const QRectF& rect, const QColor& ink)
{
    // Rounded outwards to whole pixels, then clipped so that no pixel outside the picture is read.
    const QRect pixels = rect.toAlignedRect().intersected(ground.rect());
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(std::max(0, pixels.width() * pixels.height())));
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor under = QColor::fromRgb(ground.pixel(x, y));
            ratios.push_back(contrastRatio(composite(ink, under), under));
        }
    }
    if (ratios.empty())
        return 0.0;
    // With an even count this is the upper of the two middle values: index 2 of four.
    const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    return *middle;
}

} // namespace velmor::test
