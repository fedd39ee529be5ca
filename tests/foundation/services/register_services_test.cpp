/*
 * Runs the start-up registration against fake platform plugins and a virtual clock, then checks
 * what it left in the service locator, the log file, the progress reports and the fakes. A test
 * usually calls install() to publish the fakes and set the environment, adjusts one condition, and
 * drives registerServices() to its end with runTask, so long delays cost no real time. The
 * locator, the logging, the progress listener and the app key outlive a single test, which is why
 * the fixture resets them on both sides or on the way out. Delays on the fake secure store expose
 * the order in which services wait for each other.
 */
#include "app/main/register_services.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/telemetry/loggers.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/fakes/fake_platform_info.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/log_lines.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmor::app;
using namespace std::chrono_literals;
namespace plugins = velmor::engine::plugins;

namespace {

// The environment and the ciphers built in the tests must use the same key, or seeded values could
// not be read by the services and stored ones could not be checked here.
const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// Owns the engine, the fakes and the temporary directory for one test, and keeps the process-wide
// state from leaking into the next one.
class RegisterServicesTest : public VirtualTimeTest {
protected:
    RegisterServicesTest()
    {
        // The resets come before the listener is set, so m_progress holds only what this test's
        // own runs report.
        resetServicesForTesting();
        resetLoggingForTesting();
        setStartupProgressListener([this](double value) { m_progress.push_back(value); });
    }

    ~RegisterServicesTest() override
    {
        // The listener captures this fixture, so it has to be removed before m_progress is
        // destroyed; a later report would otherwise write into a dead object.
        setStartupProgressListener({});
        resetServicesForTesting();
        resetLoggingForTesting();
        setAppKey(QString());
    }

    // Publishes the fakes and sets the environment; the preference store is optional.
    void install(const QString& bundleId = QStringLiteral("com.zorvane.mac"), bool withPreferenceStore = true)
    {
        auto& registry = m_engine.registry();
        registry.publish<plugins::Directories>(std::make_shared<fakes::FakeDirectories>(m_dir.path()));
        registry.publish<plugins::PackageInfoProvider>(std::make_shared<fakes::FakePackageInfo>(
            plugins::PackageInfo{QStringLiteral("VelmorVPN"), bundleId, QStringLiteral("1.2.3"), QStringLiteral("45")}));
        registry.publish<plugins::SecureStorePlugin>(m_secure);
        registry.publish<plugins::AnalyticsBackend>(m_analytics);
        // The pointer is read at the time of the call, so a test that replaces m_core must do so
        // before install().
        registry.publish<plugins::HostedServiceCore>(m_core);
        // Leaving this plugin out makes Preferences load its saved map from the secure store
        // instead, which is the slow path the waiting tests need.
        if (withPreferenceStore)
            registry.publish<plugins::PreferenceStore>(m_preferences);
        ServiceEnvironment environment;
        // A plain pointer into m_engine: the environment must not be used for registration once
        // the fixture is gone.
        environment.plugins = &registry;
        environment.appKey = kKey;
        environment.developmentBuild = true;
        AnalyticsOptions macos;
        macos.apiKey = std::string(39, 'k');
        macos.appId = "1:123456789012:ios:0123456789abcdef012345";
        macos.messagingSenderId = "123456789012";
        macos.projectId = "velmor-test";
        macos.storageBucket = "velmor-test.appspot.com";
        // The default bundle id of install() has no entry here. An entry alone does not start
        // analytics either: org.example.other has one and stays off.
        environment.analyticsOptions = {{QStringLiteral("com.zorvane.macos"), macos},
                                        {QStringLiteral("org.example.other"), macos}};
        setServiceEnvironment(std::move(environment));
    }

    // Reads the messages back from the directory that the fake Directories plugin hands out.
    QStringList logLines() const { return velmor::test::logFileMessageLines(m_dir.path()); }

    QTemporaryDir m_dir;
    velmor::engine::Engine m_engine;
    // The fakes are shared with the registry, so a test can set delays or refusals beforehand and
    // inspect the calls and stored values afterwards.
    std::shared_ptr<fakes::FakeSecureStorePlugin> m_secure = std::make_shared<fakes::FakeSecureStorePlugin>();
    std::shared_ptr<fakes::FakePreferenceStore> m_preferences = std::make_shared<fakes::FakePreferenceStore>();
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_analytics = std::make_shared<fakes::RecordingAnalyticsBackend>();
    std::shared_ptr<fakes::FakeHostedServiceCore> m_core = std::make_shared<fakes::FakeHostedServiceCore>();
    std::vector<double> m_progress;
};

} // namespace

