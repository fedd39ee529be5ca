// Bytes kept in the image cache (or just fetched) become a picture. Besides not crashing,
// a picture that decodes stays within the decoding bound.
#include "platform/image_decode.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A small bound keeps each run fast; the rule is the same at any bound.
    constexpr int kLimitMiB = 4;
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QImage image = velmor::platform::decodeImageBytes(bytes, kLimitMiB);
    if (!image.isNull() && image.sizeInBytes() > qsizetype(kLimitMiB) * 1024 * 1024)
        __builtin_trap();
    return 0;
}
