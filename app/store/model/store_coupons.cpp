// The coupon check of the store model.
#include "app/store/model/coupon_requests.h"
#include "app/store/model/store_model.h"

#include "app/shell/router/app_routes.h"

#include <QPointer>

namespace velmor::app {

QCoro::Task<CallOutcome> StoreModel::validateCoupon(std::optional<NavigationContext> context, ErrorCallback onError,
                                                    Json body, PaymentCallback onResult)
{
    if (!context)
        context = rootNavigatorKey().currentContext();
    if (!context)
        co_return CallOutcome::NotRun;
    // The model may be deleted while the request is under way, so it is looked at through this
    // pointer after the wait.
    QPointer<StoreModel> self(this);
    try {
        const UserModel* account = userModel();
        // Without an account or a session the token is empty and the check is still sent; the
        // service's answer decides.
        const QString token = account && account->session() ? account->session()->token : QString();
        auto checking = couponValidateRequest(m_dependencies.request, token, std::move(body));
        const Json reply = co_await std::move(checking);
        // The request did go out, so the answer is Ran, but onResult is not called for a model
        // that is gone.
        if (!self)
            co_return CallOutcome::Ran;
        if (onResult)
            onResult(reply);
    } catch (...) {
        // An exception thrown by onResult arrives here too, so onError can follow an onResult that
        // had already begun.
        if (self)
            handleError(std::current_exception(), std::move(onError), {}, false);
    }
    co_return CallOutcome::Ran;
}

} // namespace velmor::app
