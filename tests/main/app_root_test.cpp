// The app root: the models it provides and the hooks that reach them, the router at the
// start-up gate, the shell's title and locale from the language model, and the link set-up
// (the initial link becomes the start link; later links wait for the gate).
#include "app/main/app_root.h"
#include "app/content/screens/help/backup_domain.h"
#include "app/content/screens/help/faq_page.h"
#include "app/content/screens/help/help_menu_pages.h"
#include "app/shell/router/route_extra_codec.h"
#include "app/store/records/access.h"
#include "app/store/records/store_credit.h"
#include "app/store/screens/purchase_update_listener.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_seams.h"
#include "app/account/screens/code_request_page_state.h"
#include "app/account/screens/account_page_state.h"
#include "app/account/screens/completion_page_state.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/account/screens/account_manage_page_state.h"
#include "app/account/screens/email_edit_section.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/nodes_page_state.h"
#include "app/shell/html/cached_image.h"
#include "app/content/screens/messages/in_app_message_page.h"
#include "app/content/screens/settings/settings_pages.h"
#include "app/content/screens/staff/about_page.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/storage_failures.h"
#include "app/content/screens/web/web_page_state.h"
#include "app/content/model/notifications/notification_service.h"
#include "app/main/background_tasks.h"
#include "app/content/model/ads/ad_store.h"
#include "app/content/screens/ads/ad_view_state.h"
#include "app/content/screens/ads/root_overlay.h"
#include "app/content/model/tours/tour_store.h"
#include "app/content/screens/tours/tour_overlay.h"
#include "app/connection/screens/screen_seams.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/account/screens/guest_seams.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_seams.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/message_dialog.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/text/bounded_json.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/screens/screen_app_bar.h"
#include "app/shell/views/progress_dialog.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/shared_views.h"
#include "app/shell/views/snack_bar.h"
#include "app/main/tray_listener.h"
#include "app/startup/app_links.h"
#include "app/startup/startup_seams.h"
#include "app/main/register_services.h"
#include "app/store/model/access_model.h"
#include "app/store/model/check_in.h"
#include "app/store/model/store_model.h"
#include "app/store/model/store_seams.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/payment_pending_page_state.h"
#include "app/store/screens/payment_status_page_state.h"
#include "app/store/screens/share_page_state.h"
#include "tests/support/fakes/fake_store_purchases.h"
#include "tests/content/web/fake_web_view.h"
#include "tests/foundation/desktop/fake_desktop_plugins.h"
#include "tests/foundation/desktop/fake_background_tasks.h"
#include "platform/local_push_messaging.h"
#include "tests/support/fakes/fake_local_notifications.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/udp/udp_responder.h"
#include "tests/support/service/standin_harness.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/app_links.h"
#include "velmor/engine/plugins/clipboard.h"
#include "velmor/engine/plugins/image_cache.h"
#include "velmor/engine/plugins/tray.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <map>

namespace velmor::app::testing {
namespace {

// Builds a real AppRoot and checks what it connects, mostly through process-wide state: the hook
// tables behind the ...Seams() functions, the route page builders, the service locator and a few
// single stores. The fixture registers the basic services, and each root gets its FakeAppLinks. A
// test publishes further fakes in an Engine's registry, resets the tables it looks at, installs
// the hooks and makes the root. It then acts and lets queued work run through
// processPendingEvents, processEventsUntil or runTask. Many tests end the root in an inner block,
// so that the globals can be checked and put back after it.
class FakeAppLinks final : public engine::plugins::AppLinks {
public:
    // What initialLink() answers, set by a test before it makes the root. No value means that the
    // app was started without a link; a value holding an empty string is a link without content,
    // which the root has to treat the same way.
    std::optional<QString> initial;
    // The open subscriptions by id. Its size tells a test whether the root subscribed once and
    // cancelled when it ended.
    std::map<int, Listener> listeners;
    // Counts up and never goes back on a cancel, so an old id cannot hit a newer listener.
    int next = 1;

    QCoro::Task<std::optional<QString>> initialLink() override
    {
        const std::optional<QString> link = initial;
        co_return link;
    }
    // The listener is stored under the same number that is returned, because next grows only in
    // the return statement.
    int subscribe(Listener listener) override
    {
        listeners.emplace(next, std::move(listener));
        return next++;
    }
    void cancel(int subscription) override { listeners.erase(subscription); }
    // Calls every listener in the order of the ids, before it returns. The loop walks the map
    // itself, so a listener must not cancel its own subscription while it is being called.
    void deliver(const QString& link)
    {
        for (const auto& [id, listener] : listeners)
            listener(link);
    }
};

// Records what it is asked to keep; looks nothing up and loads nothing.
class RecordingImageCache final : public engine::plugins::ImageCache {
public:
    // The addresses in the order they were asked for, so that a test can compare the whole list.
    QStringList precached;

    // Notes the address and answers false, so that the caller's path for a precache that did not
    // work is run as well.
    QCoro::Task<bool> precache(QString url) override
    {
        precached << url;
        co_return false;
    }
    bool isCached(const QString& /*url*/) const override { return false; }
    QCoro::Task<std::shared_ptr<const QImage>> load(QString /*url*/, Progress /*progress*/,
                                                    QPointer<QObject> /*interest*/) override
    {
        std::shared_ptr<const QImage> none;
        co_return none;
    }
};

// Gives each test a new service locator content and puts the shell's hooks, the start-up gate and
// the start link back to their beginnings. The other hook tables are left alone: a test that reads
// one of those resets it before the root is made, and again at the end so that nothing reaches the
// next test.
class AppRootTest : public ::testing::Test {
protected:
    AppRootTest()
    {
        // The locator belongs to the whole process, so the entries of an earlier test have to go
        // before this test's services come in.
        serviceLocator().resetForTesting();
        serviceLocator().setAllowReassignment(true);
        serviceLocator().registerInstance<Preferences>(m_preferences);
        serviceLocator().registerInstance<SecureStore>(m_secure);
        serviceLocator().registerInstance<ApiClient>(std::make_shared<ApiClient>());
        resetShellSeams();
        // The gate and the start link are global too. A gate that an earlier test completed would
        // let the router past the init page at once.
        resetStartupCompleterForTesting();
        resetPendingAppLinkForTesting();
    }
    ~AppRootTest() override
    {
        // Queued work may still reach for hooks and services, so it runs before these are taken
        // away below.
        processPendingEvents();
        resetRoutePageBuilders();
        resetShellSeams();
        resetPendingAppLinkForTesting();
        serviceLocator().resetForTesting();
    }

    // Shared with the locator, so a test reads through this pointer what the app wrote, and can
    // store values before the root starts.
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    fakes::FakeSecureStorePlugin m_securePlugin;
    // Opened from m_securePlugin, which therefore has to stand above it: members are made in the
    // order of their declaration and destroyed in reverse. The cipher takes its key as Base64
    // text, here of 32 equal bytes.
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    // A controller in helper mode on the engine's channel, registered for the process.
    std::shared_ptr<ConnectionController> registerController(engine::Engine& engine)
    {
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &engine.appMessenger();
        dependencies.preferences = m_preferences;
        // Having no packet tunnel is what puts the controller into helper mode, the mode that
        // FakeRunner plays on the other end of the channel.
        dependencies.hasPacketTunnel = false;
        const auto controller = std::make_shared<ConnectionController>(std::move(dependencies));
        serviceLocator().registerInstance<ConnectionController>(controller);
        return controller;
    }

    // The stand-in as the one answering host, asked as the app identifies itself.
    static void useStandin(test::StandinHarness& service)
    {
        const QString base = service.baseUrl(service.listen());
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts({base});
        ApiHosts::setCurrent(base);
        ApiHosts::setHostAnswered(true);
        // Set on the client that the fixture registered, so this has to be called while that
        // client is still in the locator.
        serviceLocator().get<ApiClient>()->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
    }

