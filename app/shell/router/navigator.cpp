/*
 * Keeps stacks of pages and dialogs and tells C++ observers and QML when they change. An entry
 * that leaves is first reported to the observers while it is still mounted, then unmounted, which
 * drops its page state and answers whoever awaits its result. After that, pagesChanged or
 * dialogsChanged lets QML read the lists again. Public pops are handed to the router when there is
 * one. Contexts, navigator keys and route subscriptions refer weakly to navigators and entries, so
 * holding one keeps nothing alive.
 */
#include "app/shell/router/navigator.h"

#include "app/shell/router/router.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace velmor::app {

void DeferredDelete::operator()(QObject* object) const
{
    // deleteLater() relies on an event loop, so without an application object the state is deleted
    // on the spot.
    if (!object)
        return;
    // QML may still read the state while this event is handled; let it finish first.
    if (QCoreApplication::instance())
        object->deleteLater();
    else
        delete object;
}

RouteEntry::RouteEntry(int id, RouteKind kind)
    : m_id(id)
    , m_kind(kind)
{
}

// An unmounted entry may be destroyed while its queued answer is still waiting. isCompleted() is
// still false then, so without the m_answerSent check null would get ahead of the value the route
// was popped with.
RouteEntry::~RouteEntry()
{
    // A route dropped without being popped still answers its awaiters.
    if (!m_answerSent && !m_result.isCompleted())
        m_result.complete(RouteValue());
}

bool RouteEntry::isErrorPage() const
{
    return m_pageKey == QLatin1String("!error");
}

void RouteEntry::setPage(RoutePage page)
{
    m_view = std::move(page.view);
    // The builder's pointer has the default deleter, so ownership is released and taken over here.
    // From then on the state goes through DeferredDelete, as does a state this one replaces.
    m_pageState.reset(page.state.release());
    m_properties = std::move(page.properties);
}

// Takes effect once per mount: a second call returns early, so the first result stands. An entry
// that was never mounted is not answered here but by its destructor, with null.
void RouteEntry::unmount(RouteValue result)
{
    if (!m_mounted)
        return;
    m_mounted = false;
    m_answerSent = true;
    m_pageState.reset();
    // Awaiters resume from the event loop, as they would after any pop, so they never run
    // inside the navigator's own change.
    if (QCoreApplication::instance()) {
        // The queued call owns its completer and value, so the entry itself may be gone by the
        // time it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completer = m_result, value = std::move(result)]() mutable { completer.complete(value); },
            Qt::QueuedConnection);
    } else {
        m_result.complete(result);
    }
}

NavigationContext::NavigationContext(NavigatorStack* navigator, std::weak_ptr<RouteEntry> entry)
    : m_navigator(navigator)
    , m_entry(std::move(entry))
    , m_forEntry(!m_entry.expired())
{
}

bool NavigationContext::mounted() const
{
    if (!m_navigator)
        return false;
    // A context made for a navigator alone is mounted as long as that navigator lives. m_forEntry
    // is remembered from construction because an empty m_entry cannot later tell "no route given"
    // from "route destroyed".
    if (!m_forEntry)
        return true;
    const auto entry = m_entry.lock();
    return entry && entry->isMounted();
}

Router* NavigationContext::router() const
{
    return m_navigator ? m_navigator->router() : nullptr;
}

void NavigatorObserver::didPush(const RouteEntry&, const RouteEntry*) {}
void NavigatorObserver::didPop(const RouteEntry&, const RouteEntry*) {}
void NavigatorObserver::didRemove(const RouteEntry&, const RouteEntry*) {}
void NavigatorObserver::didReplace(const RouteEntry*, const RouteEntry*) {}

RouteObserver::RouteObserver(Watches watches)
    : m_watches(watches)
{
}

// The page observer leaves out dialogs alone, so the shell route counts as watched there too.
bool RouteObserver::watched(const RouteEntry& route) const
{
    return m_watches == Watches::ModalRoutes || route.kind() != RouteKind::Dialog;
}

