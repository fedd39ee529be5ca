/*
 * Checks what openRoute does with a name. Loose forms are first turned into canonical names, a
 * name with a page is pushed, replaced or gone to, action names such as "logout" or "notice" run
 * their own steps, and other text goes to the link opener. The OpenRoute fixture calls openRoute
 * from the page on top, lets pending work finish, and then reads the page names, the top dialog,
 * the fake launcher's lists and the logged events. Subsystems are swapped through shellSeams(),
 * which has to happen before the route that uses them is opened.
 */
#include "app/foundation/async/no_work.h"
#include "app/foundation/storage/preferences.h"
#include "app/shell/router/open_route.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <map>

namespace velmor::app::testing {
namespace {

using Names = std::vector<QString>;

// Keeps preferences in a public map, so a test can plant a value beforehand and look for it
// afterwards without going through Preferences. Writes finish without suspending and report
// success.
class MemoryPreferenceStore final : public engine::plugins::PreferenceStore {
public:
    std::map<QString, Value> values;

    std::optional<Value> value(const QString& key) const override
    {
        const auto it = values.find(key);
        // Naming the optional type on the second branch gives the conditional a type that nullopt
        // can convert to. An absent key therefore gives nullopt, which stays distinct from a
        // stored value.
        return it == values.end() ? std::nullopt : std::optional<Value>(it->second);
    }
    bool containsKey(const QString& key) const override { return values.count(key) > 0; }
    QStringList keys() const override
    {
        QStringList all;
        for (const auto& [key, value] : values)
            all.append(key);
        return all;
    }
    // Key and value are taken by value, so the coroutine frame owns them however late the task is
    // run.
    QCoro::Task<bool> setValue(QString key, Value value) override
    {
        values[key] = std::move(value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override
    {
        values.erase(key);
        co_return true;
    }
    QCoro::Task<bool> reload() override { co_return true; }
};

// Wraps a ready answer as a task, standing in for a dialog that has been closed with it. The
// by-value parameter is copied into the coroutine frame, so later changes to the caller's variable
// do not reach a task already made.
QCoro::Task<RouteValue> answerWith(RouteValue answer)
{
    co_return answer;
}

// Finishes with an empty optional, which is neither a yes nor a no.
QCoro::Task<std::optional<bool>> noAnswer()
{
    co_return std::nullopt;
}

class OpenRoute : public AppRouterTest {
protected:
    // Starts each test on "/", which is why the expected page lists begin with "home".
    OpenRoute()
    {
        openGate();
        router().go(QStringLiteral("/"));
    }

    // Opens a name as the page on top would. The context is fetched anew on each call, because the
    // page on top changes between calls, and settle() lets the navigation finish before the checks
    // read it.
    void open(const QString& name, OpenRouteOptions options = {})
    {
        openRoute(name, pageContext(), std::move(options));
        settle();
    }

    // The dialog on top, as the router's plain dialog shows it.
    [[nodiscard]] ShellDialogState* dialog() const
    {
        // Null means either that no dialog is open or that the one on top has another kind of
        // state. Tests assert on it before they dereference it.
        const auto top = topDialog();
        return top ? qobject_cast<ShellDialogState*>(top->pageState()) : nullptr;
    }

    // Closes the top entry of the root navigator with the given answer, then settles so that the
    // code waiting for that answer has run on before the test checks its effects.
    void answerDialog(RouteValue answer)
    {
        root().pop(std::move(answer));
        settle();
    }

    // Its fake launcher records the links it was asked about and the links it launched in two
    // separate lists.
    LauncherEnvironment m_platform;
};

// The loose forms are matched letter by letter: "tourReset" becomes "toursReset", but "Nodes-VIP"
// comes back unchanged, as does the empty string.
TEST(RouteAliases, LooseFormsNameTheirRouteAndCaseMatters)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"storefront", "storeFront"},   {"store-front", "storeFront"},     {"nodesregular", "nodesRegular"},
        {"nodes-regular", "nodesRegular"}, {"nodesvip", "nodesVip"},       {"nodes-vip", "nodesVip"},
        {"accountmanage", "accountManage"}, {"account-manage", "accountManage"}, {"planupgrade", "planUpgrade"},
        {"plan-upgrade", "planUpgrade"}, {"storevip", "storeVip"},         {"store-vip", "storeVip"},
        {"sharehistory", "shareHistory"}, {"share-history", "shareHistory"}, {"topsites", "topSites"},
        {"top-sites", "topSites"},      {"livechat", "liveChat"},          {"live-chat", "liveChat"},
        {"telegramgroup", "telegramGroup"}, {"telegram-group", "telegramGroup"}, {"tours-reset", "toursReset"},
        {"toursreset", "toursReset"},   {"tourReset", "toursReset"},       {"tour-reset", "toursReset"},
        {"tourreset", "toursReset"},    {"bugreport", "bugReport"},        {"bug-report", "bugReport"},
        {"featurerequest", "featureRequest"}, {"feature-request", "featureRequest"}, {"backupdomain", "backupDomain"},
        {"backup-domain", "backupDomain"}, {"repairnetwork", "repairNetwork"}, {"repair-network", "repairNetwork"},
        {"couponcenter", "couponCenter"}, {"coupon-center", "couponCenter"},
        // Not aliases: other letter case, canonical names, anything else.
        {"Nodes-VIP", "Nodes-VIP"},     {"TopSites", "TopSites"},          {"topSites", "topSites"},
        {"store", "store"},             {"", ""},
    };
    // The loop goes on after a failed EXPECT, so the form is streamed to tell which row was wrong.
    for (const auto& [form, name] : cases)
        EXPECT_EQ(normaliseRouteAlias(QString::fromLatin1(form)), QString::fromLatin1(name)) << form;
}

// The three ways to show a page leave different lists. Pushing "store" gives home, store;
// replacing it with "nodes" gives home, nodes; going to "faq" gives home, faq, with "nodes" gone
// and "home" still below.
TEST_F(OpenRoute, PagesArePushedReplacedOrGoneTo)
{
    open(QStringLiteral("store"));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
    open(QStringLiteral("nodes"), {.replaceCurrent = true});
    EXPECT_EQ(pageNames(shell()), (Names{"home", "nodes"}));
    open(QStringLiteral("faq"), {.useGo = true});
    EXPECT_EQ(pageNames(shell()), (Names{"home", "faq"}));
    // "home" always goes, whatever the options say.
    open(QStringLiteral("store"));
    // The list is home, faq, store at this point. A plain replacement would leave home, faq, home,
    // so a single "home" proves that the router went there instead.
    open(QStringLiteral("home"), {.replaceCurrent = true});
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
    // openRoute resolves the loose form itself, and the page is listed under its canonical name.
    open(QStringLiteral("account-manage"));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "accountManage"}));
}