    TestPages m_pages;
    // The root is given the address of this member, which outlives any root made inside a test
    // body; the root cancels its subscription here when it ends.
    FakeAppLinks m_links;
};

TEST_F(AppRootTest, ProvidesTheModelsAndConnectsTheirHooksWhileItLives)
{
    // Emptied first, so that the check below shows the hook comes from the root and not from an
    // earlier test.
    resetNodeSeams();
    ASSERT_FALSE(nodeSeams().speedTest);
    {
        AppRoot root(&m_links);
        // The catalogue's speed test stands behind the hook: a node whose port cannot be
        // used fails it without a connection.
        ASSERT_TRUE(nodeSeams().speedTest);
        Node unusable;
        unusable.host = QStringLiteral("n1.nodes.example");
        unusable.ip = QStringLiteral("127.0.0.1");
        unusable.port = QStringLiteral("none");
        auto test = nodeSeams().speedTest(unusable, true);
        EXPECT_EQ(runTask(std::move(test)), std::nullopt);
        EXPECT_EQ(appLocaleModel(), root.localeModel());
        EXPECT_EQ(appUserModel(), root.userModel());
        EXPECT_EQ(appNodeCatalog(), root.nodeCatalog());
        ASSERT_NE(root.router(), nullptr);
        EXPECT_EQ(appRouter(), root.router());
        // The shell translates through the language model now.
        EXPECT_EQ(shellSeams().translate(QStringLiteral("privacy_policy_agree"), std::nullopt),
                  root.localeModel()->translate(QStringLiteral("privacy_policy_agree")));
        EXPECT_FALSE(root.title().isEmpty());
        // Lets the work that the root queued while it was made run before its results, the cleared
        // flag and the link subscription, are read.
        processPendingEvents();
        EXPECT_EQ(m_preferences->getBool(QStringLiteral("lastInterstitialAdOpened")), false);
        EXPECT_EQ(m_links.listeners.size(), 1u);
    }
    // The process-wide pointers have to be cleared with the root, since they would otherwise point
    // at models that no longer exist.
    EXPECT_EQ(appLocaleModel(), nullptr);
    EXPECT_EQ(appUserModel(), nullptr);
    EXPECT_EQ(appNodeCatalog(), nullptr);
    EXPECT_TRUE(m_links.listeners.empty());
}

// The first page reads its own language's texts; the other language's built-in table is
// read once the window showed its first frame.
TEST_F(AppRootTest, TheOtherLanguagesTableIsReadAfterTheFirstFrame)
{
    AppRoot root(&m_links);
    // Lets the start settle, so that the missing second table below is not just one whose read was
    // still queued.
    processPendingEvents();
    LocaleModel& locale = *root.localeModel();
    ASSERT_EQ(locale.language(), QStringLiteral("en"));
    EXPECT_FALSE(locale.tables().value(QStringLiteral("en")).isEmpty());
    // Asks whether the table is there at all, not whether it is empty: before the first frame
    // there must be no entry for the other language.
    EXPECT_FALSE(locale.tables().contains(QStringLiteral("zh_hans")));
    // Called by hand in place of the window, as the test shows none.
    root.afterFirstFrame();
    processPendingEvents();
    EXPECT_FALSE(locale.tables().value(QStringLiteral("zh_hans")).isEmpty());
    EXPECT_TRUE(locale.builtInTablesLoaded().isCompleted());
}

TEST_F(AppRootTest, TheSilentRegionChoiceOfTheCatalogueStandsBehindTheNodeHook)
{
    resetNodeSeams();
    ASSERT_FALSE(nodeSeams().chooseRegionSilently);
    AppRoot root(&m_links);
    ASSERT_TRUE(nodeSeams().chooseRegionSilently);
    // The configuration hooks are not reset in this test, so the old function is kept here and put
    // back at the end.
    const auto hadViewContext = configSeams().hasViewContext;
    configSeams().hasViewContext = [] { return true; };
    // The task is started but not yet waited for. It runs up to its first wait, so the catalogue
    // can be seen at work before runTask carries it to the end.
    auto choosing = nodeSeams().chooseRegionSilently(QStringLiteral("free"), QStringLiteral("hk"), {});
    // The app's catalogue runs it: a region without nodes finds no server at the first tick.
    EXPECT_TRUE(root.nodeCatalog()->silentChoosing());
    runTask(std::move(choosing), std::chrono::seconds(10));
    EXPECT_FALSE(root.nodeCatalog()->silentChoosing());
    configSeams().hasViewContext = hadViewContext;
}

TEST_F(AppRootTest, TheNodesRouteShowsTheNodesPageOfTheAppsCatalogue)
{
    resetRoutePageBuilders();
    ASSERT_FALSE(routePageBuilders().nodes);
    AppRoot root(&m_links);
    ASSERT_TRUE(routePageBuilders().nodes);
    NodesRouteArgs args;
    args.initialTab = 2;
    // A builder returns the address of the view and the state object behind it. The view is not
    // loaded here; the checks read the state alone.
    RoutePage page = routePageBuilders().nodes(NavigationContext(), args);
    EXPECT_EQ(page.view, QUrl(QStringLiteral("qrc:/Velmor/Connection/qml/NodesPage.qml")));
    auto* state = qobject_cast<NodesPageState*>(page.state.get());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->currentTab(), 2);
    ASSERT_TRUE(state->tabView(0));
    // The tab's list reads the app's catalogue: its change rebuilds the list.
    QSignalSpy rebuilt(state->tabView(0), SIGNAL(changed()));
    // Tells the catalogue's listeners of a change although nothing changed. Had the page been
    // built over another catalogue, the count below would stay at zero.
    root.nodeCatalog()->notifyListeners();
    // At least one, because a single change of the catalogue may rebuild the list more than once.
    EXPECT_GE(rebuilt.count(), 1);
    // Drops the page by hand, so that whatever it leaves queued runs while the root and its
    // catalogue still live.
    page.state.reset();
    processPendingEvents();
}

TEST_F(AppRootTest, TheShellReadsConfiguredTextsAndTheMenuShowsPhoneDigits)
{
    resetMenuSeams();
    RemoteConfig::resetForTesting();
    AppRoot root(&m_links);
    // Plain configured texts reach the shell's readers as they stand.
    RemoteConfig::setConfigMap(Json{{"config", {{"email_whitelist", "@(Mail.example|b.example)"}, {"gone", nullptr}}}});
    // The configured pattern is taken apart at the bar: "@(Mail.example|b.example)" gives one
    // suggestion for each domain, each with the @ in front and in lower case.
    EXPECT_EQ(emailDomainSuggestions(), (QStringList{"@mail.example", "@b.example"}));
    // A key set to null gives a value holding JSON null, while a key that is not there gives no
    // value, so a reader can tell the two apart.
    EXPECT_EQ(shellSeams().remoteConfigValue(QStringLiteral("gone")), std::optional<Json>(Json()));
    EXPECT_EQ(shellSeams().remoteConfigValue(QStringLiteral("absent")), std::nullopt);
    // The account menu's name of a phone user is its national digits.
    EXPECT_EQ(menuSeams().displayUserName(QStringLiteral("8613800138000")), QStringLiteral("13800138000"));
    // A name that is no phone number passes unchanged, whereas 8613800138000 above loses its
    // country prefix 86 and keeps 13800138000.
    EXPECT_EQ(menuSeams().displayUserName(QStringLiteral("ann@mail.example")), QStringLiteral("ann@mail.example"));
    RemoteConfig::resetForTesting();
    resetMenuSeams();
}

TEST_F(AppRootTest, TheConnectionsCountryAndPublicIpFillTheHooksThatReadThem)
{
    // A STUN peer mapping 198.51.100.23, the only server the controller knows.
    test::UdpResponder stun(QHostAddress(QHostAddress::LocalHost), [](const QByteArray& request) {
        // The answer is put together for each request, because it has to carry the request's own
        // transaction id, the twelve bytes from offset 8; with any other id the asker could not
        // match it to its question.
        return QList<QByteArray>{QByteArray::fromHex("0101000c2112a442") + request.mid(8, 12)
                                 + QByteArray::fromHex("00200008" "0001" "329a" "e721c055")};
    });
    // Port 0 would mean that the responder got no socket, and the lookup below would then fail for
    // a reason that has nothing to do with the hooks.
    ASSERT_NE(stun.port(), 0);
    engine::Engine engine;
    ConnectionController::Dependencies dependencies;
    dependencies.messenger = &engine.appMessenger();
    dependencies.preferences = m_preferences;
    dependencies.hasPacketTunnel = false;
    // No request client: the lookups after STUN fail at once.
    dependencies.apiClient = [] { return std::shared_ptr<ApiClient>(); };
    ConnectionController::PublicIpServices services;
    // Replaces the built-in list by the local responder, so the lookup depends on no server
    // outside this machine.
    services.builtInStunServers = {{QStringLiteral("127.0.0.1"), stun.port()}};
    dependencies.publicIpServices = services;
    const auto connection = std::make_shared<ConnectionController>(std::move(dependencies));
    serviceLocator().registerInstance<ConnectionController>(connection);
    // The stored text is the country chosen by hand, an underscore and the detected country. FR_DE
    // therefore means FR chosen and DE detected, as the hooks below report it.
    runTask(m_preferences->setString(QStringLiteral("countryCode"), QStringLiteral("FR_DE")));
    // The selection is process-wide and is taken out again at the end of the test.
    setCountrySelection(std::make_shared<CountrySelection>(CountrySelection::fromServiceLocator()));
    // These four tables are emptied before the root is made, because making the root fills them; a
    // reset after that would remove what the test wants to see.
    resetNodeSeams();
    resetHostSeams();
    resetDesktopSeams();
    resetAccountSeams();

    {
        AppRoot root(&m_links);
        EXPECT_EQ(nodeSeams().effectiveCountry(), QStringLiteral("FR"));
        EXPECT_EQ(nodeSeams().detectedCountry(), QStringLiteral("DE"));
        EXPECT_TRUE(nodeSeams().countryChosenByHand());
        EXPECT_EQ(desktopSeams().manualCountryCode(), QStringLiteral("FR"));
        EXPECT_EQ(desktopSeams().currentCountryCode(), QStringLiteral("DE"));

        // The host probe's country reaches the selection.
        hostSeams().setDetectedCountry(QStringLiteral("JP"));
        processPendingEvents();
        // Only the detected half changes, so FR_DE becomes FR_JP and the choice made by hand is
        // kept. The events are run first because the store may be written after the hook has
        // returned.
        EXPECT_EQ(m_preferences->getString(QStringLiteral("countryCode")), QStringLiteral("FR_JP"));
        EXPECT_EQ(desktopSeams().currentCountryCode(), QStringLiteral("JP"));

        // The catalogue's public-IP lookup is the controller's detection.
        runTask(nodeSeams().lookUpPublicIp(std::chrono::seconds(2)));
        // One request in all: the first answer was accepted, and nothing was asked again.
        EXPECT_EQ(stun.received().size(), 1);
        EXPECT_EQ(connection->publicIp(), QStringLiteral("198.51.100.23"));
        // A sign-up sends the same country and IP.
        ASSERT_TRUE(accountSeams().detectedCountry && accountSeams().effectivePublicIp);
        EXPECT_EQ(accountSeams().detectedCountry(), QStringLiteral("JP"));
        EXPECT_EQ(accountSeams().effectivePublicIp(), QStringLiteral("198.51.100.23"));

        EXPECT_FALSE(hostSeams().tunneled());
        // The hook has to follow the controller as it changes; a value copied when the root
        // started would still say false here.
        connection->setTunneled(true);
        EXPECT_TRUE(hostSeams().tunneled());
        // Runs what the changed tunnel state set off while the root and its hooks are still there.
        processPendingEvents();
    }
    resetNodeSeams();
    resetHostSeams();
    resetDesktopSeams();
    resetAccountSeams();
    setCountrySelection(nullptr);
}

TEST_F(AppRootTest, TheRouterStartsAtTheInitPageBehindTheGate)
{
    AppRoot root(&m_links);
    processPendingEvents();
    EXPECT_EQ(root.router()->currentLocation(), QStringLiteral("/init"));
    // Nothing has completed the start-up gate, so the router has to stay at the init page whatever
    // place it is asked for.
    root.router()->go(QStringLiteral("/store"));
    processPendingEvents();
    EXPECT_EQ(root.router()->currentLocation(), QStringLiteral("/init"));
}

// The account pages' builders come from the app root: links to the code request and the
// completion pages show those pages with the links' arguments.
TEST_F(AppRootTest, TheCodePagesAreBuiltForTheirRoutes)
{
    AppRoot root(&m_links);
    processPendingEvents();
    // Opens the gate by hand. Without this the router would keep to /init and the pages below
    // would never be built.
    startupCompleter().complete();
    root.router()->go(QStringLiteral("/code?type=pass_set&name=ann%40example.com"));
    // The router gets to the new place over the event loop, so the test waits for the location
    // itself and not for a fixed number of turns.
    ASSERT_TRUE(processEventsUntil([&root] { return root.router()->currentLocation().startsWith(QLatin1String("/code")); }));
    const auto& entries = root.router()->shellNavigator()->entries();
    ASSERT_FALSE(entries.empty());
    auto* page = qobject_cast<CodeRequestPageState*>(entries.back()->pageState());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mode(), QStringLiteral("pass_set"));
    EXPECT_EQ(page->email()->text(), QStringLiteral("ann@example.com"));

    root.router()->go(QStringLiteral("/register?code=12-34&sub=0"));
    ASSERT_TRUE(processEventsUntil([&root] { return root.router()->currentLocation().startsWith(QLatin1String("/register")); }));
    auto* completion = qobject_cast<CompletionPageState*>(root.router()->shellNavigator()->entries().back()->pageState());
    ASSERT_TRUE(completion);
    // The dash is dropped on the way, so 12-34 in the link arrives as 1234, and sub=0 leaves the
    // newsletter switched off.
    EXPECT_EQ(completion->code(), QStringLiteral("1234"));
    EXPECT_FALSE(completion->newsletter());
}

