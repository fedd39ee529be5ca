/*
 * Builds the request routine that the store's requests go through and decides where a failed
 * operation ends. An error is first given a message, and that message then chooses between the
 * caller's onError and the account model's end of the session.
 */
#include "app/store/model/store_calls.h"

#include "app/account/model/account_error.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"

#include <stdexcept>

namespace velmor::app {

RequestRoutine requestsThrough(const std::shared_ptr<ApiClient>& api)
{
    // The routine holds the client weakly, so keeping a copy of it does not keep the client alive;
    // the owner of the shared pointer has to.
    std::weak_ptr<ApiClient> weak = api;
    return [weak](QString path, RequestOptions options) -> QCoro::Task<ReplyEnvelope> {
        const std::shared_ptr<ApiClient> client = weak.lock();
        if (!client)
            throw std::runtime_error("the request client is gone");
        return client->request(std::move(path), std::move(options));
    };
}

void handleStoreError(std::exception_ptr error, ErrorCallback onError, UserModel* account, bool notify,
                      const std::function<void()>& notifyListeners)
{
    QString message;
    if (const std::optional<QString> carried = errorMessageOf(error)) {
        message = *carried;
    } else {
        message = shellSeams().translate(QStringLiteral("unexpected_error"), std::nullopt);
        // The exception is replaced as well as the text, so onError receives an error that carries
        // the translated message.
        error = std::make_exception_ptr(AccountError(message));
    }
    if (!isInvalidSessionMessage(message)) {
        if (onError)
            onError(error);
        if (notify && notifyListeners)
            notifyListeners();
        return;
    }
    // onError is not called directly on this path; it is handed to the account model. Without an
    // account the error ends here, just as it does without a mounted page.
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (context && context->mounted() && account)
        account->handleInvalidSession(*context, error, std::move(onError), notify);
}

} // namespace velmor::app
