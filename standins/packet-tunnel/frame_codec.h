#pragma once
// The frames between the tunnel connection and the provider process: a 4-byte big-endian
// length, then that many bytes of one JSON object.
#include "standins/packet-tunnel/bounded_json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>

namespace velmor::standins {

inline constexpr std::uint32_t kMaxFrameBytes = 1U << 20;

[[nodiscard]] QByteArray encodeFrame(const Json& object);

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
