#pragma once
// The frames between the tunnel connection and the provider process: a 4-byte big-endian
// length, then that many bytes of one JSON object.
#include "standins/packet-tunnel/bounded_json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmor::standins {

// The longest frame either end takes, on the provider's socket and on the helper's alike:
// far above any setting the service sends (rule sets of some MiB), so that what starts the
// tunnel in one mode starts it in the other. A sender refuses a larger frame itself.
inline constexpr std::uint32_t kMaxFrameBytes = 16U * 1024U * 1024U;

[[nodiscard]] QByteArray encodeFrame(const Json& object);
// The bytes after the length of an encoded frame: what kMaxFrameBytes bounds.
[[nodiscard]] inline std::size_t framePayloadSize(const QByteArray& frame)
{
    return frame.size() > 4 ? static_cast<std::size_t>(frame.size()) - 4 : 0;
}

// Collects bytes as they arrive and hands out whole frames. A frame that is too long, is not
// JSON or is not an object breaks the stream: nothing after it is read.
class FrameReader {
public:
    enum class Result { Frame, NeedMore, Broken };

    explicit FrameReader(std::uint32_t maxFrameBytes = kMaxFrameBytes) : m_maxFrameBytes(maxFrameBytes) {}

    void append(QByteArrayView bytes);
    [[nodiscard]] Result next(Json& frame);
    // Appends `bytes` and hands each whole frame to `onFrame` while it returns true. False
    // when the stream is broken.
    [[nodiscard]] bool feed(QByteArrayView bytes, const std::function<bool(const Json& frame)>& onFrame);
    [[nodiscard]] bool broken() const { return m_broken; }

private:
    std::uint32_t m_maxFrameBytes;
    QByteArray m_buffer;
    bool m_broken = false;
};

} // namespace velmor::standins
