/*
 * Holds the state behind the bought plans page: it loads the account status and the plans, turns
 * the plans into rows for QML and carries out a switch to another plan. Changes of the user model
 * update the sign-in state first and then emit changed(), which drops the cached rows so that the
 * next read builds new ones. A choice runs from choosePlan() through the confirmation to
 * switchPlan(), whose two callbacks clear the selection, end the busy action and show the outcome.
 * Coroutines and callbacks that may outlast the page hold it through a QPointer and check that
 * before touching members.
 */
#include "app/store/screens/my_plans_page_state.h"

#include "app/account/model/account_error.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/model/access_model.h"
#include "app/store/model/plan_switch.h"
#include "app/store/model/store_seams.h"

#include <QPointer>

namespace velmor::app {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// Laid out as 0xAARRGGBB; the leading FF makes it opaque.
constexpr QRgb kDisabledRed = 0xFFF44336u;

QString dateText(const std::optional<DateTime>& when, const char* format)
{
    return when ? when->toLocal().toQDateTime().toString(QString::fromLatin1(format)) : QString();
}

// Yields true only for an explicit yes: no navigator context, or an answer that holds no boolean,
// counts as a refusal, so nothing is switched unasked.
QCoro::Task<bool> confirmWithDialog(TranslateFirst translate, bool deviceWarning)
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context)
        co_return false;
    ConfirmDialogOptions options;
    options.title = translate({QStringLiteral("plan_switch_title")}, {});
    options.showCancel = true;
    if (deviceWarning)
        options.content.push_back(DialogView::text(translate({QStringLiteral("switch_plan_confirm_body")}, {})));
    auto asking = showConfirmDialog(*context, std::move(options));
    const RouteValue answer = co_await std::move(asking);
    const bool* confirmed = answer.boolean();
    co_return confirmed && *confirmed;
}

// Does not wait for the dialog to close. Without a navigator context the message is dropped.
void showDialog(MessageDialogOptions options)
{
    if (const std::optional<NavigationContext> context = rootNavigatorKey().currentContext())
        spawn(showMessageDialog(*context, std::move(options)));
}

} // namespace

QString translateFirstOfApp(const QStringList& keys, const PlaceholderValues& args)
{
    if (const LocaleModel* locale = appLocaleModel()) {
        TranslateOptions options;
        options.args = args;
        return locale->translateFirst(keys, options);
    }
    return keys.isEmpty() ? QString() : keys.back();
}

// 90000 seconds give days "1" and, for the 3600 left over, day_plus "+"; 172800 give "2" and no
// plus. Less than a day reads as "0" with "+".
QString remainingDaysLine(qint64 seconds, const TranslateFirst& translate)
{
    PlaceholderValues args;
    args.insert(QStringLiteral("days"), QString::number(seconds / kSecondsPerDay));
    args.insert(QStringLiteral("day_unit"), translate({QStringLiteral("day_unit")}, {}));
    args.insert(QStringLiteral("day_plus"), seconds % kSecondsPerDay != 0 ? QStringLiteral("+") : QString());
    return translate({QStringLiteral("plan_switch_days_remain_plus"), QStringLiteral("plan_switch_days_remain")}, args);
}

QString devicesLine(qint64 link, const TranslateFirst& translate)
{
    PlaceholderValues args;
    args.insert(QStringLiteral("count"), QString::number(link));
    return translate({link == 1 ? QStringLiteral("plan_device") : QStringLiteral("plan_device_plural")}, args);
}

// The defaults are filled in before anything uses them, as onDependenciesChanged() at the end
// already asks statusRefreshRunning. The slot that drops the cached rows is connected ahead of the
// listeners on the models; Qt runs slots in connection order, so views connected later read new
// rows.
MyPlansPageState::MyPlansPageState(Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.statusRefreshRunning) {
        m_deps.statusRefreshRunning = [this] {
            const UserModel* user = m_deps.userModel();
            return user && user->api() && user->api()->isInFlight(QString::fromLatin1(UserModel::kStatusMarker));
        };
    }
    if (!m_deps.confirmSwitch)
        m_deps.confirmSwitch = [translate = m_deps.translate](bool warn) { return confirmWithDialog(translate, warn); };
    fillProgressHooks(m_deps.showProgress, m_deps.dismissProgress);
    if (!m_deps.showSwitchFailed) {
        m_deps.showSwitchFailed = [this](QString message) {
            MessageDialogOptions options;
            options.title = text("plan_switch_failed_title");
            options.message = std::move(message);
            options.topImage = DialogView::errorImage();
            showDialog(std::move(options));
        };
    }
    if (!m_deps.showSwitchSucceeded) {
        m_deps.showSwitchSucceeded = [this] {
            MessageDialogOptions options;
            options.title = text("plan_switch_success_title");
            options.topImage = DialogView::icon(iconNamed("check_circle"), 60, currentBrandStyle().accentColor());
            showDialog(std::move(options));
        };
    }
    // Every change may change the rows: they are made again at the next read.
    connect(this, &MyPlansPageState::changed, this, [this] { m_items.reset(); });
    // Has to follow fillProgressHooks(), so that the hooks handed over are the filled-in ones.
    m_action = BusyAction({m_deps.showProgress, m_deps.dismissProgress}, [this] { emit changed(); });
    if (UserModel* user = m_deps.userModel()) {
        addListener(connect(user, &UserModel::changed, this, [this] {
            onDependenciesChanged();
            emit changed();
        }));
    }
    if (AccessModel* accesses = m_deps.accessModel())
        addListener(connect(accesses, &AccessModel::changed, this, &MyPlansPageState::changed));
    // Covers a user who is already signed in: m_wasSignedIn starts false, so this first call sees
    // a sign-in and makes the load due.
    onDependenciesChanged();
    if (currentBrandStyle().isBrello())
        storeSeams().showTourForPage(QStringLiteral("myPlans"));
}

