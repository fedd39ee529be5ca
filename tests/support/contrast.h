#pragma once
// Contrast of a text against what lies behind it, as the accessibility guidelines reckon it:
// the relative luminance of each colour (sRGB, linearised) and the ratio (L1 + 0.05) /
// (L2 + 0.05), from 1:1 (the same colour) to 21:1 (black on white). Readable text needs
// 4.5:1, large text (24 px, or 18.67 px bold) 3:1. The colour behind a text is the dominant
// colour of its box in a picture of the screen, the text's own pixels left out. The ratio,
// the luminance and the blend of a colour with alpha are text_contrast.h's, which the
// gallery's check reads too.
#include "tests/support/text_contrast.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace velmor::test {

// The colour most of `box` of the picture shows, pixels near `ink` (the text's own, and its
// smoothed edges) left out; `ink` itself when nothing else shows there (a text the colour of
// what is behind it). Colours are counted in bins of 8 levels a channel; the bin's mean is
// the answer. An empty box gives an invalid colour.
[[nodiscard]] inline QColor dominantColour(const QImage& picture, const QRect& box, const QColor& ink)
{
    const QRect inside = box.intersected(picture.rect());
    if (inside.isEmpty())
        return QColor();
    struct Bin {
        qint64 count = 0;
        qint64 red = 0;
        qint64 green = 0;
        qint64 blue = 0;
    };
    QHash<int, Bin> bins;
    qint64 inkPixels = 0;
    const QImage image = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = line[x];
            const int red = qRed(pixel);
            const int green = qGreen(pixel);
            const int blue = qBlue(pixel);
            if (std::abs(red - ink.red()) <= 12 && std::abs(green - ink.green()) <= 12 && std::abs(blue - ink.blue()) <= 12) {
                ++inkPixels;
                continue;
            }
            Bin& bin = bins[(red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3)];
            ++bin.count;
            bin.red += red;
            bin.green += green;
            bin.blue += blue;
        }
    }
    const Bin* best = nullptr;
    for (const Bin& bin : bins) {
        if (!best || bin.count > best->count)
            best = &bin;
    }
    // Under a twentieth of the box not the ink's (its smoothed edges): the text lies on its
    // own colour.
    const qint64 total = qint64(inside.width()) * inside.height();
    if (!best || (total - inkPixels) * 20 < total)
        return QColor(ink.red(), ink.green(), ink.blue());
    return QColor(int(best->red / best->count), int(best->green / best->count), int(best->blue / best->count));
}

} // namespace velmor::test
