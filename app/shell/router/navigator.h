#pragma once
// Navigators: stacks of routes (pages and modal dialogs) that the QML page stacks
// (RouteStack.qml) show. The router owns two, the root navigator and the shell route's
// navigator; code moves between pages through the router and closes dialogs by popping the
// root navigator's top route.
#include "app/foundation/async/completer.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class NavigatorStack;
class Router;

// What a page builder produces: the QML view to show and the C++ state it binds to. The
// view gets the state as its `pageState` property, plus `properties`.
struct RoutePage {
    QUrl view;
    std::unique_ptr<QObject> state;
    QVariantMap properties;
};

enum class RouteKind {
    Page,   // a page of the route list (or the error page)
    Shell,  // the shell route's page on the root navigator; its pages are on the shell navigator
    Dialog, // a modal route shown over the pages
};

// Where a navigation went: the location with its parts, as redirects and page builders
// see it.
struct RouterState {
    // The whole location: path, then "?" and the query when there is one.
    QString uri;
    QString path;
    // The location of the matched route in the chain ("/" for the home route of "/store").
    QString matchedLocation;
    // The route's path pattern from the root ("/store").
    QString fullPath;
    std::optional<QString> name;
    RouteValue extra;
    // Text keys to text values, a repeated key keeping its last value.
    Json queryParameters = Json::object();
    // Why no route was found, for the error page; empty otherwise.
    QString error;
};

// Deletes a page's state once QML is done with the current event.
struct DeferredDelete {
    void operator()(QObject* object) const;
};

class RouteEntry {
public:
    RouteEntry(int id, RouteKind kind);
    ~RouteEntry();
    RouteEntry(const RouteEntry&) = delete;
    RouteEntry& operator=(const RouteEntry&) = delete;

    [[nodiscard]] int id() const { return m_id; }
    [[nodiscard]] RouteKind kind() const { return m_kind; }
    [[nodiscard]] bool isPageRoute() const { return m_kind == RouteKind::Page; }
    // The router's page for a location it could not take.
    [[nodiscard]] bool isErrorPage() const;
    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] const RouterState& state() const { return m_state; }
    [[nodiscard]] const std::optional<QString>& name() const { return m_state.name; }
    [[nodiscard]] const QString& pageKey() const { return m_pageKey; }
    [[nodiscard]] const QUrl& view() const { return m_view; }
    [[nodiscard]] QObject* pageState() const { return m_pageState.get(); }
    [[nodiscard]] const QVariantMap& viewProperties() const { return m_properties; }
    [[nodiscard]] NavigatorStack* navigator() const { return m_navigator; }
    [[nodiscard]] bool barrierDismissible() const { return m_barrierDismissible; }
    [[nodiscard]] bool blursBackdrop() const { return m_blurBackdrop; }

    // Completes with the value the route was popped with (null when removed otherwise).
    [[nodiscard]] QCoro::Task<RouteValue> result() const { return m_result.future(); }

private:
    friend class NavigatorStack;
    friend class Router;

    void setPage(RoutePage page);
    void unmount(RouteValue result);

    int m_id;
    RouteKind m_kind;
    QString m_pageKey;
    RouterState m_state;
    QUrl m_view;
    std::unique_ptr<QObject, DeferredDelete> m_pageState;
    QVariantMap m_properties;
    NavigatorStack* m_navigator = nullptr;
    bool m_mounted = false;
    // The answer is on its way to the awaiters (they resume from the event loop).
    bool m_answerSent = false;
    bool m_barrierDismissible = true;
    bool m_blurBackdrop = false;
    // A dialog goes when the page it was shown over goes.
    std::weak_ptr<RouteEntry> m_anchor;
    Completer<RouteValue> m_result;
};

// The place in the view tree a caller acts from: a route on a navigator, or a navigator
// itself. It stays mounted while that route is on its navigator.
class NavigationContext {
public:
    NavigationContext() = default;
    explicit NavigationContext(NavigatorStack* navigator, std::weak_ptr<RouteEntry> entry = {});

    [[nodiscard]] bool mounted() const;
    // Null once the navigator is gone.
    [[nodiscard]] NavigatorStack* navigator() const { return m_navigator.data(); }
    [[nodiscard]] Router* router() const;
    [[nodiscard]] std::shared_ptr<RouteEntry> entry() const { return m_entry.lock(); }

private:
    QPointer<NavigatorStack> m_navigator;
    std::weak_ptr<RouteEntry> m_entry;
    bool m_forEntry = false;
};

// Told about every change of one navigator's stack.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const RouteEntry& route, const RouteEntry* previous);
    virtual void didPop(const RouteEntry& route, const RouteEntry* previous);
    virtual void didRemove(const RouteEntry& route, const RouteEntry* previous);
    virtual void didReplace(const RouteEntry* newRoute, const RouteEntry* oldRoute);
};

// A view that wants to know when its route is covered or uncovered.
class RouteAware {
public:
    virtual ~RouteAware() = default;
    virtual void didPush() {}
    virtual void didPopNext() {}
    virtual void didPushNext() {}
    virtual void didPop() {}
};

