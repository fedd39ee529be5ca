/*
 * Keeps two stacks of pages, one on the root navigator and one inside the shell route's page, in
 * step with the locations that are asked for. Each go, push and replace passes through navigate,
 * which lets one navigation finish before the next starts, then through resolve and one of the
 * apply methods, and ends in notifyLocation. Page keys tie these steps together: a key equal to
 * the route's path marks a page that a later go can reuse, while one with "#" marks an entry added
 * on top or put in place. The shell's pages are dropped once no shell entry is left on the root.
 */
#include "app/shell/router/router.h"

#include "app/foundation/text/uri_encoding.h"
#include "app/shell/router/route_extra_codec.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace velmor::app {

namespace {

// Route paths leave joinPath with a leading "/", so a key that starts with "!" cannot be taken for
// a route's page when entries are compared by key.
const QString kErrorPageKey = QStringLiteral("!error");
// Pages pushed without a route.
const QString kPlainPageKey = QStringLiteral("!page#");

} // namespace

Router::Router(RouterConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    // Only the top-level routes are scanned, and the first shell route wins. The pointer aims into
    // m_config.routes, so that vector must not be changed while the router lives.
    for (const auto& route : m_config.routes) {
        if (route.isShell) {
            m_shellRoute = &route;
            break;
        }
    }
    m_root = new NavigatorStack(this, QStringLiteral("root"), m_config.observers);
    if (m_config.navigatorKey)
        m_config.navigatorKey->attach(m_root);
    if (m_shellRoute) {
        m_shell = new NavigatorStack(this, QStringLiteral("shell"), m_shellRoute->observers);
        if (m_shellRoute->navigatorKey)
            m_shellRoute->navigatorKey->attach(m_shell);
    }
    // Has to come last: resolve asks m_root for a context, and the page builders that run here are
    // handed the navigators created above.
    go(m_config.initialLocation);
}

// The navigator keys are borrowed raw pointers that are used once more here, so they must outlive
// the router.
Router::~Router()
{
    if (m_config.navigatorKey)
        m_config.navigatorKey->detach(m_root);
    if (m_shellRoute && m_shellRoute->navigatorKey)
        m_shellRoute->navigatorKey->detach(m_shell);
}

void Router::go(const QString& location, RouteValue extra)
{
    navigate(Mode::Go, location, std::move(extra));
}

void Router::push(const QString& location, RouteValue extra)
{
    navigate(Mode::Push, location, std::move(extra));
}

void Router::replace(const QString& location, RouteValue extra)
{
    navigate(Mode::Replace, location, std::move(extra));
}

// namedLocation throws for an unknown name before go is entered, so a bad name leaves both stacks
// as they were. The push and replace variants behave the same way.
void Router::goNamed(const QString& name, RouteValue extra, const Json& queryParameters)
{
    go(namedLocation(name, queryParameters), std::move(extra));
}

void Router::pushNamed(const QString& name, RouteValue extra, const Json& queryParameters)
{
    push(namedLocation(name, queryParameters), std::move(extra));
}

void Router::replaceNamed(const QString& name, RouteValue extra, const Json& queryParameters)
{
    replace(namedLocation(name, queryParameters), std::move(extra));
}

void Router::navigate(Mode mode, const QString& location, RouteValue extra)
{
    // A page built during a navigation may navigate again; that waits until this one is done.
    if (m_navigating) {
        // Location and extra are captured by value, because the caller's reference may be gone by
        // the time the queue is worked off.
        m_queued.push_back([this, mode, location, extra] { runNavigation(mode, location, extra); });
        return;
    }
    // Clears the flag on every way out, including an exception from a redirect or builder;
    // otherwise all later navigations would be queued and never run.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_navigating);
    runNavigation(mode, location, std::move(extra));
    // The flag is still set while the queue drains, so a navigation requested by a queued one
    // joins the end of the queue instead of nesting inside it.
    while (!m_queued.empty()) {
        // Taken out of the vector before it is called: the call may append to m_queued, which can
        // move the elements in memory.
        auto next = std::move(m_queued.front());
        m_queued.erase(m_queued.begin());
        next();
    }
}

