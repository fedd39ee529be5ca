#pragma once
// Stream fuzzers: the first input byte picks the size of the chunks (1 to 64) the rest of the
// input arrives in, as a socket might deliver it.
#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmor::fuzz {

// Hands the stream to `onChunk` chunk by chunk while it returns true. Inputs that are empty or
// longer than `maxSize` are skipped.
inline void feedInChunks(const std::uint8_t* data, std::size_t size, std::size_t maxSize,
                         const std::function<bool(QByteArrayView chunk)>& onChunk)
{
    if (size == 0 || size > maxSize)
        return;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        if (!onChunk(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at))))
            return;
    }
}

} // namespace velmor::fuzz
