/*
 * Pairs the view supplied by the shell seams with a state object that keeps its own copy of the
 * navigation context; the state looks its texts up by key on each read and leads back to "/".
 */
#include "app/shell/router/not_found_page.h"

#include "app/shell/router/shell_seams.h"

namespace velmor::app {

RoutePage buildNotFoundPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = shellSeams().notFoundView;
    page.state = std::make_unique<NotFoundPageState>(context);
    return page;
}

NotFoundPageState::NotFoundPageState(NavigationContext context)
    : m_context(std::move(context))
{
}

QString NotFoundPageState::title() const
{
    return shellSeams().translate(QStringLiteral("error_404"), std::nullopt);
}

QString NotFoundPageState::body() const
{
    return shellSeams().translate(QStringLiteral("error_404_body"), std::nullopt);
}

QString NotFoundPageState::buttonLabel() const
{
    return shellSeams().translate(QStringLiteral("return_home"), std::nullopt);
}

void NotFoundPageState::returnHome()
{
    // A context without a router turns the button into a no-op.
    if (auto* router = m_context.router())
        router->go(QStringLiteral("/"));
}

} // namespace velmor::app
