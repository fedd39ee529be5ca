// The app context: the device id's three sources, the device fields, the identity map
// with its status and analytics copies, the tablet flag, the store-build table, and the
// runner's "init" with the device identity.
#include "app/connection/model/connection_controller.h"
#include "app/main/app_context_wiring.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/request_signing.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Tasks run against the fixture's clock, and both helpers go through the service locator, so
// registerAll() has to come before either is used.
class AppContextTest : public DesktopServicesTest {
protected:
    void storeDeviceId(const QString& id)
    {
        ASSERT_TRUE(runTask(m_clock, serviceLocator().get<SecureStore>()->write(QStringLiteral("deviceID"), id)));
    }

    [[nodiscard]] std::shared_ptr<ConnectionController> controller() const
    {
        return serviceLocator().get<ConnectionController>();
    }
};

TEST_F(AppContextTest, TheDeviceIdComesFromTheStoreThenTheSystemGuidThenChance)
{
    const QString guid = *fakes::sampleDeviceRecord().systemGUID;
    // A case without an expected id can only be checked for its form and for changing between
    // runs.
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool withGuid;
        std::optional<QString> expected; // none: random
    };
    // The first case has both a stored id and a GUID and so proves the precedence. The second
    // shows that an empty stored string is passed over and the hash of the GUID is used.
    const Case cases[] = {
        {"stored", QStringLiteral("00112233445566778899aabbccddeeff"), true,
         QStringLiteral("00112233445566778899aabbccddeeff")},
        {"empty stored id is ignored", QString(), true, md5Hex(guid)},
        {"system guid", std::nullopt, true, md5Hex(guid)},
        {"nothing", std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Services and context are both dropped, so that neither a stored id nor a cached one
        // reaches the next case.
        resetServicesForTesting();
        AppContext::resetForTesting();
        if (!c.withGuid)
            m_device->record().systemGUID.reset();
        registerAll();
        // The store exists only once the services are registered, and the id has to be in it
        // before the setup looks for one.
        if (c.stored)
            storeDeviceId(*c.stored);
        runTask(m_clock, setUpAppContext());
        const QString first = AppContext::deviceId();
        ASSERT_EQ(first.size(), 32);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
        if (c.expected) {
            EXPECT_EQ(first, *c.expected);
        }

        // A second process (a fresh context) gets the same id unless it was drawn by chance.
        AppContext::resetForTesting();
        runTask(m_clock, setUpAppContext());
        if (c.expected) {
            EXPECT_EQ(AppContext::deviceId(), first);
        } else {
            // Two random ids of 32 hex digits could in theory be equal, but the chance is
            // negligible.
            EXPECT_NE(AppContext::deviceId(), first);
        }
        EXPECT_EQ(AppContext::systemGuid(), c.withGuid ? guid : QString());
        // Puts back the GUID that a case may have removed, since the fake device outlives the
        // loop's reset.
        m_device->record() = fakes::sampleDeviceRecord();
    }
}

