// Application links turned into navigation on the app's router: the path prefixes, the
// version fallback, the push actions and their parameters, the same-page renavigation,
// region masking, the start link's pass through the start-up gate, and the safe forms of
// links that come from outside (no session token, a confirmed logout).
#include "app/startup/app_links.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/shell_views_install.h"
#include "app/startup/startup_seams.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmor::app::testing {
namespace {

// Follows links through handleAppLink and onAppLinkReceived on the router of AppRouterTest and
// checks where navigation ends: the location, the shell's page stack, the arguments a page was
// built with and the addresses given to the launcher. The fixture replaces the shared seams with
// hooks on its own members, so a test changes the login state by assigning a member between two
// links. The usual path is openGate(), a go to a known page, then follow(), which moves the
// virtual clock far enough for the delayed steps. The last two tests check the path and query
// parsing alone and need no router.
class AppLinkTest : public AppRouterTest {
protected:
    AppLinkTest()
    {
        // The seams and the remote config outlive a single test. They are reset before the hooks
        // are set, because a reset afterwards would remove them again.
        resetConfigSeams();
        resetStartupSeams();
        RemoteConfig::resetForTesting();
        // Reads m_version when called, not when installed. The member already has its value here,
        // since default member initializers run before the constructor's body.
        configSeams().identity = [this] {
            AppIdentityView identity;
            identity.version = m_version;
            return identity;
        };
        shellSeams().isLoggedIn = [this] { return m_loggedIn; };
        // Counts the call and leaves m_loggedIn as it is, so a test sees from m_logouts alone
        // whether a logout was carried out.
        shellSeams().logout = [this]() -> QCoro::Task<void> {
            ++m_logouts;
            co_return;
        };
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
            return LocaleModel::fillPlaceholders(text, args);
        };
        installSharedDialogHooks();
    }
    // The hooks capture this fixture, so they must be gone before it is; a hook left behind would
    // read members of a destroyed object in the next test.
    ~AppLinkTest() override
    {
        RemoteConfig::resetForTesting();
        resetStartupSeams();
        resetConfigSeams();
    }

    // Puts the values straight into the config map, under the "config" key that applyConfig() uses
    // too. Enough for a plain value that a link looks up.
    void configure(Json config)
    {
        RemoteConfig::setConfigMap(Json{{"config", std::move(config)}});
    }
    // Takes the full path through RemoteConfig::apply. That may hand back a task, which must be
    // run to its end on the virtual clock; an empty result means there is nothing to run.
    void applyConfig(Json config)
    {
        if (auto scheduling = RemoteConfig::apply(Json{{"config", std::move(config)}}, QStringLiteral("en")))
            runTask(m_clock, std::move(*scheduling));
    }

    // Handles the link and lets every spawned step and timer run.
    void follow(const QString& link, bool startLink = false)
    {
        handleAppLink(QUrl(link), startLink);
        // The first settle runs what is ready and lets timers be set, the 100 ms then make them
        // due, and the second settle runs what they released. The 100 ms must stay above the 50 ms
        // pause of the same-page renavigation, or follow() would return half way.
        settle();
        m_clock.advance(std::chrono::milliseconds(100));
        settle();
    }

    QString location() { return router().currentLocation(); }
    std::vector<QString> shellPages() { return pageNames(shell()); }

    // The running version that the table's min_version and max_version are measured against: 2.0.1
    // as a minimum is too high for it, 1.9 as a maximum too low, and 2.0.0 as both still fits.
    QString m_version = QStringLiteral("2.0.0");
    bool m_loggedIn = true;
    int m_logouts = 0;
};

// One row of the link table: a link followed from the home page with the gate open, and the state
// expected afterwards.
struct LinkCase {
    const char* name;
    const char* link;
    // The router's location afterwards.
    const char* location;
    // The pages of the shell navigator afterwards, bottom first.
    std::vector<const char*> pages;
};

