/*
 * Decides between the guest offer, the guest status and the account request, then runs the guest
 * sign-in and handles its result. offerGuestMode() refreshes the configuration, shows the offer
 * and passes a "guest" answer to startGuestMode(), whose callbacks lead to onGuestModeFailed() or
 * onGuestModeStarted(). The stored guest preference links separate runs: it is set after a start
 * or an over-limit refusal and blocks later offers unless the repeat switch is on. Dialogs can
 * outlive the flow, so code that resumes after a wait checks a QPointer or the page's context
 * before using them.
 */
#include "app/account/screens/guest_mode_flow.h"

#include "app/account/screens/page_texts.h"
#include "app/account/model/account_error.h"
#include "app/account/screens/guest_seams.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/config_values.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"

#include <type_traits>

namespace velmor::app {
namespace {

QCoro::Task<RouteValue> noAnswer()
{
    co_return RouteValue();
}

QCoro::Task<void> nothingToDo()
{
    co_return;
}

// The hook's task, or one that completes at once when the home screen has not set it.
template<typename Hook, typename... Args>
auto hookTask(const Hook& hook, Args... args)
{
    // Both sides of each conditional need one type, so the hook's return type picks the matching
    // empty task at compile time.
    if constexpr (std::is_same_v<decltype(hook(args...)), QCoro::Task<RouteValue>>)
        return hook ? hook(std::move(args)...) : noAnswer();
    else
        return hook ? hook(std::move(args)...) : nothingToDo();
}

// The node list reloaded, then the home screen's first-node step on it.
QCoro::Task<void> reloadNodesThenFirstNode(std::function<QCoro::Task<void>()> reloadNodes)
{
    // The function is a by-value parameter, so the coroutine keeps it across the waits. The reload
    // has to finish first, as the region is chosen from the node catalogue.
    auto loading = reloadNodes();
    co_await std::move(loading);
    auto choosing = hookTask(guestSeams().pickFirstFreeRegion, appNodeCatalog());
    co_await std::move(choosing);
}

// The text shown for a failed guest request, and whether it ends the offer here.
struct FailureText {
    QString shown;
    bool overLimit = false;
};

// Matches whole messages exactly. "invalid request" and "over limit guest" show the same text, but
// only the second sets overLimit and so leads to the stored preference; an unlisted message is
// shown as it came.
FailureText failureTextFor(const QString& message)
{
    if (message == QLatin1String("not connect redis") || message == QLatin1String("not found pid")
        || message == QLatin1String("record not found"))
        return {pageText("guest_mode_off_msg")};
    if (message == QLatin1String("invalid client ip") || message == QLatin1String("invalid request"))
        return {pageText("guest_mode_limit_reached")};
    if (message == QLatin1String("over limit guest"))
        return {pageText("guest_mode_limit_reached"), true};
    return {message};
}

} // namespace

GuestModeFlow::Dependencies GuestModeFlow::fromServiceLocator()
{
    Dependencies dependencies;
    dependencies.preferences = serviceLocator().get<Preferences>();
    // Looked up at each use instead of once, so a service that becomes ready later is still found.
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    return dependencies;
}

GuestModeFlow::GuestModeFlow(NavigationContext home, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_home(std::move(home)), m_dependencies(std::move(dependencies))
{
}

GuestModeFlow::~GuestModeFlow()
{
    dismissProgress();
}

UserModel* GuestModeFlow::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

// Read from the configuration on each call, so the answer can differ before and after a reload.
bool GuestModeFlow::guestModeOn() const
{
    return isTruthy(RemoteConfig::value(QString::fromLatin1(kStatusKey)));
}

bool GuestModeFlow::guestPreference() const
{
    // Without a preference store, or without a stored value, the installation counts as not having
    // had its guest session.
    const auto& preferences = m_dependencies.preferences;
    return preferences && preferences->getBool(QString::fromLatin1(kGuestKey)).value_or(false);
}

void GuestModeFlow::setGuestPreference()
{
    // The write is not awaited, so callers go on before it is finished.
    if (m_dependencies.preferences)
        spawn(m_dependencies.preferences->setBool(QString::fromLatin1(kGuestKey), true));
}

bool GuestModeFlow::progressOpen() const
{
    // The view gives up the close request when it goes.
    return m_progress && !m_progress->closeRequest()->released();
}

void GuestModeFlow::dismissProgress()
{
    // Does nothing when no dialog is held, so each ending may call it without asking first.
    if (m_progress)
        m_progress->dismiss();
    m_progress.reset();
}

void GuestModeFlow::logGuestMode(int value, std::optional<QString> type)
{
    const std::shared_ptr<AnalyticsService> analytics =
        m_dependencies.analytics ? m_dependencies.analytics() : nullptr;
    if (!analytics)
        return;
    // A start logs {"value": 1} alone; a failure logs value 0 with the error message as "type".
    Json parameters = Json::object();
    parameters["value"] = value;
    if (type)
        parameters["type"] = toUtf8String(*type);
    spawn(analytics->logEvent(QStringLiteral("guest_mode"), std::move(parameters)));
}

// ---------------------------------------------------------------- the offer

QCoro::Task<void> GuestModeFlow::offerGuestMode(bool connectAfter)
{
    QPointer<GuestModeFlow> self(this);
    bool on = guestModeOn();
    // Only a switch that reads on is confirmed by a reload; one that reads off is taken as it
    // stands.
    if (on) {
        // Local to this coroutine and not m_progress, so progressOpen() does not report it.
        ProgressDialog progress;
        spawn(progress.show(m_home));
        auto reloading = m_dependencies.reloadConfig();
        co_await std::move(reloading);
        // Comes before the check of self: the dialog lives in this coroutine's frame and has to
        // close even when the flow is gone.
        progress.dismiss();
        if (!self)
            co_return;
        on = guestModeOn();
    }
    // Read after the reload so that the decision below uses the fresh values.
    const bool repeat = isTruthy(RemoteConfig::value(QString::fromLatin1(kRepeatKey)));
    const bool blocked = guestPreference();
    if (!m_home.mounted())
        co_return;

    // With guest mode on and the preference set, repeat off refuses the offer and repeat on makes
    // it again. With guest mode off, neither matters.
    if (!on || (blocked && !repeat)) {
        const UserModel* model = userModel();
        const bool guestSession = model && model->hasSession() && !model->isLoggedIn();
        // The status dialog needs a session that is not logged in, repeat off and a request from
        // elsewhere than the connect button; any other refusal asks for an account.
        if (!repeat && !connectAfter && guestSession) {
            auto status = hookTask(guestSeams().showGuestStatusDialog, m_home);
            co_await std::move(status);
        } else {
            auto asking = requireAccount(m_home);
            co_await std::move(asking);
        }
        co_return;
    }

    auto offering = hookTask(guestSeams().guestTrialDialog, m_home);
    const RouteValue answer = co_await std::move(offering);
    if (!self)
        co_return;
    // Points into answer, which stays in this frame until the end. A dismissed offer has no text
    // and matches neither branch.
    const QString* choice = answer.text();
    if (choice && *choice == QLatin1String("guest")) {
        auto starting = startGuestMode(connectAfter);
        co_await std::move(starting);
    } else if (choice && (*choice == QLatin1String("login") || *choice == QLatin1String("code"))) {
        openRoute(*choice, m_home);
    }
}

// ---------------------------------------------------------------- the start

QCoro::Task<void> GuestModeFlow::startGuestMode(bool connectAfter)
{
    if (const auto& showAd = guestSeams().showPlacementAd)
        showAd(QStringLiteral("guest"));
    if (!m_home.mounted() || progressOpen())
        co_return;
    // Asked again because the configuration may have changed while the offer was open.
    if (!guestModeOn()) {
        auto off = hookTask(guestSeams().guestModeOffDialog, m_home);
        co_await std::move(off);
        co_return;
    }
    UserModel* model = userModel();
    if (!model)
        co_return;

    // Kept in a member because the success callback carries no arguments. It is set after the
    // guards, so a start refused while the dialog is open leaves the running one's flag alone.
    m_connectAfter = connectAfter;
    m_progress.emplace();
    spawn(m_progress->show(m_home));
    // The callbacks hold this guarded pointer instead of the flow itself, so a result that arrives
    // after the flow's end is dropped.
    QPointer<GuestModeFlow> self(this);
    auto signingIn = model->signInAsGuest(
        [self](std::exception_ptr error) {
            if (self)
                self->onGuestModeFailed(std::move(error));
        },
        [self] {
            if (self)
                spawn(self->onGuestModeStarted());
        });
    co_await std::move(signingIn);
}

// ---------------------------------------------------------------- the outcomes

void GuestModeFlow::onGuestModeFailed(std::exception_ptr error)
{
    // Closed first so that the progress dialog does not stay up along with the failure dialog.
    dismissProgress();
    const QString message = errorMessageOf(error).value_or(QString());
    const FailureText text = failureTextFor(message);
    if (text.overLimit)
        setGuestPreference();
    spawn(showFailure(text.shown));
    logGuestMode(0, message);
}

QCoro::Task<void> GuestModeFlow::showFailure(QString message)
{
    QPointer<GuestModeFlow> self(this);
    // A copy, since m_home cannot be read once the flow is gone, and the answer is still followed
    // then.
    const NavigationContext home = m_home;
    auto showing = hookTask(guestSeams().guestModeFailedDialog, home, std::move(message));
    const RouteValue answer = co_await std::move(showing);
    // The home page may have gone meanwhile: the follow-up opens from the root.
    std::optional<NavigationContext> context = home;
    if (!self || !home.mounted())
        context = rootNavigatorKey().currentContext();
    if (context)
        followAccountAnswer(answer, *context);
}

QCoro::Task<void> GuestModeFlow::onGuestModeStarted()
{
    QPointer<GuestModeFlow> self(this);
    const bool connectAfter = m_connectAfter;
    // A QCoro task starts when called, so the reload is already under way here; the branches below
    // differ only in whether they wait for it.
    auto nodes = reloadNodesThenFirstNode(m_dependencies.reloadNodes);
    setGuestPreference();
    // Connecting needs the reloaded nodes and the chosen region, so that path waits with the
    // progress dialog still up. Otherwise the reload goes on in the background and the success
    // dialog comes at once.
    if (connectAfter) {
        co_await std::move(nodes);
        if (!self)
            co_return;
    } else {
        spawn(std::move(nodes));
    }
    dismissProgress();
    if (m_home.mounted()) {
        if (connectAfter)
            spawn(hookTask(guestSeams().onConnectPressed));
        else
            spawn(hookTask(guestSeams().guestModeSuccessDialog, m_home));
    }
    // Logged even when the page is no longer mounted, because the guest session has started all
    // the same.
    logGuestMode(1, std::nullopt);
}

} // namespace velmor::app
