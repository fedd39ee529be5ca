/*
 * Drives the app's router through go, push, replace, pop, dialogs and state restoring, and checks
 * the result by the page names on two navigators: the root one, which holds the init page, the
 * shell or an error page, and the shell's own, which stacks pages above home. Tests on the shared
 * fixture start with the start-up gate closed, so those that need ordinary pages call openGate()
 * before navigating. Results of popped pages and dialogs come back as tasks, which runTask drives
 * on the fixture's clock. The last two tests build a bare router with routes and a redirect of
 * their own.
 */
#include "app/foundation/models/phone_number.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_extra_codec.h"
#include "app/shell/router/router.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmor::app::testing {
namespace {

using Names = std::vector<QString>;

// Takes a RouteValue rather than a bool so that a case can put the wrong type under the key: the
// boolean true passes the gate, the text "true" does not.
RouteValue initialized(RouteValue value)
{
    return RouteMap{{QStringLiteral("initialized"), std::move(value)}};
}

class AppRouter : public AppRouterTest {};

TEST_F(AppRouter, StartsOnTheInitPageOutsideTheShell)
{
    EXPECT_EQ(pageNames(root()), Names{QStringLiteral("init")});
    EXPECT_EQ(shell().depth(), 0);
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/init"));
}

// One navigation and the stacks it must leave, bottom page first. An empty shellPages means the
// shell is not shown. The extra is a function, so its value is built when the case runs.
struct GateCase {
    const char* label;
    bool started;
    const char* location;
    std::function<RouteValue()> extra;
    Names rootPages;
    Names shellPages;
};

TEST_F(AppRouter, StartupGateKeepsNavigationOnInitUntilStartupCompletes)
{
    const std::vector<GateCase> cases{
        {"login without extra", false, "/login", [] { return RouteValue(); }, {"init"}, {}},
        {"store with the initialized extra", false, "/store", [] { return initialized(true); }, {"shell"},
         {"home", "store"}},
        {"initialized given as text", false, "/store", [] { return initialized(QStringLiteral("true")); }, {"init"}, {}},
        {"extra that is no map", false, "/store", [] { return RouteValue(QStringLiteral("initialized")); }, {"init"}, {}},
        {"unknown location during start-up", false, "/nowhere", [] { return RouteValue(); }, {"init"}, {}},
        {"init with the initialized extra", false, "/init", [] { return initialized(true); }, {"shell"}, {"home"}},
        {"init after start-up", true, "/init", [] { return RouteValue(); }, {"shell"}, {"home"}},
        {"home alias after start-up", true, "/home", [] { return RouteValue(); }, {"shell"}, {"home"}},
        {"page with query after start-up", true, "/nodes?type=vip", [] { return RouteValue(); }, {"shell"},
         {"home", "nodes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The gate must be closed again before the move to "/init". With the gate open that
        // location leads to home, as the case "init after start-up" shows, and the next case would
        // start from the wrong page.
        resetStartupCompleterForTesting();
        router().go(QStringLiteral("/init"));
        if (c.started)
            openGate();
        router().go(QString::fromLatin1(c.location), c.extra());
        EXPECT_EQ(pageNames(root()), c.rootPages);
        EXPECT_EQ(pageNames(shell()), c.shellPages);
    }
}

TEST_F(AppRouter, GoToAPageBelowHomeBuildsHomeThenThePage)
{
    openGate();
    router().go(QStringLiteral("/store"));
    EXPECT_EQ(pageNames(root()), Names{QStringLiteral("shell")});
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("store")}));
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/store"));

    // Going elsewhere below home keeps the home page it already has.
    const auto home = shell().entries().front();
    router().go(QStringLiteral("/nodes"));
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("nodes")}));
    // The bottom entry must be the same one as before the move, and the build count of one shows
    // that home's builder did not run a second time.
    EXPECT_EQ(shell().entries().front(), home);
    EXPECT_EQ(m_pages.builds("home"), 1);

    // Back on the page built below: the location is its own again.
    router().go(QStringLiteral("/store?tab=2"));
    // The page popped here was reached with a query. The location must fall back to home's "/" and
    // keep nothing of "/store?tab=2".
    router().pop();
    settle();
    EXPECT_EQ(pageNames(shell()), Names{QStringLiteral("home")});
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));
}

