/*
 * Makes a web view inside a host item's QML engine and joins it to the app through a bridge
 * object. The provider compiles the inline QML, passes the bridge and the link guard in as initial
 * properties, and returns a wrapper. Commands travel from the wrapper to the view by property or
 * method name; navigation requests and changes of address, history or loading come back from QML
 * to the bridge, which asks or tells the app's handlers. The view and the bridge belong to the
 * host, so pointers to them are guarded and empty themselves when the host goes first.
 */
#include "platform/web_view_plugin.h"

#include "platform/web_engine_setup.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>

#include <cstdio>

namespace velmor::platform {
namespace {

using engine::plugins::WebNavigationDecision;

// The engine's navigation types (WebEngineNavigationRequest.NavigationType).
enum EngineNavigationType {
    // QML passes these as plain ints, so the values must stay equal to the engine's own. A number
    // not listed here, such as 5, is treated as started by the content.
    LinkClicked = 0,
    Typed = 1,
    FormSubmitted = 2,
    BackForward = 3,
    Reload = 4,
};

// Stops the activation of links to "javascript:" addresses, in the view's own script world
// (the page cannot reach or remove the listener), in every frame, from the first moment of
// each document.
constexpr const char* kLinkGuard = R"JS(
(function () {
  function guard(event) {
    for (var node = event.target; node; node = node.parentNode) {
      if (node.nodeName === 'A' || node.nodeName === 'AREA') {
        var address = typeof node.protocol === 'string' ? node.protocol : '';
        if (address.toLowerCase() === 'javascript:') {
          event.preventDefault();
          event.stopImmediatePropagation();
        }
        return;
      }
    }
  }
  document.addEventListener('click', guard, true);
  document.addEventListener('auxclick', guard, true);
})();
)JS";

// A request is rejected while there is no bridge, so nothing loads undecided. No url is set here:
// the guard script is inserted on completion, before load() can give the view its first address.
constexpr const char* kViewQml = R"QML(
import QtQuick
import QtWebEngine

WebEngineView {
    id: view
    objectName: "velmorWebView"
    property QtObject bridge: null
    property string linkGuard: ""
    anchors.fill: parent
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    onNavigationRequested: function(request) {
        if (!bridge || !bridge.allow(request.url, request.navigationType, request.isMainFrame))
            request.reject()
    }
    onUrlChanged: if (bridge) bridge.report()
    onCanGoBackChanged: if (bridge) bridge.report()
    onCanGoForwardChanged: if (bridge) bridge.report()
    onLoadingChanged: function(info) { if (bridge) bridge.report() }
    Component.onCompleted: {
        var guard = WebEngine.script()
        guard.name = "velmor-link-guard"
        guard.sourceCode = linkGuard
        guard.injectionPoint = WebEngineScript.DocumentCreation
        guard.worldId = WebEngineScript.ApplicationWorld
        guard.runsOnSubFrames = true
        userScripts.insert(guard)
    }
}
)QML";

// What the app holds and owns. Dropping it takes the view and the bridge down, while the host
// going first only turns its methods into no-ops and its state into the default one.
class QuickWebView final : public engine::plugins::WebView {
public:
    QuickWebView(QQuickItem* view, WebViewBridge* bridge)
        : m_view(view),
          m_bridge(bridge)
    {
    }
    ~QuickWebView() override
    {
        // Deletion is deferred because a handler called from the view's own QML may be what drops
        // this object; the view and the bridge must outlive that call.
        if (m_view)
            m_view->deleteLater();
        if (m_bridge)
            m_bridge->deleteLater();
    }
    QuickWebView(const QuickWebView&) = delete;
    QuickWebView& operator=(const QuickWebView&) = delete;

