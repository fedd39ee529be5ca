#pragma once
// What the store's models share: their default request routine and their failure end.
#include "app/account/model/user_model.h"
#include "app/foundation/transport/api_client.h"

#include <exception>
#include <functional>
#include <memory>

namespace velmor::app {

// Requests through `api`; once the client is gone, a request fails.
[[nodiscard]] RequestRoutine requestsThrough(const std::shared_ptr<ApiClient>& api);

// An error without a message becomes one with the translation of "unexpected_error";
// "invalid token" and "invalid user" end the session through `account` when a page is
// mounted (and nothing more happens without one); every other error goes to onError, then
// `notifyListeners` runs when `notify`.
void handleStoreError(std::exception_ptr error, ErrorCallback onError, UserModel* account, bool notify,
                      const std::function<void()>& notifyListeners);

} // namespace velmor::app
