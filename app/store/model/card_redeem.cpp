/*
 * Redeems a code in two stages: redeemCardRequest sends it and turns a refusal into an exception,
 * and redeemCard wraps that with the session's token, error routing and a status refresh. The
 * store and account models may disappear during a wait, so both are held through QPointer and
 * checked again afterwards. On each path onFinally is either called here or handed on to the
 * store's error handling or the refresh.
 */
#include "app/store/model/card_redeem.h"

#include "app/store/model/coupon_requests.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/shell_seams.h"
#include "app/store/model/store_model.h"

#include <QPointer>

#include <exception>
#include <memory>

namespace velmor::app {

namespace {

QString redeemText(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

// A missing reason equals neither text, so it is not reported as an invalid code.
bool isUnknownCodeReason(const std::optional<QString>& reason)
{
    return reason == QLatin1String("not found") || reason == QLatin1String("record not found");
}

} // namespace

QCoro::Task<Json> redeemCardRequest(RequestRoutine request, QString token, QString code)
{
    // l10n-keys: redemption_code_required, redemption_code_invalid
    if (code.isEmpty())
        throw ApiException(redeemText("redemption_code_required"));
    RequestOptions options;
    options.body = Json{{"cardno", toUtf8String(code)}, {"token", toUtf8String(token)}};
    const QString path = chooseApiPath(QString::fromLatin1(kLegacyCardRedeemPath), QString::fromLatin1(kCardRedeemPath));
    auto sending = sendForStatus(std::move(request), path, std::move(options));
    StatusReply reply = co_await std::move(sending);
    Json data = std::move(reply.data);
    if (reply.ok)
        co_return data;
    const std::optional<QString> reason = textOfKey(data, "reason");
    if (isUnknownCodeReason(reason))
        throw ApiException(redeemText("redemption_code_invalid"), reason, data);
    // Without a reason the message is empty, which leaves the wording to whoever handles the
    // error.
    throw ApiException(reason.value_or(QString()), reason, data);
}

QCoro::Task<void> redeemCard(StoreModel& storeModel, QString code, ErrorCallback onError, DoneCallback onFinally,
                             RedeemReplyCallback onSuccess)
{
    QPointer<StoreModel> store(&storeModel);
    QPointer<UserModel> account(storeModel.userModel());
    // An early end still closes the caller's progress.
    if (!rootNavigatorKey().currentContext() || !account) {
        if (onFinally)
            onFinally();
        co_return;
    }
    // Without a session the request still goes out, with an empty token, and the service decides.
    const QString token = account->session() ? account->session()->token : QString();
    std::exception_ptr failure;
    Json reply;
    try {
        auto redeeming = redeemCardRequest(storeModel.requestRoutine(), token, std::move(code));
        reply = co_await std::move(redeeming);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The store's handler takes over both callbacks. If the store is gone, onFinally is called
        // directly and onError is not used.
        if (store)
            store->handleError(failure, std::move(onError), std::move(onFinally));
        else if (onFinally)
            onFinally();
        co_return;
    }
    // The account model can vanish while the request runs; then there is no status to refresh and
    // onSuccess is not called.
    if (!account) {
        if (onFinally)
            onFinally();
        co_return;
    }
    StatusRefreshOptions refresh;
    // Moved into the refresh, which now has the duty to run it; calling it here as well would
    // close the caller's progress twice.
    refresh.onDone = std::move(onFinally);
    // The account model has dealt with a failed refresh (an ended session included); the
    // code is spent all the same.
    refresh.onError = [](std::exception_ptr) {};
    auto refreshing = account->refreshUserStatus(std::move(refresh));
    co_await std::move(refreshing);
    if (onSuccess)
        onSuccess(reply);
}

} // namespace velmor::app
