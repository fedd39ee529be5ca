#pragma once
// The checkout that the store page and the plan upgrade page share: `StoreModel.pay` run as
// the page's busy action, under a progress dialog that goes however the payment ends, and
// the failure dialog both pages show.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/store_model.h"
#include "app/store/records/plan.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

// The start of every order body: "pid", "currency" (null) and "link" (the devices beyond
// the plan's own, as text; "0" when none).
[[nodiscard]] Json planOrderBody(const Plan& plan, qint64 devices);

// The caller has shown the progress dialog. `dismiss` runs before onFailed and onReply, and
// once more when the payment ends without either (nothing sent while another runs, no
// model, an ended session that calls neither).
QCoro::Task<void> payUnderProgress(StoreModel* store, std::optional<NavigationContext> context, QString method,
                                   Json body, std::function<void()> dismiss, ErrorCallback onFailed,
                                   StoreModel::PaymentCallback onReply);

struct CheckoutCall {
    StoreModel* store = nullptr;
    std::optional<NavigationContext> context;
    QString method;
    Json body;
    // The progress dialog, shown once the action has begun.
    ProgressHooks progress;
    // The failure's message, shown while the page is still mounted.
    std::function<void(QString message)> showFailed;
    // The service's answer, handed over while the page lives.
    StoreModel::PaymentCallback onReply;
};

// Nothing while `action` runs. Otherwise the action begins (the page's busy flag), the
// progress shows and the payment goes out as payUnderProgress sends it; the action ends only
// when the payment has ended, so a second tap meanwhile starts no second order.
QCoro::Task<void> runCheckout(ScreenState& page, BusyAction& action, CheckoutCall call);

// The checkout failure dialog: the error picture, `title` in the failure colour, `message`.
[[nodiscard]] MessageDialogOptions checkoutFailedDialog(QString title, QString message);

} // namespace velmor::app