TEST_F(RegisterServicesTest, RegistersEveryServiceInOrderWithItsProgressAndCodes)
{
    install();
    runTask(m_clock, registerServices());

    // The whole list is compared, so a service registered in another order or an extra log line
    // fails here.
    EXPECT_EQ(logLines(), (QStringList{"----------PROD LOGS----------", "----------DEBUG LOGS----------", "SDpgc", "RSc",
                                       "ir PS", "ir PI", "ir A", "ir FSS", "ir NRA", "Secure store: memory", "Iarc"}));
    // A first run goes from 3 straight to 7; the steps 4, 5 and 6 are reported only when
    // preferences already exist and are reloaded.
    EXPECT_EQ(m_progress, (std::vector<double>{2, 3, 7, 7.1, 7.2, 7.3, 8, 9}));
    EXPECT_EQ(startupProgress(), 9);

    ServiceLocator& locator = serviceLocator();
    for (const auto key : {ServiceLocator::keyOf<Preferences>(), ServiceLocator::keyOf<PackageInformation>(),
                           ServiceLocator::keyOf<AnalyticsService>(), ServiceLocator::keyOf<SecureStore>(),
                           ServiceLocator::keyOf<RemoteLogService>()})
        EXPECT_TRUE(locator.isReadySync(key)) << key.name();
    EXPECT_TRUE(locator.get<Preferences>()->hasPlatformStore());
    EXPECT_EQ(locator.get<PackageInformation>()->version, QStringLiteral("1.2.3"));
    EXPECT_EQ(locator.get<PackageInformation>()->packageName, QStringLiteral("com.zorvane.mac"));
    // install() sets no app id, so the name starts with the default prefix.
    EXPECT_EQ(locator.get<SecureStore>()->storeName(), QStringLiteral("brello_app_config_service"));
    // The registered secure store encrypts with the app key.
    ASSERT_TRUE(runTask(m_clock, locator.get<SecureStore>()->write(QStringLiteral("deviceID"), QStringLiteral("d-1"))));
    // Looks at the raw value the plugin holds, below SecureStore, and decrypts it with a
    // separately built cipher.
    EXPECT_EQ(AppCipher(kKey).decryptText(m_secure->values(QStringLiteral("brello_app_config_service")).at(QStringLiteral("deviceID"))),
              QStringLiteral("d-1"));
    // The app key itself never reaches the log.
    logProduction(QStringLiteral("key ") + kKey);
    EXPECT_FALSE(logLines().join('\n').contains(kKey));
}

// Preferences keep their identity and are only reloaded, so code that already holds them sees the
// fresh values. The analytics service and the secure store are new objects, and a pointer taken
// before the second run is out of date.
TEST_F(RegisterServicesTest, ASecondRunReloadsTheSamePreferencesAndReplacesTheRest)
{
    install();
    runTask(m_clock, registerServices());
    const auto preferences = serviceLocator().get<Preferences>();
    const auto analytics = serviceLocator().get<AnalyticsService>();
    const auto secureStore = serviceLocator().get<SecureStore>();
    // Drops the first run's reports so that the comparison below covers the second run alone.
    m_progress.clear();

    runTask(m_clock, registerServices());
    EXPECT_EQ(serviceLocator().get<Preferences>(), preferences);
    EXPECT_NE(serviceLocator().get<AnalyticsService>(), analytics);
    EXPECT_NE(serviceLocator().get<SecureStore>(), secureStore);
    // The first load does not count as a reload, so two runs give exactly one.
    EXPECT_EQ(m_preferences->reloads(), 1);
    EXPECT_EQ(m_progress, (std::vector<double>{2, 4, 5, 6, 7, 7.1, 7.2, 7.3, 8, 9}));
    const QStringList lines = logLines();
    // The log holds both runs: the loggers are not created (nor the file emptied) again.
    EXPECT_EQ(lines.count(QStringLiteral("----------PROD LOGS----------")), 2);
    // The file holds both runs, and the last "SDpgc" marks where the second one begins.
    const auto second = lines.lastIndexOf(QStringLiteral("SDpgc"));
    EXPECT_EQ(lines.mid(second, 4), (QStringList{"SDpgc", "Ir:S", "Irc:S", "RSc"}));
    EXPECT_EQ(lines.back(), QStringLiteral("Iarc"));
}