TEST_F(AppRootTest, ThePlatformsInitialLinkBecomesTheStartLink)
{
    // Set before the root is made, since the root asks for the initial link when it starts.
    m_links.initial = QStringLiteral("velmor://open/store?type=vip");
    AppRoot root(&m_links);
    processPendingEvents();
    // The gate is still closed, so the link is kept whole, with its query, as the pending start
    // link and is not opened.
    EXPECT_EQ(pendingAppLink(), QUrl(QStringLiteral("velmor://open/store?type=vip")));
}

TEST_F(AppRootTest, WithoutAnInitialLinkTheStartLinkStaysHome)
{
    AppRoot root(&m_links);
    processPendingEvents();
    EXPECT_EQ(pendingAppLink(), QUrl(QStringLiteral("/")));
}

// An empty launching link is none, and a wake-up-ad flag left from an earlier run is
// cleared when the root starts.
TEST_F(AppRootTest, AnEmptyLaunchingLinkLeavesTheStartLinkHomeAndTheAdFlagIsCleared)
{
    // Waited for before the root is made, so the flag really stands in the store when the root
    // clears it.
    runTask(m_preferences->setBool(QStringLiteral("lastInterstitialAdOpened"), true));
    // An empty string inside a filled optional: the platform did answer with a link, but one
    // without content. This is a different case from the test above, where there is no value at
    // all.
    m_links.initial = QString();
    AppRoot root(&m_links);
    processPendingEvents();
    EXPECT_EQ(pendingAppLink(), QUrl(QStringLiteral("/")));
    EXPECT_EQ(m_preferences->getBool(QStringLiteral("lastInterstitialAdOpened")), false);
}

// The language switch and the clipboard's copy tell the user through the shell's snack bar.
TEST_F(AppRootTest, TheLanguageSwitchAndTheCopyShowTheSnackBar)
{
    engine::Engine engine;
    auto clipboard = std::make_shared<fakes::FakeClipboard>(std::make_shared<QStringList>());
    // Published in the registry first, so that the plugin can be found as soon as a hook asks for
    // it.
    engine.registry().publish<engine::plugins::Clipboard>(clipboard);
    ServiceEnvironment environment;
    // The environment holds only a pointer to the registry of this local engine. That is why an
    // empty environment is set at the end, before the engine goes out of scope.
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    resetLocaleSeams();
    resetDesktopSeams();
    // The queue and the mark for a failed write are process-wide. A message left from an earlier
    // test would make showing() true before the language switch did anything.
    snackBarQueue().clear();
    resetStorageFailures();
    // Comes after the resets above, which would otherwise wipe the hooks it has just installed.
    installAppHooks();
    {
        AppRoot root(&m_links);
        processPendingEvents();
        onLanguageSwitched(*root.localeModel(), QStringLiteral("zh_hans"));
        ASSERT_TRUE(processEventsUntil([] { return snackBarQueue().showing(); }));
        // The expected text is asked of the model after the switch, so it is in the new language,
        // with that language's own name filled in.
        EXPECT_EQ(snackBarQueue().text(), root.localeModel()->translate(QStringLiteral("language_set"),
                                                                        TranslateOptions{.args = {{QStringLiteral("lang"),
                                                                                                   QStringLiteral("简体中文")}}}));
        // The key gives a context only while a root navigator is there, so it is asked for inside
        // the life of the root; the copy needs it for its message.
        const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
        ASSERT_TRUE(context);
        // Takes the message of the language switch away, so that the next one seen can only come
        // from the copy.
        snackBarQueue().clear();
        runTask(copyToClipboard(*context, QStringLiteral("198.51.100.23"), QStringLiteral("198.51.100.23")));
        EXPECT_EQ(clipboard->content(), QStringLiteral("198.51.100.23"));
        ASSERT_TRUE(snackBarQueue().showing());
        EXPECT_EQ(snackBarQueue().text(),
                  root.localeModel()->translate(QStringLiteral("clipboard_copied"),
                                                TranslateOptions{.args = {{QStringLiteral("text"), QStringLiteral("198.51.100.23")}}}));
        snackBarQueue().clear();
        // A store that cannot write (a full disk) is said once, however many writes fail.
        noteStorageWriteFailed();
        noteStorageWriteFailed();
        ASSERT_TRUE(snackBarQueue().showing());
        EXPECT_EQ(snackBarQueue().text(), root.localeModel()->translate(QStringLiteral("storage_write_failed")));
        // The second failure is neither shown nor put in the queue: nothing waits behind the
        // message on screen.
        EXPECT_EQ(snackBarQueue().waiting(), 0u);
        snackBarQueue().clear();
    }
    // That the failure was already told is remembered for the whole process, so without this reset
    // the next test's first failed write would stay silent.
    resetStorageFailures();
    setServiceEnvironment(ServiceEnvironment{});
    resetLocaleSeams();
    resetDesktopSeams();
}

// The toolkit's own dialogs follow the app's language: the file dialog of "save as" reads its
// texts from Qt's catalogues, installed when the languages page picks Chinese and taken out
// again for English.
TEST_F(AppRootTest, TheToolkitsDialogsSpeakTheChosenLanguage)
{
    // Asks Qt directly with its own context and source text, so the answer changes only when a
    // catalogue with that text is installed in the application.
    const auto saveAs = [] { return QCoreApplication::translate("QFileDialog", "Save As"); };
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const QString chineseSaveAs = QString::fromUtf8("另存为");
    // Makes sure no catalogue was left behind by an earlier test; otherwise the first checks would
    // say nothing about the root.
    ASSERT_EQ(saveAs(), QStringLiteral("Save As"));
    resetLocaleSeams();
    snackBarQueue().clear();
    installAppHooks();
    {
        AppRoot root(&m_links);
        processPendingEvents();
        EXPECT_EQ(saveAs(), QStringLiteral("Save As")) << "English needs no catalogue";
        onLanguageSwitched(*root.localeModel(), QStringLiteral("zh_hans"));
        // The catalogue may come in some turns after the call, so the text is asked again until it
        // changes.
        EXPECT_TRUE(processEventsUntil([&] { return saveAs() == chineseSaveAs; })) << saveAs().toStdString();
        // A text of a second Qt context, to see that more than the file dialog is translated.
        EXPECT_EQ(cancel(), QString::fromUtf8("取消"));
        onLanguageSwitched(*root.localeModel(), QStringLiteral("en"));
        EXPECT_TRUE(processEventsUntil([&] { return saveAs() == QStringLiteral("Save As"); }));
        // A second round shows that the catalogue can be installed again after English took it
        // out.
        onLanguageSwitched(*root.localeModel(), QStringLiteral("zh_hans"));
        EXPECT_TRUE(processEventsUntil([&] { return saveAs() == chineseSaveAs; })) << "and back again";
        snackBarQueue().clear();
    }
    EXPECT_EQ(saveAs(), QStringLiteral("Save As")) << "the catalogues end with the root";
    resetLocaleSeams();
}

// The settings pages are the routes' pages, and a language switch renews the window title
// and the tray menu through the language model's hooks.
TEST_F(AppRootTest, TheSettingsRoutesAndTheLanguageSwitchRenewTheTitleAndTrayMenu)
{
    engine::Engine engine;
    // One list for both fakes, so what the tray and the window are asked to do is noted in a
    // single order.
    const auto journal = std::make_shared<QStringList>();
    auto tray = std::make_shared<fakes::FakeTray>(journal);
    auto window = std::make_shared<fakes::FakeWindowManager>(journal);
    engine.registry().publish<engine::plugins::Tray>(tray);
    engine.registry().publish<engine::plugins::WindowManager>(window);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    resetLocaleSeams();
    resetDesktopSeams();
    resetRoutePageBuilders();
    installAppHooks();
    {
        AppRoot root(&m_links);
        processPendingEvents();
        struct Route {
            const char* name;
            const char* view;
        };
        const Route routes[] = {
            {"setting", "SettingsPage.qml"},
            {"languages", "LanguagesPage.qml"},
            {"country", "CountryPage.qml"},
        };
        for (const Route& route : routes) {
            // The page is made and dropped in each round; only the file name of its view is
            // compared, not its folder.
            const RoutePage page = buildRoutePage(QString::fromLatin1(route.name), NavigationContext(), RouterState{});
            EXPECT_EQ(page.view.fileName(), QLatin1String(route.view)) << route.name;
        }
        // Kept in a variable of its own because state points into it: the page owns the object
        // that choose() is called on below.
        const RoutePage languages = buildRoutePage(QStringLiteral("languages"), NavigationContext(), RouterState{});
        auto* state = qobject_cast<LanguagesPageState*>(languages.state.get());
        ASSERT_NE(state, nullptr);

        // Replaces this one hook after the installation and the root have filled the table; set
        // earlier, it could be overwritten. No window is shown here, so the answer has to be given
        // by hand.
        desktopSeams().hasViewContext = [] { return true; };
        // The place in the page's list, not a language code. Entry 1 is Chinese here, as the
        // window title awaited next shows.
        state->choose(1);
        ASSERT_TRUE(processEventsUntil([&window] { return window->title() == QStringLiteral("Velmor加速器"); }));
        // Read after the switch, so it is the Chinese label. The check below makes sure that it
        // differs from the English one, because finding an equal label in the menu would prove
        // nothing.
        const QString quit = root.localeModel()->translate(QStringLiteral("tray_quit"));
        EXPECT_NE(quit, root.localeModel()->translate(QStringLiteral("tray_quit"),
                                                      TranslateOptions{.language = QStringLiteral("en")}));
        ASSERT_TRUE(processEventsUntil([&tray, &quit] { return tray->menuLabels().contains(quit); }));
        // Lets the rest of the renewal run while the root and both fakes are still alive.
        processPendingEvents();
    }
    setServiceEnvironment(ServiceEnvironment{});
    resetLocaleSeams();
    resetDesktopSeams();
}

// The about route is the about page, and the port check's report reaches its dialog on
// the app's root navigator.
TEST_F(AppRootTest, TheAboutRouteAndThePortCheckDialogAreTheStaffScreens)
{
    resetRoutePageBuilders();
    resetDiagnosticsSeams();
    installAppHooks();
    {
        AppRoot root(&m_links);
        processPendingEvents();
        const RoutePage about = buildRoutePage(QStringLiteral("about"), NavigationContext(), RouterState{});
        EXPECT_EQ(about.view.fileName(), QLatin1String("AboutPage.qml"));
        EXPECT_NE(qobject_cast<AboutPageState*>(about.state.get()), nullptr);

        NavigatorStack* navigator = root.router()->rootNavigator();
        // Started without waiting, because the task goes on as long as its dialog is open; waiting
        // for it here would keep the test from ever closing the dialog.
        spawn(diagnosticsSeams().showPortCheckDialog(QStringLiteral("1234: closed\n9876: closed"),
                                                     NavigationContext(navigator)));
        processPendingEvents();
        const auto top = navigator->top();
        ASSERT_NE(top, nullptr);
        auto* dialog = qobject_cast<PortCheckDialogState*>(top->pageState());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->report(), QStringLiteral("1234: closed\n9876: closed"));
        // Closing the dialog lets the started task end, and the turn of events after it lets it
        // finish before the root goes.
        dialog->close();
        processPendingEvents();
    }
    resetDiagnosticsSeams();
}

