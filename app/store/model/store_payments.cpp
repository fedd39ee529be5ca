// The payment entry of the store model.
#include "app/store/model/payment_requests.h"
#include "app/store/model/store_model.h"

#include "app/shell/router/app_routes.h"

#include <QPointer>

namespace velmor::app {

// Takes the busy flag, picks the sender by method and waits for its reply. Each way out that
// leaves the model alive has to release the flag, or no later payment would start.
QCoro::Task<CallOutcome> StoreModel::pay(std::optional<NavigationContext> context, ErrorCallback onError,
                                         QString method, Json body, PaymentCallback onResult)
{
    if (m_payBusy)
        co_return CallOutcome::NotRun;
    // Taken before the first wait, so a second click during the request is answered NotRun.
    m_payBusy = true;
    if (!context)
        context = rootNavigatorKey().currentContext();
    UserModel* account = userModel();
    if (!context || !account) {
        m_payBusy = false;
        co_return CallOutcome::NotRun;
    }

    QPointer<StoreModel> self(this);
    try {
        const std::optional<User>& session = account->session();
        const QString token = session ? session->token : QString();
        // A copy in the coroutine frame, which stays valid if the model and its dependencies are
        // deleted during the wait.
        const RequestRoutine request = m_dependencies.request;
        Json reply;
        if (method == QLatin1String("appstore") || method == QLatin1String("googleplay")) {
            auto sending = sendStorePayment(request, token, method, std::move(body));
            reply = co_await std::move(sending);
        } else if (method == QLatin1String("usdt")) {
            auto sending = sendPayment(request, token, method, std::move(body));
            reply = co_await std::move(sending);
        } else {
            auto sending = sendLinkPayment(request, token, method, std::move(body));
            reply = co_await std::move(sending);
        }
        // The flag went with the model, so there is nothing to release.
        if (!self)
            co_return CallOutcome::Ran;
        // The flag is still held here: a pay() started from within onResult answers NotRun.
        if (onResult)
            onResult(reply);
        m_payBusy = false;
    } catch (...) {
        if (self) {
            // Released before the error is reported, so onError may start a new payment.
            m_payBusy = false;
            handleError(std::current_exception(), std::move(onError), {}, false);
        }
    }
    co_return CallOutcome::Ran;
}

} // namespace velmor::app
