/*
 * Follows one payment from the opened page to a single outcome and passes that on to the status
 * page, analytics and attribution. The constructor fills in the missing dependencies and resolves
 * the texts; start then runs a countdown timer and a separate poll timer. Expiry, a deciding
 * answer, a sign-out and a cancelled upgrade each set m_ended and stop both timers, and later
 * ticks and answers check that flag. Requests run as detached coroutines that can outlive the
 * page, so they check that it still exists before they touch it again.
 */
#include "app/store/screens/payment_pending_page_state.h"

#include "app/account/model/account_calls.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/models/formatters.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/real_format.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/desktop/clipboard.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/shared_views.h"
#include "app/store/model/access_model.h"
#include "app/store/records/prices.h"

#include <QPointer>

// l10n-keys: payment_pending_title payment_qr_code_title payment_pending plan_current plan_new
// l10n-keys: plan_upgrade_cancel plan_upgrade_cancel_msg payment_inquiry_button time_format_hms_unit

namespace velmor::app {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMillionths = 1'000'000;
constexpr std::chrono::seconds kPollEvery{5};

QCoro::Task<void> awaitDialog(NavigationContext context, MessageDialogOptions options)
{
    auto showing = showMessageDialog(std::move(context), std::move(options));
    co_await std::move(showing);
}

// A task that is already complete, for showCancelled to return when there is no page to carry a
// dialog: its caller awaits the result either way.
QCoro::Task<void> nothingToShow()
{
    co_return;
}

// An answer without an order makes onAnswer do nothing, so the page goes on asking.
QCoro::Task<OrderAccess> noOrderAccess()
{
    co_return OrderAccess{};
}

QCoro::Task<bool> notCancelled()
{
    co_return false;
}

} // namespace

QCoro::Task<OrderAccess> appOrderAccess(QString oid, QString token)
{
    if (AccessModel* model = appAccessModel())
        return model->orderAccess(std::move(oid), std::move(token));
    return noOrderAccess();
}

QCoro::Task<bool> appCancelUpgrade(QString fromOid, QString token)
{
    if (AccessModel* model = appAccessModel())
        return model->cancelUpgrade(std::move(fromOid), std::move(token));
    return notCancelled();
}

