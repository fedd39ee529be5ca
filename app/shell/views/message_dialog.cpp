/*
 * Turns a set of options into the state behind a modal dialog and into the route that shows it.
 * showMessageDialog finds a router, hands it a builder for the page and completes with the value
 * the route was popped with. The state answers from its own copy of the options, and the
 * not-show-again value is the one displayed setting that changes later. The handlers that end the
 * dialog all go through close(), which lets a single pop through.
 */
#include "app/shell/views/message_dialog.h"

#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/shared_views.h"

#include <memory>

namespace velmor::app {

namespace {

constexpr double kTabletMaxWidth = 400.0;

} // namespace

// One instance for the whole process, built on first use and returned by mutable reference so that
// hooks can be installed. A dialog reads isTablet while it is constructed, so a hook set later
// affects only later dialogs.
SharedViewSeams& sharedViewSeams()
{
    static SharedViewSeams seams;
    return seams;
}

Router* dialogRouterFor(const NavigationContext& context)
{
    if (auto* router = context.router())
        return router;
    if (const auto root = rootNavigatorKey().currentContext())
        return root->router();
    return nullptr;
}

MessageDialogState::MessageDialogState(NavigationContext dialog, MessageDialogOptions options)
    : m_dialog(std::move(dialog))
    , m_options(std::move(options))
{
    // Initialised: the close-button flag is taken once from the options and then kept.
    m_closeButton = m_options.showCloseButton;
    m_notShowAgain = m_options.notShowAgainValue.value_or(false);
    const auto& isTablet = sharedViewSeams().isTablet;
    // Worked out once, since maxWidth is a CONSTANT property: an open dialog keeps its cap even if
    // the answer changes.
    m_maxWidth = (isTablet ? isTablet() : AppContext::isTablet()) ? kTabletMaxWidth : -1.0;
}

MessageDialogState::~MessageDialogState() = default;

QColor MessageDialogState::titleColor() const
{
    if (m_options.titleColor)
        return *m_options.titleColor;
    return buildThemeData(currentBrandStyle()).colorScheme.primary;
}

// An empty `message` is skipped, but empty entries of `moreLines` stay as blank lines: "" with
// {"", "b"} gives two lines, "" and "b".
QStringList MessageDialogState::messageLines() const
{
    QStringList result;
    if (m_options.message && !m_options.message->isEmpty())
        result.append(*m_options.message);
    result.append(m_options.moreLines);
    return result;
}

QVariantList MessageDialogState::lines() const
{
    QVariantList result;
    for (const QString& line : messageLines()) {
        // Whether the line is HTML is judged on the full line, not on the text that shownTextOf
        // returns.
        result.append(QVariantMap{{QStringLiteral("text"), shownTextOf(line)}, {QStringLiteral("html"), shownAsHtml(line)}});
    }
    return result;
}

int MessageDialogState::textAlign() const
{
    // 0: the natural start of the text's direction.
    return m_options.textAlign ? static_cast<int>(*m_options.textAlign) : 0;
}

QVariantMap MessageDialogState::topImage() const
{
    return m_options.topImage ? m_options.topImage->toVariant() : QVariantMap();
}

bool MessageDialogState::spinnerMode() const
{
    return m_options.topImage && m_options.topImage->progressIndicator;
}

// An empty list can mean no custom content or content given without views; hasCustomContent tells
// the two apart.
QVariantList MessageDialogState::customContent() const
{
    QVariantList views;
    if (m_options.customContent) {
        for (const auto& view : *m_options.customContent)
            views.append(view.toVariant());
    }
    return views;
}

QString MessageDialogState::buttonLabel() const
{
    if (m_options.buttonLabel)
        return *m_options.buttonLabel;
    return shellSeams().translate(QStringLiteral("popup_dismiss"), std::nullopt);
}

bool MessageDialogState::showNotShowAgain() const
{
    // The callback is part of the condition because setNotShowAgain calls it with no further
    // check.
    return m_options.notShowAgainValue.has_value() && m_options.notShowAgainLabel.has_value() &&
           static_cast<bool>(m_options.onNotShowAgainChanged);
}

QVariantMap MessageDialogState::extraButton() const
{
    return m_options.extraButton ? m_options.extraButton->toVariant() : QVariantMap();
}

QString MessageDialogState::extraActionLabel() const
{
    return m_options.extraAction ? m_options.extraAction->label : QString();
}

void MessageDialogState::close(RouteValue answer)
{
    // A second press before the route has gone would pop whatever lies below the dialog.
    if (m_closed)
        return;
    // Set before the pop, which may run code that calls close again. It is also set when there is
    // no navigator, so later presses do nothing.
    m_closed = true;
    if (auto* navigator = m_dialog.navigator())
        navigator->pop(std::move(answer));
}

void MessageDialogState::pressMain()
{
    close(RouteValue(true));
}

void MessageDialogState::pressClose()
{
    close(RouteValue());
}

void MessageDialogState::pressExtra()
{
    // The answer is copied into close's by-value parameter, leaving the options unchanged.
    if (m_options.extraAction)
        close(m_options.extraAction->answer);
}

void MessageDialogState::pressBack()
{
    // Asks the virtual backBlocked rather than the option, so a derived state can decide for
    // itself.
    if (backBlocked())
        return;
    close(RouteValue());
}

void MessageDialogState::toggleNotShowAgain()
{
    setNotShowAgain(!m_notShowAgain);
}

// Stores and signals the value before calling the callback, so a callback that reads notShowAgain
// sees the new one. There is no check for an equal value: setting the same value again signals and
// calls back again.
void MessageDialogState::setNotShowAgain(bool value)
{
    if (!showNotShowAgain())
        return;
    m_notShowAgain = value;
    emit notShowAgainChanged();
    m_options.onNotShowAgainChanged(value);
}

void MessageDialogState::closeWith(const QVariant& answer)
{
    close(routeValueFromVariant(answer));
}

RoutePage messageDialogPage(const NavigationContext& dialog, MessageDialogOptions options)
{
    RoutePage page;
    page.view = shellViewUrl(QStringLiteral("MessageDialog.qml"));
    page.state = std::make_unique<MessageDialogState>(dialog, std::move(options));
    return page;
}

QCoro::Task<RouteValue> showMessageDialog(NavigationContext context, MessageDialogOptions options,
                                          Router::DialogOptions dialogOptions)
{
    Router* router = dialogRouterFor(context);
    if (!router)
        co_return RouteValue();
    // The options move into the builder, which outlives this scope's use of them. Its call
    // operator is const and passes them on as a copy, so building the page leaves the builder's
    // own set intact.
    Router::DialogBuilder builder = [options = std::move(options)](const NavigationContext& dialog) {
        return messageDialogPage(dialog, options);
    };
    // Awaited tasks are named locals: g++ 12 mishandles temporaries inside co_await.
    auto shown = router->showDialog(std::move(builder), dialogOptions);
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

} // namespace velmor::app
