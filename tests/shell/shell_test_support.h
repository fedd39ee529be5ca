// Shared helpers of the shell tests: recorded analytics events, pages that remember the
// arguments they were built with, and a fixture that makes the app's router on virtual time.
#pragma once

#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/plugins/analytics.h"

#include <QObject>
#include <QString>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ostream>

namespace velmor::app {
inline void PrintTo(const RouteValue& value, std::ostream* os)
{
    *os << routeTextForm(value).toStdString();
}
} // namespace velmor::app

namespace velmor::app::testing {

struct RecordedEvent {
    std::string name;
    engine::EncodableMap parameters;

    [[nodiscard]] std::optional<std::string> text(const std::string& key) const
    {
        const auto* value = parameters.find(key);
        if (!value)
            return std::nullopt;
        if (const auto* s = value->getIf<std::string>())
            return *s;
        return std::nullopt;
    }
};

class RecordingAnalytics final : public engine::plugins::AnalyticsBackend {
public:
    std::vector<RecordedEvent> events;

    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& event : events)
            all.push_back(event.name);
        return all;
    }
    [[nodiscard]] std::size_t count(const std::string& name) const
    {
        std::size_t n = 0;
        for (const auto& event : events)
            n += event.name == name ? 1 : 0;
        return n;
    }

    QCoro::Task<bool> logEvent(std::string name, engine::EncodableMap parameters) override
    {
        events.push_back({std::move(name), std::move(parameters)});
        co_return true;
    }
    QCoro::Task<bool> setDefaultEventParameters(engine::EncodableMap) override { co_return true; }
    QCoro::Task<bool> setUserProperty(std::string, std::optional<std::string>) override { co_return true; }
    QCoro::Task<bool> setUserId(std::optional<std::string>) override { co_return true; }
    QCoro::Task<bool> setSessionTimeout(std::int64_t) override { co_return true; }
    QCoro::Task<bool> logBeginCheckout(double, std::string, std::vector<engine::plugins::AnalyticsItem>,
                                       std::optional<std::string>) override
    {
        co_return true;
    }
};

// The state of a page built by a test builder: its route name, for assertions.
class TestPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString routeName READ routeName CONSTANT)

public:
    explicit TestPageState(QString routeName)
        : m_routeName(std::move(routeName))
    {
        setObjectName(m_routeName);
    }
    [[nodiscard]] QString routeName() const { return m_routeName; }

private:
    QString m_routeName;
};

// Registers a builder for every page; each remembers the arguments of its last build.
class TestPages {
public:
    TestPages();

    template<class Args>
    [[nodiscard]] const Args* last(const std::string& route) const
    {
        const auto it = m_lastArguments.find(route);
        return it == m_lastArguments.end() ? nullptr : std::any_cast<Args>(&it->second);
    }
    [[nodiscard]] int builds(const std::string& route) const
    {
        const auto it = m_builds.find(route);
        return it == m_builds.end() ? 0 : it->second;
    }

private:
    template<class Args>
    PageBuilderFor<Args> recorder(const std::string& route);
    PlainPageBuilder plain(const std::string& route);
    RoutePage page(const std::string& route);

    std::map<std::string, std::any> m_lastArguments;
    std::map<std::string, int> m_builds;
};

// What a route's page is: the test page's route name, or "notFound" for the router's page.
[[nodiscard]] QString pageName(const RouteEntry& entry);
[[nodiscard]] std::vector<QString> pageNames(const NavigatorStack& navigator);

// A fresh app router on virtual time, with recorded analytics and test pages.
class AppRouterTest : public VirtualTimeTest {
protected:
    AppRouterTest();
    ~AppRouterTest() override;

    // Completes start-up: from then on no navigation is gated.
    void openGate() { startupCompleter().complete(); }
    // Runs what the event loop holds (dialog answers, spawned tasks) at the current instant.
    void settle();

    [[nodiscard]] Router& router() { return *m_router; }
    [[nodiscard]] NavigatorStack& root() { return *m_router->rootNavigator(); }
    [[nodiscard]] NavigatorStack& shell() { return *m_router->shellNavigator(); }
    // The context of the current top page.
    [[nodiscard]] NavigationContext pageContext() const;
    [[nodiscard]] std::shared_ptr<RouteEntry> topDialog() const;
    // The top dialog's state as the given kind; null when there is none or it is another.
    template<class State>
    [[nodiscard]] State* topDialogState() const
    {
        const auto top = topDialog();
        return top ? qobject_cast<State*>(top->pageState()) : nullptr;
    }
    // The dialogs on the root navigator.
    [[nodiscard]] int dialogCount() const;

    std::shared_ptr<RecordingAnalytics> m_analytics = std::make_shared<RecordingAnalytics>();
    TestPages m_pages;
    std::unique_ptr<Router> m_router;
};

} // namespace velmor::app::testing
