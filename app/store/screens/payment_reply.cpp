/*
 * Turns a payment reply into a plan and then carries the plan out: planPaymentReply only reads the
 * JSON, while openPaymentFromReply logs or opens the link and moves on to the pending route. The
 * links of fresh replies and of pending upgrades both go through openPaymentLink, which falls back
 * to a dialog with a copy button. Link openings are spawned rather than awaited, so the route
 * change does not wait for the browser. The event params built here carry the result of
 * paymentLinkOrigin, not the link itself.
 */
#include "app/store/screens/payment_reply.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/shell/router/open_route.h"
#include "app/shell/desktop/clipboard.h"
#include "app/shell/router/open_url.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QUrl>

namespace velmor::app {

namespace {

constexpr qsizetype kOriginFallbackLength = 20;

// l10n-keys: payment_link_open_failed_title payment_link_open_failed_msg copy_to_clipboard
QCoro::Task<void> showUnopenedLink(QString url)
{
    // The context is looked up now and not handed in by the caller, because the route may have
    // changed while the opening was awaited. Without one there is no place for the dialog.
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context)
        co_return;
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.title = translateFirstOfApp({QStringLiteral("payment_link_open_failed_title")}, {});
    options.message = translateFirstOfApp({QStringLiteral("payment_link_open_failed_msg")}, {});
    options.moreLines = {url};
    options.buttonLabel = translateFirstOfApp({QStringLiteral("copy_to_clipboard")}, {});
    options.showCloseButton = true;
    auto showing = showMessageDialog(*context, std::move(options));
    const RouteValue answer = co_await std::move(showing);
    if (!isConfirmed(answer))
        co_return;
    // Looked up a second time: the dialog may have stayed open for long, and the context from
    // before the wait may no longer be current.
    if (const std::optional<NavigationContext> at = rootNavigatorKey().currentContext()) {
        auto copying = copyToClipboard(*at, url, url);
        co_await std::move(copying);
    }
}

} // namespace

QCoro::Task<bool> openPaymentLink(QString url, OpenUrlOptions options)
{
    // A pay link is a web page: one that no browser takes, or that the opener fails to open,
    // is shown to the user to copy, never taken for a route name.
    auto testing = canOpenUrl(url, options.raw, options.origin);
    // The test reads options.raw and options.origin, so it has to come before options is moved
    // into the opener below.
    bool opened = co_await std::move(testing);
    if (opened) {
        auto opening = openUrlLogged(url, std::move(options));
        opened = co_await std::move(opening);
    }
    if (!opened) {
        auto showing = showUnopenedLink(url);
        co_await std::move(showing);
    }
    co_return opened;
}

QString paymentLinkOrigin(const QString& url)
{
    // Strict parsing makes a malformed link invalid instead of repairing it, so it takes the
    // fallback below.
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        return parsed.scheme() + QStringLiteral("://") + parsed.host() + portSuffix(parsed);
    // A 34-character wallet address gives its first 20 characters; a text shorter than that comes
    // back whole, and an empty one stays empty.
    return url.left(kOriginFallbackLength);
}

std::optional<PaymentReplyPlan> planPaymentReply(Json reply, const QString& method,
                                                 const std::optional<QString>& fromOid)
{
    // A null "payurl" counts as a missing one, but an empty string passes: it still gives a plan,
    // only with opensLink false.
    if (!reply.is_object() || !reply.contains("payurl") || reply["payurl"].is_null())
        return std::nullopt;
    // Fills in the caller's method on this function's own copy of the reply. It must happen before
    // the USDT test and before the reply goes into extra, as both read "method" from it.
    if (!reply.contains("method") || reply["method"].is_null())
        reply["method"] = toUtf8String(method);
    PaymentReplyPlan plan;
    plan.url = textOfKey(reply, "payurl").value_or(QString());
    plan.qrcode = textOfKey(reply, "mode").value_or(QString()).toLower() == QLatin1String("qrcode");
    plan.origin = paymentLinkOrigin(plan.url);
    const bool usdt = textOfKey(reply, "method").value_or(QString()).toLower() == QLatin1String("usdt");
    plan.opensLink = !plan.qrcode && !usdt && !plan.url.isEmpty();
    plan.extra.insertOrAssign(QStringLiteral("payment"), RouteValue::fromJson(reply));
    plan.extra.insertOrAssign(QStringLiteral("qrcode"), RouteValue(plan.qrcode));
    plan.extra.insertOrAssign(QStringLiteral("fromOid"), fromOid ? RouteValue(*fromOid) : RouteValue());
    plan.replaceCurrent = fromOid.has_value();
    return plan;
}

void openPaymentFromReply(const NavigationContext& context, const Json& reply, const QString& method,
                          const std::optional<QString>& fromOid)
{
    std::optional<PaymentReplyPlan> plan = planPaymentReply(reply, method, fromOid);
    if (!plan)
        return;
    const Json params{{"url", toUtf8String(plan->origin)}};
    // A plan that is neither a QR code nor a link to open, such as a USDT or free order, skips
    // both branches and goes straight to the pending page.
    if (plan->qrcode) {
        if (auto analytics = serviceLocator().get<AnalyticsService>())
            spawn(logEventDetached(analytics, QStringLiteral("payment_link"), params));
    } else if (plan->opensLink) {
        OpenUrlOptions options;
        options.type = QStringLiteral("launch_url_payment_link");
        options.params = params;
        spawn(openPaymentLink(plan->url, std::move(options)));
    }
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(plan->extra));
    options.replaceCurrent = plan->replaceCurrent;
    openRoute(QStringLiteral("paymentPending"), context, std::move(options));
}

void openPendingPayLink(QString link)
{
    OpenUrlOptions options;
    options.type = QStringLiteral("launch_url_payment_link");
    // The origin is taken here because the next statement moves the link away.
    options.params = Json{{"url", toUtf8String(paymentLinkOrigin(link))}};
    spawn(openPaymentLink(std::move(link), std::move(options)));
}

void openPaymentStatus(const std::optional<NavigationContext>& context, RouteMap extra, bool replaceCurrent)
{
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(extra));
    options.replaceCurrent = replaceCurrent;
    openRoute(QStringLiteral("paymentStatus"), context, std::move(options));
}

} // namespace velmor::app