class AppLinkTable : public AppLinkTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(AppLinkTable, NavigatesWhereTheLinkSays)
{
    // Each row starts at "/" with the gate open, which is why each expected page list begins with
    // "home".
    openGate();
    router().go(QStringLiteral("/"));
    settle();
    follow(QString::fromLatin1(GetParam().link));
    // The location is compared with its query, so a row also shows whether the link's parameters
    // were kept. After a push it is the location of the page on top.
    EXPECT_EQ(location(), QString::fromLatin1(GetParam().location));
    std::vector<QString> expected;
    for (const char* page : GetParam().pages)
        expected.push_back(QString::fromLatin1(page));
    EXPECT_EQ(shellPages(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Links, AppLinkTable,
    ::testing::Values(
        LinkCase{"OpenPrefixKeepsTheQuery", "https://links.example/open/store?type=vip", "/store?type=vip",
                 {"home", "store"}},
        LinkCase{"LaunchPrefix", "velmor://host/launch/share", "/share", {"home", "share"}},
        LinkCase{"LaunchAppPrefixAlone", "https://links.example/launchapp", "/", {"home"}},
        LinkCase{"FragmentDoesNotChangeThePage", "https://links.example/faq#top", "/faq", {"home", "faq"}},
        LinkCase{"PushAloneAfterStartOnlyOpensOnTop", "https://links.example/push?push=share", "/share",
                 {"home", "share"}},
        LinkCase{"PushesInOrderAfterTheNavigation", "https://links.example/open/store?push=share&push=faq",
                 "/faq", {"home", "store", "share", "faq"}},
        LinkCase{"TooOldForTheLinkTakesTheFallback",
                 "https://links.example/store?min_version=9.0.0&fallback=https%3A%2F%2Flinks.example%2Fshare",
                 "/share", {"home", "share"}},
        LinkCase{"TooOldWithoutFallbackGoesHome", "https://links.example/store?min_version=2.0.1", "/", {"home"}},
        LinkCase{"TooNewForTheLinkTakesTheFallback",
                 "https://links.example/store?max_version=1.9&fallback=https://links.example/faq", "/faq",
                 {"home", "faq"}},
        LinkCase{"InRangeKeepsTheLink", "https://links.example/store?min_version=2.0.0&max_version=2.0.0",
                 "/store?min_version=2.0.0&max_version=2.0.0", {"home", "store"}},
        LinkCase{"UnparsableFallbackKeepsTheLink",
                 "https://links.example/store?min_version=9&fallback=http%3A%2F%2F%5B%3A%3A1", "/store?min_version=9&fallback=http%3A%2F%2F%5B%3A%3A1",
                 {"home", "store"}}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// A push value names the action, and a parameter belongs to it by the prefix "name-":
// share-scrollTo=top reaches the share page as scrollTo=top. liveChat opens no page; it launches
// the configured address instead.
TEST_F(AppLinkTest, PushParametersDropTheirPrefixAndContactActionsBecomeTheirLinks)
{
    LauncherEnvironment platform;
    // The address that liveChat launches comes from this config value, so it must be set before
    // the link is followed.
    configure({{"live_chat_link", "https://chat.example/support"}});
    openGate();
    router().go(QStringLiteral("/store"));
    settle();

    follow(QStringLiteral("https://links.example/launchapp?push=liveChat&liveChat-id=1&push=share&share-scrollTo=top"));
    // The bare /launchapp goes to "/" first, so the store page that was open is gone and only
    // share lies on home.
    EXPECT_EQ(shellPages(), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("share")}));
    ASSERT_EQ(platform.launcher->launched.size(), 1);
    EXPECT_EQ(platform.launcher->launched.first(), QStringLiteral("https://chat.example/support"));
    // The arguments that the share page was last built with; the null check has to come before
    // they are read.
    const auto* share = m_pages.last<ShareRouteArgs>("share");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->scrollTo, QStringLiteral("top"));
}

// With /store already open, the link first goes to "/", waits 50 ms and only then goes to /store
// again. Its push comes last; were it made earlier, the second navigation would replace the share
// page.
TEST_F(AppLinkTest, TheLinkedPageAlreadyOpenGoesHomeThenBackAfterAPause)
{
    openGate();
    // Going home and then pushing leaves store on top of home, so there is a page to return to, as
    // the canPop check confirms.
    router().go(QStringLiteral("/"));
    router().push(QStringLiteral("/store"));
    settle();
    ASSERT_TRUE(router().canPop());

    // Called directly because follow() would advance the clock by 100 ms and skip the state
    // between the two navigations.
    handleAppLink(QUrl(QStringLiteral("https://links.example/store?push=share")));
    settle();
    EXPECT_EQ(location(), QStringLiteral("/"));
    EXPECT_EQ(shellPages(), std::vector<QString>{QStringLiteral("home")});

    // 49 ms must change nothing and one more must complete the return, which pins the pause at
    // exactly 50 ms.
    m_clock.advance(std::chrono::milliseconds(49));
    settle();
    EXPECT_EQ(location(), QStringLiteral("/"));

    m_clock.advance(std::chrono::milliseconds(1));
    settle();
    // The push waits for the second navigation.
    EXPECT_EQ(shellPages(),
              (std::vector<QString>{QStringLiteral("home"), QStringLiteral("store"), QStringLiteral("share")}));
}

// With masking on, a signed-out user's link to /store ends at the configured start page
// "register", while the link's push of faq is still carried out on top of it.
TEST_F(AppLinkTest, RegionMaskingSendsSignedOutUsersToTheAnonymousStartPageAndStillPushes)
{
    // Both values are maps from a channel pattern to the value.
    applyConfig({{"node_region_masking", R"({"*": true})"}, {"anonymous_start_page", R"({"*": "register"})"}});
    // Confirms that the config took effect; without masking the expectations below would fail for
    // a reason that has nothing to do with links.
    ASSERT_TRUE(RemoteConfig::regionMasking());
    openGate();
    router().go(QStringLiteral("/"));
    settle();

    m_loggedIn = false;
    follow(QStringLiteral("https://links.example/open/store?push=faq"));
    EXPECT_EQ(shellPages(), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("register"), QStringLiteral("faq")}));

    // The config stays as it was. The isLoggedIn hook reads the member at each call, so this
    // assignment alone makes the next link reach /store.
    m_loggedIn = true;
    follow(QStringLiteral("https://links.example/open/store"));
    EXPECT_EQ(location(), QStringLiteral("/store"));
}

