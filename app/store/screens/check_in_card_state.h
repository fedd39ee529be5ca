#pragma once
// The daily check-in card: how many check-ins of the allowed number the signed-in user
// made, and the check-in itself. A tap shows the "checkin" ad and checks in (signed out:
// the sign-in prompt); the outcome is a success dialog, the check-in-off dialog when the
// configuration switched check-in off, or the refusal dialog with the store and the share
// programme as ways on.
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/placeholders.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/check_in.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace velmor::app {

// The card's defaults that reach the app: its translations (`defaultText`, else the last
// key, when no key has a text), a message dialog on the root navigator that completes with
// its answer (none without a root context), and the location-upgrade follow-up of a refusal
// dialog's answer on the root navigator.
[[nodiscard]] QString translateOfApp(const QStringList& keys, const PlaceholderValues& args,
                                     const std::optional<QString>& defaultText);
QCoro::Task<RouteValue> askOnRootNavigator(MessageDialogOptions options);
void showLocationUpgradeResultOnRoot(const RouteValue& answer);

class CheckInCardState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The counters of the session, as wide as the service sends them; -1 when unknown (or
    // nobody is signed in).
    Q_PROPERTY(qint64 checkedInCount READ checkedInCount NOTIFY changed)
    Q_PROPERTY(qint64 checkInLimit READ checkInLimit NOTIFY changed)
    // From the first check-in on: the other icon and the checked-in card style.
    Q_PROPERTY(bool checkedIn READ checkedIn NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // Empty while either counter is below 1.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // The Brello style puts the icon above the texts.
    Q_PROPERTY(bool iconAbove READ iconAbove NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The card's look in its focus state (Brand.buttonLook's keys) and its text colour.
    Q_PROPERTY(QVariantMap look READ look NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)

public:
    enum class Kind { Warning, Error };

    // LocaleModel.translateFirst with placeholders; `defaultText` when no key has a text.
    using Translate = std::function<QString(const QStringList& keys, const PlaceholderValues& args,
                                            const std::optional<QString>& defaultText)>;
    using CheckIn = std::function<QCoro::Task<void>(UserModel& model, ErrorCallback onError, DoneCallback onFinally,
                                                    std::function<void(const Json& reply)> onSuccess)>;

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        Translate translate = translateOfApp;
        // RemoteConfig.load and the configuration's value of a key.
        std::function<QCoro::Task<void>()> loadRemoteConfig = [] { return RemoteConfig::refresh(); };
        std::function<std::optional<QString>(const QString& key)> remoteValue = RemoteConfig::value;
        // The account model's check-in.
        CheckIn checkIn = [](UserModel& model, ErrorCallback onError, DoneCallback onFinally,
                             std::function<void(const Json&)> onSuccess) {
            return velmor::app::checkIn(model, std::move(onError), std::move(onFinally), std::move(onSuccess));
        };
        // requireAccount on the root navigator.
        std::function<void()> requireAccount = AccountRequest{placeAtOrRoot(std::nullopt)};
        std::function<void()> showProgress;
        std::function<void()> dismissProgress;
        // A message dialog on the root navigator; completes with its answer.
        std::function<QCoro::Task<RouteValue>(MessageDialogOptions options)> showDialog = askOnRootNavigator;
        // showLocationUpgradeResult of the refusal dialog's answer.
        std::function<void(const RouteValue& answer)> followResult = showLocationUpgradeResultOnRoot;
        std::function<void(QString name, Json parameters)> logEvent = [](QString name, Json parameters) {
            if (auto analytics = serviceLocator().get<AnalyticsService>())
                spawn(logEventDetached(analytics, std::move(name), std::move(parameters)));
        };
    };

    // Members not given are the app's models, translations, configuration, dialogs and
    // analytics as declared; the progress pair is filled in here (fillProgressHooks).
    explicit CheckInCardState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~CheckInCardState() override;

    // Reads the session's counters again (the card listens to the account model).
    void onDependenciesChanged();

    // The tap: the "checkin" ad, then checkIn().
    Q_INVOKABLE void onTap();
    QCoro::Task<void> checkIn();
    void onCheckedIn(const Json& reply);
    void onCheckInFailed(std::exception_ptr error);
    // The refusal dialog, followed by its answer.
    QCoro::Task<void> showResultDialog(Kind kind, QStringList titleKeys, QString message);
    void showCheckInOff();

    [[nodiscard]] qint64 checkedInCount() const { return m_count; }
    [[nodiscard]] qint64 checkInLimit() const { return m_limit; }
    [[nodiscard]] bool checkedIn() const { return m_count >= 1; }
    [[nodiscard]] QString label() const;
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] bool iconAbove() const;
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    [[nodiscard]] QVariantMap look() const;
    [[nodiscard]] QColor textColor() const;

signals:
    void changed();

private:
    [[nodiscard]] QString text(const QString& key, const PlaceholderValues& args = {}) const;
    // The session's counters as decimal texts, the empty text when unknown.
    [[nodiscard]] PlaceholderValues counterArgs() const;

    Dependencies m_deps;
    qint64 m_count = -1;
    qint64 m_limit = -1;
    bool m_focused = false;
    BusyAction m_action;
};

// The card's look of a button style in a focus state: Brand.buttonLook's keys.
[[nodiscard]] QVariantMap cardLookMap(bool checkedIn, bool focused);

} // namespace velmor::app
