// The IP-information service's answer, as the transport hands it over: a decoded JSON
// value, or text. Reading it must never crash or throw (text holding JSON nested however
// deep among them), and what it keeps must come from the answer's own entries.
#include "app/connection/model/ip_information.h"
#include "app/foundation/text/bounded_json.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > (1U << 20))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Decoded as the transport decodes a body; text with a leading blank or nested too deep
    // stays text.
    const Json decoded = parseJsonOrNone(text).value_or(Json());
    for (const Json& answer : {decoded, Json(text)}) {
        const std::optional<IpInformation> information = readIpInformation(answer);
        if (!information)
            continue;
        for (const auto& [key, value] : information->metadata.items()) {
            if (key != "ip" && key != "hostname" && key != "city" && key != "region" && key != "org")
                __builtin_trap();
        }
        if (!information->ip.isEmpty() && !information->metadata.contains("ip"))
            __builtin_trap();
    }
    return 0;
}
