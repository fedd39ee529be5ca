/*
 * Carries a confirm dialog from its options to its answer. showConfirmDialog() hands the router a
 * builder that makes a ConfirmDialogState for the route; the press handlers and closeWith() go
 * through close(), which pops the route with the answer the caller is awaiting. Labels and colours
 * left unset are filled in when they are read, from the translations and the current theme.
 */
#include "app/shell/views/confirm_dialog.h"

#include "app/foundation/async/async_error.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/message_dialog.h"

#include <exception>
#include <memory>

namespace velmor::app {

ConfirmDialogState::ConfirmDialogState(NavigationContext dialog, ConfirmDialogOptions options)
    : m_dialog(std::move(dialog))
    , m_options(std::move(options))
{
    // The live object only signals a change; the new colour is fetched when confirmColor() is read
    // again.
    if (m_options.live)
        addListener(connect(m_options.live.get(), &DialogLiveState::changed, this, &ConfirmDialogState::confirmColorChanged));
}

ConfirmDialogState::~ConfirmDialogState() = default;

QColor ConfirmDialogState::titleColor() const
{
    return buildThemeData(currentBrandStyle()).colorScheme.primary;
}

QVariantList ConfirmDialogState::content() const
{
    QVariantList views;
    for (const auto& view : m_options.content)
        views.append(view.toVariant());
    return views;
}

QString ConfirmDialogState::confirmLabel() const
{
    // An empty label counts as unset here, whereas cancelLabel() returns an empty one as given.
    if (m_options.confirmLabel && !m_options.confirmLabel->isEmpty())
        return *m_options.confirmLabel;
    return shellSeams().translate(QStringLiteral("confirm"), std::nullopt);
}

QColor ConfirmDialogState::confirmColor() const
{
    // Takes precedence over a fixed confirmColor.
    if (m_options.liveConfirmColor)
        return m_options.liveConfirmColor();
    // A text button's label is in the theme's primary colour, the accent.
    return m_options.confirmColor.value_or(buildThemeData(currentBrandStyle()).colorScheme.primary);
}

QString ConfirmDialogState::cancelLabel() const
{
    if (m_options.cancelLabel)
        return *m_options.cancelLabel;
    return shellSeams().translate(QStringLiteral("cancel"), std::nullopt);
}

void ConfirmDialogState::close(RouteValue answer)
{
    // Only the first answer counts: a second press would otherwise pop once more and could take
    // away another route.
    if (m_closed)
        return;
    m_closed = true;
    if (auto* navigator = m_dialog.navigator())
        navigator->pop(std::move(answer));
}

void ConfirmDialogState::pressConfirm()
{
    if (m_options.confirmGuard) {
        bool agreed = false;
        try {
            agreed = m_options.confirmGuard();
        } catch (...) {
            // Nothing may unwind through the view that pressed the button.
            reportAsyncError(std::current_exception());
            return;
        }
        // A refusal leaves m_closed false, so the user can press confirm again or cancel.
        if (!agreed)
            return;
    }
    close(RouteValue(true));
}

void ConfirmDialogState::pressCancel()
{
    close(RouteValue());
}

void ConfirmDialogState::pressBack()
{
    if (!m_options.refuseBack)
        close(RouteValue());
}

void ConfirmDialogState::closeWith(const QVariant& answer)
{
    // Neither confirmGuard nor refuseBack is consulted on this way out.
    close(routeValueFromVariant(answer));
}

RoutePage confirmDialogPage(const NavigationContext& dialog, ConfirmDialogOptions options)
{
    RoutePage page;
    page.view = shellViewUrl(QStringLiteral("ConfirmDialog.qml"));
    page.state = std::make_unique<ConfirmDialogState>(dialog, std::move(options));
    return page;
}

QCoro::Task<RouteValue> showConfirmDialog(NavigationContext context, ConfirmDialogOptions options,
                                          Router::DialogOptions dialogOptions)
{
    Router* router = dialogRouterFor(context);
    // Without a router no dialog appears, and the caller gets the same empty answer as after a
    // cancel.
    if (!router)
        co_return RouteValue();
    // The builder owns the options and copies them into each page it builds.
    Router::DialogBuilder builder = [options = std::move(options)](const NavigationContext& dialog) {
        return confirmDialogPage(dialog, options);
    };
    auto shown = router->showDialog(std::move(builder), dialogOptions);
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

} // namespace velmor::app