// A start link navigates while the gate is still closed, where a later link has to wait. If it
// names /init itself, it leads to "/" instead of leaving the user on the start-up page.
TEST_F(AppLinkTest, TheStartLinkPassesTheClosedGateAndAvoidsTheInitPage)
{
    // openGate() is not called, so the router rests at /init; the check makes sure that the link
    // really meets a closed gate.
    settle();
    ASSERT_EQ(location(), QStringLiteral("/init"));
    follow(QStringLiteral("https://links.example/open/share"), /*startLink=*/true);
    EXPECT_EQ(location(), QStringLiteral("/share"));

    router().go(QStringLiteral("/init"), RouteMap{{QStringLiteral("initialized"), true}});
    settle();
    // A bare path without scheme or host is accepted as a link as well.
    follow(QStringLiteral("/init"), /*startLink=*/true);
    EXPECT_EQ(location(), QStringLiteral("/"));
}

// A link's arguments reach the route as its query alone, start link or not: the start link's
// extra is the gate's pass and nothing more.
TEST_F(AppLinkTest, TheStartLinksArgumentsAreItsQuery)
{
    // The gate stays closed in this test, so the link gets through only because it is the start
    // link.
    settle();
    // The marker in a query is no marker; the fragment is no query.
    follow(QStringLiteral("velmor://open/couponCenter?tab=1&code=G1+FT%21&initialized=no#x=y"), /*startLink=*/true);
    ASSERT_EQ(location(), QStringLiteral("/couponCenter?tab=1&code=G1+FT%21&initialized=no"));
    const auto page = router().currentPage();
    ASSERT_NE(page, nullptr);
    const RouteArguments arguments = routeArguments(page->state());
    // The start link does travel with an extra for the gate, yet the page's arguments must be
    // taken from the query.
    EXPECT_FALSE(arguments.fromExtra);
    // Gives a marker text for an absent or non-text value, so a failed check prints it instead of
    // dereferencing null.
    const auto textOf = [&arguments](const char* key) {
        const RouteValue* value = arguments.values.find(QString::fromLatin1(key));
        return value && value->text() ? *value->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(textOf("tab"), QStringLiteral("1"));
    // The plus is read as a blank and %21 as an exclamation mark, so G1+FT%21 arrives as "G1 FT!".
    EXPECT_EQ(textOf("code"), QStringLiteral("G1 FT!"));
    EXPECT_FALSE(arguments.values.contains(QStringLiteral("x")));
    const auto* opened = m_pages.last<CouponCenterRouteArgs>("couponCenter");
    ASSERT_NE(opened, nullptr);
    // The typed arguments hold the tab as a number, although the query carries it as text.
    EXPECT_EQ(opened->tab, 1);
    EXPECT_EQ(opened->code, QStringLiteral("G1 FT!"));
}

// No link sets what only the app's own navigation sets: a login link's password and prev are
// dropped whether it starts the app, reaches the running one, or comes as a push value, and a
// link to the payment page shows no payment of its author's.
TEST_F(AppLinkTest, NoLinkPlantsAPasswordAWayBackOrAPayment)
{
    m_loggedIn = false;
    int builds = 0;
    // Compares the number of login builds with the count after the previous link. Without this,
    // arguments left from an earlier login page could satisfy the checks although the new link
    // opened nothing.
    const auto expectPlainLogin = [this, &builds](const char* how) {
        SCOPED_TRACE(how);
        EXPECT_GT(m_pages.builds("login"), builds) << "the login page opened";
        builds = m_pages.builds("login");
        const auto* login = m_pages.last<LoginRouteArgs>("login");
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->name, QStringLiteral("amy")) << "the link's other arguments stay";
        EXPECT_FALSE(login->password.has_value()) << login->password.value_or(QString()).toStdString();
        // The link asks for prev=store; the page gets "login" instead.
        EXPECT_EQ(login->prev, QStringLiteral("login"));
    };
    const QString link = QStringLiteral("velmor://open/login?name=amy&password=planted&prev=store");
    // The same three arguments as a push, each with the prefix login- that ties it to the pushed
    // page.
    const QString pushed = QStringLiteral("velmor://open/push?push=login&login-name=amy&login-password=planted&login-prev=store");
    settle();
    follow(link, /*startLink=*/true);
    expectPlainLogin("a start link");
    follow(pushed, /*startLink=*/true);
    // The result of a start link's push is looked at only once the gate is open and the pending
    // steps have run.
    openGate();
    settle();
    expectPlainLogin("a start link's push");
    follow(link);
    expectPlainLogin("a link to the running app");
    follow(pushed);
    expectPlainLogin("a push to the running app");
    // Nor a payment to show: a link to the payment page carries no address to pay to.
    follow(QStringLiteral("velmor://open/paymentPending?oid=A1&method=usdt&amount=250&payurl=TXattacker&mode=qrcode"));
    const auto* pending = m_pages.last<PaymentPendingRouteArgs>("paymentPending");
    ASSERT_NE(pending, nullptr);
    // Compares the dumped text, so the order of the keys counts too. Each field is null, including
    // those that the link filled.
    EXPECT_EQ(RouteValue(pending->payment).toPlainJson().dump(),
              R"({"oid":null,"method":null,"amount":null,"expire":null,"mode":null,"payurl":null})");
    EXPECT_FALSE(pending->qrcode);
    // The app's own navigation still hands a password over.
    router().pushNamed(QStringLiteral("login"), RouteMap{{QStringLiteral("name"), QStringLiteral("amy")},
                                                         {QStringLiteral("password"), QStringLiteral("kept")},
                                                         {QStringLiteral("prev"), QStringLiteral("code")}});
    settle();
    const auto* own = m_pages.last<LoginRouteArgs>("login");
    ASSERT_NE(own, nullptr);
    // The same two fields arrive when they are passed as route values, so the dropping belongs to
    // links and not to the login route.
    EXPECT_EQ(own->password, QStringLiteral("kept"));
    EXPECT_EQ(own->prev, QStringLiteral("code"));
}

