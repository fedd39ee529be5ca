/*
 * Keeps one process-wide table of replaceable hooks, fills it with inert defaults, and shows the
 * shared message and confirm dialogs through it. A show call finds a router, copies the page hook
 * for its dialog kind and hands the router a builder around it. The default hooks answer with a
 * page whose state is a ShellDialogState made from the options. A button press on that state pops
 * the navigator with an answer, which the waiting show call then returns to its caller.
 */
#include "app/shell/router/shell_seams.h"

#include "app/shell/router/app_routes.h"
#include "app/shell/router/router.h"

#include <memory>

namespace velmor::app {

namespace {

ShellSeams defaultSeams()
{
    ShellSeams seams;
    seams.translate = [](const QString& key, const std::optional<QString>& defaultText) {
        return defaultText ? *defaultText : key;
    };
    // The emptiness check comes first because last() needs a list with at least one entry. For the
    // keys "a" and "b" the result is "b".
    seams.translateFirst = [](const QStringList& keys) { return keys.isEmpty() ? QString() : keys.last(); };
    seams.fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
        return app::fillPlaceholders(text, PlaceholderValues{}, args);
    };
    seams.appIconAssetPath = [](QString) -> QCoro::Task<QString> { co_return QString(); };
    seams.remoteConfigValue = [](const QString&) { return std::optional<Json>(); };
    seams.isLoggedIn = [] { return false; };
    seams.logout = []() -> QCoro::Task<void> { co_return; };
    seams.confirmAccountDeletion = [](NavigationContext) -> QCoro::Task<std::optional<bool>> {
        co_return std::nullopt;
    };
    seams.showRepairNetworkDialog = [](NavigationContext) -> QCoro::Task<RouteValue> { co_return RouteValue(); };
    seams.repairNetwork = [](NavigationContext) -> QCoro::Task<void> { co_return; };
    seams.backupDomainView = [] { return std::optional<QUrl>(); };
    seams.messageDialogPage = [](const NavigationContext& dialog, const ShellMessageDialog& options) {
        RoutePage page;
        page.view = shellViewUrl(QStringLiteral("ShellDialog.qml"));
        // The state copies what it needs out of the options, so they need not outlive this call.
        // The page owns the state.
        page.state = std::make_unique<ShellDialogState>(dialog, options);
        return page;
    };
    seams.confirmDialogPage = [](const NavigationContext& dialog, const ShellConfirmDialog& options) {
        RoutePage page;
        page.view = shellViewUrl(QStringLiteral("ShellDialog.qml"));
        page.state = std::make_unique<ShellDialogState>(dialog, options);
        return page;
    };
    return seams;
}

// Prefers the context's own router and falls back to that of the root navigator's current context.
// The result can be null, so callers check it before use.
Router* routerFor(const NavigationContext& context)
{
    if (auto* router = context.router())
        return router;
    if (const auto root = rootNavigatorKey().currentContext())
        return root->router();
    return nullptr;
}

} // namespace

ShellSeams& shellSeams()
{
    // Built on the first call, so a subsystem can set its hooks however early it starts. Callers
    // share this one object, and a hook set through the reference is seen by them all.
    static ShellSeams seams = defaultSeams();
    return seams;
}

void resetShellSeams()
{
    // Assigns into the existing object, so references taken from shellSeams() stay valid, while
    // hooks set by subsystems are lost until they are set again.
    shellSeams() = defaultSeams();
}

QUrl shellViewUrl(const QString& fileName)
{
    return QUrl(QStringLiteral("qrc:/Velmor/Shell/") + fileName);
}

// The parameters are taken by value because the coroutine keeps its own copies while it is
// suspended. References to a caller's temporaries could dangle before the dialog is answered.
QCoro::Task<RouteValue> showMessageDialog(NavigationContext context, ShellMessageDialog options, bool blurBackdrop)
{
    Router* router = routerFor(context);
    if (!router)
        co_return RouteValue();
    // The hook is copied, not referenced, so replacing or resetting it later does not affect the
    // builder of this dialog.
    const auto build = shellSeams().messageDialogPage;
    Router::DialogOptions dialogOptions;
    dialogOptions.blurBackdrop = blurBackdrop;
    // Awaited tasks are named locals: g++ 12 mishandles temporaries inside co_await.
    Router::DialogBuilder builder = [build, options](const NavigationContext& dialog) { return build(dialog, options); };
    auto shown = router->showDialog(std::move(builder), dialogOptions);
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

QCoro::Task<RouteValue> showConfirmDialog(NavigationContext context, ShellConfirmDialog options)
{
    Router* router = routerFor(context);
    if (!router)
        co_return RouteValue();
    const auto build = shellSeams().confirmDialogPage;
    Router::DialogBuilder builder = [build, options](const NavigationContext& dialog) { return build(dialog, options); };
    // No dialog options are passed, so the backdrop follows the router's own default, unlike in
    // showMessageDialog.
    auto shown = router->showDialog(std::move(builder));
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

ShellDialogState::ShellDialogState(NavigationContext dialog, const ShellMessageDialog& options)
    : m_dialog(std::move(dialog))
{
    m_title = options.title.value_or(QString());
    // An empty message adds no line, which avoids a blank first row. Message "A" with moreLines
    // "B" and "C" gives the lines A, B, C.
    if (options.message && !options.message->isEmpty())
        m_lines.append(*options.message);
    m_lines.append(options.moreLines);
    // Only a missing label falls back to the translation; a label given as empty text is kept. The
    // text is fixed here, as the property is CONSTANT, so a language change does not reach an open
    // dialog.
    m_buttonLabel = options.buttonLabel ? *options.buttonLabel
                                        : shellSeams().translate(QStringLiteral("popup_dismiss"), std::nullopt);
    m_fullWidthButton = options.fullWidthButton;
    m_showCloseButton = options.showCloseButton;
    m_centreText = options.centreText;
    if (options.extraButton) {
        // A flag of its own, so that an extra button with an empty label still counts as present.
        m_hasExtra = true;
        m_extraLabel = options.extraButton->label;
        m_extraAnswer = options.extraButton->answer;
    }
    m_customContent = options.customContent.value_or(QUrl());
}

// Sets m_confirm, by which the view can tell the two kinds apart. The fields that only message
// dialogs use keep their defaults from the header.
ShellDialogState::ShellDialogState(NavigationContext dialog, const ShellConfirmDialog& options)
    : m_dialog(std::move(dialog))
    , m_confirm(true)
{
    m_title = options.title;
    m_content = options.content.value_or(QString());
    m_buttonLabel = options.confirmLabel;
    m_showCancel = options.showCancel;
    m_cancelLabel = options.cancelLabel ? *options.cancelLabel
                                        : shellSeams().translate(QStringLiteral("cancel"), std::nullopt);
}

void ShellDialogState::close(RouteValue answer)
{
    // Shared dialogs close by popping the root navigator's top route.
    if (auto* navigator = m_dialog.navigator())
        navigator->pop(std::move(answer));
}

void ShellDialogState::pressMain()
{
    close(RouteValue(true));
}

void ShellDialogState::pressClose()
{
    // The empty value differs from the false of pressCancel, so a caller can tell a dismissed
    // dialog from a refused one.
    close(RouteValue());
}

void ShellDialogState::pressExtra()
{
    // Without an extra button m_extraAnswer is still the default value, and the result equals that
    // of pressClose.
    close(m_extraAnswer);
}

void ShellDialogState::pressCancel()
{
    close(RouteValue(false));
}

} // namespace velmor::app