QString hoursMinutesSeconds(std::chrono::milliseconds remaining)
{
    // Whole seconds only, the fraction cut off: 3,725,900 ms is 3725 s, shown as "1:02:05". The
    // floor of zero keeps a passed expiry from printing negative parts.
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString usdtAmountText(qint64 millionths)
{
    if (millionths <= 0)
        return {};
    // Both sides become double before the division, since an integer division would drop the
    // fraction: 2,500,000 gives 2.5, not 2.
    return formatReal(static_cast<double>(millionths) / static_cast<double>(kMillionths));
}

PaymentPendingPageState::PaymentPendingPageState(PaymentOrder order, std::optional<NavigationContext> context,
                                                 Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_order(std::move(order))
    , m_deps(std::move(dependencies))
{
    // The token function is captured, not its present value, so the reload after a payment uses
    // the token of that moment. The defaults below capture copies too, never this, and can
    // therefore be called after the page is gone.
    if (!m_deps.refreshAfterPayment)
        m_deps.refreshAfterPayment = [token = m_deps.token] {
            if (UserModel* user = appUserModel())
                spawn(user->refreshUserStatus());
            if (AccessModel* model = appAccessModel())
                spawn(model->load(token()));
        };
    if (!m_deps.openStatus)
        m_deps.openStatus = [context](RouteMap extra) { openPaymentStatus(context, std::move(extra), true); };
    // This lambda is deliberately no coroutine itself: a coroutine lambda reads its captures from
    // the closure, which may be gone when it resumes. It returns the task of a function that holds
    // its arguments by value in its own frame.
    if (!m_deps.showCancelled)
        m_deps.showCancelled = [context, translate = m_deps.translate]() -> QCoro::Task<void> {
            // The cancel request may be answered after the page has left the screen.
            if (!context || !context->mounted())
                return nothingToShow();
            MessageDialogOptions options;
            options.title = translate({QStringLiteral("plan_upgrade_cancel")}, {});
            options.message = translate({QStringLiteral("plan_upgrade_cancel_msg")}, {});
            return awaitDialog(*context, std::move(options));
        };
    if (!m_deps.closePage)
        m_deps.closePage = [context] {
            if (context && context->mounted() && context->navigator())
                context->navigator()->pop();
        };
    if (!m_deps.copyText)
        m_deps.copyText = [context](QString text) {
            if (context)
                spawn(copyToClipboard(*context, text, text));
        };
    if (!m_deps.openLink)
        m_deps.openLink = [context](QString link) {
            OpenUrlOptions options;
            options.raw = true;
            options.type = QStringLiteral("launch_url_payment_inquiry");
            options.context = context;
            spawn(openUrl(std::move(link), std::move(options)));
        };

    // Must be set before the titles and the instruction() calls below, which build their keys from
    // it.
    m_mode = m_order.showQrCode ? QStringLiteral("qr_code") : QStringLiteral("pending");
    QStringList titleKeys;
    // The key for the method goes before the general one: for "usdt" with a QR code,
    // "payment_usdt_qr_code_title" and then "payment_qr_code_title".
    if (m_order.method)
        titleKeys << QStringLiteral("payment_%1_%2_title").arg(*m_order.method, m_mode);
    titleKeys << QStringLiteral("payment_%1_title").arg(m_mode);
    m_title = m_deps.translate(titleKeys, {});
    m_alert = instruction(QStringLiteral("_inst_alert"));
    m_headnote = instruction(QStringLiteral("_inst_headnote"));
    m_description = instruction(QStringLiteral("_inst_desc"));
    m_footnote = instruction(QStringLiteral("_inst_footnote"));
    // Read once: the polls and the cancellation use this token for the page's whole life.
    m_token = m_deps.token();
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &PaymentPendingPageState::onUserChanged));
    if (const std::optional<Json> link = m_deps.remoteConfigValue(QStringLiteral("payment_inquiry_link"))) {
        // dump() would put a JSON string in quotes, so a string is taken out directly; any other
        // value is used as its JSON text.
        const QString text = link->is_string() ? QString::fromStdString(link->get<std::string>())
                                               : QString::fromStdString(link->dump());
        m_inquiryLink = LocaleModel::fillPlaceholders(text, {{QStringLiteral("oid"), m_order.oid.value_or(QString())}});
    }
}

PaymentPendingPageState::~PaymentPendingPageState()
{
    // Called here because a virtual call made from the base destructor would no longer reach this
    // class's onDispose.
    dispose();
}

void PaymentPendingPageState::onDispose()
{
    stopTimers();
}

void PaymentPendingPageState::stopTimers()
{
    // Also runs on handles that were never started, as when the page is disposed of before
    // start().
    m_timer.cancel();
    m_pollTimer.cancel();
}

QVariantMap PaymentPendingPageState::instruction(const QString& suffix) const
{
    QString text;
    if (m_order.method) {
        const QString method = *m_order.method;
        // From the special to the general: method "usdt" in mode "pending" with "_inst_desc" tries
        // "payment_usdt_pending_inst_desc", then "payment_usdt_inst_desc".
        const QStringList keys{QStringLiteral("payment_%1_%2%3").arg(method, m_mode, suffix),
                               QStringLiteral("payment_%1%2").arg(method, suffix)};
        text = m_deps.translate(keys, {});
        // Without a text the key itself comes back; the default is the empty text.
        if (keys.contains(text))
            text.clear();
    }
    const bool html = containsHtml(text);
    // Only plain text is checked for a numbered list; HTML never sets alignStart.
    return {{QStringLiteral("text"), text},
            {QStringLiteral("html"), html},
            {QStringLiteral("alignStart"), !html && looksLikeNumberedList(text)}};
}