// Ignores a null subscriber, a context without a living route, and a route this observer does not
// watch; didPush() is not called in those cases. One subscriber may be subscribed for several
// routes.
void RouteObserver::subscribe(RouteAware* aware, const NavigationContext& context)
{
    const auto route = context.entry();
    if (!aware || !route || !watched(*route))
        return;
    const bool known = std::any_of(m_subscriptions.begin(), m_subscriptions.end(), [&](const Subscription& s) {
        return s.aware == aware && s.route.lock() == route;
    });
    // A repeated subscription for the same route returns before didPush(), so the view is not told
    // twice.
    if (known)
        return;
    m_subscriptions.push_back({aware, route});
    aware->didPush();
}

void RouteObserver::unsubscribe(RouteAware* aware)
{
    std::erase_if(m_subscriptions, [&](const Subscription& s) { return s.aware == aware; });
}

std::size_t RouteObserver::subscriptionCount() const
{
    return m_subscriptions.size();
}

// Builds a separate list, so a callback that subscribes or unsubscribes can change m_subscriptions
// without upsetting the loop that is calling it. A subscription whose route is gone locks to null
// and matches nothing.
std::vector<RouteAware*> RouteObserver::subscribersOf(const RouteEntry& route) const
{
    std::vector<RouteAware*> found;
    for (const auto& subscription : m_subscriptions) {
        const auto subscribed = subscription.route.lock();
        if (subscribed.get() == &route)
            found.push_back(subscription.aware);
    }
    return found;
}

// Both routes must be watched. With the page observer, a dialog opened over a page therefore does
// not call the page's didPushNext(), while the modal observer does.
void RouteObserver::didPush(const RouteEntry& route, const RouteEntry* previous)
{
    if (previous && watched(route) && watched(*previous)) {
        for (auto* aware : subscribersOf(*previous))
            aware->didPushNext();
    }
}

// The uncovered route's views hear didPopNext() before the popped route's views hear didPop(). The
// popped route's subscriptions are erased last, because subscribersOf() still needs them.
void RouteObserver::didPop(const RouteEntry& route, const RouteEntry* previous)
{
    if (previous && watched(route) && watched(*previous)) {
        for (auto* aware : subscribersOf(*previous))
            aware->didPopNext();
    }
    if (watched(route)) {
        for (auto* aware : subscribersOf(route))
            aware->didPop();
    }
    std::erase_if(m_subscriptions, [&](const Subscription& s) { return s.route.lock().get() == &route; });
}

// Drops the subscriptions without a callback: a route taken out other than by a pop sends its
// views no didPop(). Replacement ends here too, and the new route starts without subscribers.
void RouteObserver::didRemove(const RouteEntry& route, const RouteEntry*)
{
    std::erase_if(m_subscriptions, [&](const Subscription& s) { return s.route.lock().get() == &route; });
}

void RouteObserver::didReplace(const RouteEntry*, const RouteEntry* oldRoute)
{
    if (oldRoute)
        didRemove(*oldRoute, nullptr);
}

NavigatorStack::NavigatorStack(Router* router, QString debugName,
                               std::vector<std::shared_ptr<NavigatorObserver>> observers)
    : QObject(router)
    , m_router(router)
    , m_debugName(std::move(debugName))
    , m_observers(std::move(observers))
{
}

// Answers awaiters with null and releases the page states, but does not tell the observers.
NavigatorStack::~NavigatorStack()
{
    for (const auto& entry : m_entries)
        entry->unmount(RouteValue());
}

std::shared_ptr<RouteEntry> NavigatorStack::top() const
{
    return m_entries.empty() ? nullptr : m_entries.back();
}

// With a single page this is false; with a page and a dialog on it, or with two pages, it is true.
bool NavigatorStack::canPop() const
{
    const auto last = top();
    if (!last)
        return false;
    return last->kind() == RouteKind::Dialog || m_entries.size() > 1;
}

bool NavigatorStack::pop(RouteValue result)
{
    if (!canPop())
        return false;
    // The router carries out the pop and its answer is returned; a stack without a router pops its
    // own entry.
    if (m_router)
        return m_router->popNavigator(*this, std::move(result));
    popEntry(std::move(result));
    return true;
}

