/*
 * Runs the shop notice as one coroutine, from configured text through link check, dialog and link
 * opening to the host's coupon step, with the host's copy kept in the coroutine for the callbacks.
 */
#include "app/content/screens/notices/shop_popup.h"

#include "app/content/screens/notices/notice_popup.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {

namespace {

void applyCoupon(const ShopPopupHost& host)
{
    if (host.applyPendingCoupon)
        host.applyPendingCoupon();
}

} // namespace

QCoro::Task<void> showShopPopup(ShopPopupHost host)
{
    const QString text = configuredText(QStringLiteral("shop_popup"));
    if (text.isEmpty()) {
        applyCoupon(host);
        co_return;
    }
    const QString link = configuredText(QStringLiteral("shop_popup_link"));
    auto checking = noticeLinkOpens(link);
    const bool linkOpens = co_await std::move(checking);
    // Asked after the link check, during which the page may have closed; a host without a `shown`
    // function counts as gone.
    if (!host.shown || !host.shown())
        co_return;

    // l10n-keys: notice_store_title
    MessageDialogOptions options = noticeDialogOptions(QStringLiteral("notice_store_title"), text, linkOpens);
    auto showing = showMessageDialog(noticeDialogContext(host.context), std::move(options));
    const RouteValue answer = co_await std::move(showing);
    auto opening = openNoticeLink(link, linkOpens, answer, QStringLiteral("launch_url_shop_notice"));
    co_await std::move(opening);
    // Reached only once the link step has finished too.
    applyCoupon(host);
}

} // namespace velmor::app