TEST_F(AppRootTest, TheHelpRoutesAndTheBackupDomainActionAreTheHelpScreens)
{
    resetRoutePageBuilders();
    resetShellSeams();
    installAppHooks();
    {
        AppRoot root(&m_links);
        processPendingEvents();
        const RoutePage faq = buildRoutePage(QStringLiteral("faq"), NavigationContext(), RouterState{});
        EXPECT_EQ(faq.view.fileName(), QLatin1String("FaqPage.qml"));
        EXPECT_NE(qobject_cast<FaqPageState*>(faq.state.get()), nullptr);
        const RoutePage contact = buildRoutePage(QStringLiteral("contact"), NavigationContext(), RouterState{});
        EXPECT_NE(qobject_cast<ContactPageState*>(contact.state.get()), nullptr);
        const RoutePage help = buildRoutePage(QStringLiteral("helpMenu"), NavigationContext(), RouterState{});
        EXPECT_NE(qobject_cast<HelpMenuPageState*>(help.state.get()), nullptr);

        // The action route shows the card as the whole body of the message dialog.
        NavigatorStack* navigator = root.router()->rootNavigator();
        // This route is an action and has no page of its own, so it is opened through openRoute
        // and its result looked for on the root navigator.
        openRoute(QStringLiteral("backupDomain"), NavigationContext(navigator));
        // The dialog comes once the action has run: wait for it rather than for one turn.
        MessageDialogState* dialog = nullptr;
        ASSERT_TRUE(processEventsUntil(
            [navigator, &dialog] {
                // Each pass looks at the top route anew. The pointer stays null while the top is
                // missing or is another kind of page, and holds the dialog as soon as the
                // condition becomes true.
                const auto top = navigator->top();
                dialog = top ? qobject_cast<MessageDialogState*>(top->pageState()) : nullptr;
                return dialog != nullptr;
            },
            std::chrono::seconds(10)));
        const QVariantList content = dialog->customContent();
        ASSERT_EQ(content.size(), 1);
        // The custom content is a list of maps. Its one entry gives under "source" the address of
        // the view that the dialog shows.
        EXPECT_EQ(content[0].toMap().value(QStringLiteral("source")).toUrl(), backupDomainViewUrl());
        // An empty value closes the dialog without a choice.
        dialog->closeWith(QVariant());
        processPendingEvents();
    }
    resetShellSeams();
}

TEST_F(AppRootTest, ALinkFromTheStreamIsHandledOnceTheGateOpens)
{
    AppRoot root(&m_links);
    // Gives the root the time to subscribe, as deliver() reaches only the listeners that are
    // already there.
    processPendingEvents();
    m_links.deliver(QStringLiteral("velmor://open/faq"));
    processPendingEvents();
    // The link must neither get past the closed gate nor be lost: it is opened once the gate
    // completes below, without being delivered again.
    EXPECT_EQ(root.router()->currentLocation(), QStringLiteral("/init"));
    startupCompleter().complete();
    ASSERT_TRUE(processEventsUntil([&root] { return root.router()->currentLocation() == QLatin1String("/faq"); }));
}

// The tray was set up before the app root: the root hands it the brand's icon (and the
// window the same picture), not the generic one.
TEST_F(AppRootTest, TheTrayAndTheWindowGetTheBrandsAppIcon)
{
    engine::Engine engine;
    auto tray = std::make_shared<fakes::FakeTray>(std::make_shared<QStringList>());
    engine.registry().publish<engine::plugins::Tray>(tray);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    {
        AppRoot root(&m_links);
        // The icon is handed over after the root was made, so the test waits until the fake tray
        // has one.
        ASSERT_TRUE(processEventsUntil([&tray] { return !tray->icon().isEmpty(); }));
        EXPECT_EQ(tray->icon(), QStringLiteral("assets/images/alias/velmor/app_icon.png"));
        // Two QIcon objects cannot be compared with each other, so both are drawn at the same 32
        // pixels and the pictures are compared.
        const QImage brand = QIcon(QStringLiteral(":/assets/images/alias/velmor/app_icon.png")).pixmap(32).toImage();
        // A picture that is missing from the resources gives a null image, and two null images are
        // equal; without this check the comparison below could pass with no icon at all.
        ASSERT_FALSE(brand.isNull());
        EXPECT_EQ(QGuiApplication::windowIcon().pixmap(32).toImage(), brand);
    }
    setServiceEnvironment(ServiceEnvironment{});
}

// The language model's picture prefetch reaches the platform's image cache once the app's
// hooks are installed, and so do the HTML view's pictures; a failed precache is dropped
// quietly.
TEST_F(AppRootTest, ThePicturePrefetchGoesToThePlatformsImageCache)
{
    engine::Engine engine;
    auto cache = std::make_shared<RecordingImageCache>();
    engine.registry().publish<engine::plugins::ImageCache>(cache);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    resetLocaleSeams();
    installAppHooks();
    {
        AppRoot root(&m_links);
        // Calls the hook as the language model would. The fake answers false for every address, so
        // the events run below also take the path of a failed precache.
        localeSeams().prefetchImage(QStringLiteral("https://cdn.example/poster.png"));
        processPendingEvents();
        EXPECT_EQ(cache->precached, QStringList{QStringLiteral("https://cdn.example/poster.png")});
        // The HTML view's pictures load through the same cache.
        EXPECT_EQ(contentImageCache(), cache.get());
    }
    // The HTML view keeps a plain pointer to the cache, which ends with this test, so the pointer
    // is taken back before that.
    setContentImageCache(nullptr);
    setServiceEnvironment(ServiceEnvironment{});
    resetLocaleSeams();
}