void Router::runNavigation(Mode mode, const QString& location, RouteValue extra)
{
    // Redirects are settled completely before any stack is touched, so an apply method sees only
    // the final location or an error.
    const Resolution resolution = resolve(location, extra);
    switch (mode) {
    case Mode::Go:
        applyGo(resolution);
        break;
    case Mode::Push:
        applyPush(resolution);
        break;
    case Mode::Replace:
        applyReplace(resolution);
        break;
    }
    notifyLocation();
}

// Falls back to the error page builder when the route has no builder or when its builder throws a
// std::exception. The exception's text is put in the entry's state first, so the error page can
// show it. The entry keeps its key and uri either way, and the navigation carries on.
void Router::buildPage(const std::shared_ptr<RouteEntry>& entry, NavigatorStack* navigator,
                       const RoutePageBuilder& builder)
{
    const NavigationContext context(navigator, entry);
    try {
        if (builder) {
            entry->setPage(builder(context, entry->m_state));
            return;
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "router: the page of" << entry->m_state.uri << "failed:" << error.what();
        entry->m_state.error = QString::fromUtf8(error.what());
    }
    if (m_config.errorPageBuilder)
        entry->setPage(m_config.errorPageBuilder(context, entry->m_state));
}

std::shared_ptr<RouteEntry> Router::makePage(const Match& match, const RouterState& state, NavigatorStack* navigator,
                                             bool imperative)
{
    auto entry = std::make_shared<RouteEntry>(m_nextId++, RouteKind::Page);
    // The counter keeps two pushes of "/cart" apart as "/cart#1" and "/cart#2". A go builds plain
    // "/cart", the only form that reuse by path can find; navigationState also tells the two kinds
    // apart by the "#".
    entry->m_pageKey = imperative ? match.fullPath + u'#' + QString::number(++m_pushCount) : match.fullPath;
    entry->m_state = state;
    // Path and name come from the match because the incoming state describes the last route of the
    // chain, while this page may belong to one of its parents.
    entry->m_state.matchedLocation = match.fullPath;
    entry->m_state.fullPath = match.fullPath;
    entry->m_state.name = match.route->name;
    buildPage(entry, navigator, match.route->pageBuilder);
    return entry;
}

std::shared_ptr<RouteEntry> Router::pageOfMatch(const Match& match, const RouterState& state, NavigatorStack* navigator,
                                                bool leaf)
{
    if (leaf)
        return makePage(match, state, navigator, false);
    // A page built under the one a location names stands at its own address: once the
    // pages above it are popped, the router's location is the parent's, not the child's.
    RouterState own = state;
    // For "/store/item?id=3" the page of "/store" gets the uri "/store" and the leaf keeps the
    // full one. The path, query parameters and extra remain those of the whole navigation.
    own.uri = match.fullPath;
    return makePage(match, own, navigator, false);
}

// The state already holds the error text from resolve. The name is cleared because no route stands
// behind this page, and the context is the root's because error pages go on the root navigator
// even while a shell is showing.
std::shared_ptr<RouteEntry> Router::makeErrorPage(const RouterState& state)
{
    auto entry = std::make_shared<RouteEntry>(m_nextId++, RouteKind::Page);
    entry->m_pageKey = kErrorPageKey;
    entry->m_state = state;
    entry->m_state.name.reset();
    const NavigationContext context(m_root, entry);
    if (m_config.errorPageBuilder)
        entry->setPage(m_config.errorPageBuilder(context, entry->m_state));
    return entry;
}

std::shared_ptr<RouteEntry> Router::makeShellEntry(const Match& match, const RouterState& state)
{
    auto entry = std::make_shared<RouteEntry>(m_nextId++, RouteKind::Shell);
    entry->m_pageKey = QStringLiteral("!shell");
    entry->m_state = state;
    entry->m_state.name.reset();
    const NavigationContext context(m_root, entry);
    RoutePage page;
    if (match.route->shellBuilder)
        page = match.route->shellBuilder(context, entry->m_state, m_shell);
    // A shell builder may supply its own "navigator" property; only when it has not is the shell's
    // stack filled in, so that the page can reach the pages it is to show.
    if (!page.properties.contains(QStringLiteral("navigator")))
        page.properties.insert(QStringLiteral("navigator"), QVariant::fromValue(static_cast<QObject*>(m_shell)));
    entry->setPage(std::move(page));
    return entry;
}

std::shared_ptr<RouteEntry> Router::shellEntryOnRoot() const
{
    for (const auto& entry : m_root->entries()) {
        if (entry->kind() == RouteKind::Shell)
            return entry;
    }
    return nullptr;
}

// Looks from the top down and skips dialogs, so a shell entry counts as a page here. Returns null
// when the root holds no page.
std::shared_ptr<RouteEntry> Router::topRootPage() const
{
    const auto& entries = m_root->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if ((*it)->kind() != RouteKind::Dialog)
            return *it;
    }
    return nullptr;
}

