/*
 * Runs account deletion from the typed confirmation to the result dialog. confirmAccountDeletion
 * shares one AccountDeletionConfirmation with the dialog: each edit goes through setText, which
 * updates the match that the confirm guard and the button colour read. A confirmed answer is
 * logged and starts runAccountDeletion as a separate task, so the caller does not wait for the
 * service. That task closes the progress dialog before it shows success or failure, and only
 * success leads on to the home page.
 */
#include "app/account/screens/account_deletion_flow.h"

#include "app/account/model/account_seams.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/progress_dialog.h"
#include "app/shell/views/shared_views.h"

#include <QVariant>

namespace velmor::app {
namespace {

constexpr double kWideDialogBound = 415;

UserModel* deletionModel(const AccountDeletionDependencies& dependencies)
{
    return dependencies.userModel ? dependencies.userModel : appUserModel();
}

std::shared_ptr<AnalyticsService> deletionAnalytics(const AccountDeletionDependencies& dependencies)
{
    // A supplied function has the last word: if it returns null, nothing is logged and the service
    // locator is not asked.
    if (dependencies.analytics)
        return dependencies.analytics();
    return serviceLocator().getIfReady<AnalyticsService>();
}

// What follows the success dialog: the home page, and the update prompt the deletion
// interrupted, asked again.
void afterDeletionDialog(const NavigationContext& context)
{
    OpenRouteOptions options;
    options.useGo = true;
    // The root navigator's context is preferred, and the caller's context is used only when the
    // root has none.
    const std::optional<NavigationContext> root = rootNavigatorKey().currentContext();
    openRoute(QStringLiteral("home"), root ? root : std::optional<NavigationContext>(context), options);
    const auto updating = RemoteConfig::updateInfo().find("isUpdating");
    // A missing or non-boolean entry counts as no interrupted update.
    const bool interrupted = updating != RemoteConfig::updateInfo().end() && updating->is_boolean() && updating->get<bool>();
    if (interrupted && accountSeams().checkForUpdate) {
        // The flag is cleared only when there is a check to run; without that seam it stays set.
        RemoteConfig::setUpdating(false);
        accountSeams().checkForUpdate();
    }
}

QCoro::Task<void> showDeletionSuccess(NavigationContext context)
{
    MessageDialogOptions options;
    options.title = pageText("acc_deletion_success_title");
    options.topImage = DialogView::icon(iconNamed("check_circle"), 60, QColor::fromRgba(0xFF4CAF50u));
    auto showing = showMessageDialog(context, std::move(options));
    (void)co_await std::move(showing);
    afterDeletionDialog(context);
}

QCoro::Task<void> showDeletionError(NavigationContext context)
{
    // The service's own message is not shown: the texts are fixed.
    MessageDialogOptions options;
    options.title = pageText("acc_deletion_error_title");
    options.message = pageText("acc_deletion_error_msg");
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(AccountDeletionConfirmation::kDeleteRed);
    auto showing = showMessageDialog(context, std::move(options));
    (void)co_await std::move(showing);
}

} // namespace

bool accountDeletionPhraseMatches(const QString& typed, const QString& phrase)
{
    // Case and outer spaces do not matter, inner ones do: " Delete Me " matches "delete me", but
    // "deleteme" does not.
    return typed.trimmed().toLower() == phrase.trimmed().toLower();
}

// The HTML flags are computed from the text members, so those must stay declared before them in
// the class. Message and instruction fall back to an empty text, while the phrase falls back to
// its key: without a translation the user has to type "confirm_delete_account". The texts are read
// once and do not follow a language change while the dialog is open.
AccountDeletionConfirmation::AccountDeletionConfirmation()
    : m_message(pageText("acc_deletion_msg", QString()))
    , m_messageHtml(containsHtml(m_message))
    , m_instruction(pageText("confirm_delete_account_instruction", QString()))
    , m_instructionHtml(containsHtml(m_instruction))
    , m_errorText(pageText("confirm_delete_account_error_msg"))
    , m_phrase(pageText("confirm_delete_account"))
{
}

QColor AccountDeletionConfirmation::deleteColor() const
{
    return QColor::fromRgba(m_matched ? kDeleteRed : kDeleteGrey);
}

void AccountDeletionConfirmation::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The match is updated before the signal, so a view that reacts to it reads a text and a match
    // that belong together.
    m_matched = accountDeletionPhraseMatches(m_text, m_phrase);
    emit changed();
}