MyPlansPageState::~MyPlansPageState()
{
    // Called here because the members still exist; by the time the base destructor runs they are
    // gone.
    dispose();
}

// Returns the same object for an oid as long as it lives; a deleted one leaves a null QPointer and
// is made anew. The plan is looked up only when the state is made. Having the page as parent also
// keeps the QML engine from taking ownership of the returned object.
QObject* MyPlansPageState::upgradeStatusState(const QString& oid)
{
    if (PlanUpgradeViewState* made = m_upgradeStates.value(oid))
        return made;
    PlanUpgradeViewState::Dependencies deps = m_deps.upgrade;
    if (!deps.userModel)
        deps.userModel = m_deps.userModel;
    if (!deps.accessModel)
        deps.accessModel = m_deps.accessModel;
    const AccessModel* accesses = m_deps.accessModel();
    auto* state = new PlanUpgradeViewState(accesses ? accesses->findAccess(oid) : std::nullopt, std::move(deps), this);
    m_upgradeStates.insert(oid, state);
    return state;
}

QString MyPlansPageState::text(const char* key) const
{
    return m_deps.translate({QString::fromLatin1(key)}, {});
}

void MyPlansPageState::onDependenciesChanged()
{
    UserModel* user = m_deps.userModel();
    const bool signedIn = user && user->isLoggedIn();
    // Only the step from signed out to signed in makes a load due, so this must compare before
    // m_wasSignedIn is overwritten. Once due, it stays so through later calls until it is started
    // or the user signs out.
    m_needsLoad = m_needsLoad || (!m_wasSignedIn && signedIn);
    m_wasSignedIn = signedIn;
    m_currentOid = user && user->session() ? user->session()->oid : std::nullopt;
    if (!m_needsLoad)
        return;
    // A load put off while a user was signed in is not owed once nobody is: the next sign-in
    // makes it due again.
    if (!signedIn || !user->session()) {
        m_needsLoad = false;
        return;
    }
    AccessModel* accesses = m_deps.accessModel();
    // Returns with m_needsLoad still set, so the next call tries again; the page makes that call
    // whenever the user model changes.
    if (m_deps.statusRefreshRunning() || !accesses || accesses->loading())
        return;
    StatusRefreshOptions options;
    options.devices = true;
    QPointer<MyPlansPageState> self(this);
    options.onSuccess = [self](const User& session) {
        if (!self)
            return;
        // The account's tokens are counted as its devices; onPlanChosen() compares this number
        // with a plan's limit.
        self->m_deviceCount = static_cast<qint64>(session.tokens.size());
        self->m_currentOid = session.oid;
    };
    spawn(user->refreshUserStatus(std::move(options)));
    spawn(accesses->load(user->session()->token));
    m_needsLoad = false;
}

void MyPlansPageState::choosePlan(const QString& oid)
{
    spawn(onPlanChosen(oid));
}

// Takes the oid by value because it is needed again after the wait for the confirmation.
QCoro::Task<void> MyPlansPageState::onPlanChosen(QString oid)
{
    QPointer<MyPlansPageState> self(this);
    qint64 link = 0;
    if (AccessModel* accesses = m_deps.accessModel()) {
        if (const std::optional<Access> chosen = accesses->findAccess(oid))
            link = chosen->link;
    }
    // Warns when the plan allows fewer devices than are counted: a limit of 2 with 3 devices
    // warns, 3 with 3 does not. A plan that is not found has limit 0, so it warns as soon as one
    // device is counted.
    auto asking = m_deps.confirmSwitch(link < m_deviceCount);
    const bool confirmed = co_await std::move(asking);
    // The page may have been closed while the dialog was open, so `self` is checked before any
    // member is used.
    if (!self || !confirmed)
        co_return;
    // Set before the switch starts: switchPlan() takes its target from here, and the row is shown
    // as checked while the switch runs.
    m_selectedOid = oid;
    emit changed();
    auto switching = switchPlan();
    co_await std::move(switching);
}

