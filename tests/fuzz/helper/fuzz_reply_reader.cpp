// Bytes the helper sends, as the runner's connection reads them: a greeting, then replies.
// A reply it accepts has an integer id and an array of values; nothing may crash or throw.
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::standins;
    if (size == 0 || size > (1U << 18))
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    FrameReader reader(kHelperMaxFrameBytes);
    bool greeted = false;
    bool open = true;
    for (qsizetype at = 0; open && at < bytes.size(); at += chunk) {
        open = reader.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)), [&](const Json& frame) {
            if (!greeted) {
                greeted = greetingConforms(frame);
                open = greeted;
                return greeted;
            }
            const auto reply = readHelperReply(frame);
            if (!reply) {
                open = false;
                return false;
            }
            if (!reply->values.is_array())
                __builtin_trap();
            return true;
        }) && open;
    }
    return 0;
}
