/*
 * Runs the app's router on test pages and lets a test ask what was built and shown. Builders in a
 * process-wide table count each build, and those for pages with arguments store them by route; the
 * pages carry their route name, which is read back from the navigator's entries. The fixture
 * clears the shared services, seams and start-up state before it creates the router, and takes the
 * router down before it clears them again.
 */
#include "tests/shell/shell_test_support.h"

#include "app/foundation/services/service_environment.h"
#include "app/shell/router/account_guard.h"
#include "tests/support/virtual_clock.h"

namespace velmor::app::testing {

// The builders capture this object, so it must not move and must outlive their use. The fixture's
// destructor clears the table before its own TestPages member is destroyed.
TestPages::TestPages()
{
    resetRoutePageBuilders();
    auto& b = routePageBuilders();
    b.init = plain("init");
    b.home = plain("home");
    b.login = recorder<LoginRouteArgs>("login");
    b.code = recorder<CodeRouteArgs>("code");
    // Recorded under "register", not the field's name, so tests have to ask for that key.
    b.completion = recorder<CompletionRouteArgs>("register");
    b.nodes = recorder<NodesRouteArgs>("nodes");
    b.menu = plain("menu");
    b.account = plain("account");
    b.accountManage = plain("accountManage");
    b.store = recorder<StoreRouteArgs>("store");
    b.paymentPending = recorder<PaymentPendingRouteArgs>("paymentPending");
    b.paymentStatus = recorder<PaymentStatusRouteArgs>("paymentStatus");
    b.couponCenter = recorder<CouponCenterRouteArgs>("couponCenter");
    b.share = recorder<ShareRouteArgs>("share");
    b.shareHistory = plain("shareHistory");
    b.agentPage = recorder<AgentRouteArgs>("agentPage");
    b.giftCode = recorder<GiftCodeRouteArgs>("giftCode");
    b.sharePoster = recorder<SharePosterRouteArgs>("sharePoster");
    b.refer = plain("refer");
    b.contact = plain("contact");
    b.helpMenu = plain("helpMenu");
    b.faq = recorder<FaqRouteArgs>("faq");
    b.topSites = recorder<TopSitesRouteArgs>("topSites");
    b.planUpgrade = recorder<PlanUpgradeRouteArgs>("planUpgrade");
    b.setting = plain("setting");
    b.routingMode = plain("routingMode");
    b.languages = plain("languages");
    b.country = plain("country");
    b.unbind = recorder<DevicesRouteArgs>("unbind");
    b.about = recorder<AboutRouteArgs>("about");
    b.webPage = recorder<WebPageRouteArgs>("webPage");
    b.myPlans = plain("myPlans");
    b.accountMenu = plain("accountMenu");
    b.recoverUsername = recorder<RecoverUsernameRouteArgs>("recoverUsername");
    b.inAppMessage = plain("inAppMessage");
}

RoutePage TestPages::page(const std::string& route)
{
    ++m_builds[route];
    RoutePage page;
    page.state = std::make_unique<TestPageState>(QString::fromStdString(route));
    return page;
}

PlainPageBuilder TestPages::plain(const std::string& route)
{
    return [this, route](const NavigationContext&) { return page(route); };
}

template<class Args>
PageBuilderFor<Args> TestPages::recorder(const std::string& route)
{
    return [this, route](const NavigationContext&, Args args) {
        // Only the latest arguments are kept. This assignment destroys the earlier ones, so a
        // pointer obtained from last() must not be used after the route is built again.
        m_lastArguments[route] = std::move(args);
        return page(route);
    };
}

QString pageName(const RouteEntry& entry)
{
    auto* state = entry.pageState();
    if (!state)
        return entry.kind() == RouteKind::Shell ? QStringLiteral("shell") : QString();
    if (auto* test = qobject_cast<TestPageState*>(state))
        return test->routeName();
    if (qobject_cast<NotFoundPageState*>(state))
        return QStringLiteral("notFound");
    // Any other page answers with its class name, so an unexpected one can be recognised in a
    // failed comparison.
    return QString::fromLatin1(state->metaObject()->className());
}

std::vector<QString> pageNames(const NavigatorStack& navigator)
{
    std::vector<QString> names;
    for (const auto& entry : navigator.entries()) {
        if (entry->kind() != RouteKind::Dialog)
            names.push_back(pageName(*entry));
    }
    return names;
}

AppRouterTest::AppRouterTest()
{
    serviceLocator().resetForTesting();
    serviceLocator().setAllowReassignment(true);
    serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_analytics));
    resetShellSeams();
    resetStartupCompleterForTesting();
    // Comes last, once the services and seams are fresh. The page builders are already in place,
    // because the members are constructed before this body runs.
    m_router = createAppRouter();
}

AppRouterTest::~AppRouterTest()
{
    // The router goes while the services and builders still exist; settling then runs what its end
    // left in the event loop, before those are cleared.
    m_router.reset();
    settle();
    resetShellSeams();
    resetRoutePageBuilders();
    serviceLocator().resetForTesting();
}

void AppRouterTest::settle()
{
    processPendingEvents();
}

NavigationContext AppRouterTest::pageContext() const
{
    const auto page = m_router->currentPage();
    return page ? NavigationContext(page->navigator(), page) : NavigationContext();
}

// Looks at the top entry alone: a dialog covered by a page is not returned here, though
// dialogCount() still counts it.
std::shared_ptr<RouteEntry> AppRouterTest::topDialog() const
{
    const auto top = m_router->rootNavigator()->top();
    return top && top->kind() == RouteKind::Dialog ? top : nullptr;
}

int AppRouterTest::dialogCount() const
{
    int n = 0;
    for (const auto& entry : m_router->rootNavigator()->entries())
        n += entry->kind() == RouteKind::Dialog ? 1 : 0;
    return n;
}

} // namespace velmor::app::testing