TEST_F(AppRouter, GatedNavigationLandsOnInitAndLosesItsPage)
{
    // The gate is still closed here. The extra is a map but has no "initialized" key, so the push
    // ends on init, and the build count of zero shows that the store page was not even made in
    // passing.
    router().push(QStringLiteral("/store"), RouteMap{{QStringLiteral("type"), QStringLiteral("vip")}});
    EXPECT_EQ(pageName(*root().top()), QStringLiteral("init"));
    EXPECT_EQ(m_pages.builds("store"), 0);
}

TEST_F(AppRouter, SignedInUserIsSentFromTheSignUpPagesToTheAccountPage)
{
    openGate();
    bool signedIn = false;
    // The seam captures the flag by reference, so flipping signedIn changes the answer the next
    // navigation gets without installing the seam again.
    shellSeams().isLoggedIn = [&] { return signedIn; };
    for (const char* location : {"/register", "/login", "/code"}) {
        SCOPED_TRACE(location);
        signedIn = false;
        router().go(QString::fromLatin1(location));
        // mid(1) drops the leading slash to turn a location into its page name: "/login" gives
        // "login".
        EXPECT_EQ(pageNames(shell()).back(), QString::fromLatin1(location).mid(1));
        signedIn = true;
        // This goes to the location already shown. The redirect must still be asked, otherwise a
        // user who has just signed in would stay on the login page.
        router().go(QString::fromLatin1(location));
        EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("account")}));
        EXPECT_EQ(router().currentLocation(), QStringLiteral("/account"));
    }
}

TEST_F(AppRouter, NotFoundPageForUnknownLocationsAndPagesWithoutAPageLeadsHome)
{
    openGate();
    // This location gets its not-found page inside the shell with home below it, while the unknown
    // path further down replaces the shell on the root navigator. The two cases therefore check
    // different navigators.
    router().go(QStringLiteral("/luckySpin"));
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("notFound")}));

    router().go(QStringLiteral("/no/such/place"));
    EXPECT_EQ(pageNames(root()), Names{QStringLiteral("notFound")});
    EXPECT_EQ(shell().depth(), 0);

    auto* page = qobject_cast<NotFoundPageState*>(root().top()->pageState());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("error_404"));
    EXPECT_EQ(page->buttonLabel(), QStringLiteral("return_home"));
    // The button's action is called on the page state, with no view involved. It has to bring back
    // the shell as well as home, since the error page had taken the shell's place on the root.
    page->returnHome();
    EXPECT_EQ(pageNames(root()), Names{QStringLiteral("shell")});
    EXPECT_EQ(pageNames(shell()), Names{QStringLiteral("home")});
}

TEST_F(AppRouter, PushReplaceAndPopOnTheShellNavigator)
{
    openGate();
    router().go(QStringLiteral("/"));
    router().push(QStringLiteral("/store"));
    // Pushing the location that is already on top adds a second entry. That leaves the replace
    // below something to prove: it swaps the top store and keeps the one under it.
    router().push(QStringLiteral("/store"));
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("store"), QStringLiteral("store")}));
    router().replace(QStringLiteral("/nodes"));
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("store"), QStringLiteral("nodes")}));
    ASSERT_TRUE(router().canPop());
    router().pop();
    router().pop();
    EXPECT_EQ(pageNames(shell()), Names{QStringLiteral("home")});
    EXPECT_FALSE(router().canPop());
    // With home alone on the stack, canPop() is false and a further pop changes nothing, so the
    // shell is not left empty.
    router().pop();
    EXPECT_EQ(pageNames(shell()), Names{QStringLiteral("home")});
}