// The route table builds the browser page from the web room's install function, and the
// page makes its view through the platform's web-view plugin.
TEST_F(AppRootTest, TheWebPageRouteBuildsTheBrowserOverThePlatformsWebView)
{
    engine::Engine engine;
    auto views = std::make_shared<test::FakeWebViewProvider>();
    engine.registry().publish<engine::plugins::WebViewProvider>(views);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    installAppHooks();
    {
        AppRoot root(&m_links);
        RouterState state;
        // The query as the router would have read it from the address: the route takes its start
        // page from initUrl.
        state.queryParameters = Json{{"initUrl", "https://example.com/start"}};
        const RoutePage page = buildRoutePage(QStringLiteral("webPage"), NavigationContext(), state);
        auto* web = qobject_cast<WebPageState*>(page.state.get());
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(page.view, QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/web/qml/WebPage.qml")));
        QQuickItem host;
        // The page is given an item to put its web view in, as its QML view would do. After this
        // the fake has made one view and been asked for the start address once.
        web->attachView(&host);
        EXPECT_EQ(views->created, 1);
        EXPECT_EQ(views->log->loads, QStringList{QStringLiteral("https://example.com/start")});
    }
    processPendingEvents();
    setServiceEnvironment(ServiceEnvironment{});
}

// The ads reach every room that shows them through the hooks the app root installs: the
// configuration loads them, the home screen picks, asks and opens them, sign-in, sign-up,
// guest mode and the start-up open their placements over the current screen, and the
// host race finds no failed ad units.
TEST_F(AppRootTest, TheAdHooksOfTheEarlierRoomsReachTheAdStoreAndTheRootOverlay)
{
    // Empties the tables before installAppHooks fills them, so every hook called below comes from
    // the installation or from the root.
    resetHomeSeams();
    resetAccountSeams();
    resetGuestSeams();
    resetStartupSeams();
    installAppHooks();
    AdStore::instance().resetForTesting();
    rootOverlay().clear();
    {
        AppRoot root(&m_links);
        processPendingEvents();
        EXPECT_TRUE(hostSeams().failedAdUnits().empty());
        // Without a reachable service the load answers false and stores nothing.
        EXPECT_FALSE(runTask(configSeams().loadAds(std::chrono::seconds(1), QStringLiteral("en")), std::chrono::seconds(5)));
        // The failed load has left the store empty, so the records put in next are the only ones
        // an ad can be picked from.
        EXPECT_FALSE(homeSeams().anyAdsLoaded());

        for (const char* placement : {"home_footer", "connect", "login", "signup", "guest", "launch"}) {
            // Stored straight into the ad store, one record for each placement. The target is the
            // class of the root's own user, so the records apply to that user whatever class a new
            // root starts with.
            AdStore::instance().takeRecord(QStringLiteral("en"),
                                           Json{{"title", placement}, {"field_type", "text"}, {"field_region", placement},
                                                {"field_target", toUtf8String(root.userModel()->userClass())}});
        }
        EXPECT_TRUE(homeSeams().anyAdsLoaded());
        const std::optional<Json> footer = homeSeams().pickPlacementAd(QStringLiteral("home_footer"));
        ASSERT_TRUE(footer);
        EXPECT_EQ((*footer)["title"], "home_footer");
        // Picking an ad only reads the store. It counts as showing once it stands on the root
        // overlay.
        EXPECT_FALSE(homeSeams().isAdShowing(QStringLiteral("home_footer")));

        // Calls one hook and checks that the newest entry of the overlay is an ad for exactly that
        // placement. It clears the overlay at the end, which also has to end the ad's showing, so
        // that the next placement starts with nothing on screen.
        const auto opensOverlay = [](const std::function<void()>& show, const char* placement) {
            show();
            processPendingEvents();
            const auto& entries = rootOverlay().entries();
            ASSERT_FALSE(entries.empty()) << placement;
            auto* ad = qobject_cast<AdViewState*>(entries.back()->state());
            ASSERT_NE(ad, nullptr) << placement;
            EXPECT_EQ(ad->placement(), QString::fromLatin1(placement));
            EXPECT_TRUE(isAdShowing(QString::fromLatin1(placement)));
            rootOverlay().clear();
            EXPECT_FALSE(isAdShowing(QString::fromLatin1(placement)));
        };
        opensOverlay([] { homeSeams().showPlacementAd(QStringLiteral("connect")); }, "connect");
        opensOverlay([] { accountSeams().showPlacementAd(QStringLiteral("login")); }, "login");
        opensOverlay([] { accountSeams().showPlacementAd(QStringLiteral("signup")); }, "signup");
        opensOverlay([] { guestSeams().showPlacementAd(QStringLiteral("guest")); }, "guest");
        // The start-up's hook gives a task, so runTask carries it through before the helper looks
        // at the overlay.
        opensOverlay([] { runTask(startupSeams().showPlacementAd(QStringLiteral("launch"))); }, "launch");
        // A change of the user's class precaches again through the same store.
        ASSERT_TRUE(accountSeams().prefetchPlacementAds);
        accountSeams().prefetchPlacementAds();
        processPendingEvents();
    }
    rootOverlay().clear();
    processPendingEvents();
    AdStore::instance().resetForTesting();
    resetHomeSeams();
    resetAccountSeams();
    resetGuestSeams();
    resetStartupSeams();
}

// The tours reach every screen that shows one through the hooks the app root installs: the
// configuration loads them from the service, and the home screen, the account page and the
// nodes page (after its node load) put their tour over the current screen.
TEST_F(AppRootTest, TheTourHooksOfTheEarlierRoomsReachTheTourStoreAndTheRootOverlay)
{
    engine::Engine engine;
    // Plays the helper on the other end of the engine's channel, so that the controller behind the
    // nodes page has a partner to talk to.
    FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::Helper);
    (void)registerController(engine);
    test::StandinHarness service;
    // The same set-up as in useStandin(), with the address kept because the expected media
    // addresses below begin with it.
    const QString host = service.baseUrl(service.listen());
    ApiHosts::resetForTesting();
    ApiHosts::setWorkingHosts({host});
    ApiHosts::setCurrent(host);
    ApiHosts::setHostAnswered(true);
    serviceLocator().get<ApiClient>()->context().identity = [] {
        return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                   QStringLiteral("seo")};
    };
    resetHomeSeams();
    resetAccountSeams();
    resetConnectionScreenSeams();
    installAppHooks();
    TourStore::instance().resetForTesting();
    rootOverlay().clear();
    // Marks the overlay as on screen, since no window does it in this test. The mark is global and
    // is taken back at the end.
    rootOverlay().setShown(true);
    // The tour on top of the overlay, or null when the overlay is empty or its top entry is
    // something else.
    const auto shownTour = [] {
        const auto& entries = rootOverlay().entries();
        return entries.empty() ? nullptr : qobject_cast<TourOverlayState*>(entries.back()->state());
    };
    // Reads through shownTour() without a check, so it may be called only after a tour was seen to
    // be there.
    const auto firstMedia = [&shownTour] { return shownTour()->tourSteps().front().media; };
    {
        AppRoot root(&m_links);
        startupCompleter().complete();
        root.router()->go(QStringLiteral("/"));
        processPendingEvents();
        // Starts the load and returns; toursReady tells when the store has the tours of the
        // service.
        configSeams().loadTours(std::chrono::seconds(5), QStringLiteral("en"));
        ASSERT_TRUE(processEventsUntil([] { return TourStore::instance().toursReady.isCompleted(); }));
        homeSeams().showTourForPage(QStringLiteral("home"));
        processPendingEvents();
        ASSERT_NE(shownTour(), nullptr);
        EXPECT_EQ(firstMedia(), host + QStringLiteral("/proxy/web-content/plain/tour-home-360x640.png"));
        // Ends the tour and notes its id under its page in the preferences, where the last check
        // of this test finds it.
        shownTour()->skip();
        processPendingEvents();

        // The service's account tour is for signed-in users; this one is for everyone.
        TourStore::instance().takeRecord(QStringLiteral("en"),
                                         Json{{"nid", "a1"}, {"field_app_page", "account"}, {"field_medias", "/plain/a.png"},
                                              {"field_target", toUtf8String(root.userModel()->userClass())}});
        // The router goes to the page before its tour is asked for, because the tour has to belong
        // to the page on screen.
        root.router()->go(QStringLiteral("/account"));
        processPendingEvents();
        accountSeams().showTourForPage(QStringLiteral("account"));
        processPendingEvents();
        ASSERT_NE(shownTour(), nullptr);
        // The record names only the path /plain/a.png; the host and /proxy/web-content are put in
        // front of it.
        EXPECT_EQ(firstMedia(), host + QStringLiteral("/proxy/web-content/plain/a.png"));
        shownTour()->skip();
        processPendingEvents();

        // The store's pages ask through the store's hook, for the page on screen.
        TourStore::instance().takeRecord(QStringLiteral("en"),
                                         Json{{"nid", "a2"}, {"field_app_page", "account"}, {"field_medias", "/plain/p.png"},
                                              {"field_target", toUtf8String(root.userModel()->userClass())}});
        // The tour a1 of the same page was skipped above and is noted as seen, so the new record
        // a2 is the one that comes up.
        storeSeams().showTourForPage(QStringLiteral("account"));
        processPendingEvents();
        ASSERT_NE(shownTour(), nullptr);
        EXPECT_EQ(firstMedia(), host + QStringLiteral("/proxy/web-content/plain/p.png"));
        shownTour()->skip();
        processPendingEvents();

        // The nodes page asks for its tour itself once its nodes are loaded.
        root.router()->go(QStringLiteral("/nodes"));
        ASSERT_TRUE(processEventsUntil([&] { return shownTour() != nullptr; }, std::chrono::seconds(60)));
        EXPECT_EQ(firstMedia(), host + QStringLiteral("/proxy/web-content/plain/tour-connect-360x640.png"));
        shownTour()->skip();
        processPendingEvents();
        EXPECT_FALSE(TourStore::instance().tourShowing);
        // The seen tours by page: 201 and 202 came from the service, a1 and a2 from the records
        // above, in the order they were skipped. A missing entry would give an empty text and fail
        // the comparison.
        EXPECT_EQ(parseJsonOrNone(toUtf8String(m_preferences->getString(QStringLiteral("tours")).value_or(QString()))),
                  (Json{{"home", Json::array({"201"})},
                         {"account", Json::array({"a1", "a2"})},
                         {"nodes", Json::array({"202"})}}));
    }
    rootOverlay().clear();
    rootOverlay().setShown(false);
    processPendingEvents();
    TourStore::instance().resetForTesting();
    ApiHosts::resetForTesting();
    resetHomeSeams();
    resetAccountSeams();
    resetConnectionScreenSeams();
    // The locator still holds the controller, which talks through the local engine, so it is
    // emptied before that engine goes out of scope.
    serviceLocator().resetForTesting();
}

// Route extras recorded with store records read back as those records once the app's
// hooks are in.
TEST_F(AppRootTest, TheHooksLetRouteExtrasCarryStoreRecords)
{
    // No root is made in this test: the installation alone has to bring in the readers for the
    // store's records.
    installAppHooks();
    // The "__type" entry names the kind of record. objectAs gives null if the extra was not turned
    // into that kind, which is why the pointer is checked before the field is read.
    const RouteValue order = decodeRouteExtra(RouteValue::fromJson(Json{{"__type", "Access"}, {"oid", "o-1"}}));
    ASSERT_NE(order.objectAs<Access>(), nullptr);
    EXPECT_EQ(order.objectAs<Access>()->oid, QStringLiteral("o-1"));
    const RouteValue card = decodeRouteExtra(RouteValue::fromJson(Json{{"__type", "StoreCredit"}, {"number", 5}}));
    ASSERT_NE(card.objectAs<StoreCredit>(), nullptr);
    // The number is the JSON number 5 in the extra and is read as the text "5".
    EXPECT_EQ(card.objectAs<StoreCredit>()->number, QStringLiteral("5"));
}

// The configuration's message fetch reaches the app's account model (its first step
// loads the signed-in user's read marks), and the route table builds the message page
// over that model.
TEST_F(AppRootTest, TheMessageFetchAndTheMessagePageUseTheAppsAccountModel)
{
    installAppHooks();
    AppRoot root(&m_links);
    ASSERT_TRUE(runTask(m_preferences->setString(QStringLiteral("readInAppMsgMetaByUid"),
                                                 QStringLiteral(R"({"1001":{"9":{}}})"))));
    // The reply of a sign-in in the service's form. Its uid 1001 is the key under which the read
    // marks were stored above, so those marks belong to this user.
    Json reply{{"status", "ok"}, {"token", {{"token", "tok"}, {"id", 1}}},
               {"user", {{"uid", "1001"}, {"name", "amy"}, {"access", {{"type", "vip"}}}}}};
    UserModel& model = *root.userModel();
    model.setSession(User::fromResponse(reply));
    processPendingEvents();
    // Signing in may have loaded the marks already. They are emptied here, so that finding them
    // again shows the fetch has loaded them.
    model.inAppMessageReadMeta() = Json::object();
    configSeams().fetchInAppMessages(QStringLiteral("en"), std::nullopt);
    // Read with no turn of the event loop in between, so the marks have to be loaded before the
    // call returns.
    EXPECT_EQ(model.inAppMessageReadMeta(), Json({{"9", Json::object()}}));

    model.setInAppMessages(Json::array({Json{{"id", 9}, {"title", "read"}}, Json{{"id", 10}, {"title", "new"}}}));
    const RoutePage page = buildRoutePage(QStringLiteral("inAppMessage"), NavigationContext(), RouterState{});
    auto* state = qobject_cast<InAppMessagePageState*>(page.state.get());
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->cards().size(), 2);
    // Message 9 is among the read marks and message 10 is not. The ids are numbers in the messages
    // and texts as keys of the marks, and the page has to match the two.
    EXPECT_FALSE(state->cards()[0].toMap()[QStringLiteral("unread")].toBool());
    EXPECT_TRUE(state->cards()[1].toMap()[QStringLiteral("unread")].toBool());
    processPendingEvents();
}

// The app's hooks reach the local notifications: the start-up sets them up once the policy
// is accepted, the init page asks their permission, applying the configuration schedules
// the configured items, and push messages have their background handler.
TEST_F(AppRootTest, TheLocalNotificationsAreWiredIntoStartUpConfigurationAndPush)
{
    engine::Engine engine;
    auto notifications = std::make_shared<fakes::AcceptingNotifications>();
    auto push = std::make_shared<platform::LocalPushMessaging>();
    // Both fakes have to be in the registry before the hooks and the root look for them; the push
    // handler is checked as soon as the root is made.
    engine.registry().publish<engine::plugins::LocalNotifications>(notifications);
    engine.registry().publish<engine::plugins::PushMessaging>(push);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    NotificationService::instance().resetForTesting();
    installAppHooks();
    {
        AppRoot root(&m_links);
        EXPECT_TRUE(push->hasBackgroundHandler());
        runTask(desktopSeams().initLocalNotifications());
        EXPECT_EQ(notifications->initializations, 0) << "not before the privacy policy is accepted";
        ASSERT_TRUE(runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true)));
        // The same hook as before with only the stored flag changed, so the flag alone decides
        // whether the notifications are set up.
        runTask(desktopSeams().initLocalNotifications());
        EXPECT_EQ(notifications->initializations, 1);
        EXPECT_EQ(runTask(startupSeams().notificationsEnabled()), std::optional<bool>(true));

        // The value of notification_list is itself JSON text inside the configuration, so it has
        // to be parsed a second time before item 21 can be scheduled.
        RemoteConfig::apply(Json{{"config", {{"notification_list", R"([{"id": 21, "title": "Hi"}])"}}}}, "en");
        runTask(configSeams().scheduleConfiguredNotifications());
        EXPECT_EQ(notifications->scheduled, std::vector<std::int64_t>{21});

        runTask(backgroundSeams().markStoredNotificationShown(QStringLiteral("22")));
        // Item 21 came in by the scheduling and 22 by the mark just made. Both stand in one stored
        // object, so the mark has to be added to what is there and must not replace it.
        EXPECT_EQ(m_preferences->getString(QStringLiteral("storedNotifications")),
                  QStringLiteral(R"({"21":false,"22":false})"));
    }
    NotificationService::instance().resetForTesting();
    RemoteConfig::resetForTesting();
    resetConfigSeams();
    resetDesktopSeams();
    resetStartupSeams();
    resetBackgroundSeams();
    setServiceEnvironment(ServiceEnvironment{});
}

