// The background entry points: the timed-out event, a run whose configuration is not due,
// the record of each run, the hosts a run tries, and the foreground task's handler.
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/main/background_tasks.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/transport/api_hosts.h"
#include "tests/foundation/desktop/fake_background_tasks.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The tests run the background code on a virtual clock with fake plugins in place of the system's.
// The fixture publishes the fakes in the engine's registry and swaps the silent start-up for a
// counter. A test then sets its preferences, calls install() or registerAll(), and either delivers
// an event through a fake or awaits a background function directly. The outcome is read back from
// preferences, recorded events, the log and the counter. Seams and remote configuration outlive a
// single test, so they are reset before and after each one.
QCoro::Task<void> countedStartupOnce(int* count)
{
    ++*count;
    co_return;
}

class BackgroundTest : public DesktopServicesTest {
protected:
    BackgroundTest()
    {
        resetBackgroundSeams();
        RemoteConfig::resetForTesting();
        // The counting coroutine takes a pointer as a parameter, which is kept in its own frame,
        // so it does not depend on this lambda while it runs. The lambda does hold the fixture,
        // which is why the destructor has to reset the seams.
        backgroundSeams().runStartupOnceSilently = [this] { return countedStartupOnce(&m_startupRuns); };
        m_engine.registry().publish<engine::plugins::BackgroundFetch>(m_fetch);
        m_engine.registry().publish<engine::plugins::ForegroundTask>(m_foreground);
    }
    ~BackgroundTest() override
    {
        // Late events are handled first, while the counter and the fakes still exist: members are
        // destroyed only after this body ends.
        processPendingEvents();
        resetBackgroundSeams();
        RemoteConfig::resetForTesting();
    }

    // Follows the virtual clock, so a time that is needed later must be taken before the clock is
    // advanced.
    [[nodiscard]] QString localNowText() const
    {
        return localDateTimeText(*DateTime::fromMillisecondsSinceEpoch(m_clock.nowMs(), false));
    }

    // A missing key and a value that is not a string both give nullopt, so comparing the result
    // with an expected text fails in either case.
    [[nodiscard]] std::optional<QString> preference(const QString& key) const
    {
        const auto value = m_preferences->value(key);
        if (!value || !std::holds_alternative<QString>(*value))
            return std::nullopt;
        return std::get<QString>(*value);
    }

    int m_startupRuns = 0;
    // The fixture keeps the same objects it publishes, so a test can deliver events to them and
    // read what the code under test reported back.
    std::shared_ptr<fakes::FakeBackgroundFetch> m_fetch = std::make_shared<fakes::FakeBackgroundFetch>();
    std::shared_ptr<fakes::FakeForegroundTask> m_foreground = std::make_shared<fakes::FakeForegroundTask>();
};

// Returns a marker for a parameter that is absent or not a string, which keeps it apart from one
// that was sent empty, as last_run is on a first run.
std::string textOf(const engine::EncodableMap& map, const char* key)
{
    const auto* value = map.find(key);
    return value && value->getIf<std::string>() ? *value->getIf<std::string>() : std::string("<none>");
}