// A shorthand stands for a page plus a preset type: "nodes-vip" opens "nodes" on tab 2, and
// "storevip" opens "store" with type "vip".
TEST_F(OpenRoute, ShorthandNamesPresetTheirArgumentOnlyWithoutAnExtra)
{
    open(QStringLiteral("nodes-vip"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 2);
    // The caller's map takes the place of the preset, so "regular" wins over the "vip" in the name
    // and the tab is 1.
    open(QStringLiteral("nodes-vip"), {.extra = RouteMap{{QStringLiteral("type"), QStringLiteral("regular")}}});
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 1);
    open(QStringLiteral("nodesRegular"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->type, QStringLiteral("regular"));
    open(QStringLiteral("storevip"));
    EXPECT_EQ(m_pages.last<StoreRouteArgs>("store")->type, QStringLiteral("vip"));
}

TEST_F(OpenRoute, WithoutAMountedContextNothingHappens)
{
    open(QStringLiteral("store"));
    // Copied while the store page is on top and kept after that page is popped, as happens to code
    // that held a context while it waited. mounted() on the copy then turns false.
    const NavigationContext storePage = pageContext();
    ASSERT_TRUE(storePage.mounted());
    router().pop();
    EXPECT_FALSE(storePage.mounted());

    // Calls openRoute directly, because open() would pass the context of the page now on top,
    // which is mounted.
    openRoute(QStringLiteral("faq"), storePage);
    openRoute(QStringLiteral("faq"), std::nullopt);
    openRoute(QStringLiteral("logout"), storePage);
    settle();
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
    // The page list alone would not show a page that was built and dropped again, so the number of
    // builds is checked too.
    EXPECT_EQ(m_pages.builds("faq"), 0);
}

TEST_F(OpenRoute, OtherNamesGoToTheLinkOpenerWhichComesBackForRouteNames)
{
    // Drops the events logged during setup, so the counts below belong to this test.
    m_analytics->events.clear();
    // This becomes "storeFront", yet neither it nor the next two names leads to a page, a launch
    // or an event.
    open(QStringLiteral("store-front"));
    open(QStringLiteral("Nodes-VIP"));
    open(QStringLiteral("luckyDraw"));
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
    EXPECT_TRUE(m_platform.launcher->launched.isEmpty());
    EXPECT_EQ(m_analytics->count("launch_url_route"), 0u);

    // The text after "#" is taken as a route name, so the store page opens inside the app and the
    // launcher is not used.
    open(QStringLiteral("#store"));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
    EXPECT_TRUE(m_platform.launcher->launched.isEmpty());

    // The launcher receives the whole link, while the event carries it without "?lang=en" and
    // "#top".
    open(QStringLiteral("https://help.example/faq?lang=en#top"));
    EXPECT_EQ(m_platform.launcher->launched, QStringList{"https://help.example/faq?lang=en#top"});
    // An ASSERT, because calling back() on an empty list is undefined.
    ASSERT_EQ(m_analytics->count("launch_url_route"), 1u);
    EXPECT_EQ(m_analytics->events.back().text("url"), "https://help.example/faq");

    // Off as a link, an unknown name does nothing at all.
    m_platform.launcher->asked.clear();
    // Checks the asked list, which is stricter than the launched one: the launcher is not even
    // queried about the link. The list was cleared because the earlier link had been asked about.
    open(QStringLiteral("https://help.example/"), {.openAsLink = false});
    EXPECT_TRUE(m_platform.launcher->asked.isEmpty());
}

// A link opens outside the app, so there is no page to put in place of the current one. With
// replaceCurrent the current page is simply left: home, store becomes home.
TEST_F(OpenRoute, HandedOnLinkWithReplaceCurrentLeavesThePage)
{
    open(QStringLiteral("store"));
    open(QStringLiteral("mailto:help@example.com"), {.replaceCurrent = true});
    EXPECT_EQ(m_platform.launcher->launched, QStringList{"mailto:help@example.com"});
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
}

TEST_F(OpenRoute, LogoutSignsOutWithoutWaitingAndLeavesThePageOnlyWhenAsked)
{
    int logouts = 0;
    // This lambda is a plain function that returns a task, not a coroutine, so the count goes up
    // at the call itself, whether or not the task is awaited.
    shellSeams().logout = [&logouts]() -> QCoro::Task<void> {
        ++logouts;
        return noWork();
    };
    open(QStringLiteral("menu"));
    // No origin is given, so no dialog appears and the sign-out starts at once. The menu page
    // stays open.
    open(QStringLiteral("logout"));
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(pageNames(shell()), (Names{"home", "menu"}));
    open(QStringLiteral("logout"), {.replaceCurrent = true});
    EXPECT_EQ(logouts, 2);
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
}

TEST_F(OpenRoute, LogoutFromALinkOutsideTheAppAsksFirst)
{
    int logouts = 0;
    shellSeams().logout = [&logouts]() -> QCoro::Task<void> {
        ++logouts;
        return noWork();
    };
    // With an outside origin, signing out waits for a confirmation. Cancelling it leaves the count
    // at 0.
    open(QStringLiteral("logout"), {.origin = LinkOrigin::Outside});
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->confirm());
    dialog()->pressCancel();
    settle();
    EXPECT_EQ(logouts, 0);

    // The same through the link opener, as an application link's push value arrives.
    open(QStringLiteral("#logout"), {.origin = LinkOrigin::Outside});
    // The origin has to survive the way through the link opener and back to the route name. If it
    // were lost, the sign-out would start with no dialog on screen.
    ASSERT_NE(dialog(), nullptr);
    dialog()->pressMain();
    settle();
    EXPECT_EQ(logouts, 1);
}

