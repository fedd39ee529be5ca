// Configured notifications through the real desktop notification service. These cases run
// only inside tests/runner/run_with_notification_daemon.sh: once in a session without a
// notification server, once with dunst on a virtual display (read back with dunstctl).
#include "notification_test_fixture.h"
#include "platform/linux_local_notifications.h"
#include "tests/support/file_mode.h"
#include "tests/support/notification_daemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// The process id in the path keeps two runs on one machine from sharing a file. Within a run each
// call gives the same path, so a second service built on it finds what the first one kept.
QString pendingFileOfThisRun()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("velmor-notifications-%1/scheduled.json").arg(QCoreApplication::applicationPid()));
}

// Runs the shared fixture over the real Linux service instead of the recording one. The directory
// of kept schedules is removed before and after each test, so none finds another's schedules.
class NotificationDaemon : public NotificationTestBase {
protected:
    NotificationDaemon()
        : NotificationTestBase(std::make_shared<platform::LinuxLocalNotifications>(pendingFileOfThisRun()))
    {
        QDir(QFileInfo(pendingFileOfThisRun()).path()).removeRecursively();
    }
    ~NotificationDaemon() override { QDir(QFileInfo(pendingFileOfThisRun()).path()).removeRecursively(); }

    // The notification server is a process of its own and answers in real time, which the virtual
    // clock cannot hurry. This waits up to ten real seconds and keeps the event loop running
    // meanwhile.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
};

