/*
 * Encodes a text into a matrix of dark and light modules with libqrencode and paints that matrix,
 * either into an image or onto a Qt Quick item. Both ways of painting go through drawQr, so they
 * share its quiet zone and pixel rounding. The view encodes when its text changes and keeps the
 * result, so repainting or changing the border needs no new encoding.
 */
#include "app/shell/views/qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmor::app {

std::optional<QrMatrix> encodeQr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // The unique_ptr frees the library's code on each way out; the modules are copied into the
    // matrix before that.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                          0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.resize(static_cast<size_t>(code->width) * code->width);
    // Only the lowest bit of a library byte tells dark from light; the higher bits describe the
    // module's role and must be masked off.
    for (size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

namespace {

// `border` in pixels; negative: the quiet zone of qrQuietZone modules.
void drawQr(QPainter& painter, const QrMatrix& matrix, const QRectF& area, double border = -1)
{
    painter.fillRect(area, Qt::white);
    // A 21-module code in 290 pixels with the default border gets 290 / 29 = 10 pixels a module
    // and an inset of 40; with a border of 10 in 230 pixels it gets 210 / 21 = 10.
    const double module = border < 0 ? area.width() / (matrix.size + 2 * qrQuietZone)
                                     : std::max(0.0, area.width() - 2 * border) / matrix.size;
    const double inset = border < 0 ? qrQuietZone * module : border;
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.dark(x, y)) {
                // Whole pixels, so that neighbouring modules leave no seams.
                const double left = area.left() + inset + x * module;
                // With 3.3 pixels a module, the second module covers pixels 3 to 7 and the third 6
                // to 10, so neighbours overlap instead of leaving a gap.
                const double top = area.top() + inset + y * module;
                painter.fillRect(QRectF(QPointF(std::floor(left), std::floor(top)),
                                        QPointF(std::ceil(left + module), std::ceil(top + module))),
                                 Qt::black);
            }
}

} // namespace

QImage renderQr(const QrMatrix& matrix, int scale)
{
    const int side = (matrix.size + 2 * qrQuietZone) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    drawQr(painter, matrix, QRectF(0, 0, side, side));
    return image;
}

QrCodeView::QrCodeView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Encoded before the signal goes out, because encodable is announced by textChanged too.
    m_matrix = encodeQr(text);
    emit textChanged();
    update();
}

void QrCodeView::paint(QPainter* painter)
{
    if (!m_matrix)
        return;
    const double side = std::min(width(), height());
    drawQr(*painter, *m_matrix, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_quietBorder);
}

void QrCodeView::setQuietBorder(qreal border)
{
    if (border == m_quietBorder)
        return;
    m_quietBorder = border;
    emit quietBorderChanged();
    update();
}

} // namespace velmor::app
