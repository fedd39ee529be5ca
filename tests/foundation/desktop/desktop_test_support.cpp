/*
 * Gives each desktop test a clean process. The constructor clears process-wide state and points
 * the progress, error and exit hooks at the fixture's vectors; the destructor clears that state
 * again. A test calls install(), or registerAll() to start the services as well, which publishes
 * the fakes in the engine's registry and hands over an environment pointing at it. The fakes stay
 * members of the fixture, so a test can prepare them and later read what the app did.
 */
#include "tests/foundation/desktop/desktop_test_support.h"

#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/desktop/toolkit_binding.h"
#include "app/main/tray_listener.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/transport/api_hosts.h"
#include "tests/support/log_lines.h"
#include "tests/support/run_task.h"

namespace velmor::app::testing {

namespace {

namespace plugins = engine::plugins;

// What is cleared here outlives a fixture, so without this a test would start with what the one
// before it left.
void resetProcess()
{
    resetServicesForTesting();
    resetLoggingForTesting();
    AppContext::resetForTesting();
    resetInstallParamsForTesting();
    resetDesktopSeams();
    resetTrayItemsForTesting();
    resetUiBindingForTesting();
    globalStatus().clearForTesting();
    ApiHosts::resetForTesting();
    setStartupProgressListener({});
    setAsyncErrorHandler({});
    setAppKey(QString());
}

} // namespace

DesktopServicesTest::DesktopServicesTest()
{
    resetProcess();
    // The hooks come after resetProcess(), which would clear the progress and error ones again.
    setStartupProgressListener([this](double value) { m_progress.push_back(value); });
    setAsyncErrorHandler([this](std::exception_ptr error) { m_asyncErrors.push_back(describeException(error)); });
    setProcessEnder([this](int code) { m_exitCodes.push_back(code); });
}

DesktopServicesTest::~DesktopServicesTest()
{
    // Tasks still waiting on the virtual clock finish before the fakes go.
    processPendingEvents();
    // Members are destroyed after this body, so the progress and error hooks are dropped while the
    // vectors they append to still exist.
    resetProcess();
}

void DesktopServicesTest::install(const QString& bundleId)
{
    auto& registry = m_engine.registry();
    registry.publish<plugins::Directories>(std::make_shared<fakes::FakeDirectories>(m_dir.path()));
    registry.publish<plugins::PackageInfoProvider>(std::make_shared<fakes::FakePackageInfo>(
        plugins::PackageInfo{QStringLiteral("VelmorVPN"), bundleId, QStringLiteral("1.2.3"), QStringLiteral("45")}));
    // From here on the registry shares the fixture's own fakes; the two above are made for this
    // call and not kept.
    registry.publish<plugins::SecureStorePlugin>(m_secure);
    registry.publish<plugins::AnalyticsBackend>(m_analytics);
    registry.publish<plugins::HostedServiceCore>(m_core);
    registry.publish<plugins::PreferenceStore>(m_preferences);
    registry.publish<plugins::Tray>(m_tray);
    registry.publish<plugins::WindowManager>(m_window);
    registry.publish<plugins::Clipboard>(m_clipboard);
    registry.publish<plugins::DeviceInfo>(m_device);
    registry.publish<plugins::ScreenGeometry>(m_screens);

    ServiceEnvironment environment;
    environment.plugins = &registry;
    environment.appMessenger = &m_engine.appMessenger();
    environment.appKey = kTestAppKey;
    // A callable, so the id is looked up when asked for and not fixed at install().
    environment.appId = [] { return AppContext::appId(); };
    environment.developmentBuild = true;
    AnalyticsOptions options;
    options.apiKey = std::string(39, 'k');
    options.appId = "1:123456789012:ios:0123456789abcdef012345";
    options.messagingSenderId = "123456789012";
    options.projectId = "velmor-test";
    options.storageBucket = "velmor-test-files";
    // Only this bundle id has options, so install() with another id leaves that id without
    // analytics options.
    environment.analyticsOptions = {{QStringLiteral("com.zorvane.macos"), options}};
    setServiceEnvironment(std::move(environment));
}

void DesktopServicesTest::registerAll(const QString& bundleId)
{
    install(bundleId);
    runTask(m_clock, registerServices());
}

void DesktopServicesTest::setPreference(const QString& key, engine::plugins::PreferenceStore::Value value)
{
    // A failed ASSERT ends only this helper: the test is marked as failed but its next line still
    // runs.
    ASSERT_TRUE(runTask(m_clock, m_preferences->setValue(key, std::move(value))));
}

QStringList DesktopServicesTest::logLines() const
{
    return velmor::test::logFileMessageLines(m_dir.path());
}

std::vector<fakes::RecordingAnalyticsBackend::Call> DesktopServicesTest::events(const std::string& name) const
{
    // Copies in sending order, empty when nothing matches; calls of another kind with the same
    // name are left out.
    std::vector<fakes::RecordingAnalyticsBackend::Call> found;
    for (const auto& call : m_analytics->calls()) {
        if (call.kind == "event" && call.name == name)
            found.push_back(call);
    }
    return found;
}

} // namespace velmor::app::testing
