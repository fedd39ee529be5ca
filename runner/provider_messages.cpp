/*
 * Writes the runner's JSON messages to the provider and sorts the provider's STUN answer into a
 * document or an error. Outgoing text passes through the JSON writer, which escapes it and
 * replaces invalid UTF-8. An answer is tested in a fixed order: no data is -3, unreadable JSON
 * keeps the parser's error, a wrong id is -4 and a reported error is -5.
 */
#include "runner/provider_messages.h"

#include <QUuid>

#include <variant>

namespace velmor::runner {

namespace {

// Returns the text with its quotes, so a"b becomes "a\"b". With the replace handler, invalid UTF-8
// turns into a replacement character instead of an exception.
std::string jsonString(const QString& text)
{
    return Json(text.toUtf8().toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

QByteArray settingMessage(const QString& cmd, const std::vector<std::pair<QString, std::optional<QString>>>& members)
{
    // Put together by hand to fix the layout and keep the caller's member order: a missing rule
    // gives {"cmd": "setrule", "rules":null}, with a space after the first colon and none after
    // the later ones.
    std::string text = "{\"cmd\": " + jsonString(cmd);
    for (const auto& [key, value] : members)
        text += ", " + jsonString(key) + ":" + (value ? jsonString(*value) : std::string("null"));
    text += "}";
    return QByteArray::fromStdString(text);
}

QByteArray stunRequest(const QString& id, const QString& server, const QString& port, bool preferIPv6)
{
    const Json request{{"cmd", "stun"},
                       {"id", id.toStdString()},
                       {"server", server.toUtf8().toStdString()},
                       {"port", port.toUtf8().toStdString()},
                       {"prefer_ipv6", preferIPv6}};
    return QByteArray::fromStdString(request.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString newStunRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Error stunError(int code, const QString& description)
{
    return Error{QString::fromLatin1(kStunErrorDomain), code, description, {}};
}

StunOutcome readStunAnswer(const std::optional<QByteArray>& data, const QString& requestId)
{
    if (!data || data->isEmpty())
        return {std::nullopt, stunError(-3, QStringLiteral("No response data"))};
    auto parsed = standins::parseBoundedJson(*data);
    if (Error* parserError = std::get_if<Error>(&parsed)) {
        Error error = *parserError;
        const QString raw = QString::fromUtf8(*data);
        // Decoding replaces invalid bytes, so the text encodes back to the same bytes only when
        // the data was valid UTF-8.
        const bool readable = raw.toUtf8() == *data;
        const QString base = parserError->localizedDescription.isEmpty() ? QStringLiteral("(no description)")
                                                                         : parserError->localizedDescription;
        error.localizedDescription = base + QStringLiteral(", raw response received: ")
                                     + (readable ? raw : QStringLiteral("(unreadable response)"));
        error.userInfo[QStringLiteral("description")] = error.localizedDescription;
        return {std::nullopt, std::move(error)};
    }
    Json& answer = std::get<Json>(parsed);
    const auto id = answer.is_object() ? answer.find("id") : answer.end();
    // The id is tested before "error", so an error meant for another request counts as a mismatch.
    // The comparison is case-sensitive: the provider has to return the upper-case id unchanged.
    if (!answer.is_object() || id == answer.end() || !id->is_string()
        || QString::fromStdString(id->get<std::string>()) != requestId)
        return {std::nullopt, stunError(-4, QStringLiteral("Mismatched response id"))};
    // The presence of the key decides, not its value; a value that is not text is reported as its
    // JSON.
    if (const auto error = answer.find("error"); error != answer.end())
        return {std::nullopt, stunError(-5, error->is_string() ? QString::fromStdString(error->get<std::string>())
                                                               : QString::fromStdString(error->dump()))};
    return {std::move(answer), std::nullopt};
}

} // namespace velmor::runner