TEST_F(NotificationDaemon, AScheduledItemShowsAndItsClickOpensTheLink)
{
    REQUIRE_NOTIFICATION_SESSION("dunst");
    agreeToPrivacyPolicy();
    // The item names no time of its own; the clock steps below show that it then comes up 35
    // seconds after scheduling.
    configureList(R"([{"id": "welcome", "title": "Welcome to Velmor", "payload": "Your first week is on us",
                       "url": "https://velmor.example/welcome"}])");
    runTask(initLocalNotifications(), 10s);
    ASSERT_TRUE(NotificationService::instance().initialized());
    runTask(scheduleConfiguredNotifications(), 10s);
    ASSERT_EQ(test::fileMode(pendingFileOfThisRun()), 0600U) << "kept for a restart, private";

    {
        // A restart finds the schedule and arms it again.
        platform::LinuxLocalNotifications restarted(pendingFileOfThisRun());
        // This second service lives only in this block. If it were still there when the clock
        // moves, its armed copy could show the notification a second time.
        ASSERT_EQ(runTask(restarted.initialize({}), 10s), std::optional<bool>(true));
        // The numeric id is derived from the item's text id, so the same item has the same number
        // after a restart.
        EXPECT_EQ(restarted.pendingIds(), std::vector<std::int64_t>{notificationIdOfText(QStringLiteral("welcome"))});
    }

    // 34 seconds leave the item one second short. Pending events are run before the check, so a
    // notification sent too early would have had its chance to be counted.
    m_clock.advance(34s);
    processPendingEvents();
    EXPECT_EQ(test::displayedCount(), 0) << "not before its time";
    m_clock.advance(1s);
    ASSERT_TRUE(waitFor([] { return test::displayedCount() == 1; }));

    // The client sits in the tray: the click brings its window back.
    QWindow window;
    // A QWindow starts hidden and the test never shows it, so its being visible later is the
    // click's doing.
    window.resize(200, 100);
    // Performs the action of the notification at position 0, the top one, as a click on it would.
    test::dunstctl({QStringLiteral("action"), QStringLiteral("0")});
    ASSERT_TRUE(waitFor([this] { return !m_launcher->launched.isEmpty(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(m_launcher->launched, QStringList{QStringLiteral("https://velmor.example/welcome")});
    EXPECT_EQ(events("notification_click").size(), 1u);

    // Dunst puts a notification in its history when it closes, so the title and body can be read
    // back only after this.
    test::dunstctl({QStringLiteral("close-all")});
    ASSERT_TRUE(waitFor([] { return !test::dunstHistory().empty(); }));
    const std::vector<std::pair<std::string, std::string>> expected{{"Welcome to Velmor", "Your first week is on us"}};
    EXPECT_EQ(test::dunstHistory(), expected);
}

// Schedules that fell due while no client ran: one late by less than a minute is shown
// at the next set-up, one older is dropped from the kept schedules unseen.
TEST_F(NotificationDaemon, AScheduleMissedByMoreThanAMinuteIsDropped)
{
    REQUIRE_NOTIFICATION_SESSION("dunst");
    const qint64 now = m_clock.nowMs();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pendingFileOfThisRun()).path()));
    QFile kept(pendingFileOfThisRun());
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    // Written by hand in the form the service keeps: the id as key and the due time in
    // milliseconds. At the start one entry is 120 seconds late and the other 30, on either side of
    // the one-minute limit.
    kept.write(QStringLiteral(R"({"11": {"title": "Yesterday's news", "body": "old", "at": %1, "payload": ""},
                                  "12": {"title": "Just missed", "body": "recent", "at": %2, "payload": ""}})")
                   .arg(now - 120'000)
                   .arg(now - 30'000)
                   .toUtf8());
    kept.close();

    // The history belongs to the server and outlives a single test, so the checks below look at
    // how much it grew.
    const std::size_t seenBefore = test::dunstHistory().size();
    platform::LinuxLocalNotifications restarted(pendingFileOfThisRun());
    ASSERT_EQ(runTask(restarted.initialize({}), 10s), std::optional<bool>(true));
    // Moves no time, but lets the clock run what is already due; the late entry is armed for now.
    m_clock.advance(0ms);
    ASSERT_TRUE(waitFor([] { return test::displayedCount() >= 1; }));
    // Neither entry is kept: one because it was shown, the other because it was dropped.
    EXPECT_TRUE(restarted.pendingIds().empty());
    test::dunstctl({QStringLiteral("close-all")});
    // The server closes the notification in its own time, so the history is waited for rather than
    // read at once.
    ASSERT_TRUE(waitFor([seenBefore] { return test::dunstHistory().size() > seenBefore; }));
    const auto history = test::dunstHistory();
    EXPECT_EQ(history.size(), seenBefore + 1);
    const auto shown = [&history](const char* title) {
        return std::any_of(history.begin(), history.end(), [title](const auto& entry) { return entry.first == title; });
    };
    EXPECT_TRUE(shown("Just missed"));
    EXPECT_FALSE(shown("Yesterday's news"));
}

// Without a server the start-up's permission question is not asked.
TEST_F(NotificationDaemon, WithoutAServerThePermissionQuestionIsNotAsked)
{
    REQUIRE_NOTIFICATION_SESSION("none");
    agreeToPrivacyPolicy();
    runTask(initLocalNotifications(), 10s);
    // No value, as opposed to false, means that there was no answer because nothing was set up.
    EXPECT_EQ(runTask(enabledWhenSetUp(), 10s), std::nullopt);
}

// Scheduling is asked for even though the set-up failed. It has to end quietly and leave neither
// the stored list nor the file of pending schedules behind.
TEST_F(NotificationDaemon, WithoutAServerNothingIsSetUpOrStored)
{
    REQUIRE_NOTIFICATION_SESSION("none");
    agreeToPrivacyPolicy();
    configureList(R"([{"id": "welcome", "title": "Welcome"}])");
    runTask(initLocalNotifications(), 10s);
    EXPECT_FALSE(NotificationService::instance().initialized());
    runTask(scheduleConfiguredNotifications(), 10s);
    EXPECT_EQ(storedText(), std::nullopt);
    EXPECT_FALSE(QFile::exists(pendingFileOfThisRun()));
}

} // namespace
} // namespace velmor::app
