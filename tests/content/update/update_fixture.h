// The update check and the update popup as the app runs them: the app root with its
// router and hooks, the fake runner on both channels, a URL launcher and a data folder of
// the test's, recorded analytics, and the virtual clock.
#pragma once

#include "app/content/model/update/installer_download.h"
#include "app/content/model/update/update_check.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/package_information.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/main/app_root.h"
#include "app/recovery/update_popup.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/fakes/fake_platform_info.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_clock.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/app_links.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::app::testing {

// Gives the app root a link source that stays silent: there is no initial link, and the listener
// is dropped, so no deep link can change the routes during a test. The fixed subscription id is
// enough because cancel does nothing.
class NoAppLinks final : public engine::plugins::AppLinks {
public:
    QCoro::Task<std::optional<QString>> initialLink() override { co_return std::nullopt; }
    int subscribe(Listener) override { return 1; }
    void cancel(int) override {}
};

// Most of what the app reads here is process-wide: configuration, channel, hosts, seams and the
// service locator. The fixture resets it before and after each test, and in between points it at
// its own members.
class UpdateFixture : public ::testing::Test {
protected:
    // The running version for the checks; a block must name something newer, such as 2.1.0, to be
    // offered.
    static constexpr const char* kAppVersion = "2.0.0";

    UpdateFixture()
    {
        RemoteConfig::resetForTesting();
        AppContext::resetForTesting();
        ApiHosts::resetForTesting();
        // Has to run before a derived constructor puts in its own seams, or it would wipe them.
        resetUpdateSeams();
        serviceLocator().resetForTesting();
        // setPackage registers PackageInformation again when a test changes the bundle, so the
        // locator must accept a second instance of a type.
        serviceLocator().setAllowReassignment(true);
        serviceLocator().registerInstance<Preferences>(m_preferences);
        serviceLocator().registerInstance<SecureStore>(m_secure);
        serviceLocator().registerInstance<ApiClient>(m_client);
        // The real service on top of the recording backend, so events() sees what the app's own
        // calls send.
        serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_analytics));
        setPackage("com.velmor.desktop");
        m_engine.registry().publish<engine::plugins::UrlLauncher>(m_launcher);
        m_engine.registry().publish<engine::plugins::Directories>(m_directories);
        ServiceEnvironment environment;
        environment.plugins = &m_engine.registry();
        environment.appMessenger = &m_engine.appMessenger();
        // The environment holds plain pointers into m_engine, so the destructor has to replace it
        // before the engine goes.
        setServiceEnvironment(environment);
        installAppHooks();
        // The first page stays still: no start-up sequence runs behind the dialogs.
        routePageBuilders().init = [](const NavigationContext&) {
            RoutePage page;
            page.view = QUrl(QStringLiteral("qrc:/Velmor/Shell/MessageDialog.qml"));
            page.state = std::make_unique<QObject>();
            return page;
        };
        // Built last, once the services, plugins, hooks and the still first page are in place,
        // since the root may use them from its construction on.
        m_root = std::make_unique<AppRoot>(&m_links);
        processPendingEvents();
    }
    ~UpdateFixture() override
    {
        // The root goes first, while the services and hooks it uses are still there. Leaving it to
        // member destruction would be too late, as the resets below would run before it.
        m_root.reset();
        // Runs what the closing root left in the event queue before the globals it may touch are
        // reset.
        processPendingEvents();
        resetRoutePageBuilders();
        resetUpdateSeams();
        setServiceEnvironment(ServiceEnvironment{});
        serviceLocator().resetForTesting();
        RemoteConfig::resetForTesting();
        AppContext::resetForTesting();
        ApiHosts::resetForTesting();
    }

    // May be called again within a test: it registers a new object in place of the old one and
    // changes the bundle only, the version stays 2.0.0.
    void setPackage(const char* bundleId)
    {
        auto package = std::make_shared<PackageInformation>();
        package->version = QString::fromLatin1(kAppVersion);
        package->packageName = QString::fromLatin1(bundleId);
        serviceLocator().registerInstance<PackageInformation>(package);
    }

    // Applies a configuration with this update block and these values.
    static void configure(const Json& block, const Json& values = Json::object())
    {
        (void)RemoteConfig::apply(Json{{"config", values}, {"app_update", block}}, QStringLiteral("en"));
    }

    [[nodiscard]] std::shared_ptr<RouteEntry> topRoute() const { return m_root->router()->rootNavigator()->top(); }
    // Looks at the top entry only. Null means no entry, a page, or a dialog of another kind on
    // top, so a message dialog under a popup is not found.
    [[nodiscard]] MessageDialogState* topDialog() const
    {
        const auto top = topRoute();
        return top && top->kind() == RouteKind::Dialog ? qobject_cast<MessageDialogState*>(top->pageState()) : nullptr;
    }
    [[nodiscard]] UpdatePopupDialogState* topPopup() const
    {
        const auto top = topRoute();
        return top && top->kind() == RouteKind::Dialog ? qobject_cast<UpdatePopupDialogState*>(top->pageState()) : nullptr;
    }
    // The views of the open dialogs, joined by spaces, for failure messages that have to tell
    // which dialog was left open.
    [[nodiscard]] QString dialogViews() const
    {
        QStringList views;
        for (const auto& entry : m_root->router()->rootNavigator()->entries())
            if (entry->kind() == RouteKind::Dialog)
                views << entry->view().toString();
        return views.join(' ');
    }
    // Counts dialogs of every kind at every depth, progress dialogs included, so zero says more
    // than a null topDialog().
    [[nodiscard]] int dialogCount() const
    {
        int count = 0;
        for (const auto& entry : m_root->router()->rootNavigator()->entries())
            count += entry->kind() == RouteKind::Dialog ? 1 : 0;
        return count;
    }
    // Runs what is due now, then moves virtual time on.
    void advance(std::chrono::milliseconds duration)
    {
        // Work that is already queued may start a timer. It has to run before the clock moves, or
        // that timer would count from the later time and miss its moment.
        processPendingEvents();
        m_clock.advance(duration);
        processPendingEvents();
    }
    // Moves virtual time on in steps of 100 ms while real work (loopback exchanges) goes on,
    // until `done` holds; false when it does not within 10 s of real time.
    bool advanceUntil(const std::function<bool()>& done)
    {
        return processEventsUntil([&] {
            // Each poll moves the clock before asking, so a 300 ms pause takes at least three
            // polls, and time passes even if `done` holds from the start.
            m_clock.advance(std::chrono::milliseconds(100));
            return done();
        }, std::chrono::seconds(10));
    }
    // Counts since the start of the test or the last clear() of the backend, so a test that loops
    // has to clear it to count each round alone.
    [[nodiscard]] std::size_t events(const std::string& name) const
    {
        std::size_t count = 0;
        for (const auto& call : m_analytics->calls())
            count += call.kind == "event" && call.name == name ? 1 : 0;
        return count;
    }
    [[nodiscard]] static QString translated(const char* key)
    {
        return appLocaleModel()->translate(QString::fromLatin1(key));
    }

    // Starts at the real time: the stand-in service checks the requests' timestamps.
    VirtualClock m_clock{QDateTime::currentDateTimeUtc()};
    // Declared right after the clock, so it is in force before the members below are built and is
    // lifted before the clock is destroyed.
    ScopedClockOverride m_clockInstalled{m_clock};
    // Comes before m_directories, whose initialiser takes its path. The folder and what was
    // downloaded into it are removed with the fixture.
    QTemporaryDir m_data;
    engine::Engine m_engine;
    // Built on the engine's host messenger, so it has to stay below m_engine and be destroyed
    // before it.
    FakeRunner m_runner{m_engine.hostMessenger(), FakeRunner::Mode::Helper};
    std::shared_ptr<FakeUrlLauncher> m_launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<fakes::FakeDirectories> m_directories = std::make_shared<fakes::FakeDirectories>(m_data.path());
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_analytics = std::make_shared<fakes::RecordingAnalyticsBackend>();
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    // Must stay above m_secure, whose initialiser opens the store through it.
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    // Declared above m_root, which is given its address, so it outlives the root.
    NoAppLinks m_links;
    std::unique_ptr<AppRoot> m_root;
};

} // namespace velmor::app::testing
