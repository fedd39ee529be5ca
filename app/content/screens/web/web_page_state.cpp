/*
 * Backs a web page screen that has an address field, history buttons and an embedded web view
 * supplied by a plugin. attachView() creates the view once a host item exists and gives it two
 * handlers: one brings navigation requests to decideNavigation() for a verdict, the other brings
 * history changes to onNavigated(). Typed addresses and followed links are sorted by scheme:
 * external ones go to the system through handToSystem(), while the others stay with the view.
 * Until a view exists, reload and the history moves do nothing.
 */
#include "app/content/screens/web/web_page_state.h"

#include "app/content/model/web/web_address.h"
#include "app/content/search/web_search_box.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_table.h"
#include "app/shell/style/brand_style.h"
#include "velmor/engine/plugin_registry.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace velmor::app {
namespace {

using engine::plugins::WebNavigationDecision;
using engine::plugins::WebNavigationRequest;

const QUrl kWebPageView(QStringLiteral("qrc:/Velmor/ContentScreens/web/qml/WebPage.qml"));

// Both parameters are taken by value so that the coroutine frame owns them: the task runs detached
// and may outlast the page that started it. An empty function falls back to openUrl().
QCoro::Task<void> openExternally(std::function<QCoro::Task<bool>(QString)> open, QString address)
{
    auto opening = open ? open(std::move(address)) : openUrl(std::move(address));
    const bool opened = co_await std::move(opening);
    (void)opened;
}

} // namespace

WebPageState::WebPageState(NavigationContext context, QString initUrl, Dependencies dependencies, QObject* parent)
    : ScreenState(parent),
      m_context(std::move(context)),
      m_initUrl(std::move(initUrl)),
      m_dependencies(std::move(dependencies))
{
}

WebPageState::~WebPageState()
{
    // Called here because, once the base destructor runs, virtual calls no longer reach this
    // class's overrides.
    dispose();
}

void WebPageState::onDispose()
{
    m_view.reset();
}

// Narrower than what the view may load later: only these three schemes are accepted for the
// address a route passes in. The comparison is case-sensitive and relies on the form
// addressScheme() returns.
bool WebPageState::isLoadableInitialAddress(const QString& url)
{
    const QString scheme = addressScheme(url);
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("about");
}

engine::plugins::WebViewProvider* WebPageState::provider() const
{
    // A provider given in the dependencies takes precedence over the registered plugin. The result
    // is null when there is no plugin registry or it has no web view provider.
    if (m_dependencies.provider)
        return m_dependencies.provider;
    auto* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->plugin<engine::plugins::WebViewProvider>() : nullptr;
}

WebNavigationDecision WebPageState::decideNavigation(const WebNavigationRequest& request)
{
    const QString scheme = addressScheme(request.url);
    // Applies only to requests made by the page's content. It comes before the external check, so
    // such a link is refused without being offered to the system.
    if (request.fromContent && (scheme == QLatin1String("file") || scheme == QLatin1String("javascript")))
        return WebNavigationDecision::Refuse;
    // An external address is refused in the view even when it is handed over, because the system
    // opens it instead. A mail link, if counted as external, would start the mail program from the
    // main frame and do nothing from an inner frame.
    if (isExternalScheme(request.url)) {
        // A frame inside the page does not get to start outside programs.
        if (request.mainFrame)
            handToSystem(request.url);
        return WebNavigationDecision::Refuse;
    }
    return WebNavigationDecision::Allow;
}

void WebPageState::attachView(QQuickItem* host)
{
    // A repeated call keeps the existing view. When no provider or view can be had, m_view stays
    // empty, so a later call can try again.
    if (m_view || !host || !mounted())
        return;
    engine::plugins::WebViewProvider* views = provider();
    if (!views)
        return;
    engine::plugins::WebViewHandlers handlers;
    // The handlers belong to the view and may be called when this object is gone. The guarded
    // pointer then reads null: navigation is refused and history reports are dropped.
    QPointer<WebPageState> self(this);
    handlers.decideNavigation = [self](const WebNavigationRequest& request) {
        return self ? self->decideNavigation(request) : WebNavigationDecision::Refuse;
    };
    handlers.navigated = [self](const engine::plugins::WebNavigationState& state) {
        if (self)
            self->onNavigated(state);
    };
    m_view = views->create(host, std::move(handlers));
    if (!m_view)
        return;
    // Announced before the first load, so listeners know of the view by the time navigation
    // begins.
    emit viewChanged();
    // An empty address leaves the view blank without a log entry. An address of another scheme is
    // not loaded, and only its scheme is logged, not the address itself.
    if (isLoadableInitialAddress(m_initUrl))
        m_view->load(m_initUrl);
    else if (!m_initUrl.isEmpty())
        logProduction(LogMessage(QStringLiteral("web page: initial address not loaded, scheme \"%1\"")
                                     .arg(addressScheme(m_initUrl))));
}

// An external address goes to the system even when there is no view, while any other address is
// dropped in that case. The field loses its focus whatever the outcome.
void WebPageState::loadAddress(const QString& text)
{
    const QString address = interpretAddress(text);
    if (isExternalScheme(address))
        handToSystem(address);
    else if (m_view)
        m_view->load(address);
    setAddressFocused(false);
}

void WebPageState::handToSystem(const QString& address)
{
    spawn(openExternally(m_dependencies.openExternal, address));
}

void WebPageState::clearAddress()
{
    setAddress(QString());
}

void WebPageState::reload()
{
    if (m_view)
        m_view->reload();
}

void WebPageState::goBack()
{
    // The flag is the one from the last onNavigated() report, so the request reaches the view only
    // when it has said there is a page to go back to.
    if (m_view && m_canGoBack)
        m_view->goBack();
}

void WebPageState::goForward()
{
    if (m_view && m_canGoForward)
        m_view->goForward();
}

void WebPageState::onNavigated(const engine::plugins::WebNavigationState& state)
{
    // Reports that change neither flag stop here, so navigationChanged is not emitted for every
    // page load.
    if (state.canGoBack == m_canGoBack && state.canGoForward == m_canGoForward)
        return;
    m_canGoBack = state.canGoBack;
    m_canGoForward = state.canGoForward;
    emit navigationChanged();
}

void WebPageState::setAddress(const QString& address)
{
    // Stops a text field that writes the same text back from setting off another change signal.
    if (address == m_address)
        return;
    m_address = address;
    emit addressChanged();
}

void WebPageState::setAddressFocused(bool focused)
{
    if (focused == m_addressFocused)
        return;
    m_addressFocused = focused;
    emit addressFocusedChanged();
}

QString WebPageState::hint() const
{
    return webSearchHint();
}

QColor WebPageState::dividerColor() const
{
    const BrandStyle& style = currentBrandStyle();
    return m_addressFocused ? style.accentColor() : style.dividerColor();
}

RoutePage buildWebPage(const NavigationContext& context, QString initUrl)
{
    RoutePage page;
    page.view = kWebPageView;
    // Empty dependencies select the defaults: the registered plugin as provider and openUrl() for
    // external addresses.
    page.state = std::make_unique<WebPageState>(context, std::move(initUrl), WebPageState::Dependencies{});
    return page;
}

// Has to run before a web page route is built, since it supplies the builder for that route.
void installWebPages()
{
    routePageBuilders().webPage = [](const NavigationContext& context, WebPageRouteArgs args) {
        return buildWebPage(context, std::move(args.initUrl));
    };
}

} // namespace velmor::app