QString PaymentPendingPageState::planLine(const Access& access) const
{
    PlaceholderValues data;
    // A negative flow means no limit; zero is a real amount and is formatted as bytes.
    data.insert(QStringLiteral("data"), access.flow < 0 ? m_deps.translate({QStringLiteral("unlimited")}, {})
                                                        : formatBytes(access.flow));
    return localizedValue(access.name) + QStringLiteral(", ") + devicesLine(access.link, m_deps.translate)
        + QStringLiteral(", ") + m_deps.translate({QStringLiteral("plan_data")}, data);
}

QString PaymentPendingPageState::currentPlanLine() const
{
    return m_order.currentOrder ? planLine(*m_order.currentOrder) : QString();
}

QString PaymentPendingPageState::newPlanLine() const
{
    // The new plan is shown only beside the current one, so both orders must be present.
    return m_order.currentOrder && m_order.upgradeOrder ? planLine(*m_order.upgradeOrder) : QString();
}

void PaymentPendingPageState::start()
{
    // A second start() must not leave two sets of timers running.
    stopTimers();
    // Set and announced before the first tick, or the countdown would stand at zero for the first
    // second.
    m_remaining = std::chrono::milliseconds(m_order.expiresAt - clock().nowMs());
    emit remainingChanged();
    m_timer = clock().repeating(1s, [this] { tick(); }, this);
    // The questions keep a timer of their own: a tick that comes a little late or early
    // would otherwise skip or repeat the whole second that divides by five.
    m_pollTimer = clock().repeating(kPollEvery, [this] {
        // The two timers are independent, so this one can fire after the expiry but before tick()
        // has ended the page. The test is the exact opposite of the one in tick(): at the very
        // millisecond of expiry the order still counts as open.
        if (!m_ended && m_order.expiresAt >= clock().nowMs())
            poll();
    }, this);
    spawn(testInquiry(m_inquiryLink));
    addPostFrameCallback([this] {
        if (!m_order.oid)
            m_deps.closePage();
    });
}

QCoro::Task<void> PaymentPendingPageState::testInquiry(QString link)
{
    // The page may be destroyed while the link is being tested. After the await, this must not be
    // used before both guards have been checked.
    QPointer<PaymentPendingPageState> self(this);
    const AliveFlag alive = aliveFlag();
    auto testing = m_deps.canOpenLink(std::move(link));
    const bool openable = co_await std::move(testing);
    if (!alive || !self)
        co_return;
    self->m_canInquire = openable;
    emit self->canInquireChanged();
}

void PaymentPendingPageState::tick()
{
    if (m_ended)
        return;
    const qint64 now = clock().nowMs();
    if (m_order.expiresAt < now) {
        // The inquiry link goes along so that the status page can offer it; an order with a
        // fromOid is also marked "pending".
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("link"), RouteValue(m_inquiryLink));
        if (m_order.fromOid)
            extra.insertOrAssign(QStringLiteral("status"), RouteValue(QStringLiteral("pending")));
        finish("payment_not_receive", std::move(extra));
        return;
    }
    m_remaining = std::chrono::milliseconds(m_order.expiresAt - now);
    // Without an expire value no countdown is shown, so there is nothing to announce, yet
    // expiresAt still ends the page.
    if (m_order.expire)
        emit remainingChanged();
}

void PaymentPendingPageState::poll()
{
    QString oid;
    if (m_order.oid)
        oid = *m_order.oid;
    else if (m_order.upgradeOrder && m_order.upgradeOrder->oid)
        oid = *m_order.upgradeOrder->oid;
    // Not awaited: a slow answer may overlap the next question, and onAnswer sorts out those that
    // come too late.
    spawn(runPoll(std::move(oid), m_token));
}

QCoro::Task<void> PaymentPendingPageState::runPoll(QString oid, QString token)
{
    QPointer<PaymentPendingPageState> self(this);
    auto asking = m_deps.orderAccess(std::move(oid), std::move(token));
    // The answer is kept in this frame, so the reference given to onAnswer stays valid for the
    // whole call.
    const OrderAccess answer = co_await std::move(asking);
    if (self)
        self->onAnswer(answer);
}

