#pragma once
// The payment pending page (route "paymentPending"): how to pay an order made outside the
// app, a countdown to its expiry (a one-second tick), and a question to the service every
// five seconds from the page's opening, on a timer of its own, until it answers "enable", "disable" or "timeout" or the order runs out; then the page gives
// way to the payment status page. For an upgrade it also shows both plans and can cancel.
//
// One payment records one outcome: once an answer or the expiry has ended the page, later
// answers of polls still on their way change nothing. A sign-out ends the page too: it
// stops asking with the token that went and closes.
#include "app/account/model/account_calls.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_value.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/access_requests.h"
#include "app/store/records/payment_order.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/payment_reply.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

class UserModel;

// The app's access model's order and upgrade of `oid`; nothing found without the model.
QCoro::Task<OrderAccess> appOrderAccess(QString oid, QString token);
// The app's access model's cancellation of the upgrade of `fromOid`; false without the model.
QCoro::Task<bool> appCancelUpgrade(QString fromOid, QString token);

// "H:MM:SS" of the whole seconds of `remaining`; hours unpadded, negative counts as zero.
[[nodiscard]] QString hoursMinutesSeconds(std::chrono::milliseconds remaining);
// The USDT amount of `millionths` ("2.5", "10.0"); empty for 0 or less.
[[nodiscard]] QString usdtAmountText(qint64 millionths);

class PaymentPendingPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasCurrentOrder READ hasCurrentOrder CONSTANT)
    Q_PROPERTY(QString currentPlanLine READ currentPlanLine NOTIFY textsChanged)
    Q_PROPERTY(QString newPlanLine READ newPlanLine NOTIFY textsChanged)
    // Each {text, html, alignStart}; an empty text is not shown.
    Q_PROPERTY(QVariantMap alert READ alert CONSTANT)
    Q_PROPERTY(QVariantMap headnote READ headnote CONSTANT)
    Q_PROPERTY(QVariantMap description READ description CONSTANT)
    Q_PROPERTY(QVariantMap footnote READ footnote CONSTANT)
    Q_PROPERTY(bool isUsdt READ isUsdt CONSTANT)
    Q_PROPERTY(QString usdtAmount READ usdtAmount CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(bool showQrCode READ showQrCode CONSTANT)
    Q_PROPERTY(QString payurl READ payurl CONSTANT)
    Q_PROPERTY(bool showCountdown READ showCountdown CONSTANT)
    Q_PROPERTY(QString countdown READ countdown NOTIFY remainingChanged)
    Q_PROPERTY(bool canInquire READ canInquire NOTIFY canInquireChanged)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        TranslateFirst translate = translateFirstOfApp;
        std::function<std::optional<Json>(const QString& key)> remoteConfigValue = [](const QString& key) {
            return shellSeams().remoteConfigValue ? shellSeams().remoteConfigValue(key) : std::optional<Json>();
        };
        std::function<QCoro::Task<bool>(QString link)> canOpenLink = [](QString link) {
            return canOpenUrl(std::move(link), true);
        };
        std::function<QCoro::Task<OrderAccess>(QString oid, QString token)> orderAccess = appOrderAccess;
        std::function<QCoro::Task<bool>(QString fromOid, QString token)> cancelUpgrade = appCancelUpgrade;
        // The user's status refresh and the access reload after a payment; neither awaited.
        std::function<void()> refreshAfterPayment;
        std::function<void(QString name, Json params)> logEvent = [](QString name, Json params) {
            if (auto analytics = serviceLocator().get<AnalyticsService>())
                spawn(logEventDetached(analytics, std::move(name), std::move(params)));
        };
        std::function<void(Json params)> logAttribution = [](Json params) {
            spawn(logAttributionEvent(std::move(params)));
        };
        // Opens "paymentStatus" in this page's place.
        std::function<void(RouteMap extra)> openStatus;
        // Completes when the cancellation's dialog is closed.
        std::function<QCoro::Task<void>()> showCancelled;
        std::function<void()> closePage;
        std::function<void(QString text)> copyText;
        std::function<void(QString link)> openLink;
        // The signed-in user's token; the empty text without one.
        std::function<QString()> token = [] {
            const UserModel* user = appUserModel();
            return user && user->session() ? user->session()->token : QString();
        };
        // The account model whose sign-out ends the page.
        std::function<UserModel*()> userModel = appUserModel;
    };

    // Members not given are the app's models, links and analytics as declared; the dialogs
    // and routes, which need a page, are filled in here through `context`.
    PaymentPendingPageState(PaymentOrder order, std::optional<NavigationContext> context = std::nullopt,
                            Dependencies dependencies = {}, QObject* parent = nullptr);
    ~PaymentPendingPageState() override;

    // The page is open: the one-second tick starts, the inquiry link is tested and, after
    // the first frame, a page without an order closes.
    void start();

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] bool hasCurrentOrder() const { return m_order.currentOrder.has_value(); }
    [[nodiscard]] QString currentPlanLine() const;
    [[nodiscard]] QString newPlanLine() const;
    [[nodiscard]] QVariantMap alert() const { return m_alert; }
    [[nodiscard]] QVariantMap headnote() const { return m_headnote; }
    [[nodiscard]] QVariantMap description() const { return m_description; }
    [[nodiscard]] QVariantMap footnote() const { return m_footnote; }
    [[nodiscard]] bool isUsdt() const { return m_order.method == QLatin1String("usdt"); }
    [[nodiscard]] QString usdtAmount() const { return isUsdt() ? usdtAmountText(m_order.amount) : QString(); }
    [[nodiscard]] QString address() const { return isUsdt() ? m_order.payurl.value_or(QString()) : QString(); }
    [[nodiscard]] bool showQrCode() const { return m_order.showQrCode && !payurl().isEmpty(); }
    [[nodiscard]] QString payurl() const { return m_order.payurl.value_or(QString()); }
    [[nodiscard]] bool showCountdown() const { return m_order.expire.has_value(); }
    [[nodiscard]] QString countdown() const { return hoursMinutesSeconds(m_remaining); }
    [[nodiscard]] bool canInquire() const { return m_canInquire; }
    [[nodiscard]] QString inquiryLink() const { return m_inquiryLink; }
    [[nodiscard]] bool ended() const { return m_ended; }

    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void inquire();
    Q_INVOKABLE void cancelUpgrade();
    // One tick of the countdown's timer.
    void tick();

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void remainingChanged();
    void canInquireChanged();

protected:
    void onDispose() override;

private:
    void poll();
    void stopTimers();
    void onAnswer(const OrderAccess& answer);
    void onUserChanged();
    // Ends the page once: the timer stops and, while the page is shown, the status opens.
    void finish(const char* event, RouteMap extra);
    QCoro::Task<void> runPoll(QString oid, QString token);
    QCoro::Task<void> runCancel(QString fromOid, QString token);
    QCoro::Task<void> testInquiry(QString link);
    [[nodiscard]] QString planLine(const Access& access) const;
    [[nodiscard]] QVariantMap instruction(const QString& suffix) const;

    PaymentOrder m_order;
    Dependencies m_deps;
    QString m_mode;
    QString m_title;
    QString m_token;
    QString m_inquiryLink;
    QVariantMap m_alert;
    QVariantMap m_headnote;
    QVariantMap m_description;
    QVariantMap m_footnote;
    std::chrono::milliseconds m_remaining{0};
    bool m_canInquire = false;
    bool m_ended = false;
    TimerHandle m_timer;
    TimerHandle m_pollTimer;
};

} // namespace velmor::app