// Hands navigator events to the views subscribed for a route. The modal observer watches
// every route (dialogs too), the page observer page routes only.
class RouteObserver final : public NavigatorObserver {
public:
    enum class Watches { ModalRoutes, PageRoutes };

    explicit RouteObserver(Watches watches);

    [[nodiscard]] Watches watches() const { return m_watches; }

    // Subscribes `aware` for the route of `context`; `aware.didPush()` is called at once.
    // The subscriber unsubscribes before it goes.
    void subscribe(RouteAware* aware, const NavigationContext& context);
    void unsubscribe(RouteAware* aware);
    [[nodiscard]] std::size_t subscriptionCount() const;

    void didPush(const RouteEntry& route, const RouteEntry* previous) override;
    void didPop(const RouteEntry& route, const RouteEntry* previous) override;
    void didRemove(const RouteEntry& route, const RouteEntry* previous) override;
    void didReplace(const RouteEntry* newRoute, const RouteEntry* oldRoute) override;

private:
    struct Subscription {
        RouteAware* aware;
        std::weak_ptr<RouteEntry> route;
    };
    [[nodiscard]] bool watched(const RouteEntry& route) const;
    [[nodiscard]] std::vector<RouteAware*> subscribersOf(const RouteEntry& route) const;

    Watches m_watches;
    std::vector<Subscription> m_subscriptions;
};

class NavigatorStack : public QObject {
    Q_OBJECT
    // Page entries, bottom first, each a map {entryId, view, pageState, properties}.
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
    // Dialog entries, bottom first, each a map as for pages plus barrierDismissible, blur.
    Q_PROPERTY(QVariantList dialogs READ dialogs NOTIFY dialogsChanged)
    Q_PROPERTY(int depth READ depth NOTIFY pagesChanged)

public:
    NavigatorStack(Router* router, QString debugName, std::vector<std::shared_ptr<NavigatorObserver>> observers);
    ~NavigatorStack() override;
    Q_DISABLE_COPY_MOVE(NavigatorStack)

    [[nodiscard]] Router* router() const { return m_router; }
    [[nodiscard]] const QString& debugName() const { return m_debugName; }
    [[nodiscard]] const std::vector<std::shared_ptr<RouteEntry>>& entries() const { return m_entries; }
    [[nodiscard]] std::shared_ptr<RouteEntry> top() const;
    [[nodiscard]] int depth() const { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] const std::vector<std::shared_ptr<NavigatorObserver>>& observers() const { return m_observers; }
    [[nodiscard]] NavigationContext context() const { return NavigationContext(const_cast<NavigatorStack*>(this)); }

    // A dialog on top can always be popped; the last page never is.
    [[nodiscard]] bool canPop() const;
    // Pops the top route with `result`; false when nothing could be popped.
    bool pop(RouteValue result = {});
    // Pops routes until `stop` holds for the top one or the first route is on top.
    void popUntil(const std::function<bool(const RouteEntry&)>& stop);

    [[nodiscard]] QVariantList pages() const;
    [[nodiscard]] QVariantList dialogs() const;

    // For views: pop the top route with a plain result (a bool, a text or nothing).
    Q_INVOKABLE bool popWith(const QVariant& result = {});
    // A tap on a dialog's barrier: closes it with no result when it is the top route and
    // may be dismissed that way.
    Q_INVOKABLE bool dismissDialog(int entryId);

signals:
    void pagesChanged();
    void dialogsChanged();

private:
    friend class Router;

    void pushEntry(const std::shared_ptr<RouteEntry>& entry);
    std::shared_ptr<RouteEntry> popEntry(RouteValue result);
    // Puts `entry` in place of the entry at `index`.
    void replaceEntry(std::size_t index, const std::shared_ptr<RouteEntry>& entry);
    // Sets the whole stack; entries kept by identity stay mounted.
    void resetEntries(std::vector<std::shared_ptr<RouteEntry>> entries);
    void removeDialogsAnchoredTo(const RouteEntry& page);
    void announce(bool pagesTouched, bool dialogsTouched);
    void mount(const std::shared_ptr<RouteEntry>& entry);

    Router* m_router;
    QString m_debugName;
    std::vector<std::shared_ptr<NavigatorObserver>> m_observers;
    std::vector<std::shared_ptr<RouteEntry>> m_entries;
};

// Names a navigator from outside the view tree; its current context is the fallback of
// callers that have none of their own.
class NavigatorKey {
public:
    NavigatorKey() = default;
    Q_DISABLE_COPY_MOVE(NavigatorKey)

    [[nodiscard]] NavigatorStack* currentState() const { return m_navigator.data(); }
    // None while no navigator is attached.
    [[nodiscard]] std::optional<NavigationContext> currentContext() const;

    void attach(NavigatorStack* navigator) { m_navigator = navigator; }
    void detach(const NavigatorStack* navigator);

private:
    QPointer<NavigatorStack> m_navigator;
};

// Plain values between QML and route values: null, bool, numbers, texts, lists, maps.
[[nodiscard]] RouteValue routeValueFromVariant(const QVariant& value);

} // namespace velmor::app
