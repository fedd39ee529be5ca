#pragma once
// A web-view plugin that draws nothing: it records what the page asks of its view and lets
// the test play the view's side (asking before a navigation, reporting its history).
#include "velmor/engine/plugins/web_view.h"

#include <QStringList>

#include <memory>

namespace velmor::test {

struct FakeWebViewLog {
    QStringList loads;
    int reloads = 0;
    int backs = 0;
    int forwards = 0;
    bool destroyed = false;
};

class FakeWebView final : public engine::plugins::WebView {
public:
    explicit FakeWebView(std::shared_ptr<FakeWebViewLog> log)
        : m_log(std::move(log))
    {
    }
    ~FakeWebView() override { m_log->destroyed = true; }
    FakeWebView(const FakeWebView&) = delete;
    FakeWebView& operator=(const FakeWebView&) = delete;

    void load(const QString& url) override { m_log->loads << url; }
    void reload() override { ++m_log->reloads; }
    void goBack() override { ++m_log->backs; }
    void goForward() override { ++m_log->forwards; }
    [[nodiscard]] engine::plugins::WebNavigationState state() const override { return {}; }

private:
    std::shared_ptr<FakeWebViewLog> m_log;
};

class FakeWebViewProvider final : public engine::plugins::WebViewProvider {
public:
    std::unique_ptr<engine::plugins::WebView> create(QQuickItem* host, engine::plugins::WebViewHandlers made) override
    {
        ++created;
        lastHost = host;
        handlers = std::move(made);
        log = std::make_shared<FakeWebViewLog>();
        return std::make_unique<FakeWebView>(log);
    }

    // The view's side: asks before a navigation, as the engine would.
    engine::plugins::WebNavigationDecision ask(const QString& url, bool fromContent, bool mainFrame = true) const
    {
        return handlers.decideNavigation(engine::plugins::WebNavigationRequest{url, fromContent, mainFrame});
    }
    void report(bool canGoBack, bool canGoForward, const QString& url = QString()) const
    {
        handlers.navigated(engine::plugins::WebNavigationState{url, canGoBack, canGoForward});
    }

    int created = 0;
    QQuickItem* lastHost = nullptr;
    engine::plugins::WebViewHandlers handlers;
    std::shared_ptr<FakeWebViewLog> log = std::make_shared<FakeWebViewLog>();
};

} // namespace velmor::test