TEST_F(AppRouter, APlainPagePushedOverARouteKeepsTheLocationAndAnswersWhenPopped)
{
    openGate();
    router().go(QStringLiteral("/"));
    router().push(QStringLiteral("/store"));
    settle();
    NavigationContext pageOwn;
    // The builder copies its context out so that the test can follow the page's lifetime: mounted
    // once pushPage has returned, and no longer mounted after the pop.
    auto closed = router().pushPage(pageContext(), [&pageOwn](const NavigationContext& context) {
        pageOwn = context;
        return RoutePage{};
    });
    EXPECT_TRUE(pageOwn.mounted()) << "the page's own context, once it is on the navigator";
    ASSERT_EQ(shell().depth(), 3) << "on the navigator of the page it came from";
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/store"));
    // Three pages are on the shell, but the state holds two, home and store. A page pushed without
    // a route has no location from which it could be built again.
    EXPECT_EQ(router().navigationState().size(), 2u) << "not recorded for restoring";

    // The value given to pop becomes the result of the task that pushPage returned.
    router().pop(RouteValue(QStringLiteral("done")));
    EXPECT_EQ(runTask(m_clock, std::move(closed)), RouteValue(QStringLiteral("done")));
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("store")}));
    EXPECT_FALSE(pageOwn.mounted());
}

TEST_F(AppRouter, PopClosesTheDialogOnTopBeforeAnyPage)
{
    openGate();
    router().go(QStringLiteral("/store"));
    auto answer = router().showDialog([](const NavigationContext&) { return RoutePage{}; });
    ASSERT_NE(topDialog(), nullptr);
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/store"));

    // One pop takes one thing off: here the dialog, with the store page untouched, and the answer
    // reaches whoever awaits showDialog. The page goes with the next pop.
    router().pop(RouteValue(true));
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("store")}));
    EXPECT_EQ(runTask(m_clock, std::move(answer)), RouteValue(true));

    router().pop();
    EXPECT_EQ(pageNames(shell()), Names{QStringLiteral("home")});
}

TEST_F(AppRouter, DialogStaysWhileItsPageStaysAndGoesWithIt)
{
    openGate();
    router().go(QStringLiteral("/store"));
    auto kept = router().showDialog([](const NavigationContext&) { return RoutePage{}; });
    router().go(QStringLiteral("/nodes"));
    EXPECT_NE(topDialog(), nullptr) << "the shell page under the dialog stayed";

    // An unknown location replaces the shell on the root navigator, and the dialog above it goes
    // too. Its task must still finish, with a null value, or the code awaiting the answer would
    // hang.
    router().go(QStringLiteral("/no-such-page"));
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_TRUE(runTask(m_clock, std::move(kept)).isNull());
}

TEST_F(AppRouter, BarrierTapDismissesOnlyDismissibleDialogs)
{
    openGate();
    router().go(QStringLiteral("/"));
    Router::DialogOptions fixed;
    fixed.barrierDismissible = false;
    auto held = router().showDialog([](const NavigationContext&) { return RoutePage{}; }, fixed);
    // dismissDialog stands for the tap on the barrier and reports by its return value whether the
    // dialog closed. A fixed dialog refuses it, yet popWith still closes it with a result, as a
    // button would.
    EXPECT_FALSE(root().dismissDialog(topDialog()->id()));
    EXPECT_NE(topDialog(), nullptr);
    EXPECT_TRUE(root().popWith(QVariant(QStringLiteral("login"))));
    EXPECT_EQ(runTask(m_clock, std::move(held)), RouteValue(QStringLiteral("login")));

    // Default options allow dismissal. The awaiting side then gets a null value, which sets it
    // apart from an answer such as "login" above.
    auto dismissible = router().showDialog([](const NavigationContext&) { return RoutePage{}; });
    EXPECT_TRUE(root().dismissDialog(topDialog()->id()));
    EXPECT_TRUE(runTask(m_clock, std::move(dismissible)).isNull());
}