TEST_F(RegisterServicesTest, StartsAnalyticsOnlyForABundleIdOfTheTable)
{
    const struct {
        const char* bundleId;
        bool started;
    } cases[] = {{"com.zorvane.macos", true}, {"com.brellonet.app", true}, {"org.example.other", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleId);
        // Analytics starts once per process, so without these resets a start in one case would
        // still show in the next, and the last case could not be seen as off.
        resetServicesForTesting();
        resetLoggingForTesting();
        m_analytics->clear();
        // A fresh core makes starts() count this case only; install() then publishes it.
        m_core = std::make_shared<fakes::FakeHostedServiceCore>();
        install(QString::fromLatin1(c.bundleId));
        runTask(m_clock, registerServices());
        const auto analytics = serviceLocator().get<AnalyticsService>();
        ASSERT_NE(analytics, nullptr);
        EXPECT_EQ(analyticsBackEndInitialized(), c.started);
        EXPECT_EQ(analytics->hasClient(), c.started);
        if (c.started) {
            ASSERT_EQ(m_core->starts().size(), 1u);
            EXPECT_EQ(m_core->starts()[0].bundleId, c.bundleId);
            // The user property "type" is cleared first.
            ASSERT_FALSE(m_analytics->calls().empty());
            EXPECT_EQ(m_analytics->calls()[0].kind, "user_property");
            EXPECT_EQ(m_analytics->calls()[0].name, "type");
            EXPECT_EQ(m_analytics->calls()[0].value, std::nullopt);
        } else {
            EXPECT_TRUE(m_core->starts().empty());
            // The service is registered even when analytics is off, and callers may log without
            // checking: the event is dropped before it reaches the backend.
            runTask(m_clock, analytics->logEvent(QStringLiteral("ignored")));
            EXPECT_TRUE(m_analytics->calls().empty());
        }
    }
    // The table's own entry reaches the hosted service.
    EXPECT_EQ(analyticsOptionsFor(QStringLiteral("com.zorvane.macos")).appId, "1:123456789012:ios:0123456789abcdef012345");
    // An id without an entry gets empty options rather than an error, even though this same id did
    // start analytics above.
    EXPECT_EQ(analyticsOptionsFor(QStringLiteral("com.brellonet.app")).appId, "");
}

TEST_F(RegisterServicesTest, StartsAnalyticsOncePerProcess)
{
    install(QStringLiteral("com.zorvane.macos"));
    runTask(m_clock, registerServices());
    runTask(m_clock, registerServices());
    // The second run creates a new AnalyticsService, which still gets a client although the hosted
    // service is not started again.
    EXPECT_EQ(m_core->starts().size(), 1u);
    EXPECT_EQ(m_core->starts()[0].appId, "1:123456789012:ios:0123456789abcdef012345");
    EXPECT_TRUE(serviceLocator().get<AnalyticsService>()->hasClient());
}

// A refusal does not fail the start-up: the run completes and the service is there, only without a
// client.
TEST_F(RegisterServicesTest, AHostedServiceThatRefusesLeavesAnalyticsOff)
{
    m_core->setAccepts(false);
    install(QStringLiteral("com.zorvane.macos"));
    runTask(m_clock, registerServices());
    EXPECT_FALSE(serviceLocator().get<AnalyticsService>()->hasClient());
}

// Without a platform preference store, Preferences loads its saved map from the secure
// store first; the app's secure store and the remote log wait for it.
TEST_F(RegisterServicesTest, DependentsWaitForPreferencesToLoad)
{
    // The delay keeps the load open across a clock step, so the state in between can be checked.
    m_secure->setDelay(100ms);
    // Opens the default store, which has an empty name, and encrypts with the app key so that
    // Preferences can read the seed. This is also the first entry in openedNames().
    SecureStore defaults(m_secure->open({}), AppCipher(kKey));
    auto seeded = defaults.write(QString::fromLatin1(Preferences::kSavedMapKey), QStringLiteral("{\"globalMode\":false}"));
    ASSERT_TRUE(runTask(m_clock, std::move(seeded)));
    install(QStringLiteral("com.zorvane.mac"), /*withPreferenceStore=*/false);

    auto registration = registerServices();
    // The clock is not advanced here, so the delayed read is still pending during the next three
    // checks.
    processPendingEvents();
    EXPECT_FALSE(serviceLocator().isReadySync<Preferences>());
    // A service still waiting for its dependency is handed out as null, not as a half-built
    // object.
    EXPECT_EQ(serviceLocator().get<SecureStore>(), nullptr);
    EXPECT_EQ(serviceLocator().get<RemoteLogService>(), nullptr);
    runTask(m_clock, std::move(registration));

    const auto preferences = serviceLocator().get<Preferences>();
    EXPECT_FALSE(preferences->hasPlatformStore());
    EXPECT_EQ(preferences->getBool(QStringLiteral("globalMode")), false);
    // The default store was opened for the load, then the app's own store.
    const std::vector<QString> opened = m_secure->openedNames();
    // Index 0 is the open made by the seeding above, so the registration's own opens begin at
    // index 1.
    ASSERT_GE(opened.size(), 3u);
    EXPECT_EQ(opened[1], QString());
    EXPECT_EQ(opened[2], QStringLiteral("brello_app_config_service"));
    // Saves now go to the app's store.
    ASSERT_TRUE(runTask(m_clock, preferences->setBool(QStringLiteral("guest"), true)));
    EXPECT_EQ(m_secure->values(QStringLiteral("brello_app_config_service")).count(QStringLiteral("SharedPreferences")), 1u);
}