// The app's hooks hand its entry points to the platform's background services: an event
// the background-fetch service runs is reported finished under its own task id, and the
// foreground-task service's start installs the task's handler.
TEST_F(AppRootTest, TheBackgroundServicesRunTheAppsEntryPoints)
{
    engine::Engine engine;
    auto fetch = std::make_shared<fakes::FakeBackgroundFetch>();
    auto foreground = std::make_shared<fakes::FakeForegroundTask>();
    engine.registry().publish<engine::plugins::BackgroundFetch>(fetch);
    engine.registry().publish<engine::plugins::ForegroundTask>(foreground);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    installAppHooks();
    {
        AppRoot root(&m_links);
        ASSERT_TRUE(fetch->hasHeadlessTask());
        // The event's id goes through the app's headless task and has to come back in the report
        // that it is finished; a report under another id would leave this event open.
        runTask(fetch->deliver({QStringLiteral("com.velmor.fetch"), true}));
        EXPECT_EQ(fetch->finishedTasks(), QStringList{QStringLiteral("com.velmor.fetch")});
        // There are two steps: the hooks only leave a callback with the service, and the handler
        // is set when the started service runs that callback.
        ASSERT_TRUE(foreground->hasTaskCallback());
        foreground->start();
        EXPECT_TRUE(foreground->hasTaskHandler());
    }
    resetBackgroundSeams();
    setServiceEnvironment(ServiceEnvironment{});
}

// A failover that stays open until the test completes the gate. The gate is a parameter by value,
// so the suspended coroutine keeps its own copy in its frame; the captures of a coroutine lambda
// would live in the lambda object, which may be gone when the task goes on. Copies share one
// state, so completing the test's copy releases this one.
QCoro::Task<void> heldFailover(Completer<void> gate)
{
    co_await gate;
}

// The app bar's two host buttons start the re-check that the recovery room installs at
// start-up, with its progress dialog on the root navigator.
TEST_F(AppRootTest, TheAppBarsHostButtonsStartTheRecheckWithItsProgressDialog)
{
    installAppHooks();
    AppRoot root(&m_links);
    processPendingEvents();
    // Counts the entries of the root navigator that are dialogs and also carry a progress state;
    // each adds 0 or 1. A count shows a second dialog as well as a missing one.
    const auto progressDialogs = [&root] {
        int count = 0;
        for (const auto& entry : root.router()->rootNavigator()->entries())
            count += entry->kind() == RouteKind::Dialog && qobject_cast<ProgressDialogViewState*>(entry->pageState());
        return count;
    };
    for (const bool testHub : {false, true}) {
        SCOPED_TRACE(testHub ? "test-hub button" : "host-warning button");
        // New in each round, because a gate that was completed once would not hold the next
        // failover open.
        Completer<void> gate;
        // Set after the installation and the root, so this held task runs in place of the app's
        // own re-check and the dialog stays up for as long as the test wants.
        recoverySeams().failover = [gate](std::function<void()>, RecoverySeams::ErrorCallback) {
            return heldFailover(gate);
        };
        ApiHosts::setCurrent(QStringLiteral("https://unknown-hub.test"));
        ApiHosts::setHostAnswered(false);
        // Has to follow setCurrent(): the flag is worked out from the current host at the time of
        // the call. With an unknown host that has not answered, the bar offers both buttons.
        ApiHosts::updateTestHubFlag();
        // Made after the host state is set, so that it shows the signs of this round.
        ScreenAppBarState bar;
        ASSERT_TRUE(testHub ? bar.showTestHubSign() : bar.showHostWarning());
        if (testHub)
            bar.pressTestHub();
        else
            bar.pressHostWarning();
        processPendingEvents();
        // The failover is still held open, so its dialog must be there, and only once.
        EXPECT_EQ(progressDialogs(), 1);
        gate.complete();
        // The dialog has to close by itself when the failover ends; nothing here presses or pops
        // it.
        ASSERT_TRUE(processEventsUntil([&] { return progressDialogs() == 0; }));
    }
    resetRecoverySeams();
    resetMenuSeams();
    ApiHosts::resetForTesting();
}

TEST_F(AppRootTest, SetsTheConnectionHooksToTheProcesssController)
{
    engine::Engine engine;
    FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::Helper);
    const auto controller = registerController(engine);
    test::StandinHarness service;
    const QString testHost = service.baseUrl(service.listen()) + QStringLiteral("/probe");
    {
        AppRoot root(&m_links);
        processPendingEvents();
        // The configuration's routing map (the built-in "fixed" one) reaches the controller.
        ASSERT_TRUE(controller->splitCapabilities().at(QStringLiteral("split_mode_configurable")));
        // The capability is true before this call and false after it, so the change shows that the
        // hook reaches this very controller.
        configSeams().loadSplitCapabilities();
        EXPECT_FALSE(controller->splitCapabilities().at(QStringLiteral("split_mode_configurable")));
        // The start-up's routing step sends the routing state.
        startupSeams().applyRoutingState();
        // The state goes to the runner as a message over the channel, so it is counted only after
        // some turns of the event loop.
        ASSERT_TRUE(processEventsUntil([&runner] { return runner.countOf("set_force_routing") == 1; }));
        // Test hosts are fetched through the app's request routine.
        const Json record = runTask(controller->probeHost(testHost), std::chrono::seconds(10));
        // The record names the whole address that was asked, path included. value() gives an empty
        // text if the entry is missing, so a failed probe shows as a difference and not as an
        // exception.
        EXPECT_EQ(record.value("host", std::string()), testHost.toStdString());
    }
    resetConfigSeams();
    resetStartupSeams();
    processPendingEvents();
}

TEST_F(AppRootTest, TheHomePageIsTheHomeRouteAndGuestModeReachesItThroughItsHooks)
{
    engine::Engine engine;
    FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::Helper);
    const auto controller = registerController(engine);
    // Emptied so that the guest hooks checked below can only be those set by the root and the home
    // page.
    resetGuestSeams();
    {
        AppRoot root(&m_links);
        // The gate has to be open first; otherwise the router would stay at /init and there would
        // be no home page.
        startupCompleter().complete();
        root.router()->go(QStringLiteral("/"));
        processPendingEvents();
        HomePageState* home = HomePageState::current();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(root.router()->currentPage()->pageState(), home);
        EXPECT_EQ(home->statusWord(), QStringLiteral("disconnected"));

        // A reference to the live table, not a copy, so the hooks called below are the ones in
        // force at that moment.
        const GuestSeams& guest = guestSeams();
        for (const bool set : {bool(guest.guestTrialDialog), bool(guest.showGuestStatusDialog), bool(guest.guestModeOffDialog),
                               bool(guest.guestModeFailedDialog), bool(guest.guestModeSuccessDialog),
                               bool(guest.onConnectPressed)})
            EXPECT_TRUE(set);

        // The guest offer the flow asks for is the home page's dialog.
        spawn(guest.guestTrialDialog(home->context()));
        processPendingEvents();
        auto top = root.router()->rootNavigator()->top();
        ASSERT_TRUE(top && top->kind() == RouteKind::Dialog);
        auto* offer = qobject_cast<MessageDialogState*>(top->pageState());
        ASSERT_NE(offer, nullptr);
        EXPECT_TRUE(offer->hasCustomContent());
        // Takes the offer away, so that the wait below cannot mistake it for the dialog of the
        // connection flow.
        root.router()->rootNavigator()->pop();
        processPendingEvents();

        // The connection a guest session goes on to is the home page's flow: without a
        // selection it asks for a location.
        ApiHosts::setHostAnswered(false);
        // Started without waiting, because the flow stops at the dialog it opens and no one
        // answers it here.
        spawn(guest.onConnectPressed());
        ASSERT_TRUE(processEventsUntil([&root] {
            auto dialog = root.router()->rootNavigator()->top();
            return dialog && dialog->kind() == RouteKind::Dialog;
        }));
        // Asking for a location is not yet connecting: the page is not busy, and the runner has
        // got no "on" message.
        EXPECT_FALSE(home->busy());
        EXPECT_EQ(runner.countOf("on"), 0);
    }
    resetGuestSeams();
    processPendingEvents();
    // The controller goes before the engine it talks through.
    serviceLocator().resetForTesting();
}

// The home page's notices are the content room's: after its first frame the configured
// home popup opens, counted, and the page knows while it is open (its resume opens no
// second one).
TEST_F(AppRootTest, TheHomePageShowsTheHomePopupAfterItsFirstFrame)
{
    engine::Engine engine;
    FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::Helper);
    (void)registerController(engine);
    RemoteConfig::resetForTesting();
    // Set before the page is made, so that the text is there when the page comes to look for a
    // popup.
    RemoteConfig::setConfigMap(Json{{"config", {{"home_popup", "Maintenance tonight"}}}});
    installAppHooks();
    ASSERT_TRUE(homeSeams().showExpiryNotice && homeSeams().showHomePopup);
    {
        AppRoot root(&m_links);
        startupCompleter().complete();
        root.router()->go(QStringLiteral("/"));
        // Looks at the top route anew on each call, and gives null when that route is not a dialog
        // or is a dialog of another kind.
        const auto popup = [&root]() -> MessageDialogState* {
            auto top = root.router()->rootNavigator()->top();
            return top && top->kind() == RouteKind::Dialog ? qobject_cast<MessageDialogState*>(top->pageState()) : nullptr;
        };
        ASSERT_TRUE(processEventsUntil([&popup] { return popup() != nullptr; }));
        HomePageState* home = HomePageState::current();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(popup()->messageLines(), QStringList{QStringLiteral("Maintenance tonight")});
        // The page has to know of the popup while it is open, and to forget it only after the
        // button closed it.
        EXPECT_TRUE(home->homePopupShowing());
        popup()->pressMain();
        ASSERT_TRUE(processEventsUntil([home] { return !home->homePopupShowing(); }));
        EXPECT_EQ(m_preferences->getInt(QStringLiteral("homeNoticePopupCount")), 1);
    }
    RemoteConfig::resetForTesting();
    processPendingEvents();
    serviceLocator().resetForTesting();
}

