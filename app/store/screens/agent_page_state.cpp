/*
 * Holds the two editable fields of the agent page and runs their loading and saving. The
 * constructor completes the injected hooks, then tries to fill the fields; if the user model is
 * not ready, its change signal repeats the attempt until one succeeds. Saving goes through the
 * busy action, which ties progress display and callbacks together, and ends in a success or
 * failure dialog. Work that outlasts the page checks a guarded pointer before touching it.
 */
#include "app/store/screens/agent_page_state.h"

#include "app/account/model/account_error.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/shared_views.h"

#include <QPointer>

namespace velmor::app {

namespace {

constexpr QRgb kAgentFailureRed = 0xFFF44336u;

void showAgentDialog(const std::optional<NavigationContext>& context, MessageDialogOptions options)
{
    // A page context that is gone or was never given is replaced by the root navigator's; with
    // neither, the dialog is dropped.
    std::optional<NavigationContext> target = context && context->mounted() ? context : rootNavigatorKey().currentContext();
    if (target)
        spawn(showMessageDialog(*target, std::move(options)));
}

} // namespace

bool withdrawalEnabled(const std::optional<Json>& featureStatus)
{
    // A missing setting leaves withdrawal on, so it takes an explicit value to turn it off.
    if (!featureStatus || featureStatus->is_null())
        return true;
    Json value = decodeJsonObjectOrText(*featureStatus);
    // For {"withdraw": false} the entry decides and the result is false; a map without that entry
    // gives true. A value that is no map is judged itself.
    if (value.is_object()) {
        const auto it = value.find("withdraw");
        if (it == value.end() || it->is_null())
            return true;
        value = *it;
    }
    return isTruthy(value);
}

AgentPageState::AgentPageState(TextCallback onBack, std::optional<NavigationContext> context,
                               Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_onBack(std::move(onBack))
    , m_context(std::move(context))
{
    // The hooks must be complete before the busy action below copies them; filling them later
    // would leave it with empty ones.
    fillProgressHooks(m_deps.showProgress, m_deps.dismissProgress);
    if (!m_deps.showSaveFailure) {
        m_deps.showSaveFailure = [this](QString title, QString message) {
            MessageDialogOptions options;
            options.title = std::move(title);
            options.message = std::move(message);
            options.topImage = DialogView::errorImage();
            options.titleColor = QColor::fromRgba(kAgentFailureRed);
            showAgentDialog(m_context, std::move(options));
        };
    }
    if (!m_deps.showSaved) {
        m_deps.showSaved = [this](QString title, QString message) {
            MessageDialogOptions options;
            options.title = std::move(title);
            options.message = std::move(message);
            options.topImage = DialogView::icon(iconNamed("check_circle"), 60, currentBrandStyle().accentColor());
            showAgentDialog(m_context, std::move(options));
        };
    }
    if (!m_deps.openRoute)
        m_deps.openRoute = RouteOpener{placeAtOrRoot(m_context)};
    if (!m_deps.close) {
        m_deps.close = [this] {
            if (!m_context)
                return;
            if (NavigatorStack* navigator = m_context->navigator(); navigator && navigator->canPop())
                navigator->pop();
        };
    }
    m_action = BusyAction({m_deps.showProgress, m_deps.dismissProgress}, [this] { emit busyChanged(); });
    // Read once here, so a later configuration change does not reach an open page; the property is
    // declared constant to match.
    m_withdrawAllowed = withdrawalEnabled(m_deps.featureStatus());
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &AgentPageState::onDependenciesChanged));
    // Called directly as well, because a model that is already filled may send no further change.
    onDependenciesChanged();
}

AgentPageState::~AgentPageState()
{
    // Leaving during a save would otherwise keep the progress display up with no page left to take
    // it down.
    m_action.dismissIfBusy();
    dispose();
}

bool AgentPageState::tablet() const
{
    return m_deps.isTablet();
}

void AgentPageState::setWalletText(const QString& text)
{
    // Returning on equal text keeps a field bound both ways from notifying itself in circles.
    if (m_wallet == text)
        return;
    m_wallet = text;
    emit fieldsChanged();
}

