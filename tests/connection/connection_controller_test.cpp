// The controller's state: its derived values and modes, and the setters with their
// preference, analytics and status-map writes.
#include "tests/connection/controller_harness.h"

#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using engine::EncodableMap;
using Mode = FakeRunner::Mode;

// ---------------------------------------------------------------- derived values and modes

struct ModeCase {
    const char* name;
    Mode mode;
    // An empty optional leaves the preference key absent, which is a different case from a stored
    // value: with no key the controller falls back to global mode, as the plain packet-tunnel row
    // expects.
    std::optional<bool> storedGlobalMode;
    std::optional<QString> storedFilter;
    // Applied through the setter once the controller runs, not seeded into the store.
    bool proxyPreferred;
    bool splitAvailable;
    QString expectedModeName;
    bool expectedProxy;
};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ModeTest : public ControllerTest {};

TEST_F(ModeTest, ModeNamesByRoutingMethodAndFilter)
{
    // The rows show how the name is put together. Scope: a stored filter gives "split" even with
    // the global flag true, as in split_tun_domain_included. Method: a packet tunnel gives net_ext
    // and ignores the proxy preference; the helper gives tun, but proxy when that is preferred or
    // when global mode is off. Filter: global off with none stored derives domain_included, so
    // "helper, split" ends as split_proxy_domain_included.
    const std::vector<ModeCase> cases = {
        {"helper, global", Mode::Helper, true, QString(), false, true, "global_tun", false},
        {"helper, global, proxy preferred", Mode::Helper, true, QString(), true, true, "global_proxy", true},
        {"helper, split", Mode::Helper, false, std::nullopt, false, true, "split_proxy_domain_included", true},
        {"helper, global with a filter", Mode::Helper, true, QStringLiteral("domain_included"), false, true,
         "split_tun_domain_included", false},
        {"packet tunnel, global", Mode::PacketTunnel, std::nullopt, std::nullopt, true, true, "global_net_ext", false},
        {"packet tunnel, split", Mode::PacketTunnel, false, std::nullopt, false, true, "split_net_ext_domain_included",
         false},
        {"packet tunnel, split excluded", Mode::PacketTunnel, false, QStringLiteral("domain_excluded"), false, true,
         "split_net_ext_domain_excluded", false},
        {"split unavailable: global whatever is stored", Mode::Helper, false, QString(), false, false, "global_tun",
         false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // start() builds a new controller but keeps the same preference store, so what an earlier
        // row wrote would leak into this one unless the three keys are removed first.
        start(c.mode, [&](Preferences& preferences) {
            (void)preferences.remove(QStringLiteral("globalMode"));
            (void)preferences.remove(QStringLiteral("splitModeFilter"));
            (void)preferences.remove(QStringLiteral("proxyPreferred"));
            if (c.storedGlobalMode)
                (void)preferences.setBool(QStringLiteral("globalMode"), *c.storedGlobalMode);
            if (c.storedFilter)
                (void)preferences.setString(QStringLiteral("splitModeFilter"), *c.storedFilter);
        });
        drain();
        // Copies the capabilities, flips one key and hands the map back, so the other entries keep
        // the values the controller chose. With split unavailable the stored false no longer
        // counts and the name is global_tun.
        if (!c.splitAvailable) {
            auto capabilities = controller().splitCapabilities();
            capabilities[QStringLiteral("split_mode_available")] = false;
            controller().setSplitCapabilities(capabilities);
        }
        if (c.proxyPreferred)
            controller().setProxyPreferred(true);
        EXPECT_EQ(controller().modeName(), c.expectedModeName);
        EXPECT_EQ(controller().proxyMode(), c.expectedProxy);
        // Setters write preferences in detached work. Draining here lets this row's writes land
        // before the next row removes the keys.
        m_controller.reset();
        drain();
    }
}

TEST_F(ModeTest, FirstUseReadsThePreferencesAndTheDefaults)
{
    // Nothing is seeded, so these are the defaults. The filter is empty because global routing is
    // in force and none was stored.
    start(Mode::PacketTunnel);
    EXPECT_TRUE(controller().isGlobalMode());
    EXPECT_EQ(controller().dnsMode(), QStringLiteral("hide"));
    EXPECT_FALSE(controller().proxyPreferred());
    EXPECT_EQ(controller().splitFilter(), QString());
    EXPECT_EQ(controller().tlsMode(), QStringLiteral("0"));
    m_controller.reset();

    // The second controller reads the same store, now seeded before construction, and each stored
    // value replaces its default.
    start(Mode::PacketTunnel, [](Preferences& preferences) {
        (void)preferences.setBool(QStringLiteral("globalMode"), false);
        (void)preferences.setString(QStringLiteral("dnsMode"), QStringLiteral("remote"));
        (void)preferences.setBool(QStringLiteral("proxyPreferred"), true);
    });
    EXPECT_FALSE(controller().isGlobalMode());
    EXPECT_EQ(controller().dnsMode(), QStringLiteral("remote"));
    EXPECT_TRUE(controller().proxyPreferred());
    // No stored filter and global mode off: the domain filter, kept from then on.
    EXPECT_EQ(controller().splitFilter(), QStringLiteral("domain_included"));
    // Switching the global flag on does not clear the derived filter, and the scope follows the
    // filter: it stays "split" although the flag is true.
    controller().setGlobalMode(true);
    EXPECT_EQ(controller().splitFilter(), QStringLiteral("domain_included"));
    EXPECT_EQ(controller().routingScope(), QStringLiteral("split"));
}

TEST_F(ModeTest, WindowsSevenForcesTheProxyInHelperMode)
{
    // Must be set before start(), which copies the text into the controller's dependencies. A
    // later change would not reach this controller.
    m_osVersion = QStringLiteral("Microsoft Windows 7 Professional");
    start(Mode::Helper);
    EXPECT_TRUE(controller().isWindows7());
    // The proxy preference was not set here; the system version alone turns global_tun into
    // global_proxy.
    EXPECT_TRUE(controller().proxyMode());
    EXPECT_EQ(controller().modeName(), QStringLiteral("global_proxy"));
}

struct ConnectedCase {
    bool tunneled;
    // The rows use -1, 0 and 1; 1 is the one level that makes a running tunnel verified.
    int level;
    // When set, a tunnel at a level other than 1 no longer counts as connected.
    bool disconnectOnFail;
    bool connected;
    bool verified;
    bool unverified;
};

TEST_F(ModeTest, ConnectedVerifiedAndUnverified)
{
    // With the tunnel down all three results are false. With it up, level 1 is verified and the
    // other levels unverified. Connected also depends on the flag: {true, -1, true} is unverified
    // yet not connected, while {true, -1, false} is both unverified and connected.
    const ConnectedCase cases[] = {
        {false, 0, false, false, false, false}, {true, 0, false, true, false, true},
        {true, -1, false, true, false, true},   {true, 1, false, true, true, false},
        {true, -1, true, false, false, true},   {true, 0, true, false, false, true},
        {true, 1, true, true, true, false},     {false, 0, true, false, false, false},
    };
    // One controller serves all rows, so each row must set all three inputs or it would inherit
    // them from the row before.
    start(Mode::PacketTunnel);
    for (const ConnectedCase& c : cases) {
        controller().setInternetTestConfig({}, false, c.disconnectOnFail);
        controller().setTunneled(c.tunneled);
        // Set after the tunnel state, because setTunneled(false) drops the level to 0 and would
        // overwrite a level written earlier.
        controller().setConnectedLevel(c.level);
        EXPECT_EQ(controller().isConnected(), c.connected) << c.tunneled << " " << c.level << " " << c.disconnectOnFail;
        EXPECT_EQ(controller().isVerified(), c.verified);
        EXPECT_EQ(controller().isUnverified(), c.unverified);
    }
}

// ---------------------------------------------------------------- setters

// An analytics back end that counts default-parameter updates.
class CountingBackend final : public engine::plugins::AnalyticsBackend {
public:
    // The calls these tests do not look at report success and record nothing.
    QCoro::Task<bool> logEvent(std::string, EncodableMap) override { co_return true; }
    QCoro::Task<bool> setDefaultEventParameters(EncodableMap parameters) override
    {
        // Recorded before the result is returned, so the size of the list is the number of updates
        // that reached the back end, oldest first.
        updates.push_back(std::move(parameters));
        co_return true;
    }
    QCoro::Task<bool> setUserProperty(std::string, std::optional<std::string>) override { co_return true; }
    QCoro::Task<bool> setUserId(std::optional<std::string>) override { co_return true; }
    QCoro::Task<bool> setSessionTimeout(std::int64_t) override { co_return true; }
    QCoro::Task<bool> logBeginCheckout(double, std::string, std::vector<engine::plugins::AnalyticsItem>,
                                       std::optional<std::string>) override
    {
        co_return true;
    }

    std::vector<EncodableMap> updates;
};

class SetterTest : public ControllerTest {
protected:
    // Used in place of start() because that one passes neither analytics nor a status map. Call it
    // once per test: it does not tear down an earlier pair first, and a runner that goes removes
    // its channel handler, which would happen after the new runner was built.
    void startWithServices(Mode mode)
    {
        m_backend = std::make_shared<CountingBackend>();
        m_analytics = std::make_shared<AnalyticsService>(m_backend);
        m_runner = std::make_unique<FakeRunner>(m_engine.hostMessenger(), mode);
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = m_preferences;
        // A function, not the pointer itself, so the controller asks for the service when it needs
        // it.
        dependencies.analytics = [this] { return m_analytics; };
        // The test's own map, which keeps values of other tests and of the app-wide map out of the
        // checks.
        dependencies.globalStatus = &m_status;
        dependencies.hasPacketTunnel = mode == Mode::PacketTunnel;
        m_controller = std::make_unique<ConnectionController>(std::move(dependencies));
        QObject::connect(m_controller.get(), &ConnectionController::changed, [this] { ++m_changes; });
    }

    std::shared_ptr<CountingBackend> m_backend;
    std::shared_ptr<AnalyticsService> m_analytics;
    GlobalStatus m_status;
};

// Repeating a value must not send it again. Going down has a second effect: the level returns to 0
// and is written to the status map and the analytics defaults along with the tunnel state.
TEST_F(SetterTest, TunneledIsSentToAnalyticsOncePerChangeAndDownDropsTheLevel)
{
    startWithServices(Mode::PacketTunnel);
    controller().setTunneled(true);
    controller().setTunneled(true);
    // Updates reach the back end in detached work, so counting them before the drain would miss
    // them.
    drain();
    ASSERT_EQ(m_backend->updates.size(), 1U);
    // The boolean travels as the integer 1.
    EXPECT_EQ(m_backend->updates[0], (EncodableMap{{"tunneled", std::int64_t{1}}}));
    EXPECT_EQ(m_changes, 0) << "setters of the tunnel state do not notify";

    // Raises the level first; at 0 the drop checked below could not be seen.
    controller().setConnectedLevel(1);
    controller().setTunneled(false);
    drain();
    EXPECT_EQ(controller().connectedLevel(), 0);
    EXPECT_EQ(m_status.values().at("connected"), 0);
    EXPECT_EQ(m_analytics->defaultParameters().at("connected"), 0);
    EXPECT_EQ(m_analytics->defaultParameters().at("tunneled"), 0);
}

TEST_F(SetterTest, ConnectedLevelIsWrittenUntilBothMapsHoldIt)
{
    startWithServices(Mode::PacketTunnel);
    // Level 0 is the initial value, yet the maps do not hold it yet: it is written.
    controller().setConnectedLevel(0);
    drain();
    EXPECT_EQ(m_backend->updates.size(), 1U);
    EXPECT_EQ(m_status.values().at("connected"), 0);
    // Now both maps hold 0, so the same call sends nothing and the count stays at 1.
    controller().setConnectedLevel(0);
    drain();
    EXPECT_EQ(m_backend->updates.size(), 1U);
    controller().setConnectedLevel(-1);
    drain();
    EXPECT_EQ(m_backend->updates.size(), 2U);
    EXPECT_EQ(m_status.values().at("connected"), -1);
}

TEST_F(SetterTest, GlobalModeStoresTheEffectiveValueAndNotifies)
{
    startWithServices(Mode::Helper);
    auto capabilities = controller().splitCapabilities();
    capabilities[QStringLiteral("split_mode_available")] = false;
    controller().setSplitCapabilities(capabilities);
    // Asks for split while it is unavailable. The effective value, true, is what gets stored: as a
    // boolean in the preferences and the status map, as 1 in analytics.
    controller().setGlobalMode(false);
    drain();
    EXPECT_EQ(m_preferences->getBool(QStringLiteral("globalMode")), true);
    EXPECT_EQ(m_status.values().at("global_mode"), true);
    EXPECT_EQ(m_analytics->defaultParameters().at("global_mode"), 1);
    EXPECT_EQ(m_changes, 1);

    // The value asked for is what the unchanged-value test compares, not the effective one.
    controller().setSplitCapabilities({{QStringLiteral("split_mode_available"), true},
                                       {QStringLiteral("split_mode_configurable"), true}});
    // False was already asked for above, so this call is dropped although split has become
    // available. The count also shows that changing the capabilities does not notify.
    controller().setGlobalMode(false);
    EXPECT_EQ(m_changes, 1);
    // Going through true makes the following false a real change: two more notifications, 1 + 2 =
    // 3, and false is stored this time.
    controller().setGlobalMode(true);
    controller().setGlobalMode(false);
    drain();
    EXPECT_EQ(m_preferences->getBool(QStringLiteral("globalMode")), false);
    EXPECT_EQ(m_status.values().at("global_mode"), false);
    EXPECT_EQ(m_changes, 3);
}

TEST_F(SetterTest, SplitFilterStoresTheEffectiveFilterOnlyOnChange)
{
    startWithServices(Mode::Helper);
    controller().setSplitModeFilter(QStringLiteral("domain_excluded"));
    drain();
    EXPECT_EQ(m_preferences->getString(QStringLiteral("splitModeFilter")), QStringLiteral("domain_excluded"));
    EXPECT_EQ(m_changes, 1);
    controller().setSplitModeFilter(QStringLiteral("domain_excluded"));
    EXPECT_EQ(m_changes, 1);

    // Not configurable: the stored value is the derived one, not the one asked for.
    controller().setSplitCapabilities({{QStringLiteral("split_mode_available"), true},
                                       {QStringLiteral("split_mode_configurable"), false}});
    // With global mode off and no free choice of filter the derived filter is domain_included, so
    // that is stored in place of apps_included.
    controller().setGlobalMode(false);
    controller().setSplitModeFilter(QStringLiteral("apps_included"));
    drain();
    EXPECT_EQ(m_preferences->getString(QStringLiteral("splitModeFilter")), QStringLiteral("domain_included"));
}

TEST_F(SetterTest, ProxyPreferenceIsStoredAndNotified)
{
    startWithServices(Mode::Helper);
    controller().setProxyPreferred(true);
    drain();
    EXPECT_EQ(m_preferences->getBool(QStringLiteral("proxyPreferred")), true);
    EXPECT_EQ(m_changes, 1);
}

TEST_F(SetterTest, TheLocatorsFactoryWiresTheAppWideStatusMapAndProgress)
{
    // The map is shared by the whole process. It is cleared here so that earlier values cannot
    // satisfy the checks, and at the end so that none are left behind.
    globalStatus().clearForTesting();
    m_runner = std::make_unique<FakeRunner>(m_engine.hostMessenger(), Mode::Helper);
    std::vector<double> progress;
    // Starts out null and is captured by reference, so the controller is created before there is
    // any analytics service.
    std::shared_ptr<AnalyticsService> analytics;
    const std::shared_ptr<ConnectionController> made = createConnectionController(
        m_engine.appMessenger(), m_preferences, [&analytics] { return analytics; },
        [&progress](double value) { progress.push_back(value); });
    run(made->requestAccess());
    EXPECT_EQ(made->accessResult(), QStringLiteral("0"));
    EXPECT_EQ(progress, (std::vector<double>{24, 25}));
    // With analytics still null the level must reach the status map all the same.
    made->setConnectedLevel(-1);
    EXPECT_EQ(globalStatus().values().at("connected"), -1);
    // Analytics that becomes ready later is found then.
    analytics = std::make_shared<AnalyticsService>(std::make_shared<CountingBackend>());
    made->setTunneled(true);
    drain();
    EXPECT_EQ(analytics->defaultParameters().at("tunneled"), 1);
    globalStatus().clearForTesting();
}

// The system resolver, on loopback names only.
TEST(SystemResolver, LiteralAddressesStayAndLocalNamesResolve)
{
    engine::Engine engine;
    FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::Helper);
    // resolveHost stays unset, which leaves the lookup to the system resolver; the fixture's
    // start() would put its table there.
    ConnectionController::Dependencies dependencies;
    dependencies.messenger = &engine.appMessenger();
    dependencies.hasPacketTunnel = false;
    ConnectionController controller(std::move(dependencies));
    Node node;
    node.ip = QStringLiteral("127.0.0.1");
    // The reader captures the node by reference, so the second setNode() sees the changed address
    // without a new reader.
    controller.setSelectionReader([&node] { return ConnectionController::SelectionView{node}; });
    runTask(controller.setNode());
    EXPECT_EQ(controller.lastSetHive().at("ip"), "127.0.0.1");

    node.ip = QStringLiteral("localhost");
    runTask(controller.setNode());
    // Which loopback address comes back for the name depends on the machine, so both families are
    // accepted.
    const std::string resolved = controller.lastSetHive().at("ip").get<std::string>();
    EXPECT_TRUE(resolved == "127.0.0.1" || resolved == "::1") << resolved;
}

// ---------------------------------------------------------------- packet-tunnel presence

TEST(PacketTunnelPresence, AFolderBesideTheExecutableDecides)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bundle = packetTunnelBundlePath(root.path());
    EXPECT_EQ(bundle, QDir(root.path()).filePath(QStringLiteral("PlugIns/PacketTunnel.appex")));
    // The path is computed whether or not anything exists there; presence is a separate check on
    // the disk.
    EXPECT_FALSE(hasPacketTunnelIn(root.path()));
    // A plain file of that name is no extension.
    ASSERT_TRUE(QDir().mkpath(QDir(root.path()).filePath(QStringLiteral("PlugIns"))));
    QFile file(bundle);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(hasPacketTunnelIn(root.path()));
    // The file has to go first, as a directory cannot be created under a name that a file holds.
    ASSERT_TRUE(file.remove());
    ASSERT_TRUE(QDir().mkpath(bundle));
    EXPECT_TRUE(hasPacketTunnelIn(root.path()));
}

} // namespace
} // namespace velmor::app
