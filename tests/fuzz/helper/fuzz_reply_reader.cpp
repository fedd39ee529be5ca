// Bytes the helper sends, as the runner's connection reads them: a greeting, then replies.
// A reply it accepts has an integer id and an array of values; nothing may crash or throw.
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "tests/fuzz/support/chunked_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::standins;
    FrameReader reader(kHelperMaxFrameBytes);
    bool greeted = false;
    velmor::fuzz::feedInChunks(data, size, 1U << 18, [&](QByteArrayView chunk) {
        bool open = true;
        const bool intact = reader.feed(chunk, [&](const Json& frame) {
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
        });
        return intact && open;
    });
    return 0;
}
