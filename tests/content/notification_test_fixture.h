// A fresh process for the local notifications: the configuration's fixture, the virtual
// clock, a recording local-notification service, a fake URL launcher and analytics, all
// published as the app's platform.
#pragma once

#include "app/content/model/notifications/notification_service.h"
#include "app/startup/init_page_state.h"
#include "app/main/content_hooks.h"
#include "app/main/register_services.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/connection/model/vpn_channel.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/virtual_clock.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/local_notifications.h"

#include <limits>
#include <memory>
#include <vector>

namespace velmor::app {

// Records what the app asks of the notification service; refuses as the real one does.
class RecordingNotifications final : public engine::plugins::LocalNotifications {
public:
    // What initialize answers; a test sets it to false or to no value to play a service that
    // cannot be set up.
    std::optional<bool> initializeAnswer = true;
    std::optional<bool> permissionAnswer;
    int initializations = 0;
    // Kept from the last initialize, so a test can call it as a tap on a notification would.
    TapHandler onTap;
    std::vector<engine::plugins::ScheduledNotification> scheduled;
    std::vector<std::int64_t> cancelled;
    // "cancel <id> begins", "cancel <id> ends", "schedule <id>" in the order they happened.
    QStringList steps;
    // Each cancellation takes this long on the clock.
    std::chrono::milliseconds cancelTime{0};

    // The attempt is counted and the handler kept whatever the answer is, a refusal included.
    QCoro::Task<std::optional<bool>> initialize(TapHandler tap) override
    {
        ++initializations;
        onTap = std::move(tap);
        co_return initializeAnswer;
    }
    QCoro::Task<std::optional<bool>> permissionsEnabled() override { co_return permissionAnswer; }
    // Refuses an id outside the signed 32-bit range, such as 2147483648, and a time that is not
    // later than now; a time equal to now is refused too. A refusal leaves no trace in the steps
    // or in the list.
    QCoro::Task<bool> zonedSchedule(engine::plugins::ScheduledNotification notification) override
    {
        if (notification.id < std::numeric_limits<std::int32_t>::min()
            || notification.id > std::numeric_limits<std::int32_t>::max() || notification.atMs <= clock().nowMs())
            co_return false;
        steps << QStringLiteral("schedule %1").arg(notification.id);
        scheduled.push_back(std::move(notification));
        co_return true;
    }
    // The wait between the two steps makes overlaps visible. If a caller did not wait for the
    // cancellation of 7, "schedule 8" could land between "cancel 7 begins" and "cancel 7 ends".
    // The id counts as cancelled only after the wait.
    QCoro::Task<void> cancel(std::int64_t id) override
    {
        steps << QStringLiteral("cancel %1 begins").arg(id);
        co_await delay(cancelTime);
        cancelled.push_back(id);
        steps << QStringLiteral("cancel %1 ends").arg(id);
    }
    QCoro::Task<std::optional<engine::plugins::NotificationLaunchDetails>> launchDetails() override
    {
        co_return launch;
    }
    // No value, the default, stands for a start that no notification caused.
    std::optional<engine::plugins::NotificationLaunchDetails> launch;
};

// The platform and the app's services around a local-notification service of the test's.
class NotificationTestBase : public ConfigTest {
protected:
    // The singleton is reset first, so nothing from an earlier test is left in it. Both plugins
    // are published before the environment that points to their registry is set.
    explicit NotificationTestBase(std::shared_ptr<engine::plugins::LocalNotifications> service)
    {
        NotificationService::instance().resetForTesting();
        m_engine.registry().publish<engine::plugins::LocalNotifications>(std::move(service));
        m_engine.registry().publish<engine::plugins::UrlLauncher>(m_launcher);
        ServiceEnvironment environment;
        // A plain pointer into m_engine, valid only as long as the fixture lives.
        environment.plugins = &m_engine.registry();
        setServiceEnvironment(environment);
        serviceLocator().registerInstance<AnalyticsService>(m_analytics);
        configSeams().identity = [] {
            AppIdentityView identity;
            identity.version = QStringLiteral("2.0.0");
            return identity;
        };
    }
    // The destructor's body runs before the members are destroyed, so the environment lets go of
    // the registry while the engine still exists.
    ~NotificationTestBase() override
    {
        NotificationService::instance().resetForTesting();
        setServiceEnvironment(ServiceEnvironment{});
    }

    void setPreference(const char* key, const QString& value)
    {
        ASSERT_TRUE(runTask(m_preferences->setString(QString::fromLatin1(key), value)));
    }
    void agreeToPrivacyPolicy() { ASSERT_TRUE(runTask(m_preferences->setBool(QStringLiteral("privacyPolicyAgreed"), true))); }
    [[nodiscard]] std::optional<QString> storedText() const
    {
        return m_preferences->getString(QString::fromLatin1(kStoredNotificationsKey));
    }
    // The list is passed as JSON text inside a string, not as a nested array, so it is still to be
    // parsed by the code under test.
    void configureList(const char* list)
    {
        RemoteConfig::apply(Json{{"config", {{"notification_list", list}}}}, "en");
    }
    // Initialised, then the configured list scheduled, on virtual time.
    void schedule()
    {
        runTask(m_clock, initLocalNotifications(true));
        runTask(m_clock, scheduleConfiguredNotifications());
    }
    [[nodiscard]] std::vector<Json> events(const char* name)
    {
        // Reports may still be queued, so they are let through before the backend's calls are
        // read. The matches keep the order in which they were reported.
        processPendingEvents();
        std::vector<Json> found;
        for (const auto& call : m_backend->calls()) {
            if (call.kind == "event" && call.name == name)
                found.push_back(fromEncodable(engine::EncodableValue(call.parameters)));
        }
        return found;
    }

    VirtualClock m_clock{QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC)};
    // Declared after the clock, so it is destroyed first and the override ends while the clock
    // still exists.
    ScopedClockOverride m_installed{m_clock};
    engine::Engine m_engine;
    std::shared_ptr<testing::FakeUrlLauncher> m_launcher = std::make_shared<testing::FakeUrlLauncher>();
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    // Built from m_backend, which must therefore be declared above it.
    std::shared_ptr<AnalyticsService> m_analytics = std::make_shared<AnalyticsService>(m_backend);
};

// The public constructor creates the recorder and hands it to the private one, which passes it to
// the base as the published service and keeps a typed handle. What the app asks of the service can
// then be read through m_notifications.
class NotificationTest : public NotificationTestBase {
protected:
    NotificationTest() : NotificationTest(std::make_shared<RecordingNotifications>()) {}

    // Seconds from now of each scheduled notification, in order.
    [[nodiscard]] std::vector<qint64> scheduledInSeconds() const
    {
        // Counted from the clock's present time, so call it before moving the clock. The division
        // drops the rest: 34,999 ms count as 34 seconds.
        std::vector<qint64> seconds;
        for (const auto& notification : m_notifications->scheduled)
            seconds.push_back((notification.atMs - m_clock.nowMs()) / 1000);
        return seconds;
    }

    std::shared_ptr<RecordingNotifications> m_notifications;

private:
    // The base is initialised before the member, so it gets its copy of the pointer before the
    // member moves it away.
    explicit NotificationTest(std::shared_ptr<RecordingNotifications> recording)
        : NotificationTestBase(recording), m_notifications(std::move(recording))
    {
    }
};

} // namespace velmor::app