// Counterpart of the start link: onAppLinkReceived holds a link back until the gate opens and then
// follows it without being called again.
TEST_F(AppLinkTest, ALaterLinkWaitsForTheGate)
{
    settle();
    // The task is kept rather than run to its end here, because the gate that it waits for opens
    // only further down.
    auto waiting = onAppLinkReceived(QUrl(QStringLiteral("https://links.example/open/faq")));
    settle();
    EXPECT_EQ(location(), QStringLiteral("/init"));
    openGate();
    runTask(m_clock, std::move(waiting));
    settle();
    EXPECT_EQ(location(), QStringLiteral("/faq"));
}

// Handling a link while there is no router must neither crash nor create one.
TEST_F(AppLinkTest, WithoutARootNavigatorTheLinkIsDropped)
{
    openGate();
    m_router.reset();
    settle();
    handleAppLink(QUrl(QStringLiteral("https://links.example/open/store")));
    settle();
    EXPECT_EQ(appRouter(), nullptr);
}

TEST_F(AppLinkTest, LinksFromOutsideNeverCarryTheSessionToken)
{
    LauncherEnvironment platform;
    // Supplies both a token and a user id, so the empty token in the result comes from the link's
    // origin and not from a missing user.
    configSeams().signedInUser = [] { return SignedInUserView{QStringLiteral("secret-token"), QStringLiteral("ann"), QStringLiteral("7")}; };
    openGate();
    router().go(QStringLiteral("/"));
    settle();

    // The inner address is percent-encoded as a whole. Left plain, its "&u=" would end the push
    // value and become a parameter of the outer link.
    follow(QStringLiteral("https://links.example/push?push=") +
           QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("https://pay.example/a?t={{token}}&u={{uid}}"))));
    ASSERT_EQ(platform.launcher->launched.size(), 1);
    EXPECT_FALSE(platform.launcher->launched.first().contains(QStringLiteral("secret-token")));
    // {{token}} becomes empty text while {{uid}} is still filled with 7, which gives "?t=&u=7".
    EXPECT_EQ(platform.launcher->launched.first(), QStringLiteral("https://pay.example/a?t=&u=7"));
}