    void load(const QString& url) override
    {
        // Writing the property starts the navigation. The view is reached by name throughout, as
        // its C++ type belongs to the engine library, which is not linked.
        if (m_view)
            m_view->setProperty("url", QUrl(url));
    }
    void reload() override { call("reload"); }
    void goBack() override { call("goBack"); }
    void goForward() override { call("goForward"); }
    [[nodiscard]] engine::plugins::WebNavigationState state() const override
    {
        return m_bridge ? m_bridge->state() : engine::plugins::WebNavigationState{};
    }

private:
    void call(const char* method)
    {
        if (m_view)
            QMetaObject::invokeMethod(m_view, method);
    }

    QPointer<QQuickItem> m_view;
    QPointer<WebViewBridge> m_bridge;
};

} // namespace

bool isAppNavigation(int navigationType)
{
    // Back or forward (3) gives true, a submitted form (2) gives false.
    return navigationType == Typed || navigationType == BackForward || navigationType == Reload;
}

WebViewBridge::WebViewBridge(engine::plugins::WebViewHandlers handlers, QObject* parent)
    : QObject(parent),
      m_handlers(std::move(handlers))
{
}

engine::plugins::WebNavigationState WebViewBridge::state() const
{
    engine::plugins::WebNavigationState state;
    // Also the case while the QML object is still being created: setView() comes after that, so a
    // report made during creation carries the default state.
    if (!m_view)
        return state;
    state.url = m_view->property("url").toUrl().toString();
    state.canGoBack = m_view->property("canGoBack").toBool();
    state.canGoForward = m_view->property("canGoForward").toBool();
    return state;
}

bool WebViewBridge::allow(const QUrl& url, int navigationType, bool mainFrame)
{
    // An app that gave no decision handler lets every navigation through; with a handler, only an
    // explicit Allow does.
    if (!m_handlers.decideNavigation)
        return true;
    engine::plugins::WebNavigationRequest request;
    request.url = url.toString();
    request.fromContent = !isAppNavigation(navigationType);
    request.mainFrame = mainFrame;
    return m_handlers.decideNavigation(request) == WebNavigationDecision::Allow;
}

void WebViewBridge::report()
{
    // Several change signals can fire for one page load, and each sends the whole state, so the
    // handler must accept the same state more than once.
    if (m_handlers.navigated)
        m_handlers.navigated(state());
}

std::unique_ptr<engine::plugins::WebView> QuickWebViewProvider::create(QQuickItem* host,
                                                                       engine::plugins::WebViewHandlers handlers)
{
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    if (!engine)
        return nullptr;
    // Has to come before the component is compiled, since its import of QtWebEngine is what loads
    // the engine.
    ensureWebEngineContext();
    QQmlComponent component(engine);
    // A local address, so that the component is made at once.
    component.setData(QByteArray(kViewQml), QUrl(QStringLiteral("qrc:/velmor/platform/WebView.qml")));
    // Fails here when the QML does not compile, for example because the QtWebEngine module is not
    // installed.
    if (!component.isReady()) {
        std::fprintf(stderr, "web view: the view cannot be made: %s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    auto* bridge = new WebViewBridge(std::move(handlers), host);
    QVariantMap properties{{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(bridge)},
                           {QStringLiteral("linkGuard"), QString::fromUtf8(kLinkGuard)}};
    // Initial properties are set before Component.onCompleted runs, so the guard's source is there
    // when the script is built from it.
    QObject* made = component.createWithInitialProperties(properties, qmlContext(host));
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        std::fprintf(stderr, "web view: the view cannot be made: %s\n", qPrintable(component.errorString()));
        // The object is either null, which delete accepts, or not an item. The bridge would
        // otherwise stay with the host until the host goes.
        delete made;
        delete bridge;
        return nullptr;
    }
    // Gone with the host when the host goes first.
    view->setParent(host);
    // The QObject parent above settles lifetime only; the parent item places the view in the scene
    // and is what its anchors fill.
    view->setParentItem(host);
    bridge->setView(view);
    return std::make_unique<QuickWebView>(view, bridge);
}

} // namespace velmor::platform
