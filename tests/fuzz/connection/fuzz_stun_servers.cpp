// The remote "stun_servers" text: any text must give a non-empty list (the built-in one
// when the text is no usable list, nested too deep among them); a server text without a colon
// is on port 3478.
#include "app/connection/model/stun_client.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > (1U << 20))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<StunServer> builtIn{{QStringLiteral("stun.example.net"), kDefaultStunPort}};
    const std::vector<StunServer> servers = stunServers(text, builtIn);
    if (servers.empty())
        __builtin_trap();
    const StunServer one = parseStunServer(text);
    if (!text.contains(QLatin1Char(':')) && one.port != kDefaultStunPort)
        __builtin_trap();
    return 0;
}