// A logout pushed by a link opens a confirmation, and the logout hook runs only after confirming.
// Both answers are tried in turn on the same router.
TEST_F(AppLinkTest, ALogoutFromOutsideAsksFirst)
{
    openGate();
    router().go(QStringLiteral("/"));
    settle();

    follow(QStringLiteral("https://links.example/push?push=logout"));
    EXPECT_EQ(m_logouts, 0);
    auto dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    // The cast gives null for a dialog of another kind, so the check after it also proves that
    // this is the confirmation.
    auto* confirm = qobject_cast<ConfirmDialogState*>(dialog->pageState());
    ASSERT_NE(confirm, nullptr);
    confirm->pressCancel();
    settle();
    // Lets timers of up to 100 ms run before the count is read again, so that a logout started
    // with a delay would be noticed.
    m_clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(m_logouts, 0);

    follow(QStringLiteral("https://links.example/push?push=logout"));
    // The second link opens its own dialog; the pointers from the cancelled one must not be used
    // again.
    dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    confirm = qobject_cast<ConfirmDialogState*>(dialog->pageState());
    ASSERT_NE(confirm, nullptr);
    confirm->pressConfirm();
    settle();
    m_clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(m_logouts, 1);
}

// A prefix counts only as a whole first segment and is dropped once: /open/open/store becomes
// /open/store, while /opens/store stays. An empty path becomes "/", and the slash missing in
// velmor:share is added.
TEST(AppLinkTargetPath, DropsOnePrefixSegmentOnly)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"https://x/open/store", "/store"},      {"https://x/launch/a/b", "/a/b"},
        {"https://x/launchapp", "/"},            {"https://x/open/open/store", "/open/store"},
        {"https://x/opens/store", "/opens/store"}, {"https://x", "/"},
        {"https://x/", "/"},                     {"velmor:share", "/share"},
    };
    for (const auto& [link, path] : cases)
        EXPECT_EQ(appLinkTargetPath(QUrl(QString::fromLatin1(link))), QString::fromLatin1(path)) << link;
}

// The first key shows that a plus is a blank, the repeated one that %2B remains a plus and that
// values keep their order.
TEST(LinkQuery, PlusIsABlankAndRepeatedKeysKeepEveryValue)
{
    const LinkQuery query = LinkQuery::of(QUrl(QStringLiteral("https://x/p?a=one+two&push=x&push=y%2Bz&flag")));
    EXPECT_EQ(query.value(QStringLiteral("a")), QStringLiteral("one two"));
    EXPECT_EQ(query.values(QStringLiteral("push")), (QStringList{QStringLiteral("x"), QStringLiteral("y+z")}));
    // A key without "=" has an empty value, while an absent key has none. The two differ, since an
    // empty optional does not equal an empty string.
    EXPECT_EQ(query.value(QStringLiteral("flag")), QString());
    EXPECT_EQ(query.value(QStringLiteral("missing")), std::nullopt);
}

} // namespace
} // namespace velmor::app::testing
