#include "platform/image_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace velmor::platform {

QImage decodeImageBytes(const QByteArray& bytes, int limitMiB)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Refuse before allocating, counting the widest format a picture decodes into (16 bits
    // for each of four channels).
    constexpr qint64 kWidestPixelBytes = 8;
    if (!size.isValid()
        || static_cast<qint64>(size.width()) * size.height() * kWidestPixelBytes > qint64(limitMiB) * 1024 * 1024)
        return {};
    QImage image;
    if (!reader.read(&image) || image.size() != size)
        return {};
    return image;
}

} // namespace velmor::platform