// Works on m_selectedOid, which must be set beforehand, and stops if the busy action does not
// begin. The injected switch has to call one of its two callbacks, because only those end the
// action.
QCoro::Task<void> MyPlansPageState::switchPlan()
{
    UserModel* user = m_deps.userModel();
    if (!user || !m_action.begin())
        co_return;
    QPointer<MyPlansPageState> self(this);
    // Copied to a local because the page, and m_deps with it, may be gone after the wait. The
    // event is logged whether the switch succeeded or failed.
    const std::function<void(QString)> logEvent = m_deps.logEvent;
    auto switching = m_deps.switchPlan(
        *user, m_selectedOid.value_or(QString()),
        [self](std::exception_ptr error) {
            if (self)
                self->onSwitchFailed(error);
        },
        [self](const User& session) {
            if (self)
                self->onSwitchSucceeded(session);
        });
    (void)co_await std::move(switching);
    logEvent(QStringLiteral("switch_plan"));
}

void MyPlansPageState::onSwitchFailed(std::exception_ptr error)
{
    // With the selection cleared, the check mark falls back to the plan in use. The action ends
    // before the message is shown.
    m_selectedOid.reset();
    m_action.end();
    m_deps.showSwitchFailed(errorMessageOf(error).value_or(QString()));
}

void MyPlansPageState::onSwitchSucceeded(const std::optional<User>& user)
{
    m_selectedOid.reset();
    // Without a user, the device count and the plan in use stay as they were.
    if (user) {
        m_deviceCount = static_cast<qint64>(user->tokens.size());
        m_currentOid = user->oid;
    }
    m_action.end();
    m_deps.showSwitchSucceeded();
}

bool MyPlansPageState::loading() const
{
    const AccessModel* accesses = m_deps.accessModel();
    return accesses && accesses->loading();
}

QString MyPlansPageState::headerPlan() const
{
    return text("plan");
}

QString MyPlansPageState::headerPayTime() const
{
    return text("pay_time");
}

// Builds one row; the map keys are the names the views read, so renaming one here means changing
// the views too.
QVariantMap MyPlansPageState::itemOf(const Access& access, bool enabled) const
{
    const QString oid = access.oid.value_or(QString());
    // The test for a present oid matters: two empty optionals compare equal, so a plan without an
    // oid would count as current when no current one is known.
    const bool current = enabled && access.oid && access.oid == m_currentOid;
    // A plan not in use still holds its whole duration; the others count what is left.
    const qint64 seconds = enabled && !current ? access.time : access.secondsLeft;
    QVariantMap item;
    item[QStringLiteral("oid")] = oid;
    item[QStringLiteral("name")] = localizedValue(access.name);
    item[QStringLiteral("days")] = remainingDaysLine(seconds, m_deps.translate);
    item[QStringLiteral("devices")] = devicesLine(access.link, m_deps.translate);
    item[QStringLiteral("payTime")] =
        access.paytime ? dateText(access.paytime, enabled ? "yyyy/MM/dd" : "yyyy-MM-dd") : text("not_applicable");
    item[QStringLiteral("current")] = current;
    item[QStringLiteral("choosable")] = enabled && !current;
    // A pending choice takes precedence over the plan in use, so during a switch the checked row
    // and the current row differ.
    item[QStringLiteral("checked")] = oid == m_selectedOid.value_or(m_currentOid.value_or(QString()));
    // An invalid QVariant reaches QML as undefined, which leaves the colour of enabled rows to the
    // view.
    item[QStringLiteral("color")] = enabled ? QVariant() : QVariant(QColor::fromRgba(kDisabledRed));
    return item;
}

QVariantList MyPlansPageState::enabledItems() const
{
    QVariantList items;
    if (const AccessModel* accesses = m_deps.accessModel()) {
        for (const Access& access : accesses->enabledAccesses())
            items << itemOf(access, true);
    }
    return items;
}

QVariantList MyPlansPageState::items() const
{
    // Filled by a const getter, hence the mutable member. Whatever alters a row must emit
    // changed(), or this keeps returning the old list.
    if (!m_items)
        m_items = enabledItems() + disabledItems();
    return *m_items;
}

QVariantList MyPlansPageState::disabledItems() const
{
    QVariantList items;
    if (const AccessModel* accesses = m_deps.accessModel()) {
        for (const Access& access : accesses->disabledAccesses())
            items << itemOf(access, false);
    }
    return items;
}

} // namespace velmor::app