TEST_F(OpenRoute, RepairNetworkRunsOnlyWhenItsDialogAnswersTrue)
{
    // Declared outside the seam and captured by reference, so the seam is installed once and each
    // pass of the loop changes what the dialog answers.
    RouteValue answer;
    int repairs = 0;
    shellSeams().showRepairNetworkDialog = [&answer](NavigationContext) {
        return answerWith(answer);
    };
    shellSeams().repairNetwork = [&repairs](NavigationContext context) {
        // Adds 100 for an unmounted context, so the single check for 1 proves both one run and a
        // live context.
        repairs += context.mounted() ? 1 : 100;
        return noWork();
    };
    m_analytics->events.clear();
    // A null answer, false and the text "true" are all refused. The answer must be the boolean
    // true.
    for (const RouteValue& a : {RouteValue(), RouteValue(false), RouteValue(QStringLiteral("true"))}) {
        answer = a;
        open(QStringLiteral("repair-network"));
    }
    EXPECT_EQ(repairs, 0);
    answer = RouteValue(true);
    open(QStringLiteral("repairNetwork"));
    EXPECT_EQ(repairs, 1);
    // Compares the whole list, so it also proves that the three refused attempts logged nothing.
    EXPECT_EQ(m_analytics->names(), std::vector<std::string>{"repair_network"});
}