TEST_F(AppRouter, NamedLocations)
{
    EXPECT_EQ(router().namedLocation(QStringLiteral("home")), QStringLiteral("/"));
    EXPECT_EQ(router().namedLocation(QStringLiteral("init")), QStringLiteral("/init"));
    EXPECT_EQ(router().namedLocation(QStringLiteral("accountManage")), QStringLiteral("/accountManage"));
    // Parameters keep the order in which they are given, type before q. The space becomes %20 and
    // the ampersand %26; left bare, the ampersand would end the value at "a b" and start another
    // parameter.
    EXPECT_EQ(router().namedLocation(QStringLiteral("store"), Json{{"type", "vip"}, {"q", "a b&c"}}),
              QStringLiteral("/store?type=vip&q=a%20b%26c"));
    for (const char* name : kPageRouteNames)
        EXPECT_EQ(router().namedLocation(QString::fromLatin1(name)), u'/' + QString::fromLatin1(name));
    // An unknown name throws instead of giving a location that would end on the not-found page.
    EXPECT_THROW((void)router().namedLocation(QStringLiteral("storeFront")), std::invalid_argument);
}

TEST_F(AppRouter, WithoutAnalyticsBackendOnlyTheRouteObserversWatch)
{
    // The observers are chosen when the router is created, so the service without a backend has to
    // be registered before createAppRouter() runs. Replacing it under the existing router would
    // leave that router's observers as they were.
    m_router.reset();
    serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(nullptr));
    m_router = createAppRouter();
    ASSERT_EQ(root().observers().size(), 1u);
    EXPECT_EQ(root().observers()[0], modalRouteObserver());
    ASSERT_EQ(shell().observers().size(), 1u);
    EXPECT_EQ(shell().observers()[0], pageRouteObserver());
}

TEST_F(AppRouter, AnalyticsReportsAScreenViewPerPageRouteThatBecomesCurrent)
{
    ASSERT_EQ(root().observers().size(), 2u);
    EXPECT_EQ(root().observers()[1], modalRouteObserver());
    ASSERT_EQ(shell().observers().size(), 2u);
    EXPECT_EQ(shell().observers()[0], pageRouteObserver());

    openGate();
    // Drops what was reported before this point, so that the list below starts with the first go.
    m_analytics->events.clear();
    router().go(QStringLiteral("/store"));
    router().push(QStringLiteral("/nodes"));
    auto dialog = router().showDialog([](const NavigationContext&) { return RoutePage{}; });
    router().pop();
    router().pop();
    router().go(QStringLiteral("/home"));
    settle();

    std::vector<std::string> screens;
    for (const auto& event : m_analytics->events) {
        EXPECT_EQ(event.name, "screen_view");
        // An event without a screen name becomes "?" and shows up as a mismatch in the comparison
        // below.
        screens.push_back(event.text("screen_name").value_or("?"));
    }
    // The dialog is no page route: neither its push nor its pop is a screen view.
    EXPECT_EQ(screens, (std::vector<std::string>{"home", "store", "nodes", "store", "/home"}));
}

// Writes the callbacks into one list in the order they arrive, so a single comparison checks their
// order and their number.
class RecordingAware final : public RouteAware {
public:
    std::vector<std::string> calls;
    void didPush() override { calls.push_back("push"); }
    void didPopNext() override { calls.push_back("popNext"); }
    void didPushNext() override { calls.push_back("pushNext"); }
    void didPop() override { calls.push_back("pop"); }
};