ConfirmDialogOptions accountDeletionDialogOptions(std::shared_ptr<AccountDeletionConfirmation> state, bool wideLayout)
{
    ConfirmDialogOptions options;
    options.title = pageText("acc_deletion_title");
    DialogView content;
    content.source = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/AccountDeletionContent.qml"));
    // The view gets a plain pointer, which holds only as long as options.live below keeps the
    // state alive.
    content.properties.insert(QStringLiteral("confirmation"), QVariant::fromValue<QObject*>(state.get()));
    options.content = {content};
    // Both callbacks hold the state weakly, so within the options only the live member owns it.
    // Once the state is gone, the guard refuses and the colour is grey.
    std::weak_ptr<AccountDeletionConfirmation> weak = state;
    options.confirmGuard = [weak] {
        const auto confirmation = weak.lock();
        return confirmation && confirmation->matched();
    };
    options.confirmLabel = pageText("delete");
    options.liveConfirmColor = [weak] {
        const auto confirmation = weak.lock();
        return confirmation ? confirmation->deleteColor() : QColor::fromRgba(AccountDeletionConfirmation::kDeleteGrey);
    };
    // The move comes last because the plain and the weak pointer above are both taken from state.
    options.live = std::move(state);
    options.showCancel = true;
    if (wideLayout)
        options.maxSize = QSizeF(kWideDialogBound, kWideDialogBound);
    return options;
}

QCoro::Task<std::optional<bool>> confirmAccountDeletion(NavigationContext context,
                                                        AccountDeletionDependencies dependencies)
{
    auto confirmation = std::make_shared<AccountDeletionConfirmation>();
    if (dependencies.onConfirmation)
        dependencies.onConfirmation(confirmation);
    const bool wide = dependencies.wideLayout ? dependencies.wideLayout() : AppContext::isTablet();
    auto showing = showConfirmDialog(context, accountDeletionDialogOptions(confirmation, wide));
    const RouteValue answer = co_await std::move(showing);
    const bool confirmed = isConfirmed(answer);
    // Both outcomes are logged, a cancelled dialog as false, and before any deletion starts.
    if (const std::shared_ptr<AnalyticsService> analytics = deletionAnalytics(dependencies))
        spawn(analytics->logEvent(QStringLiteral("delete_acc"), Json{{"value", confirmed}}));
    // The deletion runs on its own: the caller learns at once that the user confirmed.
    if (confirmed && context.mounted())
        spawn(runAccountDeletion(context, dependencies));
    // This reports the user's choice, not the deletion's result: it is true even when the page was
    // gone and no deletion was started.
    co_return confirmed ? std::optional<bool>(true) : std::nullopt;
}

QCoro::Task<void> runAccountDeletion(NavigationContext context, AccountDeletionDependencies dependencies)
{
    UserModel* model = deletionModel(dependencies);
    // Without an account model the flow ends here, before any dialog is shown.
    if (!model)
        co_return;
    ProgressDialog progress;
    // Showing the progress is spawned rather than awaited, so that the deletion below starts while
    // the dialog is open.
    spawn(progress.show(context));
    // Progress and context are captured by copy, so the callback does not depend on this
    // coroutine's locals. The progress closes first and the error dialog follows only if the page
    // is still there.
    ErrorCallback onError = [progress, context](std::exception_ptr) mutable {
        progress.dismiss();
        if (context.mounted())
            spawn(showDeletionError(context));
    };
    // If the page is gone by now, the success dialog is skipped, and with it the move to the home
    // page and the repeated update check.
    std::function<void(bool)> onSuccess = [progress, context](bool) mutable {
        progress.dismiss();
        if (context.mounted())
            spawn(showDeletionSuccess(context));
    };
    auto deleting = model->deleteAccount(std::move(onError), std::move(onSuccess));
    co_await std::move(deleting);
    // An ended session goes to its own dialog without onError: the progress closes anyway.
    progress.dismiss();
}

} // namespace velmor::app