TEST(BackgroundTexts, LastRunKeepsTheDateHoursAndMinutes)
{
    struct Case {
        const char* previous;
        const char* lastRun;
    };
    // The expected text ends three characters before the point. In the first case the point is at
    // index 19, so 16 characters stay and ":30.123" goes. "abc.d" has its point at index 3 and
    // leaves nothing, while "ab.c" has fewer than three characters before the point and is
    // returned whole.
    const Case cases[] = {
        {"2024-05-01 10:20:30.123", "2024-05-01 10:20"},
        {"2024-05-01 10:20:30.123456", "2024-05-01 10:20"},
        {"", ""},
        {"no point", "no point"},
        {"ab.c", "ab.c"},
        {"abc.d", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastRunText(QString::fromLatin1(c.previous)), QString::fromLatin1(c.lastRun)) << c.previous;

    // The state is the first letter of each word in lower case, whatever the case of the input.
    EXPECT_EQ(backgroundRunState(QStringLiteral("background"), QStringLiteral("headless")), QStringLiteral("bh"));
    EXPECT_EQ(backgroundRunState(QStringLiteral("Foreground"), QStringLiteral("Headless")), QStringLiteral("fh"));
}

TEST_F(BackgroundTest, ATimedOutEventOnlyLogsAndFinishes)
{
    install();
    registerBackgroundEntryPoints();
    runTask(m_clock, m_fetch->deliver({QStringLiteral("com.velmor.fetch"), true}));
    EXPECT_EQ(m_fetch->finishedTasks(), QStringList{QStringLiteral("com.velmor.fetch")});
    // A timed-out event must end before any set-up: no preference store is registered, the
    // headless flag stays off and the runner sees no call. The task is still reported as finished,
    // once.
    EXPECT_FALSE(serviceLocator().isRegistered<Preferences>());
    EXPECT_FALSE(runningHeadless());
    EXPECT_TRUE(m_runner.calls().empty());
}

TEST_F(BackgroundTest, ARunWhoseConfigurationIsNotDueRecordsItselfAndLoadsNothing)
{
    // An hour after the virtual now.
    setPreference(QStringLiteral("nextConfig"), QStringLiteral("2024-01-01 01:00:00.000"));
    install();
    registerBackgroundEntryPoints();
    runTask(m_clock, m_fetch->deliver({QStringLiteral("com.velmor.fetch"), false}));
    processPendingEvents();

    EXPECT_TRUE(runningHeadless());
    // The fetch path uses a 15 minute interval; the foreground test below expects 0.
    EXPECT_EQ(RemoteConfig::refreshMinutes(), 15);
    EXPECT_TRUE(AppContext::isSetUp());
    EXPECT_EQ(preference(QStringLiteral("backgroundLastRun")), localNowText());
    const auto runs = events("scheduled_process_run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(textOf(runs[0].parameters, "type"), "background - headless");
    // The stored nextConfig lies an hour ahead, so the run stops after recording itself and never
    // reaches the start-up.
    EXPECT_EQ(m_startupRuns, 0);
    EXPECT_EQ(m_fetch->finishedTasks(), QStringList{QStringLiteral("com.velmor.fetch")});
    // The run's own loggers start with its services, so the line of the event itself comes
    // before there is a log.
    EXPECT_TRUE(logLines().contains(QStringLiteral("[BackgroundFetch] Event background: background - headless")));
}

TEST_F(BackgroundTest, WithNoHostToTryTheRunHandsOverToTheStartUpsDiscovery)
{
    install();
    // Neither nextConfig nor a host is set here, so the configuration is not held back and the
    // list of hosts is empty.
    runTask(m_clock, backgroundFetchTask(QStringLiteral("background")));
    EXPECT_EQ(m_startupRuns, 1);
}

TEST_F(BackgroundTest, EachRunIsRecordedWithTheTimeSinceThePreviousOne)
{
    registerAll();
    runTask(m_clock, recordScheduledRun(QStringLiteral("Background"), QStringLiteral("headless")));
    const QString first = localNowText();
    EXPECT_EQ(preference(QStringLiteral("backgroundLastRun")), first);
    // The extra 59 seconds show that the duration counts whole minutes: 5459 seconds must give 90,
    // where rounding would give 91.
    m_clock.advance(std::chrono::minutes(90) + 59s);
    runTask(m_clock, recordScheduledRun(QStringLiteral("Background"), QStringLiteral("headless")));
    runTask(m_clock, recordScheduledRun(QStringLiteral("foreground"), QString()));

    const auto runs = events("scheduled_process_run");
    ASSERT_EQ(runs.size(), 3u);
    const auto* firstValue = runs[0].parameters.find("value");
    ASSERT_NE(firstValue, nullptr);
    // Booleans go to the back end as 1 and 0.
    EXPECT_EQ(firstValue->getIf<std::int32_t>() ? *firstValue->getIf<std::int32_t>()
                                                : (firstValue->getIf<std::int64_t>() ? static_cast<int>(*firstValue->getIf<std::int64_t>()) : -1),
              1);
    // The event keeps the id's capital letter, although the same run was stored under
    // backgroundLastRun with a small one.
    EXPECT_EQ(textOf(runs[0].parameters, "type"), "Background - headless");
    EXPECT_EQ(textOf(runs[0].parameters, "last_run"), "");
    // Sixteen characters cover the date, hours and minutes, the same cut that lastRunText makes.
    EXPECT_EQ(textOf(runs[1].parameters, "last_run"), first.left(16).toStdString());
    const auto* duration = runs[1].parameters.find("duration");
    ASSERT_NE(duration, nullptr);
    const std::int64_t minutes = duration->getIf<std::int64_t>() ? *duration->getIf<std::int64_t>()
                                                                 : (duration->getIf<std::int32_t>() ? *duration->getIf<std::int32_t>() : -1);
    EXPECT_EQ(minutes, 90);
    // No mode: the type is the id and a blank.
    EXPECT_EQ(textOf(runs[2].parameters, "type"), "foreground ");
    EXPECT_EQ(preference(QStringLiteral("backgroundLastRun")), localNowText());
}

TEST_F(BackgroundTest, TheHostsToTryComeInOrderEachOnce)
{
    setPreference(QStringLiteral("host"), QStringLiteral("https://admin.example"));
    registerAll();
    ApiHosts::setCurrent(QStringLiteral("https://current.example"));
    // The current host appears again among the saved ones, next to an empty entry, so the expected
    // lists show that both are dropped.
    backgroundSeams().savedHosts = [] {
        return QStringList{QStringLiteral("https://saved-1.example"), QStringLiteral("https://current.example"),
                           QString(), QStringLiteral("https://saved-2.example")};
    };
    HeadlessAccount user;
    user.hasRole = [](const QString&) { return false; };
    HeadlessAccount admin;
    admin.hasRole = [](const QString& role) { return role == QLatin1String("admin"); };

    EXPECT_EQ(backgroundHostsToTry(user), (QStringList{"https://current.example", "https://saved-1.example",
                                                       "https://saved-2.example"}));
    // The host from the preferences is tried only for an account with the admin role, right after
    // the current one.
    EXPECT_EQ(backgroundHostsToTry(admin),
              (QStringList{"https://current.example", "https://admin.example", "https://saved-1.example",
                           "https://saved-2.example"}));
    // Without a current host, current.example is no longer a repeat and keeps its saved place
    // between the other two.
    ApiHosts::setCurrent(QString());
    EXPECT_EQ(backgroundHostsToTry(user), (QStringList{"https://saved-1.example", "https://current.example",
                                                       "https://saved-2.example"}));
}

TEST_F(BackgroundTest, TheForegroundHandlerRunsWithoutTheDefaultInterval)
{
    setPreference(QStringLiteral("nextConfig"), QStringLiteral("2024-01-01 01:00:00.000"));
    install();
    registerBackgroundEntryPoints();
    m_foreground->repeat();
    EXPECT_FALSE(m_foreground->hasTaskHandler()) << "no handler before the service starts the task";
    m_foreground->start();
    ASSERT_TRUE(m_foreground->hasTaskHandler());
    m_foreground->repeat();
    // The repeat is not awaited, so the loop handles events and jumps the clock to the next timer
    // until the run is recorded. The limit of 100 turns makes a run that never records fail below
    // instead of hanging.
    for (int turn = 0; turn < 100 && events("scheduled_process_run").empty(); ++turn) {
        processPendingEvents();
        if (const auto next = m_clock.timeUntilNextTimer())
            m_clock.advance(*next);
    }
    EXPECT_EQ(RemoteConfig::refreshMinutes(), 0);
    const auto runs = events("scheduled_process_run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(textOf(runs[0].parameters, "type"), "foreground - headless");
    // Only the presence is checked, because the loop may have moved the clock on since the time
    // was stored.
    EXPECT_TRUE(preference(QStringLiteral("foregroundLastRun")).has_value());
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_asyncErrors.empty()) << m_asyncErrors.front().toStdString();
}

QCoro::Task<void> recordShown(std::vector<QString>* shown, QString id)
{
    shown->push_back(std::move(id));
    co_return;
}

TEST_F(BackgroundTest, APushMessageInTheBackgroundMarksItsNotificationByItsIdsText)
{
    registerAll();
    std::vector<QString> shown;
    backgroundSeams().markStoredNotificationShown = [&shown](QString id) { return recordShown(&shown, std::move(id)); };
    const PushNotification shows{QStringLiteral("Hello"), QStringLiteral("News")};
    PushMessage message;
    message.data = Json::parse(R"({"id": "n-42", "title": "hello"})");
    message.notification = shows;
    runTask(m_clock, firebaseMessagingBackgroundHandler(message));
    PushMessage numbered;
    numbered.data = Json::parse(R"({"id": 12})");
    numbered.notification = shows;
    runTask(m_clock, firebaseMessagingBackgroundHandler(numbered));
    PushMessage withoutId;
    withoutId.notification = shows;
    runTask(m_clock, firebaseMessagingBackgroundHandler(withoutId));
    PushMessage dataOnly;
    dataOnly.data = Json::parse(R"({"id": "n-7"})");
    runTask(m_clock, firebaseMessagingBackgroundHandler(dataOnly));
    // Four messages give three entries: a text id is kept, the number 12 becomes "12", and a
    // missing id is passed on as an empty text.
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("n-42"), QStringLiteral("12"), QString()}))
        << "a message without a notification part is ignored";
    // The configuration reload it starts fails without a service, quietly.
    for (int turn = 0; turn < 50; ++turn) {
        // There is no result to wait for, so a fixed number of turns lets the reload end while its
        // errors can still be seen here.
        processPendingEvents();
        if (const auto next = m_clock.timeUntilNextTimer())
            m_clock.advance(*next);
    }
    EXPECT_TRUE(m_asyncErrors.empty()) << m_asyncErrors.front().toStdString();
}

} // namespace
} // namespace velmor::app::testing
