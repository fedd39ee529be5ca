// Whatever the provider answers a STUN request with: the reader gives exactly one of an
// answer object carrying the request's id and no "error", or an error of the STUN table or
// of the JSON parser (whose text ends with the raw answer).
#include "runner/provider_messages.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::runner;
    if (size > (1U << 20))
        return 0;
    const QString id = QStringLiteral("0C9F5B1E-2A7D-4E36-9B84-6F1D2C3A4B5E");
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const StunOutcome outcome = readStunAnswer(answer, id);
    if (outcome.answer.has_value() == outcome.error.has_value())
        __builtin_trap();
    if (outcome.answer) {
        const Json& object = *outcome.answer;
        if (!object.is_object() || object.contains("error") || !object.contains("id") || !object["id"].is_string()
            || QString::fromStdString(object["id"].get<std::string>()) != id)
            __builtin_trap();
        return 0;
    }
    const Error& error = *outcome.error;
    if (error.domain == QLatin1String(kStunErrorDomain)) {
        if (error.code != -3 && error.code != -4 && error.code != -5)
            __builtin_trap();
        if (error.code == -3 && size != 0)
            __builtin_trap();
    } else if (error.domain == QLatin1String(velmor::standins::kJsonParserDomain)) {
        if (!error.localizedDescription.contains(QStringLiteral(", raw response received: ")))
            __builtin_trap();
    } else {
        __builtin_trap();
    }
    return 0;
}
