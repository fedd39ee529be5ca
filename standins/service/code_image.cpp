/*
 * Checks that a text is all digits, paints each digit into its own 32-pixel column of a white
 * image and encodes the result in memory. The check comes first because a digit's value indexes
 * the segment table.
 */
#include "standins/service/code_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <array>

namespace velmor::standins {
namespace {

// Segments a to g of each digit, as bits 0 to 6.
constexpr std::array<unsigned, 10> kSegments{0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void drawDigit(QPainter& painter, int digit, int left)
{
    constexpr int width = 20;
    constexpr int top = 10;
    constexpr int half = 20;
    const QPoint tl(left, top);
    const QPoint tr(left + width, top);
    const QPoint ml(left, top + half);
    const QPoint mr(left + width, top + half);
    const QPoint bl(left, top + 2 * half);
    const QPoint br(left + width, top + 2 * half);
    // The order must match the bits of kSegments: top, upper right, lower right, bottom, lower
    // left, upper left, middle.
    const std::array<QLine, 7> lines{QLine(tl, tr), QLine(tr, mr), QLine(mr, br), QLine(bl, br),
                                     QLine(ml, bl), QLine(tl, ml), QLine(ml, mr)};
    const unsigned segments = kSegments[static_cast<std::size_t>(digit)];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (segments & (1u << i))
            painter.drawLine(lines[i]);
    }
}

} // namespace

std::string codeImageBase64(const std::string& digits)
{
    if (digits.empty())
        return {};
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return {};
    }
    // Six digits give 204 by 60 pixels: the last one starts at 170 and ends at 190, and the
    // strokes run from 10 to 50 in height.
    QImage image(static_cast<int>(digits.size()) * 32 + 12, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved, so that all drawing is
        // finished by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x30, 0x30, 0x60), 3, Qt::SolidLine, Qt::RoundCap));
        for (std::size_t i = 0; i < digits.size(); ++i)
            drawDigit(painter, digits[i] - '0', 10 + static_cast<int>(i) * 32);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png.toBase64().toStdString();
}

} // namespace velmor::standins