TEST_F(RegisterServicesTest, NamesTheSecureStoreAfterTheCurrentAppId)
{
    install();
    // Starts from what install() set, so only the app id differs. The copy has to be put back
    // before the run to take effect.
    ServiceEnvironment environment = serviceEnvironment();
    environment.appId = [] { return QStringLiteral("zorvane"); };
    setServiceEnvironment(std::move(environment));
    runTask(m_clock, registerServices());
    EXPECT_EQ(serviceLocator().get<SecureStore>()->storeName(), QStringLiteral("zorvane_app_config_service"));
}

TEST_F(RegisterServicesTest, AnAppIdNeverNamesAPathOfTheSecureStore)
{
    install();
    ServiceEnvironment environment = serviceEnvironment();
    // Dots and slashes are removed before the name is built: "../../.x/y" leaves "xy". The id
    // therefore cannot lead the store name into another directory.
    environment.appId = [] { return QStringLiteral("../../.x/y"); };
    setServiceEnvironment(std::move(environment));
    runTask(m_clock, registerServices());
    EXPECT_EQ(serviceLocator().get<SecureStore>()->storeName(), QStringLiteral("xy_app_config_service"));
}

// install() is not called, so there is no registry, no app key and no fake. Registration must
// still reach the last step, with each service in its reduced form.
TEST_F(RegisterServicesTest, CompletesWithoutAnyPlatformPlugin)
{
    ServiceEnvironment environment;
    setServiceEnvironment(std::move(environment));
    runTask(m_clock, registerServices());
    EXPECT_EQ(startupProgress(), 9);
    EXPECT_FALSE(serviceLocator().get<Preferences>()->hasPlatformStore());
    EXPECT_FALSE(serviceLocator().get<AnalyticsService>()->hasClient());
    // Without a plugin to hold the value, the write reports false instead of throwing.
    EXPECT_FALSE(runTask(m_clock, serviceLocator().get<SecureStore>()->write(QStringLiteral("k"), QStringLiteral("v"))));
}

// The load takes two hours, longer than registration is willing to wait. runTask gets three hours,
// so registration gives up first and the test sees its ServiceNotReady rather than the limit of
// runTask.
TEST_F(RegisterServicesTest, GivesUpOnAServiceThatNeverBecomesReady)
{
    SecureStore defaults(m_secure->open({}), AppCipher(kKey));
    auto seeded = defaults.write(QString::fromLatin1(Preferences::kSavedMapKey), QStringLiteral("{\"globalMode\":false}"));
    ASSERT_TRUE(runTask(m_clock, std::move(seeded)));
    // Set after the seed is written, so that only the reads of the registration are slowed down.
    m_secure->setDelay(std::chrono::hours(2));
    install(QStringLiteral("com.zorvane.mac"), /*withPreferenceStore=*/false);
    EXPECT_THROW(runTask(m_clock, registerServices(), std::chrono::hours(3)), ServiceNotReady);
    EXPECT_FALSE(logLines().contains(QStringLiteral("ir PS")));
    // The final 9 is reported only once the waits have succeeded, so a failed start-up stays at 8.
    EXPECT_EQ(startupProgress(), 8);

    // The reload given up on has ended; the read it started finishes later and changes
    // nothing: no values, and the preferences never turn ready behind the start-up's back.
    m_clock.runUntilIdle(50);
    const auto preferences = serviceLocator().get<Preferences>();
    // Preferences are already in the locator before they are ready, so a non-null pointer does not
    // mean that the values are loaded; readiness has to be asked for separately.
    ASSERT_NE(preferences, nullptr);
    // The seeded map does hold this key, so its absence shows that the late read was discarded.
    EXPECT_FALSE(preferences->containsKey(QStringLiteral("globalMode")));
    EXPECT_FALSE(serviceLocator().isReadySync<Preferences>());
    // Nothing waits on for them: what depends on the preferences has failed in turn.
    EXPECT_THROW(runTask(m_clock, serviceLocator().isReady<SecureStore>(std::chrono::seconds(1))), ServiceNotReady);
}