// Lists the pages for the part of the chain after the shell route, bottom first. With reuse,
// entries already on the shell navigator are taken over where they fit, which preserves them
// across a go; without it every page is built anew.
std::vector<std::shared_ptr<RouteEntry>> Router::shellPagesFor(const Resolution& resolution, bool reuse)
{
    std::vector<std::shared_ptr<RouteEntry>> pages;
    const auto& matches = resolution.matches;
    const auto shellAt = std::find_if(matches.begin(), matches.end(), [](const Match& m) { return m.route->isShell; });
    for (auto it = std::next(shellAt); it != matches.end(); ++it) {
        const bool leaf = std::next(it) == matches.end();
        std::shared_ptr<RouteEntry> kept;
        if (reuse) {
            for (const auto& existing : m_shell->entries()) {
                if (existing->pageKey() != it->fullPath)
                    continue;
                // A page below the leaf is kept on its key alone. The leaf must also agree in uri
                // and extra: going from "/item?id=1" to "/item?id=2" builds a new page, although
                // both have the key "/item".
                if (!leaf || (existing->state().uri == resolution.state.uri
                              && existing->state().extra == resolution.state.extra))
                    kept = existing;
                break;
            }
        }
        pages.push_back(kept ? kept : pageOfMatch(*it, resolution.state, m_shell, leaf));
    }
    return pages;
}

// Empties the shell's navigator once its entry has left the root, so that a shell opened later
// does not start with old pages.
void Router::afterRootChange()
{
    if (m_shell && !shellEntryOnRoot() && m_shell->depth() > 0)
        m_shell->resetEntries({});
}

// Works out the complete new root stack first and hands it over in one resetEntries call. Entries
// that still fit are put in the new list as the same objects; the rest are left out of it.
void Router::applyGo(const Resolution& resolution)
{
    std::vector<std::shared_ptr<RouteEntry>> rootPages;
    bool withShell = false;
    if (resolution.error) {
        rootPages.push_back(makeErrorPage(resolution.state));
    } else {
        for (const auto& m : resolution.matches) {
            if (m.route->isShell) {
                withShell = true;
                // An existing shell entry is reused whatever location it was built for; only the
                // pages inside it change. The shell's pages are set before a new shell page is
                // built, so its builder is given a navigator that is already filled.
                auto shellEntry = shellEntryOnRoot();
                auto pages = shellPagesFor(resolution, true);
                m_shell->resetEntries(std::move(pages));
                if (!shellEntry)
                    shellEntry = makeShellEntry(m, resolution.state);
                rootPages.push_back(shellEntry);
                // The matches after the shell belong to the shell's navigator and have been
                // handled by shellPagesFor.
                break;
            }
            std::shared_ptr<RouteEntry> kept;
            const bool leaf = &m == &resolution.matches.back();
            for (const auto& existing : m_root->entries()) {
                // The kind is checked because shell entries and dialogs share this stack. As in
                // the shell, parents are matched by key and the leaf by uri and extra too.
                if (existing->kind() == RouteKind::Page && existing->pageKey() == m.fullPath
                    && (!leaf
                        || (existing->state().uri == resolution.state.uri
                            && existing->state().extra == resolution.state.extra))) {
                    kept = existing;
                    break;
                }
            }
            rootPages.push_back(kept ? kept : pageOfMatch(m, resolution.state, m_root, leaf));
        }
    }
    // Dialogs stay while the page they were shown over stays.
    for (const auto& entry : m_root->entries()) {
        if (entry->kind() != RouteKind::Dialog)
            continue;
        // Kept dialogs are appended after all pages and so stay on top, in their old order. If a
        // dialog was opened over "/a" and a go leads to "/a/b", the page of "/a" is reused as the
        // parent and the stack becomes "/a", "/a/b", dialog.
        const auto anchor = entry->m_anchor.lock();
        if (anchor && std::find(rootPages.begin(), rootPages.end(), anchor) != rootPages.end())
            rootPages.push_back(entry);
    }
    m_root->resetEntries(std::move(rootPages));
    if (!withShell)
        afterRootChange();
}

