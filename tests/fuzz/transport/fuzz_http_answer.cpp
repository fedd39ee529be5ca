// An HTTP answer is whatever the host sends: a content type, a status and a body. From the
// bytes to the reply envelope nothing may crash or hang, the only failure is a decode error
// of the transport, and the envelope holds exactly one of "data" or "error".
//
// A reader that takes arrays over while the body is read (as the node list's does) reads it
// as the generic one does, and hands over texts that read back as arrays.
//
// Input: the content type up to the first line break, two bytes of status, then the body.
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/http_body.h"
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/transport_error.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Takes over every array one or two keys deep and keeps the texts it is handed.
class ShallowArrays final : public velmor::app::JsonArrayTap {
public:
    std::vector<std::string> texts;

    bool claims(const std::vector<Step>& path) override
    {
        if (path.empty() || path.size() > 2)
            return false;
        for (const Step& step : path) {
            if (step.inArray)
                return false;
        }
        return true;
    }
    void begin() override {}
    void startObject() override {}
    void endObject() override {}
    void startArray() override {}
    void endArray() override {}
    void key(std::string&) override {}
    void value(velmor::app::Json&&) override {}
    void end(std::string_view text) override { texts.emplace_back(text); }
};

// A reader that takes arrays over reads the body as the generic one does (the same answer
// or the same refusal), and each text it hands over reads back as an array.
void checkTakenArrays(const QString& text, bool genericRefused, const std::optional<velmor::app::Json>& generic)
{
    using namespace velmor::app;
    auto tap = std::make_shared<ShallowArrays>();
    std::optional<Json> taken;
    bool refused = false;
    try {
        taken = answerFromText(text, [tap](std::string_view body) { return parseBoundedJson(body, *tap); });
    } catch (const TransportError&) {
        refused = true;
    }
    if (refused != genericRefused || taken.has_value() != generic.has_value())
        __builtin_trap();
    if (refused || !taken || taken->contains("data") != generic->contains("data"))
        return;
    // A body that did not read as an object is carried as text either way.
    if (tap->texts.empty() && *taken != *generic)
        __builtin_trap();
    for (const std::string& array : tap->texts) {
        const BoundedJsonParse back = parseBoundedJson(array);
        if (!back.ok() || !back.value->is_array())
            __builtin_trap();
    }
}

} // namespace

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
    QString text;
    try {
        text = decodeBodyText(reply.body, reply.header("content-type"));
    } catch (const TransportError& error) {
        // Bytes the charset does not allow.
        if (error.kind() != TransportError::Kind::Format)
            __builtin_trap();
        return 0;
    }
    try {
        answer = answerFromText(text);
        if (text.isEmpty() != !answer.has_value())
            __builtin_trap();
    } catch (const TransportError& error) {
        // An object nested too deep.
        if (error.kind() != TransportError::Kind::Format)
            __builtin_trap();
        checkTakenArrays(text, true, std::nullopt);
        return 0;
    }
    checkTakenArrays(text, false, answer);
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