void NavigatorStack::popUntil(const std::function<bool(const RouteEntry&)>& stop)
{
    while (m_entries.size() > 1) {
        const std::shared_ptr<RouteEntry> entry = top();
        const std::size_t before = m_entries.size();
        // Since pop() may run through the router, the size is compared as well: if the stack did
        // not shrink, the loop ends rather than spinning on the same route. Routes popped here
        // answer null.
        if (!entry || stop(*entry) || !pop() || m_entries.size() >= before)
            return;
    }
}

bool NavigatorStack::popWith(const QVariant& result)
{
    return pop(routeValueFromVariant(result));
}

// The id ties the tap to one dialog. A late tap for a dialog that has closed or been covered finds
// another id on top and returns false instead of popping the wrong route.
bool NavigatorStack::dismissDialog(int entryId)
{
    const auto last = top();
    if (!last || last->id() != entryId || last->kind() != RouteKind::Dialog || !last->barrierDismissible())
        return false;
    return pop(RouteValue());
}

namespace {

// The keys are the names QML reads. The page state goes in as a plain pointer and stays owned by
// the entry.
QVariantMap describe(const RouteEntry& entry)
{
    QVariantMap map;
    map.insert(QStringLiteral("entryId"), entry.id());
    map.insert(QStringLiteral("view"), entry.view());
    map.insert(QStringLiteral("pageState"), QVariant::fromValue(entry.pageState()));
    map.insert(QStringLiteral("properties"), entry.viewProperties());
    if (entry.kind() == RouteKind::Dialog) {
        map.insert(QStringLiteral("barrierDismissible"), entry.barrierDismissible());
        map.insert(QStringLiteral("blur"), entry.blursBackdrop());
    }
    return map;
}

} // namespace

// Pages and dialogs share one stack and are split by kind for QML: with page A, dialog D and page
// B, this gives A and B, and dialogs() gives D.
QVariantList NavigatorStack::pages() const
{
    QVariantList list;
    for (const auto& entry : m_entries) {
        if (entry->kind() != RouteKind::Dialog)
            list.append(describe(*entry));
    }
    return list;
}

QVariantList NavigatorStack::dialogs() const
{
    QVariantList list;
    for (const auto& entry : m_entries) {
        if (entry->kind() == RouteKind::Dialog)
            list.append(describe(*entry));
    }
    return list;
}

void NavigatorStack::mount(const std::shared_ptr<RouteEntry>& entry)
{
    entry->m_navigator = this;
    entry->m_mounted = true;
}

void NavigatorStack::announce(bool pagesTouched, bool dialogsTouched)
{
    if (pagesTouched)
        emit pagesChanged();
    if (dialogsTouched)
        emit dialogsChanged();
}

// The entry is mounted and on the stack before observers run, so they see it as the top route. The
// previous one is null for the first entry.
void NavigatorStack::pushEntry(const std::shared_ptr<RouteEntry>& entry)
{
    const auto previous = top();
    mount(entry);
    m_entries.push_back(entry);
    for (const auto& observer : m_observers)
        observer->didPush(*entry, previous.get());
    const bool dialog = entry->kind() == RouteKind::Dialog;
    announce(!dialog, dialog);
}

// Does not apply the canPop() rule, so it would take the last page too; pop() checks that
// beforehand.
std::shared_ptr<RouteEntry> NavigatorStack::popEntry(RouteValue result)
{
    if (m_entries.empty())
        return nullptr;
    // This copy keeps the entry alive for the observers and the caller once the stack has let go
    // of it.
    const auto popped = m_entries.back();
    m_entries.pop_back();
    const auto uncovered = top();
    for (const auto& observer : m_observers)
        observer->didPop(*popped, uncovered.get());
    popped->unmount(std::move(result));
    const bool dialog = popped->kind() == RouteKind::Dialog;
    announce(!dialog, dialog);
    return popped;
}

// An index past the end is ignored. The old entry answers null, and dialogs shown over it go with
// it; those are announced by their own removal, so only pages are announced here.
void NavigatorStack::replaceEntry(std::size_t index, const std::shared_ptr<RouteEntry>& entry)
{
    if (index >= m_entries.size())
        return;
    const auto old = m_entries[index];
    mount(entry);
    m_entries[index] = entry;
    for (const auto& observer : m_observers)
        observer->didReplace(entry.get(), old.get());
    old->unmount(RouteValue());
    removeDialogsAnchoredTo(*old);
    announce(true, false);
}

