/*
 * Shows the update popup and runs its download. showUpdatePopup picks a context and its router and
 * opens a dialog whose state object owns the progress state and the cancel handle. That object
 * queues the download when it is built and listens to the progress state, so that a failure opens
 * the link in the browser. Dismissing or cancelling pops the dialog with true, which is the value
 * the awaiting showUpdatePopup returns.
 */
#include "app/recovery/update_popup.h"

#include "app/account/model/account_seams.h"
#include "app/connection/screens/home_seams.h"
#include "app/content/model/update/installer_download.h"
#include "app/content/model/update/update_check.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"

#include <utility>

namespace velmor::app {

namespace {

// Owns its copy of the link, because the spawned task can outlive the dialog that started it.
// Whether the link opened is not reported back.
QCoro::Task<void> openLink(QString link)
{
    OpenUrlOptions options;
    options.type = QStringLiteral("launch_url_update");
    auto opening = openUrl(std::move(link), options);
    (void)co_await std::move(opening);
}

} // namespace

// l10n-keys: update_title web_download
UpdatePopupDialogState::UpdatePopupDialogState(NavigationContext dialog, QString link, QString title, bool startDownload)
    : m_dialog(std::move(dialog))
    , m_link(std::move(link))
    , m_title(std::move(title))
{
    connect(&m_popup, &UpdatePopupState::changed, this, &UpdatePopupDialogState::redraw);
    // Naming this as the context object makes Qt drop the queued call if the dialog is destroyed
    // before the event loop reaches it, so the lambda never runs on a dead object.
    if (startDownload)
        QMetaObject::invokeMethod(
            this, [this] { spawn(downloadAndInstallUpdate(this, &m_popup, m_link, m_cancel)); }, Qt::QueuedConnection);
}

// A popup that goes while its package still downloads takes the download with it.
UpdatePopupDialogState::~UpdatePopupDialogState() { m_cancel->cancel(); }

QString UpdatePopupDialogState::webDownloadLabel() const
{
    return shellSeams().translate(QStringLiteral("web_download"), std::nullopt);
}

void UpdatePopupDialogState::dismiss()
{
    if (m_closed)
        return;
    // Set before the pop, so a second press, or a dismiss after a cancel, cannot pop the route
    // underneath.
    m_closed = true;
    if (NavigatorStack* navigator = m_dialog.navigator())
        navigator->pop(RouteValue(true));
}

void UpdatePopupDialogState::cancelDownload()
{
    // A press that arrives after the download has completed or failed does nothing, and the popup
    // stays open for its dismiss button.
    if (!m_popup.downloading())
        return;
    m_cancel->cancel();
    dismiss();
}

void UpdatePopupDialogState::openWebDownload()
{
    spawn(openLink(m_link));
}

QUrl UpdatePopupDialogState::popupView()
{
    return QUrl(QStringLiteral("qrc:/Velmor/Recovery/qml/UpdatePopup.qml"));
}

void UpdatePopupDialogState::redraw()
{
    // The changed signal also fires for progress and the timer. Taking the flag clears it, so
    // after a failure the first signal opens the link and later ones find false.
    if (m_popup.takeOpenDownloadPage())
        openWebDownload();
}

QUrl updatePopupViewUrl()
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/update/qml/UpdatePopupDialog.qml"));
}

QCoro::Task<RouteValue> showUpdatePopup(QString link, QString title, bool /*forced*/, std::optional<NavigationContext> context)
{
    // A context passed in wins even when it is no longer mounted: the call then ends with an empty
    // value and does not fall back to the root navigator.
    const std::optional<NavigationContext> target = context ? context : rootNavigatorKey().currentContext();
    if (!target || !target->mounted())
        co_return RouteValue();
    Router* router = dialogRouterFor(*target);
    if (!router)
        co_return RouteValue();
    // The captures are const inside the lambda, so each page gets copies of link and title.
    // Building the page also queues the download, since startDownload defaults to true.
    Router::DialogBuilder builder = [link = std::move(link), title = std::move(title)](const NavigationContext& dialog) {
        RoutePage page;
        page.view = updatePopupViewUrl();
        page.state = std::make_unique<UpdatePopupDialogState>(dialog, link, title);
        return page;
    };
    Router::DialogOptions options;
    options.barrierDismissible = false;
    auto shown = router->showDialog(std::move(builder), options);
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

void installUpdateHooks()
{
    updateSeams().showUpdatePopup = [](QString link, QString title, bool forced, std::optional<NavigationContext> context) {
        return showUpdatePopup(std::move(link), std::move(title), forced, std::move(context));
    };
    // The check is spawned, so the home page does not wait for it.
    homeSeams().checkForUpdate = [] {
        UpdateCheckFlags flags;
        flags.manual = false;
        flags.applyChannelRules = false;
        flags.reloadConfig = false;
        spawn(checkForUpdate(flags));
    };
    // The deletion flow clears the mark before it calls.
    accountSeams().checkForUpdate = [] {
        // Unlike the home page's check, this one leaves applyChannelRules at its default.
        UpdateCheckFlags flags;
        flags.manual = false;
        flags.reloadConfig = false;
        spawn(checkForUpdate(flags));
    };
}

} // namespace velmor::app
