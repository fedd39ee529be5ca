#pragma once

#include <functional>
#include <memory>

#include <QString>

class QQuickItem;

namespace velmor::engine::plugins {

// One navigation the view is about to make.
struct WebNavigationRequest {
    QString url;
    // Started by the page's content (a link, a script, a form, a redirect); false for the
    // loads the app asks for through WebView::load, reload, back and forward.
    bool fromContent = true;
    bool mainFrame = true;
};

enum class WebNavigationDecision {
    Allow,
    // Not made; the page stays where it is.
    Refuse,
};

// What the view reports after its history changed: the address shown and where the
// history can go.
struct WebNavigationState {
    QString url;
    bool canGoBack = false;
    bool canGoForward = false;
};

struct WebViewHandlers {
    // Asked before each navigation the view makes; none allows every navigation.
    std::function<WebNavigationDecision(const WebNavigationRequest&)> decideNavigation;
    // After every change of the shown address or of the history.
    std::function<void(const WebNavigationState&)> navigated;
};

// One embedded web view, filling the item it was made in. Its content may reach neither
// local files nor remote addresses from local content.
class WebView {
public:
    virtual ~WebView() = default;

    virtual void load(const QString& url) = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    [[nodiscard]] virtual WebNavigationState state() const = 0;
};

// Makes the embedded web views.
class WebViewProvider {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.WebViewProvider";

    virtual ~WebViewProvider() = default;

    // A view drawn inside `host` and sized with it, gone with the returned object (or with
    // the host, whichever goes first). Null when no view can be made there.
    [[nodiscard]] virtual std::unique_ptr<WebView> create(QQuickItem* host, WebViewHandlers handlers) = 0;
};

} // namespace velmor::engine::plugins
