// The IP-information service's answer, as the transport hands it over: a decoded JSON
// value, or text. Reading it must never crash or throw, and what it keeps must come from
// the answer's own entries.
#include "app/connection/model/ip_information.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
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
