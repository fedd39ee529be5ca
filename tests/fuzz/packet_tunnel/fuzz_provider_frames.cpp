// Bytes on the provider socket, delivered in chunks whose size the first input byte picks.
// The reader must never crash or throw; what it hands out is an object that frames and
// reads back unchanged, and once broken it stays broken.
#include "standins/packet-tunnel/frame_codec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::standins;
    if (size == 0 || size > (1U << 21))
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

    FrameReader reader;
    bool broken = false;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        const bool readable = reader.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)),
                                          [](const Json& frame) {
                                              if (!frame.is_object())
                                                  __builtin_trap();
                                              FrameReader again;
                                              Json back;
                                              again.append(encodeFrame(frame));
                                              if (again.next(back) != FrameReader::Result::Frame || back != frame)
                                                  __builtin_trap();
                                              return true;
                                          });
        if (broken && readable)
            __builtin_trap();
        broken = !readable;
        if (broken != reader.broken())
            __builtin_trap();
    }
    return 0;
}