void PaymentPendingPageState::onAnswer(const OrderAccess& answer)
{
    // A missing order decides nothing, and neither does a state other than the three tested below;
    // the next poll asks again.
    if (m_ended || !answer.order)
        return;
    const QString state = answer.order->state.value_or(QString());
    if (state == QLatin1String("enable")) {
        // The refreshes are started before finish() opens the status page in this page's place.
        m_deps.refreshAfterPayment();
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("status"), RouteValue(QStringLiteral("success")));
        finish("payment_success", std::move(extra));
        const Access& paid = *answer.order;
        // Revenue is always reported in CNY, and an amount without a CNY price counts as 0.0. The
        // method comes from the page's own order, the other order details from the answer.
        m_deps.logAttribution(Json{
            {"af_revenue", priceForCurrency(paid.payamount.value_or(Json()), QStringLiteral("CNY")).value_or(0.0)},
            {"af_currency", "CNY"},
            {"af_content", toUtf8String(localizedValue(paid.name))},
            {"af_content_id", optionalText(paid.pid)},
            {"af_content_type", optionalText(paid.type)},
            {"af_order_id", optionalText(paid.oid)},
            {"method", optionalText(m_order.method)},
        });
    } else if (state == QLatin1String("disable") || state == QLatin1String("timeout")) {
        // Logged under the same event as an expiry, but without a status entry.
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("link"), RouteValue(m_inquiryLink));
        finish("payment_not_receive", std::move(extra));
    }
}

void PaymentPendingPageState::onUserChanged()
{
    // The signal also comes for changes that leave the user signed in, and those are ignored. A
    // missing user model counts as signed out.
    const UserModel* user = m_deps.userModel();
    if (m_ended || (user && user->isLoggedIn()))
        return;
    // Does not go through finish(): a sign-out is no payment outcome, so no status page opens and
    // no event is logged.
    m_ended = true;
    stopTimers();
    if (mounted())
        m_deps.closePage();
}

void PaymentPendingPageState::finish(const char* event, RouteMap extra)
{
    // Set before the status page opens, so that nothing set off by the route change can end the
    // page a second time. The event is logged even when the page is no longer mounted.
    m_ended = true;
    stopTimers();
    if (mounted())
        m_deps.openStatus(std::move(extra));
    m_deps.logEvent(QString::fromLatin1(event), Json::object());
}

void PaymentPendingPageState::copyAddress()
{
    // The address is empty for methods other than "usdt", so nothing is copied for them.
    if (!address().isEmpty())
        m_deps.copyText(address());
}

void PaymentPendingPageState::inquire()
{
    // Stays false until testInquiry has found that the link can be opened.
    if (m_canInquire)
        m_deps.openLink(m_inquiryLink);
}

void PaymentPendingPageState::cancelUpgrade()
{
    const QString fromOid =
        m_order.currentOrder && m_order.currentOrder->oid ? *m_order.currentOrder->oid : QString();
    spawn(runCancel(fromOid, m_token));
}

QCoro::Task<void> PaymentPendingPageState::runCancel(QString fromOid, QString token)
{
    QPointer<PaymentPendingPageState> self(this);
    auto cancelling = m_deps.cancelUpgrade(std::move(fromOid), std::move(token));
    co_await std::move(cancelling);
    if (!self)
        co_return;
    // The page may also go while the dialog is open. The flag and a copy of closePage are taken
    // first, so the code after that wait needs no member of the page.
    const AliveFlag alive = self->aliveFlag();
    const std::function<void()> closePage = self->m_deps.closePage;
    auto showing = self->m_deps.showCancelled();
    // Ended before waiting for the dialog: otherwise an expiry, a late answer or a sign-out could
    // change the route while the dialog is still open. Until this point the page goes on counting
    // and polling.
    self->m_ended = true;
    self->stopTimers();
    co_await std::move(showing);
    if (alive)
        closePage();
}

} // namespace velmor::app
