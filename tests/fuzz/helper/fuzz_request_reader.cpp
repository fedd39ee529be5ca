// Bytes a client sends on the helper socket, as the helper reads them: frames of at most
// 64 KiB, each read as a request. A request it accepts names one of the twelve selectors with
// arguments of that selector's kinds; nothing may crash or throw.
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
    bool open = true;
    for (qsizetype at = 0; open && at < bytes.size(); at += chunk) {
        open = reader.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)), [&](const Json& frame) {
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
        }) && open;
    }
    return 0;
}
