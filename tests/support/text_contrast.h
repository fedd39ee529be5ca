#pragma once
// Contrast of text against its ground, as the common accessibility rule measures it: the
// ratio (L1 + 0.05) / (L2 + 0.05) of the relative luminances of the lighter and the darker
// colour, at least 4.5:1 for body text and 3:1 for large text (24 px, or 18.66 px bold).
#include <QColor>
#include <QImage>
#include <QRectF>

namespace velmor::test {

// The relative luminance of an opaque sRGB colour (its alpha is ignored), 0 .. 1.
[[nodiscard]] double relativeLuminance(const QColor& color);
// 1 .. 21, whichever colour is the lighter.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// `over` drawn with its alpha onto the opaque `under`.
[[nodiscard]] QColor composite(const QColor& over, const QColor& under);

[[nodiscard]] bool isLargeText(double pixelSize, bool bold);
// 3 for large text, else 4.5.
[[nodiscard]] double requiredContrast(double pixelSize, bool bold);

// The contrast of text in `ink` (alpha included) drawn inside `rect` on the picture
// `ground` (the same place without the text): the median over the rectangle's pixels of the
// ratio between the ink drawn on each ground pixel and that pixel. 0 for an empty rectangle.
[[nodiscard]] double textContrastOnGround(const QImage& ground, const QRectF& rect, const QColor& ink);

} // namespace velmor::test
