/*
 * Works out when the two ways to the upgrade page are visible and what they pass to it. Free
 * functions take plain values and decide; PlanUpgradeViewState feeds them from the models, the
 * switches and the app id at every read. Since visibility is not cached, forwarding the models'
 * changed signals is enough to refresh bindings. Besides its dependencies the state holds one
 * access, replaced through setAccessOid, and both taps end in openUpgrade.
 */
#include "app/store/screens/plan_upgrade_views.h"

#include "app/account/model/user_model.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/texts_notifier.h"
#include "app/store/model/access_model.h"

namespace velmor::app {

namespace {

// The session's oid must be present: two empty optionals compare equal, so without that test an
// access lacking an oid would match a session lacking one.
bool isSessionsOrder(const Access& access, const std::optional<User>& session, const QString& appId)
{
    return session && session->oid && access.oid == session->oid && access.app == appId;
}

} // namespace

bool upgradeViewsSwitchedOn(bool reviewMode, const std::optional<QString>& planUpgradeStatus)
{
    // Absence is tested before isTruthy, so an unset value leaves the views on. Review mode
    // overrides whatever is configured.
    return !reviewMode && (!planUpgradeStatus || isTruthy(planUpgradeStatus));
}

bool showsUpgradeStatus(bool switchedOn, const Access& access, const std::optional<User>& session, const QString& appId)
{
    return switchedOn && isSessionsOrder(access, session, appId);
}

bool showsUpgradeButton(bool switchedOn, const std::vector<Access>& enabled, const std::optional<User>& session,
                        const QString& appId)
{
    if (!switchedOn)
        return false;
    for (const Access& access : enabled) {
        if (isSessionsOrder(access, session, appId))
            return true;
    }
    return false;
}

RouteValue addDeviceExtra(const Access& access)
{
    // An access with link 2 gives devices 3. A missing pid travels as empty text, so both keys are
    // present.
    return RouteValue(RouteMap{{QStringLiteral("pid"), RouteValue(access.pid.value_or(QString()))},
                               {QStringLiteral("devices"), RouteValue(access.link + 1)}});
}

PlanUpgradeViewState::PlanUpgradeViewState(std::optional<Access> access, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_deps(std::move(dependencies))
{
    // These two have no default in Dependencies, and calling an empty std::function throws, so
    // they are filled before the first call below.
    if (!m_deps.userModel)
        m_deps.userModel = appUserModel;
    if (!m_deps.accessModel)
        m_deps.accessModel = appAccessModel;
    if (UserModel* user = m_deps.userModel())
        connect(user, &UserModel::changed, this, &PlanUpgradeViewState::changed);
    if (AccessModel* accesses = m_deps.accessModel())
        connect(accesses, &AccessModel::changed, this, &PlanUpgradeViewState::changed);
    followTexts(this);
}

bool PlanUpgradeViewState::statusShown() const
{
    const UserModel* user = m_deps.userModel();
    return m_access && user && showsUpgradeStatus(m_deps.switchedOn(), *m_access, user->session(), m_deps.appId());
}

bool PlanUpgradeViewState::buttonShown() const
{
    const UserModel* user = m_deps.userModel();
    const AccessModel* accesses = m_deps.accessModel();
    // Independent of m_access: the store's button has no row of its own and searches the enabled
    // accesses instead.
    return user && accesses
        && showsUpgradeButton(m_deps.switchedOn(), accesses->enabledAccesses(), user->session(), m_deps.appId());
}

QString PlanUpgradeViewState::accessOid() const
{
    return m_access && m_access->oid ? *m_access->oid : QString();
}

void PlanUpgradeViewState::setAccessOid(const QString& oid)
{
    // Compared with the access held, not the id last asked for. After a lookup that found nothing
    // accessOid() is empty, so setting the same id again repeats the search.
    if (oid == accessOid())
        return;
    const AccessModel* accesses = m_deps.accessModel();
    m_access = accesses ? accesses->findAccess(oid) : std::nullopt;
    emit changed();
}

QString PlanUpgradeViewState::upgradeLabel() const
{
    const QStringList keys{QStringLiteral("plan_upgrade_navigate_button"), QStringLiteral("plan_upgrade_button"),
                           QStringLiteral("upgrade")};
    const auto& translateFirst = shellSeams().translateFirst;
    // Without a translator the last key itself, "upgrade", becomes the label.
    return translateFirst ? translateFirst(keys) : keys.back();
}

void PlanUpgradeViewState::addDevice()
{
    if (m_access)
        m_deps.openUpgrade(addDeviceExtra(*m_access));
}

void PlanUpgradeViewState::upgrade()
{
    // The empty extra names no plan or device count, unlike addDevice.
    m_deps.openUpgrade(RouteValue());
}

} // namespace velmor::app
