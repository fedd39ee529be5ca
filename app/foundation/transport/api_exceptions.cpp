/*
 * Turns JSON error maps into typed exceptions. Both exception types compose their full text once,
 * while being built, because what() hands out a pointer that must stay valid as long as the object
 * lives. A handler for ApiException also catches the ExchangeFailure that throwEnvelopeError
 * raises, so code that must tell the two apart has to catch the derived type first.
 */
#include "app/foundation/transport/api_exceptions.h"

#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/transport_translation.h"

namespace velmor::app {
namespace {

// A member that must be a text when it is there at all.
std::optional<QString> optionalText(const Json& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    // A wrong type is not treated as absent: fromErrorMap then ends in std::invalid_argument,
    // which handlers for ApiException do not catch.
    if (!it->is_string())
        throw std::invalid_argument(std::string("error map: \"") + key + "\" is not a text");
    return toQString(it->get_ref<const std::string&>());
}

} // namespace

ApiException::ApiException(QString message, std::optional<QString> reason, std::optional<Json> error)
    : m_error(std::move(error)), m_message(std::move(message)), m_reason(std::move(reason))
{
    m_what = toString().toStdString();
}

ApiException ApiException::fromErrorMap(const Json& map)
{
    std::optional<QString> message = optionalText(map, "message");
    std::optional<QString> reason = optionalText(map, "reason");
    return ApiException(message ? *message : translate(QStringLiteral("error_503")), std::move(reason), map);
}

void throwEnvelopeError(const Json& envelope, const Json& error)
{
    if (!envelope.is_object() || !envelope.contains("rawResponse"))
        throw ExchangeFailure(ApiException::fromErrorMap(error));
    throw ApiException::fromErrorMap(error);
}

QString ApiException::toString() const
{
    // With reason "denied" and message "No access" the text is "ApiException: denied -> No
    // access"; without a reason it is "ApiException: No access".
    QString text = QStringLiteral("ApiException: ");
    if (m_reason)
        text += *m_reason + QStringLiteral(" -> ");
    return text + m_message;
}

ZorvikException::ZorvikException(const Json& error)
    : m_error(error)
{
    m_code = textOfKey(error, "code");
    m_type = textOfKey(error, "type");
    if (std::optional<QString> message = textOfKey(error, "message"))
        m_message = *message;
    else
        m_message = translate(QStringLiteral("error_503_with_code"),
                              {{QStringLiteral("code"), m_code.value_or(QStringLiteral("N/A"))}});
    m_what = toString().toStdString();
}

QString ZorvikException::toString() const
{
    return QStringLiteral("ZORVIKException: ") + m_message;
}

} // namespace velmor::app
