// A message-transport answer is whatever the peer wrote before closing. Its decode must
// never crash or throw, must give exactly one of an object or a coded error, and the
// scrambling must stay a bijection.
#include "app/foundation/transport/message_connection.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > (1u << 20))
        return 0;
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (scrambleAnswer(unscrambleAnswer(received)) != received)
        __builtin_trap();

    const MessageResult result = decodeMessageAnswer(received);
    if (result.data.has_value() == result.error.has_value())
        __builtin_trap();
    if (result.data && !result.data->is_object())
        __builtin_trap();
    if (result.error) {
        const QString code = result.code();
        if (code != QLatin1String("6005") && code != QLatin1String("6006") && code != QLatin1String("6007")
            && code != QLatin1String("6003"))
            __builtin_trap();
        if (code == QLatin1String("6005") && size != 0)
            __builtin_trap();
    }
    return 0;
}
