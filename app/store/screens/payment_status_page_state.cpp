/*
 * Holds the outcome of one payment for its page and chooses the texts, the colour and the ways
 * onward. The status word selects the translation keys, while the separate success flag decides
 * the colour and whether an inquiry may be offered. A link that is not empty is tested in the
 * background from the constructor, and canInquire stays false until that test answers yes.
 */
#include "app/store/screens/payment_status_page_state.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/open_url.h"
#include "app/shell/style/brand_style.h"

#include <QPointer>

// l10n-keys: payment_not_receive_title payment_not_receive_msg payment_not_receive_desc
// l10n-keys: payment_success_title payment_success_msg payment_success_desc
// l10n-keys: payment_pending_msg payment_pending_desc account_redirect payment_inquiry_button

namespace velmor::app {

namespace {

constexpr QRgb kSuccessGreen = 0xFF4CAF50u;
constexpr QRgb kFailureRed = 0xFFF44336u;

} // namespace

// An explicit success value wins over the status word, so status "success" with success false
// counts as not successful. The initialiser of m_successful reads m_status, which must therefore
// stay declared before it.
PaymentStatusPageState::PaymentStatusPageState(std::optional<QString> status, std::optional<QString> link,
                                               std::optional<bool> success, std::optional<NavigationContext> context,
                                               Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_status(status.value_or(QStringLiteral("not_receive")))
    , m_link(link.value_or(QString()))
    , m_successful(success ? *success : m_status == QLatin1String("success"))
{
    // This default needs the constructor's context, so it cannot be a member initialiser of
    // Dependencies like the others.
    if (!m_deps.openLink)
        m_deps.openLink = [context](QString text) {
            OpenUrlOptions options;
            options.type = QStringLiteral("launch_url_payment_inquiry");
            options.context = context;
            spawn(openUrl(std::move(text), std::move(options)));
        };
    if (!m_link.isEmpty())
        spawn(testLink(m_link));
}

PaymentStatusPageState::~PaymentStatusPageState() = default;

QStringList paymentStatusKeys(const QString& status, const QString& end)
{
    // Status "pending" with "_msg" gives "payment_pending_msg", then "payment_not_receive_msg" for
    // a status word without texts of its own.
    return {QStringLiteral("payment_") + status + end, QStringLiteral("payment_not_receive") + end};
}

QString PaymentStatusPageState::text(const char* suffix) const
{
    return m_deps.translate(paymentStatusKeys(m_status, QString::fromLatin1(suffix)), {});
}

QColor PaymentStatusPageState::outcomeColor() const
{
    return QColor::fromRgba(m_successful ? kSuccessGreen : kFailureRed);
}

QCoro::Task<void> PaymentStatusPageState::testLink(QString link)
{
    // The page may be closed while the test runs, so members are touched after the wait only
    // through this pointer.
    QPointer<PaymentStatusPageState> self(this);
    auto testing = m_deps.canOpenLink(std::move(link));
    const bool openable = co_await std::move(testing);
    if (!self || !self->mounted())
        co_return;
    self->m_canOpen = openable;
    emit self->canInquireChanged();
}

void PaymentStatusPageState::goHome()
{
    m_deps.go(QStringLiteral("home"));
}

void PaymentStatusPageState::goAccount()
{
    m_deps.go(m_deps.isBrello() ? QStringLiteral("myPlans") : QStringLiteral("account"));
}

void PaymentStatusPageState::inquire()
{
    // Checked again here, since a call can arrive while the link is untested or after a successful
    // payment.
    if (canInquire())
        m_deps.openLink(m_link);
}

} // namespace velmor::app
