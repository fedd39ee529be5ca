#pragma once
// The two small ways to the plan upgrade page: the status row under the plan in use on the
// bought plans page (add a device, upgrade) and the store's upgrade button.
#include "app/account/model/user.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_value.h"
#include "app/store/records/access.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

class AccessModel;
class UserModel;

// The service's switches of both views: off in review mode, and off unless the remote
// "plan_upgrade_status" is truthy (absent counts as on).
[[nodiscard]] bool upgradeViewsSwitchedOn(bool reviewMode, const std::optional<QString>& planUpgradeStatus);
// The status row of `access`: switched on, and the access is the session's order of this app.
[[nodiscard]] bool showsUpgradeStatus(bool switchedOn, const Access& access, const std::optional<User>& session,
                                      const QString& appId);
// The store's button: switched on, and an enabled access is the session's order of this app.
[[nodiscard]] bool showsUpgradeButton(bool switchedOn, const std::vector<Access>& enabled,
                                      const std::optional<User>& session, const QString& appId);
// The route extra of the add-device button: the access's plan with one device more.
[[nodiscard]] RouteValue addDeviceExtra(const Access& access);

// The state of both views: visibility from the app's models and configuration, and the
// taps that open "planUpgrade".
class PlanUpgradeViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    Q_PROPERTY(bool buttonShown READ buttonShown NOTIFY changed)
    // The plan in use, by its order id, looked up among the enabled accesses.
    Q_PROPERTY(QString accessOid READ accessOid WRITE setAccessOid NOTIFY changed)
    Q_PROPERTY(QString upgradeLabel READ upgradeLabel NOTIFY changed)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel;
        std::function<AccessModel*()> accessModel;
        std::function<bool()> switchedOn = [] {
            return upgradeViewsSwitchedOn(RemoteConfig::reviewMode(),
                                          RemoteConfig::value(QStringLiteral("plan_upgrade_status")));
        };
        std::function<QString()> appId = [] { return AppContext::appId(); };
        // openRoute("planUpgrade") on the app's navigation context.
        std::function<void(RouteValue extra)> openUpgrade = [](RouteValue extra) {
            OpenRouteOptions options;
            options.extra = std::move(extra);
            openRoute(QStringLiteral("planUpgrade"), rootNavigatorKey().currentContext(), std::move(options));
        };
    };

    // `access`: the plan in use under which the status row sits; none for the store's button.
    explicit PlanUpgradeViewState(std::optional<Access> access = std::nullopt, Dependencies dependencies = {},
                                  QObject* parent = nullptr);

    [[nodiscard]] QString accessOid() const;
    void setAccessOid(const QString& oid);
    // The first of "plan_upgrade_navigate_button", "plan_upgrade_button", "upgrade" that has
    // a translation.
    [[nodiscard]] QString upgradeLabel() const;

    [[nodiscard]] bool statusShown() const;
    [[nodiscard]] bool buttonShown() const;
    Q_INVOKABLE void addDevice();
    Q_INVOKABLE void upgrade();

signals:
    void changed();

private:
    std::optional<Access> m_access;
    Dependencies m_deps;
};

} // namespace velmor::app
