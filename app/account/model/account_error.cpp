/*
 * Carries a message to show through exceptions: errorMessageOf rethrows a captured error to learn
 * its type and takes the text of the three kinds that have one.
 */
#include "app/account/model/account_error.h"

#include "app/foundation/text/json.h"
#include "app/foundation/transport/api_exceptions.h"

namespace velmor::app {

AccountError::AccountError(QString message)
    : std::runtime_error(toUtf8String(message)), m_message(std::move(message))
{
}

std::optional<QString> errorMessageOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const AccountError& e) {
        return e.message();
    } catch (const ApiException& e) {
        return e.message();
    } catch (const ZorvikException& e) {
        return e.message();
    } catch (...) {
        // A plain std::runtime_error, as thrown for a malformed reply, ends here: its what() text
        // is not passed on.
        return std::nullopt;
    }
}

bool isInvalidSessionMessage(const QString& message)
{
    return message == QLatin1String("invalid token") || message == QLatin1String("invalid user");
}

} // namespace velmor::app