TEST_F(AppContextTest, SetsTheDeviceFieldsAndHandsTheIdentityToStatusAndAnalytics)
{
    setPreference(QStringLiteral("app"), QStringLiteral("velmorapp"));
    setPreference(QStringLiteral("resetChannel"), QStringLiteral("web"));
    setPreference(QStringLiteral("countryCode"), QStringLiteral("US_auto"));
    setPreference(QStringLiteral("host"), QStringLiteral("https://override.example"));
    registerAll();
    // Set before the setup, which copies it into the identity. It must appear as clipboard_source
    // and leave the source field alone.
    AppContext::setSource(QStringLiteral("partner"));
    // The marketing name fills deviceModelName() and the status field device_model, while
    // deviceModel() keeps the plain name.
    m_device->setMarketingName(QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    runTask(m_clock, setUpAppContext());

    EXPECT_TRUE(AppContext::isSetUp());
    EXPECT_EQ(AppContext::deviceName(), QStringLiteral("Ada's Laptop"));
    EXPECT_EQ(AppContext::deviceBrand(), QStringLiteral("apple"));
    EXPECT_EQ(AppContext::deviceModel(), QStringLiteral("ThinkPad X1 Carbon"));
    EXPECT_EQ(AppContext::deviceModelName(), QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    // The dumped text is compared, so the order of the keys is part of the check and not only
    // their values.
    const std::string expectedInfo = std::string("{\"computerName\":\"Ada's Laptop\",\"model\":\"ThinkPad X1 Carbon\",")
                                     + "\"systemGUID\":\"0123456789abcdef0123456789abcdef\","
                                     + "\"osVersion\":\"Debian GNU/Linux 12 (Bookworm)\"}";
    EXPECT_EQ(AppContext::deviceInfo().dump(), expectedInfo);

    const Json& status = globalStatus().values();
    EXPECT_EQ(status["app"], "velmorapp");
    EXPECT_EQ(status["version"], "1.2.3");
    EXPECT_EQ(status["build"], "45");
    // The brand word, not the install source.
    EXPECT_EQ(status["source"], "velmor");
    EXPECT_EQ(status["clipboard_source"], "partner");
    EXPECT_EQ(status["channel"], "web");
    EXPECT_EQ(status["platform"], "macos");
    EXPECT_EQ(status["device"], AppContext::deviceId().toStdString());
    EXPECT_EQ(status["device_model"], "ThinkPad X1 Carbon Gen 9");
    EXPECT_EQ(status["os_version"], "Debian GNU/Linux 12 (Bookworm)");
    EXPECT_EQ(status["is_physical_device"], 0);
    // For "US_auto" the country is the part before the underscore; for "JP_DE" in the next test it
    // is the part after it, and the first part becomes the manual code.
    EXPECT_EQ(status["country"], "US");
    // The manual code equals the current one: no value.
    EXPECT_TRUE(status["country_manual"].is_null());
    EXPECT_TRUE(status["global_mode"].is_boolean());

    // The analytics defaults are read only after the pending events have run, unlike the status
    // above, which is complete when the setup returns.
    processPendingEvents();
    const Json& defaults = serviceLocator().get<AnalyticsService>()->defaultParameters();
    EXPECT_EQ(defaults["device"], status["device"]);
    // The current host is not a known one, so the saved override host is named.
    EXPECT_EQ(defaults["test_hub"], "https://override.example");

    // The controller now has the app's identity for the runner.
    EXPECT_EQ(AppContext::appId(), QStringLiteral("velmorapp"));
}

TEST_F(AppContextTest, KeysWithoutValueStayEmptyInTheIdentity)
{
    // Two different codes, so that the manual one is kept: country DE, manual JP.
    setPreference(QStringLiteral("countryCode"), QStringLiteral("JP_DE"));
    registerAll();
    // With each host reported as known, there is no override to name and test_hub stays null, the
    // reverse of the test above.
    desktopSeams().isKnownHost = [](const QString&) { return true; };
    runTask(m_clock, setUpAppContext());
    const Json& status = globalStatus().values();
    EXPECT_TRUE(status["clipboard_source"].is_null());
    EXPECT_EQ(status["country"], "DE");
    EXPECT_EQ(status["country_manual"], "JP");
    // No app or channel preference is set here, so these two are the defaults, while the fields
    // without a default are null.
    EXPECT_EQ(status["app"], "brello");
    EXPECT_EQ(status["channel"], "seo");
    processPendingEvents();
    EXPECT_TRUE(serviceLocator().get<AnalyticsService>()->defaultParameters()["test_hub"].is_null());
}

TEST_F(AppContextTest, FailsWhenTheDeviceCannotBeDescribed)
{
    registerAll();
    // The error must reach the caller, and the context must not report itself as set up after it.
    m_device->setFailing(true);
    EXPECT_THROW(runTask(m_clock, setUpAppContext()), std::runtime_error);
    EXPECT_FALSE(AppContext::isSetUp());
}

TEST_F(AppContextTest, TheTabletFlagFollowsTheFirstViewsShortestSide)
{
    struct Case {
        std::optional<engine::plugins::ViewGeometry> view;
        bool tablet;
    };
    // The physical size is divided by the ratio and the shorter side compared with 600. 1200 / 2.0
    // gives exactly 600 and counts as a tablet, 1199 / 2.0 gives 599.5 and does not.
    const Case cases[] = {
        {engine::plugins::ViewGeometry{QSize(840, 1440), 2.0}, false}, // 420 x 720
        {engine::plugins::ViewGeometry{QSize(1200, 1600), 2.0}, true},  // 600 x 800
        {engine::plugins::ViewGeometry{QSize(1199, 1600), 2.0}, false},
        {engine::plugins::ViewGeometry{QSize(1024, 768), 1.0}, true},
        {engine::plugins::ViewGeometry{QSize(1024, 768), 0.0}, false}, // no ratio: unchanged
        {std::nullopt, false},
    };
    registerAll();
    for (const auto& c : cases) {
        // The flag must start from false each time: the case with ratio 0 leaves it unchanged and
        // follows one that set it to true.
        AppContext::resetForTesting();
        m_screens->setView(c.view);
        runTask(m_clock, setUpAppContext());
        EXPECT_EQ(AppContext::isTablet(), c.tablet)
            << (c.view ? c.view->physicalSize.width() : 0) << "x" << (c.view ? c.view->physicalSize.height() : 0);
    }
}

TEST(StoreBuild, OnlyTheTablesChannelForTheBundleIdIsAStoreBuild)
{
    struct Case {
        const char* bundleId;
        const char* channel;
        bool store;
    };
    // The pairs show that both parts must match. One bundle id appears with its own channel and
    // with a wrong one, another is merely the beginning of a listed id, and an empty id has no
    // store channel.
    const Case cases[] = {
        {"com.zorvane.macos", "macappstore", true}, {"com.zorvane.macos", "seo", false},
        {"net.kovex.appstore", "appstore", true},   {"com.zorvane.app", "googleplay", true},
        {"com.zorvane.store", "googleplay", true},  {"com.brellonet.appstore", "brello_appstore", true},
        {"com.brellonet.app", "googleplay", true},  {"com.brellonet.app", "appstore", false},
        {"com.zorvane.mac", "macappstore", false},  {"", "seo", false},
    };
    for (const auto& c : cases) {
        const auto channel = storeChannelByBundleId(QString::fromLatin1(c.bundleId));
        // An id without an entry gives an empty optional; testing it first keeps it from being
        // dereferenced.
        EXPECT_EQ(channel && *channel == QLatin1String(c.channel), c.store) << c.bundleId << " " << c.channel;
    }
}

TEST_F(AppContextTest, IsStoreBuildIsDecidedOnceFromTheBundleAndChannel)
{
    setPreference(QStringLiteral("resetChannel"), QStringLiteral("macappstore"));
    registerAll(QStringLiteral("com.zorvane.macos"));
    // This first call fixes the answer. The change to "seo", a channel that does not match this
    // bundle id, therefore comes too late to alter it.
    EXPECT_TRUE(AppContext::isStoreBuild());
    AppContext::setChannel(QStringLiteral("seo"));
    EXPECT_TRUE(AppContext::isStoreBuild());
}

TEST_F(AppContextTest, StartNativeTunnelSendsTheLowerCasedIdentityThenReadsTheProperties)
{
    // Mixed case on purpose, so that the lower-casing of the app name can be seen in the
    // arguments.
    setPreference(QStringLiteral("app"), QStringLiteral("VelmorApp"));
    registerAll();
    runTask(m_clock, setUpAppContext());
    // Calls and progress from the setup are dropped, so the checks below count only what
    // startNativeTunnel() causes.
    m_runner.clearCalls();
    m_progress.clear();
    runTask(m_clock, startNativeTunnel(controller()));
    processPendingEvents();

    EXPECT_EQ(m_progress, std::vector<double>{26});
    const auto calls = m_runner.callsOf("init");
    ASSERT_EQ(calls.size(), 1u);
    const auto* map = calls.front().arguments.getIf<engine::EncodableMap>();
    ASSERT_NE(map, nullptr);
    const auto text = [map](const char* key) {
        const auto* value = map->find(key);
        return value && value->getIf<std::string>() ? *value->getIf<std::string>() : std::string("<none>");
    };
    EXPECT_EQ(text("app"), "velmorapp");
    EXPECT_EQ(text("device_name"), "ada's laptop");
    EXPECT_EQ(text("device_brand"), "apple");
    EXPECT_EQ(text("device_model"), "thinkpad x1 carbon");
    EXPECT_EQ(text("device_os_version"), "debian gnu/linux 12 (bookworm)");
    // Exactly the five fields above: an extra argument would fail here.
    EXPECT_EQ(map->size(), 5u);
    // The property reads start after "init".
    const auto methods = m_runner.methods();
    ASSERT_FALSE(methods.empty());
    // Together with the count below this checks the order: the properties are read, but not ahead
    // of "init".
    EXPECT_EQ(methods.front(), "init");
    EXPECT_GT(m_runner.countOf("tunnel_property"), 0);
}

TEST_F(AppContextTest, AFailedInitIsLoggedByTheWrapperAndCountsAsDone)
{
    registerAll();
    runTask(m_clock, setUpAppContext());
    // Set after the setup, so only the start of the tunnel meets the error.
    m_runner.setAnswer("init", FakeRunner::Answer::error("xpc_connection_error", "no helper"));
    EXPECT_NO_THROW(runTask(m_clock, startNativeTunnel(controller())));
    // One call means that the failed "init" was really sent and was not repeated.
    EXPECT_EQ(m_runner.countOf("init"), 1);
}

} // namespace
} // namespace velmor::app::testing