void AgentPageState::setEmailText(const QString& text)
{
    if (m_email == text)
        return;
    m_email = text;
    emit fieldsChanged();
}

QString AgentPageState::pageText(const QStringList& keys) const
{
    return m_deps.translate(keys, {});
}

bool AgentPageState::isHtml(const QString& text) const
{
    return containsHtml(text);
}

void AgentPageState::onDependenciesChanged()
{
    // Once the fields are filled, later model changes must not overwrite what the user has typed.
    if (m_initialised)
        return;
    UserModel* user = m_deps.userModel();
    if (!user)
        return;
    // A kept record supplies both fields, so no request is made.
    if (const std::optional<AgentStatus>& kept = user->agentStatus()) {
        m_wallet = kept->usdtWalletAddress;
        m_email = kept->email;
        m_initialised = true;
        emit fieldsChanged();
        return;
    }
    if (!user->isLoggedIn())
        return;
    // The account's e-mail is shown at once while the status loads. The flag is set before the
    // load starts, so a model change during it cannot start a second one.
    m_email = user->email();
    m_initialised = true;
    emit fieldsChanged();
    QPointer<AgentPageState> self(this);
    const AliveFlag alive = aliveFlag();
    spawn(m_deps.loadStatus(*user, kStatusMaxAge, [self, alive](const std::optional<AgentStatus>& status) {
        // The reply may come after the page has closed. With no status the account's e-mail stays
        // in place.
        if (!self || !alive || !status)
            return;
        self->m_wallet = status->usdtWalletAddress;
        self->m_email = status->email;
        emit self->fieldsChanged();
    }));
}

void AgentPageState::save()
{
    if (m_action.busy())
        return;
    spawn(runSave());
}

QCoro::Task<void> AgentPageState::runSave()
{
    UserModel* user = m_deps.userModel();
    if (!user)
        co_return;
    // Callbacks capture this guarded pointer instead of the page, since they can run after it is
    // destroyed.
    QPointer<AgentPageState> self(this);
    auto saving = m_action.run(
        [&](BusyAction::Failed onError, BusyAction::Done onDone) {
            // E-mail and wallet are passed by value, so typing during the save does not alter what
            // is sent.
            return m_deps.update(*user, m_email, m_wallet, std::move(onError), std::move(onDone),
                                 [self](const std::optional<AgentStatus>& status) {
                                     if (self)
                                         self->onSaved(status);
                                 });
        },
        [self](std::exception_ptr error) {
            if (self)
                self->onSaveFailed(error);
        });
    co_await std::move(saving);
}

void AgentPageState::onSaved(const std::optional<AgentStatus>&)
{
    // The empty last key makes the message come out empty when it has no translation, instead of
    // showing the key.
    m_deps.showSaved(pageText({QStringLiteral("agent_save_success_title")}),
                     pageText({QStringLiteral("agent_save_success_msg"), QString()}));
}

void AgentPageState::onSaveFailed(std::exception_ptr error)
{
    // The update title is tried first, then the apply title; an error without a message leaves the
    // dialog's text empty.
    m_deps.showSaveFailure(pageText({QStringLiteral("agent_update_failed_title"), QStringLiteral("agent_apply_failed_title")}),
                           errorMessageOf(error).value_or(QString()));
}

void AgentPageState::openSharePoster()
{
    m_deps.openRoute(QStringLiteral("sharePoster"), RouteValue{}, /*replaceCurrent=*/true);
}

void AgentPageState::openWithdrawal()
{
    // With a callback, the opener is told "withdraw" before this page closes, and no further share
    // page is pushed. Otherwise the share page is opened on top, with the section to scroll to.
    if (m_onBack) {
        m_onBack(QStringLiteral("withdraw"));
        m_deps.close();
        return;
    }
    m_deps.openRoute(QStringLiteral("share"), RouteValue(RouteMap{{QStringLiteral("scrollTo"), RouteValue("withdraw")}}),
                     /*replaceCurrent=*/false);
}

} // namespace velmor::app
