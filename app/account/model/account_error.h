#pragma once
// The failures account flows hand to their error callbacks: the service's own errors
// (ApiException, ZorvikException) and a plain error that carries only a message, such as
// "invalid token". Anything else that escapes a flow has no message of its own.
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace velmor::app {

class AccountError : public std::runtime_error {
public:
    explicit AccountError(QString message);
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The message text an error carries; none for an error without one (or no error).
[[nodiscard]] std::optional<QString> errorMessageOf(const std::exception_ptr& error);

// The two messages with which the service says a session is over.
[[nodiscard]] bool isInvalidSessionMessage(const QString& message);

} // namespace velmor::app
