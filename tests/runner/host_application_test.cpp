// The host application: the window restore of a reopen, in process; and the real VelmorVPN,
// offscreen in a packet-tunnel bundle: a second launch asks it to restore its windows and
// ends, the start-up's "init" reaches the tunnel core, and SIGTERM or SIGINT ends it with 0.
#include "runner/host_application.h"
#include "runner/single_instance.h"
#include "tests/runner/runner_bundle.h"
#include "tests/runner/tunnel_bundle.h"

#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;

namespace {

TEST(HostWindows, AReopenShowsEveryHiddenWindowAndLeavesAVisibleOneAlone)
{
    QWindow first;
    QWindow second;
    first.resize(200, 100);
    second.resize(200, 100);
    restoreWindows();
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &second; }));

    // One window is visible: the hidden one stays hidden.
    second.hide();
    restoreWindows();
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(first.isVisible());

    // The reopen request of a second launch reaches the running client over the link socket.
    first.close();
    const std::optional<QString> folder = singleInstanceFolder();
    ASSERT_TRUE(folder.has_value());
    const QString name = QDir(*folder).filePath(QStringLiteral("velmor-test-") + QUuid::createUuid().toString(QUuid::Id128));
    QStringList links;
    LinkServer server(name, [&](const QString& link) { links.append(link); }, restoreWindows);
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(handOverReopen(name));
    EXPECT_TRUE(waitUntil([&] { return first.isVisible() && second.isVisible(); }));
    ASSERT_TRUE(handOverLink(name, QStringLiteral("zorvane://open")));
    EXPECT_TRUE(waitUntil([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links, QStringList{QStringLiteral("zorvane://open")});
}

TEST(HostApplication, ASecondLaunchEndsAtOnceAndTerminationSignalsQuitWithZero)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        RunnerBundle bundle;
        const auto client = bundle.launch();
        ASSERT_TRUE(waitUntil([&] { return bundle.listening(); }, 15000)) << signal;

        const auto second = bundle.launch();
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_EQ(client->state(), QProcess::Running);

        // The start-up's "init" reached the tunnel core inside the runner.
        if (signal == SIGTERM) {
            EXPECT_TRUE(waitUntil([&] { return bundle.journal().contains("TunnelInit"); }, 15000));
        }
        endWith(*client, signal);
    }
}

TEST(HostApplication, AQuitEndsWhileTheAppHasACallInFlightWhoseReplyCallsAgain)
{
    // The call sent as the loop ends is never handled; the application's clean-up lets its
    // reply go, and the app's next call must not hang the end of the process.
    RunnerBundle bundle(true, QStringLiteral("libtest_app_module.so"));
    const auto client = bundle.launch({QStringLiteral("--call-at-quit")});
    ASSERT_TRUE(waitUntil([&] { return bundle.listening(); }, 15000));
    endWith(*client, SIGTERM);
}

} // namespace