// Also removes dialogs that have no living anchor. If page B was just replaced by C in A, B, D1
// (anchored to A), D2 (anchored to B), the result is A, C, D1.
void NavigatorStack::removeDialogsAnchoredTo(const RouteEntry& page)
{
    std::vector<std::shared_ptr<RouteEntry>> kept;
    bool removedAny = false;
    for (const auto& entry : m_entries) {
        const auto anchor = entry->m_anchor.lock();
        if (entry->kind() == RouteKind::Dialog && (!anchor || anchor.get() == &page)) {
            // The route reported as below is the nearest one that stays, not a dialog removed a
            // step earlier.
            const auto* below = kept.empty() ? nullptr : kept.back().get();
            for (const auto& observer : m_observers)
                observer->didRemove(*entry, below);
            entry->unmount(RouteValue());
            removedAny = true;
            continue;
        }
        kept.push_back(entry);
    }
    if (removedAny) {
        m_entries = std::move(kept);
        announce(false, true);
    }
}

// Entries are compared by pointer, so a kept one retains its page state and hears nothing. Going
// from A, B, C to A, D removes C (above B), then B (above A), and then pushes D over A.
void NavigatorStack::resetEntries(std::vector<std::shared_ptr<RouteEntry>> entries)
{
    auto old = std::move(m_entries);
    m_entries = std::move(entries);
    const auto contains = [](const std::vector<std::shared_ptr<RouteEntry>>& list, const RouteEntry* entry) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.get() == entry; });
    };
    bool pagesTouched = false;
    bool dialogsTouched = false;
    // Working from the top down means the route named as below has not been unmounted yet; `old`
    // keeps the removed entries alive meanwhile.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        if (contains(m_entries, it->get()))
            continue;
        const auto below = std::next(it);
        for (const auto& observer : m_observers)
            observer->didRemove(**it, below == old.rend() ? nullptr : below->get());
        (*it)->unmount(RouteValue());
        ((*it)->kind() == RouteKind::Dialog ? dialogsTouched : pagesTouched) = true;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto& entry = m_entries[i];
        if (contains(old, entry.get()))
            continue;
        mount(entry);
        for (const auto& observer : m_observers)
            observer->didPush(*entry, i == 0 ? nullptr : m_entries[i - 1].get());
        (entry->kind() == RouteKind::Dialog ? dialogsTouched : pagesTouched) = true;
    }
    announce(pagesTouched, dialogsTouched);
}

std::optional<NavigationContext> NavigatorKey::currentContext() const
{
    if (!m_navigator)
        return std::nullopt;
    return m_navigator->context();
}

// Clears the key only for the navigator it holds, so a late detach of an earlier navigator leaves
// a newer one attached.
void NavigatorKey::detach(const NavigatorStack* navigator)
{
    if (m_navigator == navigator)
        m_navigator = nullptr;
}

// Converts lists and maps recursively. Whole numbers of the listed types become 64-bit integers,
// and an invalid or null variant becomes the null value.
RouteValue routeValueFromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return RouteValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        return RouteValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return RouteValue(value.toDouble());
    case QMetaType::QString:
        return RouteValue(value.toString());
    case QMetaType::QVariantList: {
        RouteList list;
        for (const auto& element : value.toList())
            list.push_back(routeValueFromVariant(element));
        return RouteValue(std::move(list));
    }
    case QMetaType::QVariantMap: {
        RouteMap map;
        const auto source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insertOrAssign(it.key(), routeValueFromVariant(it.value()));
        return RouteValue(std::move(map));
    }
    default:
        break;
    }
    // Catches other list-like types: a QStringList of "a" and "b" becomes a list of two texts.
    // toList() yields a QVariantList, so the second call ends in the case above. What remains,
    // such as a QUrl, is passed on as text.
    if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QString)
        return routeValueFromVariant(QVariant(value.toList()));
    return RouteValue(value.toString());
}

} // namespace velmor::app
