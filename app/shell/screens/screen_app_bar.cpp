/*
 * Decides what the app bar shows and carries out its button presses. refresh takes a snapshot of
 * the host registry and the router, which the properties then serve until the next refresh.
 * Presses and the back button work out their context anew through actionContext, so they act on
 * the navigator as it is at that moment.
 */
#include "app/shell/screens/screen_app_bar.h"

#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/style/brand_style.h"

namespace velmor::app {

AppBarHostButtons appBarHostButtons()
{
    AppBarHostButtons buttons;
    // With no current host there is nothing to warn about yet, so the warning stays off. The two
    // flags are independent and may both be set.
    buttons.hostWarning = !ApiHosts::hostAnswered() && !ApiHosts::currentHost().isEmpty();
    buttons.testHubSign = !ApiHosts::currentHostKnown();
    return buttons;
}

ScreenAppBarState::ScreenAppBarState(QObject* parent)
    : ScreenState(parent)
    , m_brandIcon(assetUrl(brandIconPath(QString::fromLatin1(kBrandIconTemplate))))
{
    // Runs before setContext can be called, so it uses the root navigator's context. setContext
    // does not refresh by itself; canGoBack follows the new context from the next refresh.
    refresh();
}

ScreenAppBarState::~ScreenAppBarState() = default;

QColor ScreenAppBarState::titleColor() const
{
    return currentBrandStyle().foregroundColor();
}

std::optional<NavigationContext> ScreenAppBarState::actionContext() const
{
    // A stored context whose page is gone is passed over in favour of the root navigator's.
    if (m_context && m_context->mounted())
        return m_context;
    return rootNavigatorKey().currentContext();
}

void ScreenAppBarState::refresh()
{
    m_buttons = appBarHostButtons();
    const auto context = actionContext();
    const Router* router = context ? context->router() : nullptr;
    m_canGoBack = router && router->canPop();
    emit buttonsChanged();
}

void ScreenAppBarState::verticalScrolled(double offset)
{
    // Only crossing the top edge is signalled: offsets 5, 40, 0 from the start emit twice, at 5
    // and at 0. Negative offsets count as the top.
    const bool scrolled = offset > 0;
    if (scrolled == m_scrolled)
        return;
    m_scrolled = scrolled;
    emit scrolledChanged();
}

void ScreenAppBarState::pressHostWarning()
{
    if (const auto context = actionContext())
        spawn(menuSeams().runStartupOnce(*context, false, false));
}

void ScreenAppBarState::pressTestHub()
{
    if (const auto context = actionContext())
        spawn(menuSeams().runStartupOnce(*context, false, true));
}

void ScreenAppBarState::goBack()
{
    const auto context = actionContext();
    if (Router* router = context ? context->router() : nullptr)
        router->pop();
}

} // namespace velmor::app
