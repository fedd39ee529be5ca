// A STUN answer is whatever reached the socket. Reading it must never crash, must accept
// only a Binding success answer of the asked transaction, and must give a real address.
#include "app/connection/model/stun_client.h"

#include <QByteArray>
#include <QHostAddress>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 4096)
        return 0;
    const QByteArray datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The datagram's own id, so that the walk over the attributes is reached, and another.
    const QByteArray ownId = datagram.mid(8, 12);
    const QByteArray otherId(12, '\x5a');
    for (const QByteArray& id : {ownId, otherId}) {
        const std::optional<MappedAddress> mapped = parseBindingResponse(datagram, id);
        if (!mapped)
            continue;
        if (datagram.size() < 20 || datagram[0] != 0x01 || datagram[1] != 0x01 || datagram.mid(8, 12) != id)
            __builtin_trap();
        if (QHostAddress(mapped->address).isNull())
            __builtin_trap();
    }
    return 0;
}
