#pragma once
// Turning the bytes of a kept or fetched picture into an image, bounded.
#include <QByteArray>
#include <QImage>

namespace velmor::platform {

// Decodes picture bytes; a null image when they are no picture or when the decoded picture
// would take more than `limitMiB` MiB (refused before anything is allocated). Safe on any
// thread.
[[nodiscard]] QImage decodeImageBytes(const QByteArray& bytes, int limitMiB);

} // namespace velmor::platform
