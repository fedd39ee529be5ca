/*
 * Calls methods on the native side over a method channel and translates between the app's Json and
 * the channel's own value type. invokeVpnChannel encodes the arguments, awaits the envelope and
 * sorts it into a value, an error or neither. Only "get_status" hands its failures to the caller;
 * for other methods a platform error goes to the native log through logToNative and the result
 * stays empty. answerText and fromEncodable then read the returned values.
 */
#include "app/connection/model/vpn_channel.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/text_form.h"

#include <cstdint>
#include <utility>

namespace velmor::app {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodEnvelope;

std::string VpnChannelError::text() const
{
    // An error without a message is shown as its bare code, with no trailing colon.
    if (message.empty())
        return code;
    return code + ": " + message;
}

QCoro::Task<VpnCallResult> invokeVpnChannel(engine::MethodChannel& channel, std::string method,
                                            std::optional<Json> arguments)
{
    EncodableValue encoded = arguments ? toEncodable(*arguments) : EncodableValue();
    // The status read is the one call whose caller tells a failure from "false".
    const bool passFailuresOn = method == "get_status";
    MethodEnvelope envelope = co_await channel.invokeMethod(method, std::move(encoded));

    VpnCallResult result;
    switch (envelope.kind) {
    case MethodEnvelope::Kind::Success:
        // A null answer leaves the value unset, so for methods other than "get_status" a caller
        // cannot tell it from a failure.
        if (!envelope.result.isNull())
            result.value = std::move(envelope.result);
        break;
    case MethodEnvelope::Kind::Error: {
        VpnChannelError error{VpnChannelError::Kind::Platform, envelope.error.code,
                              envelope.error.message};
        if (passFailuresOn)
            result.error = std::move(error);
        else
            spawn(logToNative(channel, method + ": " + error.text()));
        break;
    }
    case MethodEnvelope::Kind::NotImplemented:
        // For other methods a missing handler is neither reported nor logged, and the caller gets
        // an empty result.
        if (passFailuresOn)
            result.error = VpnChannelError{VpnChannelError::Kind::NotImplemented,
                                           "not_implemented", "no handler for " + method};
        break;
    }
    co_return result;
}

// Calls the channel directly and not through invokeVpnChannel: there, a failing "print" would be
// logged by another "print", and so on without end.
QCoro::Task<void> logToNative(engine::MethodChannel& channel, std::string message)
{
    EncodableMap arguments;
    arguments.set(EncodableValue("message"), EncodableValue(std::move(message)));
    try {
        co_await channel.invokeMethod("print", EncodableValue(std::move(arguments)));
    } catch (...) {
        // Logging must never disturb its caller; there is nowhere left to report this.
    }
}

std::optional<QString> answerText(const std::optional<EncodableValue>& answer)
{
    if (!answer || answer->isNull())
        return std::nullopt;
    // A string is returned as it is; other kinds go through Json to their text form.
    if (const auto* text = answer->getIf<std::string>())
        return toQString(*text);
    return textForm(fromEncodable(*answer));
}

Json fromEncodable(const EncodableValue& value)
{
    if (value.isNull())
        return Json();
    if (const auto* flag = value.getIf<bool>())
        return Json(*flag);
    if (const auto* number = value.getIf<std::int32_t>())
        return Json(static_cast<std::int64_t>(*number));
    if (const auto* number = value.getIf<std::int64_t>())
        return Json(*number);
    if (const auto* real = value.getIf<double>())
        return Json(*real);
    if (const auto* text = value.getIf<std::string>())
        return Json(*text);
    // Json gets raw bytes as a list of numbers, so the bytes 1 and 255 become [1,255].
    if (const auto* bytes = value.getIf<std::vector<std::uint8_t>>()) {
        Json list = Json::array();
        for (std::uint8_t byte : *bytes)
            list.push_back(static_cast<std::int64_t>(byte));
        return list;
    }
    if (const auto* items = value.getIf<EncodableList>()) {
        Json list = Json::array();
        for (const EncodableValue& item : *items)
            list.push_back(fromEncodable(item));
        return list;
    }
    // A value of a kind not tested above also ends here, as an empty object.
    Json object = Json::object();
    if (const auto* map = value.getIf<EncodableMap>()) {
        for (const auto& [key, item] : *map) {
            const auto* name = key.getIf<std::string>();
            // Json keys are texts, so another kind of key is replaced by its text form. If two
            // keys come out the same, the later item overwrites the earlier.
            object[name ? *name : toUtf8String(textForm(fromEncodable(key)))] = fromEncodable(item);
        }
    }
    return object;
}

} // namespace velmor::app
