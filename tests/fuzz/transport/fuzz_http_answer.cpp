// An HTTP answer is whatever the host sends: a content type, a status and a body. From the
// bytes to the reply envelope nothing may crash or hang, the only failure is a decode error
// of the transport, and the envelope holds exactly one of "data" or "error".
//
// Input: the content type up to the first line break, two bytes of status, then the body.
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/http_body.h"
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/transport_error.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > (1u << 20))
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd < 0 || input.size() < lineEnd + 3)
        return 0;

    HttpReply reply;
    reply.headers.emplace_back("Content-Type", input.left(lineEnd));
    reply.status = (static_cast<unsigned char>(input[lineEnd + 1]) << 8 | static_cast<unsigned char>(input[lineEnd + 2]))
                   % 600;
    reply.body = input.mid(lineEnd + 3);

    std::optional<Json> answer;
    try {
        const QString text = decodeBodyText(reply.body, reply.header("content-type"));
        answer = answerFromText(text);
        if (text.isEmpty() != !answer.has_value())
            __builtin_trap();
    } catch (const TransportError& error) {
        // Bytes the charset does not allow, or an object nested too deep.
        if (error.kind() != TransportError::Kind::Format)
            __builtin_trap();
        return 0;
    }
    if (answer && !answer->is_object())
        __builtin_trap();

    static ApiClient client;
    const Json envelope = client.normaliseEnvelope(std::move(answer), QString(), /*absolute=*/true, &reply);
    if (!envelope.is_object() || envelope.contains("data") == envelope.contains("error"))
        __builtin_trap();
    if (envelope.contains("error") && !envelope.contains("rawResponse"))
        __builtin_trap();
    (void)envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
}