TEST_F(AppRootTest, TheAccountPageAndTheAccountDeletionAreJoined)
{
    resetAccountSeams();
    AppRoot root(&m_links);
    ASSERT_TRUE(routePageBuilders().account);
    // The builders are called directly, so the closed start-up gate does not matter here: no
    // router is asked to go anywhere.
    const RoutePage page = routePageBuilders().account(NavigationContext());
    EXPECT_TRUE(qobject_cast<AccountPageState*>(page.state.get()));
    ASSERT_TRUE(routePageBuilders().accountManage);
    const RoutePage manage = routePageBuilders().accountManage(NavigationContext());
    auto* manageState = qobject_cast<AccountManagePageState*>(manage.state.get());
    ASSERT_TRUE(manageState);
    EXPECT_EQ(manageState->email()->dependencies().secureStore, m_secure) << "the sections remember through the app's store";

    // The deletion forgets the selection through the app's catalogue.
    ASSERT_TRUE(accountSeams().clearSelectedNode);
    runTask(accountSeams().clearSelectedNode());
    EXPECT_FALSE(root.nodeCatalog()->selection().has_value());

    // The action route's confirmation is the one that asks for the typed phrase.
    auto asking = shellSeams().confirmAccountDeletion(NavigationContext(root.router()->rootNavigator()));
    processPendingEvents();
    // The dialog is looked for on the root navigator, because the context handed to the hook names
    // that one.
    const auto& entries = root.router()->rootNavigator()->entries();
    ASSERT_FALSE(entries.empty());
    auto* dialog = qobject_cast<ConfirmDialogState*>(entries.back()->pageState());
    ASSERT_TRUE(dialog);
    dialog->pressCancel();
    // Cancelling gives no value, so the caller cannot take it for a typed phrase. The task has
    // been under way since the hook was called; runTask only waits for its end.
    EXPECT_EQ(runTask(std::move(asking)), std::nullopt);
    resetAccountSeams();
}

TEST_F(AppRootTest, TheStoreModelLoadsThroughTheAppsClientAndThePlatformsStore)
{
    test::StandinHarness service;
    // The root's store model asks through the client in the locator, so the hosts and the identity
    // are set before the root is made.
    useStandin(service);
    engine::Engine engine;
    auto store = std::make_shared<fakes::FakeStorePurchases>();
    engine.registry().publish<engine::plugins::StorePurchases>(store);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    resetAccountSeams();
    {
        AppRoot root(&m_links);
        ASSERT_NE(root.storeModel(), nullptr);
        EXPECT_EQ(appStoreModel(), root.storeModel());
        // Filled by the error callback of the load. An error without a message is noted as "?", so
        // that it still shows up in the comparison.
        QStringList errors;
        auto loading = root.storeModel()->loadPlans(
            QStringLiteral("buy"), QString(),
            [&errors](std::exception_ptr error) { errors << errorMessageOf(error).value_or(QStringLiteral("?")); },
            std::nullopt, {}, true);
        // The outcome tells only that the call was made, so the list of errors is compared on its
        // own below.
        EXPECT_EQ(runTask(std::move(loading), std::chrono::seconds(15)), CallOutcome::Ran);
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(root.storeModel()->regularPlans().size(), 2u);
        EXPECT_EQ(store->availabilityQuestions, 1) << "the store is the platform's";
        // Logout and account deletion empty the store through the account model's hook.
        ASSERT_TRUE(accountSeams().resetStoreModels);
        accountSeams().resetStoreModels();
        // Checked against the two plans loaded above, so an empty list really comes from the
        // reset.
        EXPECT_TRUE(root.storeModel()->regularPlans().empty());
    }
    EXPECT_EQ(appStoreModel(), nullptr);
    // The hook stays in the table after the root has gone. It then has to do nothing, as there is
    // no store model left to empty.
    accountSeams().resetStoreModels();
    resetAccountSeams();
    setServiceEnvironment(ServiceEnvironment{});
    ApiHosts::resetForTesting();
}

// The home page's purchase-update hooks are the store room's listener over the platform's
// store: one subscription, batches held while paused, each completed transaction gone from
// the app's secure store.
TEST_F(AppRootTest, TheHomePagesPurchaseHooksListenToThePlatformsStore)
{
    engine::Engine engine;
    auto store = std::make_shared<fakes::FakeStorePurchases>();
    engine.registry().publish<engine::plugins::StorePurchases>(store);
    ServiceEnvironment environment;
    environment.plugins = &engine.registry();
    setServiceEnvironment(environment);
    // The home hooks are checked through the table itself, so it is emptied before the root fills
    // it.
    resetHomeSeams();
    {
        AppRoot root(&m_links);
        const HomeSeams& seams = homeSeams();
        ASSERT_TRUE(seams.subscribePurchaseUpdates && seams.pausePurchaseUpdates && seams.resumePurchaseUpdates
                    && seams.cancelPurchaseUpdates);
        seams.subscribePurchaseUpdates();
        // The second call must not subscribe again: with two subscriptions each batch would be
        // handled twice.
        seams.subscribePurchaseUpdates();
        EXPECT_EQ(store->subscriberCount(), 1u);

        // A canceled purchase brings no plan, but with needsCompletion set it still has to be
        // reported back to the platform's store as completed.
        engine::plugins::PurchaseUpdate canceled;
        canceled.productId = QStringLiteral("velmor.regular.month");
        canceled.purchaseId = QStringLiteral("9001");
        canceled.status = engine::plugins::PurchaseStatus::Canceled;
        canceled.needsCompletion = true;
        seams.pausePurchaseUpdates();
        store->deliver({canceled});
        // Gives a listener that wrongly went on working the chance to show itself; without this
        // turn the check below would pass in any case.
        processPendingEvents();
        EXPECT_TRUE(store->completed.empty()) << "a paused listener holds the batch";
        seams.resumePurchaseUpdates();
        ASSERT_TRUE(processEventsUntil([&store] { return store->completed.size() == 1; }));
        EXPECT_EQ(store->completed[0].purchaseId, QStringLiteral("9001"));
        // The map's steps run in order: this read follows the removal.
        ASSERT_NE(appPurchaseUpdateListener(), nullptr);
        EXPECT_TRUE(runTask(appPurchaseUpdateListener()->pending().read()).empty());
        // No value rather than an empty map: the entry itself is removed once the last pending
        // transaction is gone.
        EXPECT_EQ(runTask(m_secure->read(QStringLiteral("pendingTransactions"))), std::nullopt);

        seams.cancelPurchaseUpdates();
        EXPECT_EQ(store->subscriberCount(), 0u);
    }
    resetHomeSeams();
    setServiceEnvironment(ServiceEnvironment{});
}

TEST_F(AppRootTest, TheAccessModelStandsBehindTheHooksThatLoadAndReadTheBoughtPlans)
{
    test::StandinHarness service;
    useStandin(service);
    // Kept for the end of the test, which sets and reads the client's marks of what was fetched.
    const auto api = serviceLocator().get<ApiClient>();
    resetAccountSeams();
    resetMenuSeams();
    resetConnectionScreenSeams();
    resetStartupSeams();
    resetRecoverySeams();
    {
        AppRoot root(&m_links);
        ASSERT_NE(root.accessModel(), nullptr);
        EXPECT_EQ(appAccessModel(), root.accessModel());
        User session;
        session.token = QStringLiteral("standin-regular-token");
        session.uid = QStringLiteral("5002");
        session.name = QStringLiteral("regular_user");
        session.oid = QStringLiteral("ord-5002");
        session.point = 42;
        root.userModel()->setSession(session);
        // The model is there and empty, so the answer is 0. Once the root has gone the same hook
        // gives no value, as checked at the end.
        EXPECT_EQ(connectionScreenSeams().enabledAccessCount(), 0);
        EXPECT_EQ(menuSeams().currentPlanDeviceLimit(), std::nullopt);

        // The three rooms load through hooks of their own, the start-up's with a time limit as a
        // second argument. All of them have to end in the one access model.
        const struct {
            const char* name;
            std::function<QCoro::Task<void>()> load;
        } loads[] = {
            {"account", [] { return accountSeams().loadAccesses(QStringLiteral("standin-regular-token")); }},
            {"start-up", [] { return startupSeams().loadAccesses(QStringLiteral("standin-regular-token"), std::chrono::seconds(10)); }},
            {"recovery", [] { return recoverySeams().loadAccesses(QStringLiteral("standin-regular-token")); }},
        };
        for (const auto& load : loads) {
            SCOPED_TRACE(load.name);
            // Empties the model in each round, so that the count of three comes from this load and
            // not from the one before it.
            accountSeams().resetStoreModels();
            ASSERT_EQ(connectionScreenSeams().enabledAccessCount(), 0);
            runTask(load.load(), std::chrono::seconds(15));
            EXPECT_EQ(connectionScreenSeams().enabledAccessCount(), 3);
        }
        EXPECT_EQ(menuSeams().currentPlanDeviceLimit(), 3);
        // The search covers the disabled accesses too: this one is found although it is not among
        // the three enabled ones.
        ASSERT_TRUE(accountSeams().findAccess(QStringLiteral("ord-5002-d")).has_value());
        EXPECT_EQ(accountSeams().findAccess(QStringLiteral("ord-5002-d"))->state, QStringLiteral("disable"));

        // The route's page lists the model's plans.
        ASSERT_TRUE(routePageBuilders().myPlans);
        const RoutePage plans = routePageBuilders().myPlans(NavigationContext());
        EXPECT_EQ(plans.view, QUrl(QStringLiteral("qrc:/Velmor/Store/qml/MyPlansPage.qml")));
        auto* plansState = qobject_cast<MyPlansPageState*>(plans.state.get());
        ASSERT_TRUE(plansState);
        EXPECT_EQ(plansState->enabledItems().size(), 3);
        EXPECT_EQ(plansState->disabledItems().size(), 1);

        // The account page's views come without a state and make theirs over the same models.
        ASSERT_TRUE(accountSeams().subscriptionCardView && accountSeams().myPlansView);
        QQmlEngine engine;
        // The app's QML modules lie in the resources, so the engine has to look there for the
        // imports of the two views.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // One row for each view: its address, the property that holds the state it made for
        // itself, the property to read from that state, and the value expected there.
        const struct {
            std::optional<QUrl> url;
            const char* stateProperty;
            const char* read;
            QVariant expected;
        } views[] = {
            {accountSeams().subscriptionCardView(), "cardState", "points", QVariant(qint64(42))},
            {accountSeams().myPlansView(), "pageState", "enabledItems", QVariant(3)},
        };
        for (const auto& view : views) {
            ASSERT_TRUE(view.url.has_value());
            SCOPED_TRACE(view.url->toString().toStdString());
            QQmlComponent component(&engine, *view.url);
            // create() hands over an object without a parent, so the test has to own it. It is
            // null when the view does not load, and the component then tells the reason.
            std::unique_ptr<QObject> made(component.create());
            ASSERT_TRUE(made) << component.errorString().toStdString();
            auto* state = made->property(view.stateProperty).value<QObject*>();
            ASSERT_TRUE(state);
            // A list is compared by its length and any other value as it is, so enabledItems is
            // matched against 3 and points against the session's 42.
            const QVariant value = state->property(view.read);
            EXPECT_EQ(value.typeId() == QMetaType::QVariantList ? QVariant(int(value.toList().size())) : value,
                      view.expected);
        }
        // The payment routes build their pages over the route's arguments.
        ASSERT_TRUE(routePageBuilders().paymentPending && routePageBuilders().paymentStatus);
        PaymentPendingRouteArgs pendingArgs;
        // The payment is a map of route values, as a link or another page would hand it on.
        pendingArgs.payment.insertOrAssign(QStringLiteral("oid"), RouteValue(QStringLiteral("A1")));
        pendingArgs.payment.insertOrAssign(QStringLiteral("payurl"), RouteValue(QStringLiteral("https://pay.example.com/o/A1")));
        pendingArgs.qrcode = true;
        const RoutePage pending = routePageBuilders().paymentPending(NavigationContext(), std::move(pendingArgs));
        EXPECT_EQ(pending.view, QUrl(QStringLiteral("qrc:/Velmor/Store/qml/PaymentPendingPage.qml")));
        auto* pendingState = qobject_cast<PaymentPendingPageState*>(pending.state.get());
        ASSERT_TRUE(pendingState);
        EXPECT_TRUE(pendingState->showQrCode());
        PaymentStatusRouteArgs statusArgs;
        statusArgs.status = QStringLiteral("success");
        const RoutePage status = routePageBuilders().paymentStatus(NavigationContext(), std::move(statusArgs));
        EXPECT_EQ(status.view, QUrl(QStringLiteral("qrc:/Velmor/Store/qml/PaymentStatusPage.qml")));
        auto* statusState = qobject_cast<PaymentStatusPageState*>(status.state.get());
        ASSERT_TRUE(statusState);
        EXPECT_TRUE(statusState->successful());

        // A logout's reset empties the accesses and the plans' marks, nothing else.
        api->markFetched(QStringLiteral("user_status"));
        api->markFetched(QStringLiteral("plans"), QStringLiteral("buy"));
        accountSeams().resetStoreModels();
        EXPECT_TRUE(root.accessModel()->enabledAccesses().empty());
        EXPECT_TRUE(root.accessModel()->disabledAccesses().empty());
        EXPECT_FALSE(accountSeams().findAccess(QStringLiteral("ord-5002")).has_value());
        // Within the hour given here a kept mark is not stale. The reset therefore has to leave
        // the mark of the user's status and drop only that of the plans, so that these are loaded
        // again.
        EXPECT_FALSE(api->isStale(QStringLiteral("user_status"), QString(), false, std::chrono::hours(1)));
        EXPECT_TRUE(api->isStale(QStringLiteral("plans"), QStringLiteral("buy"), false, std::chrono::hours(1)));
    }
    EXPECT_EQ(appAccessModel(), nullptr);
    EXPECT_EQ(connectionScreenSeams().enabledAccessCount(), std::nullopt) << "a gone model has no list";
    // The hook is still in the table although its model is gone. The task it gives has to end on
    // its own and must not reach for the destroyed model.
    runTask(accountSeams().loadAccesses(QStringLiteral("standin-regular-token")));
    resetAccountSeams();
    resetMenuSeams();
    resetConnectionScreenSeams();
    resetStartupSeams();
    resetRecoverySeams();
    ApiHosts::resetForTesting();
}