TEST_F(AppRouter, RouteObserversTellSubscribedViewsWhenTheirRouteIsCoveredAndUncovered)
{
    openGate();
    router().go(QStringLiteral("/"));
    const auto homeEntry = shell().top();
    const auto shellEntry = root().top();

    RecordingAware homeView;
    RecordingAware shellView;
    // Both routes are already showing, yet subscribing reports a "push" at once, which is why the
    // expected lists begin with it.
    pageRouteObserver()->subscribe(&homeView, NavigationContext(&shell(), homeEntry));
    modalRouteObserver()->subscribe(&shellView, NavigationContext(&root(), shellEntry));

    router().push(QStringLiteral("/store"));
    router().pop();
    auto dialog = router().showDialog([](const NavigationContext&) { return RoutePage{}; });
    router().pop();

    // The lists are equal but come from different events. The store page covers home on the shell
    // navigator and is heard by homeView; the dialog covers the shell on the root and is heard by
    // shellView. Either view hearing both would have a second pushNext and popNext.
    EXPECT_EQ(homeView.calls, (std::vector<std::string>{"push", "pushNext", "popNext"}));
    EXPECT_EQ(shellView.calls, (std::vector<std::string>{"push", "pushNext", "popNext"}));
    // The views are locals registered by address, so they must be unsubscribed before they go out
    // of scope.
    pageRouteObserver()->unsubscribe(&homeView);
    modalRouteObserver()->unsubscribe(&shellView);
}

TEST_F(AppRouter, NavigationStateRecordsExtrasThroughTheCodec)
{
    openGate();
    PhoneNumber phone{QStringLiteral("+8613800000000"), QStringLiteral("+86"), QStringLiteral("CN")};
    router().go(QStringLiteral("/"));
    router().push(QStringLiteral("/code"),
                  RouteMap{{QStringLiteral("phone"), RouteValue::object(phone)},
                           {QStringLiteral("done"), RouteValue::callback<void()>([] {})},
                           {QStringLiteral("name"), QStringLiteral("amy")}});
    const Json state = router().navigationState();
    ASSERT_EQ(state.size(), 2u);
    EXPECT_EQ(state[1]["location"], "/code");
    // The phone is stored as an object tagged with its type, from which it can be rebuilt. The
    // text stays plain, and the callback under "done" is left out because a function has no stored
    // form.
    EXPECT_EQ(state[1]["extra"],
              Json::parse(R"({"phone":{"__type":"PhoneNumber","phoneNumber":"+8613800000000","dialCode":"+86",)"
                          R"("isoCode":"CN"},"name":"amy"})"));

    // Moves to another page first, so that the restore has to rebuild the code page and cannot
    // pass on the stack that was still there.
    router().go(QStringLiteral("/nodes"));
    router().restoreNavigationState(state);
    EXPECT_EQ(pageNames(shell()), (Names{QStringLiteral("home"), QStringLiteral("code")}));
    const auto* restored = shell().top()->state().extra.find(QStringLiteral("phone"));
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->objectAs<PhoneNumber>(), nullptr);
    EXPECT_EQ(*restored->objectAs<PhoneNumber>(), phone);
    // The restored value must also reach the page's builder as a typed argument, beyond being
    // present in the route's extra.
    EXPECT_EQ(m_pages.last<CodeRouteArgs>("code")->phone, phone);
}