// Adds a single page for the last match, without its parents, to the shell's navigator if the
// location lies in the shell and to the root otherwise. Only when no shell is on the root yet is
// the shell's whole chain built.
void Router::applyPush(const Resolution& resolution)
{
    if (resolution.error) {
        m_root->pushEntry(makeErrorPage(resolution.state));
        return;
    }
    const auto& matches = resolution.matches;
    const auto shellAt = std::find_if(matches.begin(), matches.end(), [](const Match& m) { return m.route->isShell; });
    if (shellAt == matches.end()) {
        m_root->pushEntry(makePage(matches.back(), resolution.state, m_root, true));
        return;
    }
    if (shellEntryOnRoot()) {
        if (std::next(shellAt) == matches.end())
            return;
        m_shell->pushEntry(makePage(matches.back(), resolution.state, m_shell, true));
        return;
    }
    m_shell->resetEntries(shellPagesFor(resolution, false));
    m_root->pushEntry(makeShellEntry(*shellAt, resolution.state));
}

void Router::applyReplace(const Resolution& resolution)
{
    // Swaps the top page by its index, so dialogs above it keep their places in the stack. With no
    // page on the root the search ends at the end and the entry is pushed instead.
    const auto replaceRootTop = [&](const std::shared_ptr<RouteEntry>& entry) {
        const auto top = topRootPage();
        const auto& entries = m_root->entries();
        const auto at = std::find(entries.begin(), entries.end(), top);
        if (at == entries.end()) {
            m_root->pushEntry(entry);
            return;
        }
        m_root->replaceEntry(static_cast<std::size_t>(at - entries.begin()), entry);
        // The page that was replaced may have been the shell entry, in which case the shell's
        // pages have to go as well.
        afterRootChange();
    };
    if (resolution.error) {
        replaceRootTop(makeErrorPage(resolution.state));
        return;
    }
    const auto& matches = resolution.matches;
    const auto shellAt = std::find_if(matches.begin(), matches.end(), [](const Match& m) { return m.route->isShell; });
    if (shellAt == matches.end()) {
        replaceRootTop(makePage(matches.back(), resolution.state, m_root, true));
        return;
    }
    const auto shellEntry = shellEntryOnRoot();
    // While the shell is the top page, only the page inside it is exchanged and the shell entry
    // itself stays.
    if (shellEntry && topRootPage() == shellEntry) {
        if (std::next(shellAt) == matches.end())
            return;
        auto page = makePage(matches.back(), resolution.state, m_shell, true);
        if (m_shell->depth() > 0)
            m_shell->replaceEntry(static_cast<std::size_t>(m_shell->depth() - 1), page);
        else
            m_shell->pushEntry(page);
        return;
    }
    m_shell->resetEntries(shellPagesFor(resolution, false));
    replaceRootTop(shellEntry ? shellEntry : makeShellEntry(*shellAt, resolution.state));
}

bool Router::canPop() const
{
    const auto top = m_root->top();
    if (!top)
        return false;
    if (top->kind() == RouteKind::Dialog)
        return true;
    if (top->kind() == RouteKind::Shell && m_shell && m_shell->canPop())
        return true;
    return m_root->canPop();
}

// A dialog lies above the shell entry on the root, so top is then not the shell and the dialog is
// popped first. The shell gives up its own pages before the root is asked.
void Router::pop(RouteValue result)
{
    const auto top = m_root->top();
    if (!top)
        return;
    if (top->kind() == RouteKind::Shell && m_shell && m_shell->canPop()) {
        m_shell->pop(std::move(result));
        return;
    }
    m_root->pop(std::move(result));
}

// Once the entry is gone, the shell is tidied up before the location is announced, so listeners to
// locationChanged see both stacks in their final state.
bool Router::popNavigator(NavigatorStack& navigator, RouteValue result)
{
    navigator.popEntry(std::move(result));
    if (&navigator == m_root)
        afterRootChange();
    notifyLocation();
    return true;
}

// Looks through a shell entry to the page on top inside it; if the shell's navigator is empty, the
// shell entry itself is returned.
std::shared_ptr<RouteEntry> Router::currentPage() const
{
    auto page = topRootPage();
    if (page && page->kind() == RouteKind::Shell && m_shell && m_shell->top())
        return m_shell->top();
    return page;
}

