// A node's state answer, as the speed test reads it after the node closed the connection,
// and the request built from texts that come from other services (host, ISP, keyword).
// Reading must never crash or throw anything but NodeStateError; a request must stay one
// request line with its two headers, and only an unusable host may refuse it.
#include "app/connection/model/node_state.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const QByteArray response(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString host = QStringLiteral("n001.nodes.standin.test");
    try {
        (void)readNodeStateAnswer(response, host);
    } catch (const NodeStateError&) {
    }

    const QString text = QString::fromUtf8(response.left(512));
    NodeStateAsker asker;
    asker.ip = text;
    asker.isp = text;
    asker.ispKeyword = text;
    asker.country = text;
    try {
        const QByteArray request = nodeStateRequest(text, asker);
        // "GET ...\r\nHost: ...\r\nConnection: close\r\n\r\n": three line breaks and the blank line.
        if (request.count("\r\n") != 4 || !request.endsWith("\r\nConnection: close\r\n\r\n"))
            __builtin_trap();
        if (request.left(request.indexOf("\r\n")).count(' ') != 2)
            __builtin_trap();
    } catch (const NodeStateError&) {
        if (isUsableNodeHost(text))
            __builtin_trap();
    }
    return 0;
}
