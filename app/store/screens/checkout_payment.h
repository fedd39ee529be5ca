#pragma once
// The payment step that the store's checkout and the plan upgrade share: `StoreModel.pay`
// under a progress dialog that goes however the payment ends.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/store/model/store_model.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

// The caller has shown the progress dialog. `dismiss` runs before onFailed and onReply, and
// once more when the payment ends without either (nothing sent while another runs, no
// model, an ended session that calls neither).
QCoro::Task<void> payUnderProgress(StoreModel* store, std::optional<NavigationContext> context, QString method,
                                   Json body, std::function<void()> dismiss, ErrorCallback onFailed,
                                   StoreModel::PaymentCallback onReply);

} // namespace velmor::app
