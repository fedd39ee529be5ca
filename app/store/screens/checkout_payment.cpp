#include "app/store/screens/checkout_payment.h"

namespace velmor::app {

QCoro::Task<void> payUnderProgress(StoreModel* store, std::optional<NavigationContext> context, QString method,
                                   Json body, std::function<void()> dismiss, ErrorCallback onFailed,
                                   StoreModel::PaymentCallback onReply)
{
    if (!store) {
        dismiss();
        co_return;
    }
    auto paying = store->pay(
        std::move(context),
        [dismiss, onFailed](std::exception_ptr error) {
            dismiss();
            if (onFailed)
                onFailed(std::move(error));
        },
        std::move(method), std::move(body),
        [dismiss, onReply](const Json& reply) {
            dismiss();
            if (onReply)
                onReply(reply);
        });
    const CallOutcome outcome = co_await std::move(paying);
    (void)outcome;
    dismiss();
}

} // namespace velmor::app
