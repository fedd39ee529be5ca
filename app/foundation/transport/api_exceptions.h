#pragma once
// The two exception types that carry service failures inside feature flows.
//
// ApiException: a failure the service reported (the error map of an error envelope, or
// the data of a reply that says "fail"). ZorvikException: a failed exchange of the
// message transport, with its numbered code.
#include "app/foundation/text/json.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmor::app {

class ApiException : public std::exception {
public:
    ApiException(QString message, std::optional<QString> reason = std::nullopt,
                 std::optional<Json> error = std::nullopt);

    // From an error map or a reply's data map. A map without "message" gets the translated
    // default ("error_503"); a "message" or "reason" that is present but not a text throws
    // std::invalid_argument.
    [[nodiscard]] static ApiException fromErrorMap(const Json& map);

    [[nodiscard]] const std::optional<Json>& error() const { return m_error; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const std::optional<QString>& reason() const { return m_reason; }

    // "ApiException: ", then the reason and " -> " when there is one, then the message.
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::optional<Json> m_error;
    QString m_message;
    std::optional<QString> m_reason;
    std::string m_what;
};

// The error map of an envelope the client made itself because the exchange failed: no
// answer came, or none that could be read. The service refused nothing. Such an envelope
// carries no "rawResponse"; every envelope made from an answer does.
class ExchangeFailure : public ApiException {
public:
    explicit ExchangeFailure(ApiException error) : ApiException(std::move(error)) {}
};

// The error of an envelope's error map: an ExchangeFailure when the envelope was made without
// an answer, else an ApiException.
[[noreturn]] void throwEnvelopeError(const Json& envelope, const Json& error);

class ZorvikException : public std::exception {
public:
    // The name under which failures of this type are reported.
    static constexpr const char* kTypeName = "ZORVIKException";

    // From an error map {"message", "code", "type"}. Without "message" the text is the
    // translation of "error_503_with_code" with the code (or "N/A") filled in.
    explicit ZorvikException(const Json& error);

    [[nodiscard]] const std::optional<Json>& error() const { return m_error; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const std::optional<QString>& code() const { return m_code; }
    [[nodiscard]] const std::optional<QString>& type() const { return m_type; }

    // "ZORVIKException: " followed by the message.
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::optional<Json> m_error;
    QString m_message;
    std::optional<QString> m_code;
    std::optional<QString> m_type;
    std::string m_what;
};

} // namespace velmor::app