TEST_F(AppRootTest, TheCheckInHooksRefreshTheAppsCountersFromTheService)
{
    test::StandinHarness service;
    useStandin(service);
    const auto api = serviceLocator().get<ApiClient>();
    resetAccountSeams();
    resetRecoverySeams();
    resetHomeSeams();
    // The time of the next refetch is process-wide; one left by an earlier test would satisfy the
    // check for a value below.
    resetCheckInRefetchTimeForTesting();
    {
        AppRoot root(&m_links);
        ASSERT_TRUE(accountSeams().checkInStatus);
        ASSERT_TRUE(homeSeams().checkInRefetchDue && homeSeams().checkInStatus);
        UserModel* user = root.userModel();
        // Both counters as one pair. Without a session both are empty, which differs from any pair
        // with numbers that the test waits for.
        const auto counters = [user] {
            const std::optional<User>& session = user->session();
            return session ? std::make_pair(session->checkedInCount, session->checkInLimit)
                           : std::make_pair(std::optional<qint64>(), std::optional<qint64>());
        };
        // Waits for up to 20 changes of the user model, one second each at most. The counters are
        // compared before every wait, so a value that is already there costs no time, and once
        // more at the end, which decides the result.
        const auto waitForCounters = [&](std::optional<qint64> count, std::optional<qint64> limit) {
            QSignalSpy changed(user, &UserModel::changed);
            for (int i = 0; i < 20 && counters() != std::make_pair(count, limit); ++i)
                changed.wait(1000);
            return counters() == std::make_pair(count, limit);
        };
        // A session change asks the stand-in for the regular user's counters.
        User session;
        session.token = QStringLiteral("standin-regular-token");
        session.uid = QStringLiteral("5002");
        session.name = QStringLiteral("regular_user");
        session.data = Json{{"status", "ok"}};
        // No hook is called here: the change of session alone has to start the question for the
        // counters.
        user->setSession(session);
        EXPECT_TRUE(waitForCounters(0, 5));
        ASSERT_TRUE(checkInRefetchTime().has_value()) << "the start of the stand-in's next day";
        // The noted time lies ahead, at the start of the next day, so no refetch is due yet.
        EXPECT_FALSE(homeSeams().checkInRefetchDue());

        // The identity switch's refresh and the home page's resume step ask again (each once
        // the one-second marker is forgotten).
        const struct {
            const char* name;
            std::function<void()> start;
        } refreshes[] = {
            {"recovery", [] { runTask(recoverySeams().refreshCheckInStatus(), std::chrono::seconds(15)); }},
            {"home", [] { homeSeams().checkInStatus(); }},
            {"account", [] { accountSeams().checkInStatus(); }},
        };
        // The recovery's refresh is a task that is run to its end, while the other two only start
        // theirs and return; waitForCounters does the waiting for all of them.
        for (const auto& refresh : refreshes) {
            SCOPED_TRACE(refresh.name);
            api->markFetched(QString::fromLatin1(kCheckInStatusMarker), QString(), /*forget=*/true);
            // The service answers 0 and 5, so these values can only go away through a new answer.
            // Without them an old result would pass for a fresh one.
            user->setCheckInCounters(9, 9);
            refresh.start();
            EXPECT_TRUE(waitForCounters(0, 5));
        }
    }
    resetAccountSeams();
    resetRecoverySeams();
    resetHomeSeams();
    resetCheckInRefetchTimeForTesting();
    ApiHosts::resetForTesting();
}

TEST(AppRootLocale, SplitsTheLanguageCode)
{
    EXPECT_EQ(AppRoot::localeOf(QStringLiteral("en")).language(), QLocale::English);
    EXPECT_EQ(AppRoot::localeOf(QString()).language(), QLocale::English);
    // The part after the underscore can be a script or a country: zh_hans gives Chinese in
    // simplified script, pt_BR gives the territory Brazil. An empty code falls back to English.
    const QLocale chinese = AppRoot::localeOf(QStringLiteral("zh_hans"));
    EXPECT_EQ(chinese.language(), QLocale::Chinese);
    EXPECT_EQ(chinese.script(), QLocale::SimplifiedChineseScript);
    EXPECT_EQ(AppRoot::localeOf(QStringLiteral("pt_BR")).territory(), QLocale::Brazil);
}

// The share route's page stands on the app's models: it loads the stand-in's point plans,
// the agent record and the withdrawal options, and a redeem of the cheap point plan for
// the account brings the lower balance back through the status refresh.
TEST_F(AppRootTest, TheShareRouteRedeemsAPointPlanOfTheStandinAndTheBalanceDrops)
{
    test::StandinHarness service;
    useStandin(service);
    {
        AppRoot root(&m_links);
        User session;
        session.token = QStringLiteral("standin-regular-token");
        session.uid = QStringLiteral("5002");
        session.name = QStringLiteral("regular_user");
        root.userModel()->setSession(session);
        // The session above is set without points, so the balance has to be fetched before it can
        // be compared.
        runTask(root.userModel()->refreshUserStatus(), std::chrono::seconds(15));
        const qint64 before = root.userModel()->points();
        ASSERT_GT(before, 0);

        ASSERT_TRUE(routePageBuilders().share);
        // The page loads its plans by itself once it is made; the wait below is for their texts to
        // arrive.
        RoutePage page = routePageBuilders().share(NavigationContext(), ShareRouteArgs{QStringLiteral("redeem")});
        EXPECT_EQ(page.view, QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePage.qml")));
        auto* share = qobject_cast<SharePageState*>(page.state.get());
        ASSERT_TRUE(share);
        // The referral code is the uid of the session's user.
        EXPECT_EQ(share->referralCodeText(), QStringLiteral("5002"));
        ASSERT_TRUE(processEventsUntil([share] { return share->planTexts().size() >= 2; }, std::chrono::seconds(15)));
        // Ends as the index of the last point plan that the balance covers, or -1 if there is
        // none. The same index is then given to the page, so the page's plans have to be in the
        // order of the store model's.
        int cheap = -1;
        for (int i = 0; i < static_cast<int>(root.storeModel()->pointPlans().size()); ++i) {
            const Plan& plan = root.storeModel()->pointPlans()[static_cast<std::size_t>(i)];
            if (planPointCostOrZero(plan) <= before)
                cheap = i;
        }
        ASSERT_GE(cheap, 0) << "the fixture has a plan the regular user can afford";
        share->selectPlan(cheap);
        // Read before the redeem, as the refresh that follows it may change the page's data. A
        // plan without a point cost counts as zero and would pass the search above, so the next
        // check rules it out.
        const qint64 cost = planPointCostOrZero(share->selectedPlan());
        ASSERT_GT(cost, 0);
        runTask(share->redeem(share->selectedPlan()->pid.value_or(QString()), QStringLiteral("plan")),
                std::chrono::seconds(15));
        ASSERT_TRUE(processEventsUntil([share] { return !share->busy(); }, std::chrono::seconds(15)));
        // The new balance comes from the service through the status refresh, so it has to match
        // the difference exactly: with 100 points and a plan of 30, 70 must be left.
        EXPECT_EQ(root.userModel()->points(), before - cost);
        EXPECT_EQ(share->balance(), before - cost) << "the page reads the refreshed session";
    }
    ApiHosts::resetForTesting();
}

} // namespace
} // namespace velmor::app::testing
