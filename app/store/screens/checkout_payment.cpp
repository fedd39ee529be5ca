/*
 * Runs a checkout as a page's busy action, and builds the order body and the failure dialog that
 * go with it. runCheckout wraps the caller's callbacks so that they fall silent once the page is
 * gone, then lets the action start payThenEnd, which shows the progress and passes the payment to
 * payUnderProgress. An error or reply comes back through those wrappers after the progress is
 * dismissed, and the action ends last.
 */
#include "app/store/screens/checkout_payment.h"

#include "app/account/model/account_error.h"
#include "app/shell/views/dialog_view.h"

#include <QPointer>

namespace velmor::app {

namespace {

constexpr QRgb kCheckoutFailureAccent = 0xFFF44336u;

// The action's call: the payment under its progress, then the action's end.
QCoro::Task<void> payThenEnd(CheckoutCall call, BusyAction::Failed onError, BusyAction::Done onDone)
{
    if (call.progress.show)
        call.progress.show();
    auto paying = payUnderProgress(call.store, std::move(call.context), std::move(call.method), std::move(call.body),
                                   std::move(call.progress.dismiss), std::move(onError), std::move(call.onReply));
    co_await std::move(paying);
    // Reached also when there was no store or neither callback ran, so the busy state ends with
    // the payment, whatever its outcome.
    onDone();
}

} // namespace

Json planOrderBody(const Plan& plan, qint64 devices)
{
    Json body = Json::object();
    body["pid"] = plan.pid ? Json(toUtf8String(*plan.pid)) : Json();
    body["currency"] = nullptr;
    // With plan.link at 3, 5 devices give "2", while 3 or fewer give "0", so no negative number is
    // sent.
    body["link"] = devices > plan.link ? std::to_string(devices - plan.link) : std::string("0");
    return body;
}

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
    // After a callback has run this is a second call, so `dismiss` must bear being repeated.
    dismiss();
}

QCoro::Task<void> runCheckout(ScreenState& page, BusyAction& action, CheckoutCall call)
{
    const QPointer<ScreenState> shown(&page);
    BusyAction::Failed onFailed = [shown, showFailed = std::move(call.showFailed)](std::exception_ptr error) {
        if (shown && shown->mounted() && showFailed)
            showFailed(errorMessageOf(error).value_or(QString()));
    };
    // The caller's function moves into the capture before the assignment replaces it, so the
    // wrapper doesn't call itself.
    call.onReply = [shown, onReply = std::move(call.onReply)](const Json& reply) {
        if (shown && onReply)
            onReply(reply);
    };
    // Capturing `call` by reference works because this coroutine's frame holds it until the await
    // below finishes.
    auto running = action.run(
        [&call](BusyAction::Failed onError, BusyAction::Done onDone) {
            return payThenEnd(std::move(call), std::move(onError), std::move(onDone));
        },
        std::move(onFailed));
    co_await std::move(running);
}

MessageDialogOptions checkoutFailedDialog(QString title, QString message)
{
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.title = std::move(title);
    options.titleColor = QColor::fromRgba(kCheckoutFailureAccent);
    options.message = std::move(message);
    return options;
}

} // namespace velmor::app