// The router itself, with routes of a test's own.
TEST(Router, FollowsAtMostTheRedirectLimitAndShowsTheErrorPageBeyondIt)
{
    // Makes a page builder for a fixed name. The inner lambda keeps just the pointer, which holds
    // because the names passed in are string literals.
    const auto page = [](const char* name) {
        return [name](const NavigationContext&, const RouterState&) {
            RoutePage p;
            p.state = std::make_unique<TestPageState>(QString::fromLatin1(name));
            return p;
        };
    };
    RouterConfig config;
    // "/hop<n>" redirects to "/hop<n+1>" until "/hop<last>"; "/loop" redirects to itself via "/loop2".
    RouteDefinition hop;
    hop.path = QStringLiteral("/hop");
    hop.pageBuilder = page("hop");
    config.routes.push_back(hop);
    // Routes exist from "/hop0" to "/hop7", past the furthest target used, "/hop6". An error page
    // in the hop cases therefore comes from the redirect limit and not from a missing route.
    for (int i = 0; i <= 7; ++i) {
        RouteDefinition numbered;
        numbered.path = QStringLiteral("/hop%1").arg(i);
        numbered.pageBuilder = page("end");
        config.routes.push_back(numbered);
    }
    // Captured by reference in the redirect, so one router serves all the cases. It is declared
    // before the router and so outlives it.
    int last = 0;
    config.redirect = [&last](const NavigationContext&, const RouterState& state) -> std::optional<QString> {
        if (state.path == QLatin1String("/loop"))
            return QStringLiteral("/loop2");
        if (state.path == QLatin1String("/loop2"))
            return QStringLiteral("/loop");
        // The bare "/hop" is the initial location and must stay put. Without this test its empty
        // number would convert to 0 and it would be handled like "/hop0".
        if (!state.path.startsWith(QLatin1String("/hop")) || state.path == QLatin1String("/hop"))
            return std::nullopt;
        const int n = state.path.mid(4).toInt();
        // With last at 4, "/hop0" is sent on to 1, 2, 3 and 4, where n is no longer below last and
        // the chain ends after four redirects.
        return n < last ? std::optional<QString>(QStringLiteral("/hop%1").arg(n + 1)) : std::nullopt;
    };
    config.errorPageBuilder = [](const NavigationContext&, const RouterState& state) {
        RoutePage p;
        p.state = std::make_unique<TestPageState>(QStringLiteral("error:") + state.error);
        return p;
    };
    config.initialLocation = QStringLiteral("/hop");
    Router router(std::move(config));

    struct Case {
        int last;
        QString shown;
    };
    // Both sides of the limit: five redirects still reach the page, the sixth gives the error
    // page.
    for (const auto& c : {Case{4, "end"}, Case{5, "end"}, Case{6, "error:too many redirects"}}) {
        last = c.last;
        router.go(QStringLiteral("/hop0"));
        EXPECT_EQ(pageName(*router.rootNavigator()->top()), c.shown) << "redirects needed: " << c.last;
        if (c.shown == QLatin1String("end")) {
            EXPECT_EQ(router.currentLocation(), QStringLiteral("/hop%1").arg(c.last));
        }
    }
    // "/loop" comes round again after two redirects, well under the limit, so the error must name
    // a loop and not the number of redirects.
    router.go(QStringLiteral("/loop"));
    EXPECT_EQ(pageName(*router.rootNavigator()->top()), QStringLiteral("error:redirect loop"));
}

TEST(Router, NavigationStartedWhileAPageIsBuiltRunsAfterIt)
{
    // The builder needs the router, which does not exist until the config is complete. The pointer
    // is set after construction, which works because the initial location is "/second" and the
    // builder of "/first" has not run by then.
    Router* self = nullptr;
    RouterConfig config;
    RouteDefinition first;
    first.path = QStringLiteral("/first");
    first.pageBuilder = [&self](const NavigationContext&, const RouterState&) {
        // Starts a navigation while "/first" is still being built and is not yet on the stack. The
        // push has to wait for the running go to finish; carried out at once, it could not place
        // second above first.
        self->push(QStringLiteral("/second"));
        RoutePage p;
        p.state = std::make_unique<TestPageState>(QStringLiteral("first"));
        return p;
    };
    RouteDefinition second;
    second.path = QStringLiteral("/second");
    second.pageBuilder = [](const NavigationContext&, const RouterState&) {
        RoutePage p;
        p.state = std::make_unique<TestPageState>(QStringLiteral("second"));
        return p;
    };
    config.routes = {first, second};
    config.initialLocation = QStringLiteral("/second");
    Router router(std::move(config));
    self = &router;
    router.go(QStringLiteral("/first"));
    EXPECT_EQ(pageNames(*router.rootNavigator()), (Names{QStringLiteral("first"), QStringLiteral("second")}));
}

} // namespace
} // namespace velmor::app::testing
