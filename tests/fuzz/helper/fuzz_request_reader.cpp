// Bytes a client sends on the helper socket, as the helper reads them: frames of at most
// kHelperMaxFrameBytes, each read as a request. A request it accepts names one of the twelve selectors with
// arguments of that selector's kinds; nothing may crash or throw.
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "tests/fuzz/support/chunked_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::standins;
    FrameReader reader(kHelperMaxFrameBytes);
    velmor::fuzz::feedInChunks(data, size, 1U << 18, [&](QByteArrayView chunk) {
        bool open = true;
        const bool intact = reader.feed(chunk, [&](const Json& frame) {
            const auto request = readHelperRequest(frame);
            if (!request) {
                open = false;
                return false;
            }
            bool known = false;
            for (const HelperSelector& selector : helperSelectors())
                known = known || (request->selector == selector.name && request->args.size() == selector.args.size());
            if (!known || !request->args.is_array())
                __builtin_trap();
            return true;
        });
        return intact && open;
    });
    return 0;
}
