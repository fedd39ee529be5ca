#pragma once
// The in-app browser page (route "webPage"): an address bar over an embedded web view from
// the platform's web-view plugin. The bar's field takes an address or words (the typed-text
// rules of web_address.h); while it has the focus it offers clear and search, otherwise
// reload, back and forward, the last two enabled by the view's navigation reports.
//
// What the view may do: a navigation the page's content starts to a "file:" or
// "javascript:" address is refused; one to a scheme the view does not handle (a mail link)
// goes to the system and the page stays. The route's initial address comes from links that
// may arrive from outside the app, so only an http, https or about address is loaded; any
// other leaves the page blank, and only its scheme is logged.
//
// The in-app browser page (route "webPage") loads its `initUrl` argument only when its scheme is
// http, https or about; any other address (file:, data:, javascript:, a custom scheme) is not
// loaded and only its scheme is logged, since the argument can come from a link, a message or a
// remote menu. Addresses the user types into the page's own address bar follow the address rules
// unchanged.
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"
#include "velmor/engine/plugins/web_view.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QQuickItem;

namespace velmor::app {

class WebPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(bool addressFocused READ addressFocused WRITE setAddressFocused NOTIFY addressFocusedChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navigationChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY navigationChanged)
    Q_PROPERTY(bool hasView READ hasView NOTIFY viewChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY textsChanged)
    // The brand's accent while the field has the focus, else the plain divider.
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY addressFocusedChanged)

public:
    struct Dependencies {
        // None: the platform's, found through the service environment's plugins.
        engine::plugins::WebViewProvider* provider = nullptr;
        // Hands an address to the system; empty: openUrl.
        std::function<QCoro::Task<bool>(QString address)> openExternal;
    };

    WebPageState(NavigationContext context, QString initUrl, Dependencies dependencies, QObject* parent = nullptr);
    ~WebPageState() override;
    Q_DISABLE_COPY_MOVE(WebPageState)

    // Whether the route's initial address is loaded: http, https and about only.
    [[nodiscard]] static bool isLoadableInitialAddress(const QString& url);
    // The view's question before a navigation, answered by the rules above.
    [[nodiscard]] engine::plugins::WebNavigationDecision decideNavigation(const engine::plugins::WebNavigationRequest& request);

    // Makes the web view inside `host` (once; later calls do nothing) and starts it with the
    // initial address when that may be loaded.
    Q_INVOKABLE void attachView(QQuickItem* host);
    // The address bar's action: interprets the text; an external scheme goes to the system,
    // anything else to the view. The field loses the focus.
    Q_INVOKABLE void loadAddress(const QString& text);
    Q_INVOKABLE void clearAddress();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();

    [[nodiscard]] const QString& initUrl() const { return m_initUrl; }
    [[nodiscard]] const QString& address() const { return m_address; }
    void setAddress(const QString& address);
    [[nodiscard]] bool addressFocused() const { return m_addressFocused; }
    void setAddressFocused(bool focused);
    [[nodiscard]] bool canGoBack() const { return m_canGoBack; }
    [[nodiscard]] bool canGoForward() const { return m_canGoForward; }
    [[nodiscard]] bool hasView() const { return m_view != nullptr; }
    [[nodiscard]] engine::plugins::WebView* view() const { return m_view.get(); }
    [[nodiscard]] QString hint() const;
    [[nodiscard]] QColor dividerColor() const;

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void addressChanged();
    void addressFocusedChanged();
    void navigationChanged();
    void viewChanged();

protected:
    void onDispose() override;

private:
    void onNavigated(const engine::plugins::WebNavigationState& state);
    void handToSystem(const QString& address);
    [[nodiscard]] engine::plugins::WebViewProvider* provider() const;

    NavigationContext m_context;
    QString m_initUrl;
    Dependencies m_dependencies;
    std::unique_ptr<engine::plugins::WebView> m_view;
    QString m_address;
    bool m_addressFocused = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
};

// The route table's page for "webPage".
[[nodiscard]] RoutePage buildWebPage(const NavigationContext& context, QString initUrl);

// Sets the route table's builder of "webPage"; called by the app root.
void installWebPages();

} // namespace velmor::app