TEST_F(OpenRoute, NoticeShowsThePopupTextsOrTheNoNoticeLine)
{
    std::map<QString, Json> config;
    // Reads the map through a reference, so refilling it between cases is enough to change what
    // the remote configuration returns.
    shellSeams().remoteConfigValue = [&config](const QString& key) -> std::optional<Json> {
        const auto it = config.find(key);
        return it == config.end() ? std::nullopt : std::optional<Json>(it->second);
    };
    // An empty optional leaves the key out of the configuration, which is a different case from a
    // key that holds an empty text.
    struct Case {
        std::optional<Json> home;
        std::optional<Json> shop;
        QStringList lines;
    };
    // Absent and empty texts both count as no notice. When both texts exist, the home text comes
    // before the shop text.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, {"no_notice"}},
        {Json(""), Json(""), {"no_notice"}},
        {std::nullopt, Json("Sale today"), {"Sale today"}},
        {Json("Maintenance at 2"), Json("Sale today"), {"Maintenance at 2", "Sale today"}},
    };
    for (const auto& c : cases) {
        // Without this, the keys of an earlier case would still be there and an absent text could
        // not be tested.
        config.clear();
        if (c.home)
            config[QStringLiteral("home_popup")] = *c.home;
        if (c.shop)
            config[QStringLiteral("shop_popup")] = *c.shop;
        m_analytics->events.clear();
        open(QStringLiteral("notice"));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->lines(), c.lines);
        EXPECT_EQ(dialog()->title(), QStringLiteral("notice_contact_title"));
        EXPECT_FALSE(dialog()->centreText());
        // Logged when shown, not when closed.
        EXPECT_EQ(m_analytics->count("show_all_notices"), 1u);
        // Closes the dialog so that the next case cannot mistake it for its own.
        answerDialog(RouteValue(true));
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(OpenRoute, ToursResetRemovesTheToursPreferenceAndGoesHomeWhenConfirmed)
{
    // Shared with the Preferences object, so the test can still look into the store after handing
    // it over.
    auto store = std::make_shared<MemoryPreferenceStore>();
    store->values[QStringLiteral("tours")] = QStringLiteral("{\"home\":1}");
    serviceLocator().registerInstance<Preferences>(std::make_shared<Preferences>(store, Preferences::Hooks{}));
    settle();

    // Gives the reset a page to leave, otherwise going home could not be told from staying.
    open(QStringLiteral("store"));
    m_analytics->events.clear();
    open(QStringLiteral("tour-reset"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("tours_reset"));
    EXPECT_EQ(dialog()->content(), QString()) << "no text when tours_reset_msg has none";
    EXPECT_EQ(dialog()->buttonLabel(), QStringLiteral("reset"));
    // Refusing keeps the preference, the page and the event count as they were.
    answerDialog(RouteValue(false));
    EXPECT_TRUE(store->containsKey(QStringLiteral("tours")));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
    EXPECT_EQ(m_analytics->count("tours_reset"), 0u);

    open(QStringLiteral("toursReset"));
    // Confirming removes the key, goes home and logs the event. Here the event follows the answer,
    // unlike the notice route, which logs when its dialog is shown.
    answerDialog(RouteValue(true));
    EXPECT_FALSE(store->containsKey(QStringLiteral("tours")));
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
    EXPECT_EQ(m_analytics->count("tours_reset"), 1u);
}

TEST_F(OpenRoute, BackupDomainAndDeleteAccountHandOverToTheirSubsystems)
{
    const QUrl view(QStringLiteral("qrc:/Velmor/App/content/qml/BackupDomainView.qml"));
    // The route itself shows whatever view this seam names, as the custom content of a dialog. The
    // lambda holds its own copy of the address.
    shellSeams().backupDomainView = [view] { return std::optional<QUrl>(view); };
    open(QStringLiteral("backup-domain"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->customContent(), view);
    // Closes the dialog with a null answer, so that the next route starts from the home page.
    answerDialog(RouteValue());

    int deletions = 0;
    // Counts like the repair test: 1 for a mounted context, 100 for a dead one. The empty answer
    // must leave the page list unchanged.
    shellSeams().confirmAccountDeletion = [&deletions](NavigationContext context) {
        deletions += context.mounted() ? 1 : 100;
        return noAnswer();
    };
    open(QStringLiteral("deleteAccount"));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(pageNames(shell()), (Names{"home"}));
}

} // namespace
} // namespace velmor::app::testing
