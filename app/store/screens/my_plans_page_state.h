#pragma once
// The bought plans page (route "myPlans"): the enabled plans, the plan in use marked,
// then the disabled ones; choosing another enabled plan switches to it after a
// confirmation.
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/placeholders.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/access_model.h"
#include "app/store/model/plan_switch.h"
#include "app/store/records/access.h"
#include "app/store/screens/plan_upgrade_views.h"

#include <QCoroTask>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

namespace velmor::app {

class AccessModel;

// One line of an item: the remaining days of `seconds` ("plan_switch_days_remain_plus",
// else "plan_switch_days_remain", with days, day_unit and day_plus "+" for a part day).
using TranslateFirst = std::function<QString(const QStringList& keys, const PlaceholderValues& args)>;
// The app's translateFirst with placeholders; without a locale model, the last key.
[[nodiscard]] QString translateFirstOfApp(const QStringList& keys, const PlaceholderValues& args);
[[nodiscard]] QString remainingDaysLine(qint64 seconds, const TranslateFirst& translate);
// "plan_device" for exactly one device, else "plan_device_plural", with count.
[[nodiscard]] QString devicesLine(qint64 link, const TranslateFirst& translate);

class MyPlansPageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList enabledItems READ enabledItems NOTIFY changed)
    Q_PROPERTY(QVariantList disabledItems READ disabledItems NOTIFY changed)
    // The rows the views list: the enabled items, then the disabled ones; made once per change.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString headerPlan READ headerPlan NOTIFY changed)
    Q_PROPERTY(QString headerPayTime READ headerPayTime NOTIFY changed)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        std::function<AccessModel*()> accessModel = appAccessModel;
        TranslateFirst translate = translateFirstOfApp;
        // Whether the account's status refresh runs.
        std::function<bool()> statusRefreshRunning;
        // The confirmation of a switch, with or without the device warning; true: confirmed.
        std::function<QCoro::Task<bool>(bool deviceWarning)> confirmSwitch;
        // The switch itself (the store's plan switch of the user model).
        std::function<QCoro::Task<CallOutcome>(UserModel& model, QString oid, ErrorCallback onError,
                                               SessionCallback onSuccess)>
            switchPlan = [](UserModel& model, QString oid, ErrorCallback onError, SessionCallback onSuccess) {
                return velmor::app::switchPlan(model, std::move(oid), std::move(onError), std::move(onSuccess));
            };
        std::function<void()> showProgress;
        std::function<void()> dismissProgress;
        std::function<void(QString message)> showSwitchFailed;
        std::function<void()> showSwitchSucceeded;
        std::function<void(QString event)> logEvent = [](QString event) {
            if (auto analytics = serviceLocator().get<AnalyticsService>())
                spawn(logEventDetached(analytics, std::move(event), Json::object()));
        };
        // The upgrade row under the plan in use; its models default to the page's.
        PlanUpgradeViewState::Dependencies upgrade;
    };

    // Members not given are the app's models, translations and analytics as declared; the
    // dialogs and the status refresh, which need the page, are filled in here.
    explicit MyPlansPageState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~MyPlansPageState() override;

    // The load rule: a status refresh and an access load when a signed-in user is first
    // seen, unless one of them is running (then it stays due).
    void onDependenciesChanged();
    // A choice of another enabled plan: the confirmation, then the switch.
    Q_INVOKABLE void choosePlan(const QString& oid);
    // The state of the upgrade row under the plan `oid`, owned by the page.
    Q_INVOKABLE QObject* upgradeStatusState(const QString& oid);
    QCoro::Task<void> onPlanChosen(QString oid);
    QCoro::Task<void> switchPlan();
    void onSwitchFailed(std::exception_ptr error);
    void onSwitchSucceeded(const std::optional<User>& user);

    [[nodiscard]] QVariantList enabledItems() const;
    [[nodiscard]] QVariantList disabledItems() const;
    [[nodiscard]] QVariantList items() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    [[nodiscard]] bool needsLoad() const { return m_needsLoad; }
    [[nodiscard]] const std::optional<QString>& selectedOid() const { return m_selectedOid; }
    [[nodiscard]] const std::optional<QString>& currentOid() const { return m_currentOid; }
    [[nodiscard]] qint64 deviceCount() const { return m_deviceCount; }
    [[nodiscard]] QString headerPlan() const;
    [[nodiscard]] QString headerPayTime() const;

signals:
    void changed();

private:
    [[nodiscard]] QVariantMap itemOf(const Access& access, bool enabled) const;
    [[nodiscard]] QString text(const char* key) const;

    Dependencies m_deps;
    bool m_needsLoad = false;
    bool m_wasSignedIn = false;
    BusyAction m_action;
    std::optional<QString> m_selectedOid;
    std::optional<QString> m_currentOid;
    qint64 m_deviceCount = 0;
    QHash<QString, QPointer<PlanUpgradeViewState>> m_upgradeStates;
    // The rows made since the last change: a view reads them once per row it makes.
    mutable std::optional<QVariantList> m_items;
};

} // namespace velmor::app