QString Router::currentLocation() const
{
    const auto page = currentPage();
    return page ? page->state().uri : QString();
}

void Router::notifyLocation()
{
    const QString location = currentLocation();
    if (location == m_lastLocation)
        return;
    // Stored before the signal goes out, so that a slot which navigates again is compared with the
    // new location. Pushing the location already shown emits nothing.
    m_lastLocation = location;
    emit locationChanged();
}

QCoro::Task<RouteValue> Router::showDialog(DialogBuilder builder)
{
    return showDialog(std::move(builder), DialogOptions{});
}

// No coroutine itself: the body runs straight through, so the dialog is already on the stack when
// the task is returned, whether or not the caller awaits it.
QCoro::Task<RouteValue> Router::showDialog(DialogBuilder builder, DialogOptions options)
{
    auto entry = std::make_shared<RouteEntry>(m_nextId++, RouteKind::Dialog);
    entry->m_pageKey = QStringLiteral("!dialog#") + QString::number(entry->id());
    entry->m_barrierDismissible = options.barrierDismissible;
    entry->m_blurBackdrop = options.blurBackdrop;
    // Ties the dialog to the page it covers without keeping that page alive; applyGo drops the
    // dialog when this page is not part of the new stack.
    entry->m_anchor = topRootPage();
    if (builder)
        entry->setPage(builder(NavigationContext(m_root, entry)));
    auto result = entry->result();
    m_root->pushEntry(entry);
    return result;
}

QCoro::Task<RouteValue> Router::pushPage(const NavigationContext& context, PageBuilder builder)
{
    NavigatorStack* navigator = context.navigator();
    if (navigator != m_shell)
        navigator = m_root;
    auto entry = std::make_shared<RouteEntry>(m_nextId++, RouteKind::Page);
    entry->m_pageKey = kPlainPageKey + QString::number(entry->id());
    // The page has no location of its own, so it copies the state of the entry it covers: above a
    // page at "/store?id=3" it reports that same uri.
    if (const auto below = navigator == m_root ? topRootPage() : navigator->top())
        entry->m_state = below->state();
    if (builder)
        entry->setPage(builder(NavigationContext(navigator, entry)));
    auto result = entry->result();
    navigator->pushEntry(entry);
    notifyLocation();
    return result;
}

Json Router::navigationState() const
{
    Json records = Json::array();
    const auto record = [&](const RouteEntry& entry) {
        // These pages come from a builder passed in by the caller, and no location could bring
        // them back.
        if (entry.pageKey().startsWith(kPlainPageKey))
            return;
        Json item = Json::object();
        item["location"] = toUtf8String(entry.state().uri);
        item["extra"] = encodeRouteExtra(entry.state().extra).toPlainJson();
        records.push_back(std::move(item));
    };
    for (const auto& entry : m_root->entries()) {
        if (entry->kind() == RouteKind::Dialog)
            continue;
        if (entry->kind() == RouteKind::Shell) {
            // Going to the last page a go built rebuilds the pages below it; pages pushed
            // (or put in place) later are recorded one by one.
            const auto& pages = m_shell->entries();
            std::size_t from = 0;
            // With the keys "/store", "/store/item" and "/cart#1", from ends at 1. Two records are
            // written, and restoring goes to "/store/item", which brings "/store" back below it,
            // and then pushes "/cart".
            for (std::size_t i = 0; i < pages.size(); ++i) {
                if (!pages[i]->pageKey().contains(u'#'))
                    from = i;
            }
            for (std::size_t i = from; i < pages.size(); ++i)
                record(*pages[i]);
            continue;
        }
        record(*entry);
    }
    return records;
}

// Malformed items are skipped, and the first usable one does the go, wherever it stands in the
// array. Each location is resolved again, so redirects apply as they stand now. Without a usable
// record the current pages remain.
void Router::restoreNavigationState(const Json& records)
{
    if (!records.is_array() || records.empty())
        return;
    bool first = true;
    for (const auto& item : records) {
        if (!item.is_object() || !item.contains("location") || !item["location"].is_string())
            continue;
        const QString location = toQString(item["location"].get_ref<const std::string&>());
        RouteValue extra = decodeRouteExtra(RouteValue::fromJson(item.value("extra", Json())));
        if (first)
            go(location, std::move(extra));
        else
            push(location, std::move(extra));
        first = false;
    }
}

} // namespace velmor::app
