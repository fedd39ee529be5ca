/*
 * Writes and reads length-prefixed JSON frames. encodeFrame builds one frame; FrameReader buffers
 * bytes in whatever pieces they arrive, and next() cuts off one frame at a time. A broken stream
 * stays broken, and its buffer is dropped.
 */
#include "standins/packet-tunnel/frame_codec.h"

#include <variant>

namespace velmor::standins {

QByteArray encodeFrame(const Json& object)
{
    // Invalid UTF-8 is replaced, where a strict dump would throw.
    const std::string payload = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    QByteArray frame;
    frame.reserve(static_cast<qsizetype>(payload.size() + 4));
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Highest byte first: a length of 300 goes out as 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(static_cast<char>((length >> shift) & 0xFFU));
    frame.append(payload.data(), static_cast<qsizetype>(payload.size()));
    return frame;
}

void FrameReader::append(QByteArrayView bytes)
{
    if (!m_broken)
        m_buffer.append(bytes);
}

bool FrameReader::feed(QByteArrayView bytes, const std::function<bool(const Json&)>& onFrame)
{
    append(bytes);
    Json frame;
    for (;;) {
        const Result result = next(frame);
        if (result == Result::Broken)
            return false;
        // The frame at which onFrame stops is already taken; those behind it stay buffered for the
        // next call.
        if (result == Result::NeedMore || !onFrame(frame))
            return true;
    }
}

FrameReader::Result FrameReader::next(Json& frame)
{
    if (m_broken)
        return Result::Broken;
    if (m_buffer.size() < 4)
        return Result::NeedMore;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length = (length << 8) | static_cast<unsigned char>(m_buffer[i]);
    // Checked before the body is waited for, so an oversized frame is not collected first.
    if (length > m_maxFrameBytes) {
        m_broken = true;
        m_buffer.clear();
        return Result::Broken;
    }
    // Summed in 64 bits, so a length near the 32-bit limit cannot wrap round.
    if (static_cast<std::uint64_t>(m_buffer.size()) < 4ULL + length)
        return Result::NeedMore;
    auto parsed = parseBoundedJson(QByteArrayView(m_buffer).sliced(4, length));
    m_buffer.remove(0, 4 + static_cast<qsizetype>(length));
    Json* object = std::get_if<Json>(&parsed);
    // A length of 0 ends here too, as empty text is not JSON.
    if (!object || !object->is_object()) {
        m_broken = true;
        m_buffer.clear();
        return Result::Broken;
    }
    frame = std::move(*object);
    return Result::Frame;
}

} // namespace velmor::standins
