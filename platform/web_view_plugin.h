#pragma once
// The embedded web view over Qt WebEngine's Quick view, made in the QML engine of the item
// that hosts it. The engine library itself is loaded by QML when the first view is made;
// prepareWebEngine() (web_engine_setup.h) must have run before the application object.
//
// Content may reach neither local files nor remote addresses from local content, and every
// navigation is put to the handlers' decision first. A link to a "javascript:" address runs
// inside the page without a navigation, so a script in the view's own world stops the
// activation of such links before the page sees it.
#include "velmor/engine/plugins/web_view.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace velmor::platform {

inline constexpr const char* kWebViewPlugin = "web_view";

// What the view's QML calls back into; one per view.
class WebViewBridge : public QObject {
    Q_OBJECT

public:
    explicit WebViewBridge(engine::plugins::WebViewHandlers handlers, QObject* parent = nullptr);

    void setView(QQuickItem* view) { m_view = view; }
    [[nodiscard]] engine::plugins::WebNavigationState state() const;

    // The view's navigation request: its address, the engine's navigation type and whether
    // it is the main frame's. True: go ahead.
    Q_INVOKABLE bool allow(const QUrl& url, int navigationType, bool mainFrame);
    // The view's address or history changed.
    Q_INVOKABLE void report();

private:
    engine::plugins::WebViewHandlers m_handlers;
    QPointer<QQuickItem> m_view;
};

class QuickWebViewProvider final : public engine::plugins::WebViewProvider {
public:
    [[nodiscard]] std::unique_ptr<engine::plugins::WebView> create(QQuickItem* host,
                                                                   engine::plugins::WebViewHandlers handlers) override;
};

// Whether a navigation of the engine's type was asked for by the app (typed, back or
// forward, reload) rather than started by the content.
[[nodiscard]] bool isAppNavigation(int navigationType);

} // namespace velmor::platform
