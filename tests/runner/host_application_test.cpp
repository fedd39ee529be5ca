// The host application: the window restore of a reopen, in process; and the real VelmorVPN,
// offscreen in a packet-tunnel bundle: a second launch asks it to restore its windows and
// ends, the start-up's "init" reaches the tunnel core, and SIGTERM or SIGINT ends it with 0.
#include "platform/app_links_plugin.h"
#include "platform/app_window.h"
#include "platform/xdg_environment.h"
#include "runner/host_application.h"
#include "runner/single_instance.h"
#include "tests/runner/channel_rig.h"
#include "tests/runner/runner_bundle.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/private_session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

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
    platform::restoreWindows();
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &second; }));

    // One window is visible: the hidden one stays hidden.
    second.hide();
    platform::restoreWindows();
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(first.isVisible());

    // The reopen request of a second launch reaches the running client over the link socket.
    first.close();
    const std::optional<QString> folder = singleInstanceFolder();
    ASSERT_TRUE(folder.has_value());
    const QString name = QDir(*folder).filePath(QStringLiteral("velmor-test-") + QUuid::createUuid().toString(QUuid::Id128));
    QStringList links;
    LinkServer server(name, [&](const QString& link) { links.append(link); }, platform::restoreWindows);
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(handOverReopen(name));
    EXPECT_TRUE(waitUntil([&] { return first.isVisible() && second.isVisible(); }));
    ASSERT_TRUE(handOverLink(name, QStringLiteral("zorvane://open")));
    EXPECT_TRUE(waitUntil([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links, QStringList{QStringLiteral("zorvane://open")});
}

TEST(HostWindows, AHandedOverLinkReachesTheAppAndBringsBackAWindowHiddenInTheTray)
{
    QWindow window;
    window.resize(200, 100);
    platform::AppLinksPlugin plugin({});
    QStringList delivered;
    plugin.subscribe([&](const QString& link) { delivered.append(link); });

    takeHandedOverLink(&plugin, QStringLiteral("zorvane://open?page=messages"));
    EXPECT_EQ(delivered, QStringList{QStringLiteral("zorvane://open?page=messages")});
    EXPECT_TRUE(window.isVisible());

    // Without the links plugin the window still comes back.
    window.hide();
    takeHandedOverLink(nullptr, QStringLiteral("zorvane://open"));
    EXPECT_TRUE(window.isVisible());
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

// XDG_* folders must be absolute; a relative one is ignored as if unset, by the client as by
// the helper (which then looks for the update folder in ".local/share" of the caller's home).
// So the data folder of a client started with relative ones is the home's, and nothing is
// made below the folder it was started in.
TEST(HostApplication, RelativeXdgFoldersAreIgnoredAndTheDataFolderIsTheHomes)
{
    RunnerBundle bundle;
    QTemporaryDir started;
    bundle.setWorkingDirectory(started.path());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        bundle.setEnvironment(QString::fromLatin1(name), QStringLiteral("relative/") + QString::fromLatin1(name));
    const QString data = QDir(bundle.homePath()).filePath(QStringLiteral(".local/share/Velmor/VelmorVPN"));
    const auto client = bundle.launch();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(data).isDir() && bundle.listening(); }, 15000))
        << "no data folder at " << data.toStdString();
    endWith(*client, SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(started.filePath(QStringLiteral("relative"))))
        << "a folder was made below the one the client started in";
}

TEST(HostApplication, TheXdgRuleKeepsOnlyAbsoluteFolders)
{
    const struct {
        const char* name;
        const char* value;
        const char* kept;
    } cases[] = {
        {"XDG_DATA_HOME", "/home/u/data", "/home/u/data"},
        {"XDG_DATA_HOME", "data", ""},
        {"XDG_DATA_HOME", "./data", ""},
        {"XDG_DATA_HOME", "~/data", ""},
        {"XDG_RUNTIME_DIR", "run/user", ""},
        {"XDG_DATA_DIRS", "/usr/local/share:share:/usr/share", "/usr/local/share:/usr/share"},
        {"XDG_CONFIG_DIRS", "etc:xdg", ""},
        {"XDG_CONFIG_DIRS", "/etc/xdg", "/etc/xdg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::xdgValueKept(c.name, QString::fromLatin1(c.value)), QString::fromLatin1(c.kept))
            << c.name << "=" << c.value;
}

TEST(HostApplication, ARunnerSettingsFileThatIsMissingOrRefusedGivesOneLineAndTheBuiltInSettings)
{
    enum class Kind { File, Missing, Device, Pipe, Large };
    struct Case {
        const char* name;
        Kind kind;
        const char* contents;
        const char* reason;
    };
    // A device, a pipe or a file past the bound is never read whole: one line, and the runner
    // goes on with the built-in settings.
    for (const Case c : {Case{"a missing file", Kind::Missing, nullptr, "does not exist"},
                         Case{"an unknown key", Kind::File, R"({"bogus": 1})", "bogus"},
                         Case{"no object", Kind::File, "[]", "not a JSON object"},
                         Case{"a device", Kind::Device, nullptr, "not a regular file"},
                         Case{"a pipe", Kind::Pipe, nullptr, "not a regular file"},
                         Case{"a 10 MB file", Kind::Large, nullptr, "larger than 256 KiB"}}) {
        RunnerBundle bundle;
        QTemporaryDir folder;
        QString file = folder.filePath("runner.json");
        if (c.kind == Kind::File)
            writeFile(file, c.contents);
        if (c.kind == Kind::Device)
            file = QStringLiteral("/dev/zero");
        if (c.kind == Kind::Pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        if (c.kind == Kind::Large)
            writeFile(file, R"({"installer": ")" + QByteArray(10 << 20, 'a') + R"("})");
        bundle.setEnvironment("VELMOR_RUNNER_CONFIG", file);
        const auto client = bundle.launch({}, QProcess::SeparateChannels);
        ASSERT_TRUE(waitUntil([&] { return bundle.listening() || client->state() != QProcess::Running; }, 15000))
            << c.name;
        ASSERT_EQ(client->state(), QProcess::Running) << c.name << ": exit " << client->exitCode();
        endWith(*client, SIGTERM);
        const QStringList lines = QString::fromUtf8(client->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        const auto about = std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.contains("runner settings") && line.contains(file);
        });
        EXPECT_EQ(about, 1) << c.name << ":\n" << lines.join('\n').toStdString();
        const auto named = std::find_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(file); });
        ASSERT_NE(named, lines.end()) << c.name;
        EXPECT_TRUE(named->contains(c.reason)) << named->toStdString();
        EXPECT_TRUE(named->contains("built-in")) << named->toStdString();
    }
}

// A client whose window's thread is busy (a page laying out for half a minute) still ends
// on SIGTERM, with 0, long before the thread is free again.
TEST(HostApplication, ATerminationSignalEndsAClientWhoseWindowThreadIsBusy)
{
    RunnerBundle bundle(true, QStringLiteral("libtest_app_module.so"));
    const auto client = bundle.launch({QStringLiteral("--busy")}, QProcess::SeparateChannels);
    QByteArray output;
    ASSERT_TRUE(waitUntil([&] {
        output += client->readAllStandardOutput();
        return output.contains("busy") || client->state() != QProcess::Running;
    }, 15000));
    ASSERT_EQ(client->state(), QProcess::Running);
    endWith(*client, SIGTERM);
}

// The bus id of the item labelled `label` in the menu of the tray item `service`, read as a
// panel reads it; 0 when there is none.
int trayMenuId(const QDBusConnection& bus, const QString& service, const QString& label)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                       QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return 0;
    const auto layout = reply.arguments().at(1).value<QDBusArgument>();
    int found = 0;
    int rootId = -1;
    QVariantMap rootProperties;
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const auto item = child.variant().value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        item.beginStructure();
        item >> id >> properties;
        item.endStructure();
        if (properties.value(QStringLiteral("label")).toString() == label)
            found = id;
    }
    layout.endArray();
    layout.endStructure();
    return found;
}

// The tray's Quit, chosen on a panel's menu over the session bus: taken off the window's
// thread, it ends a client whose window's thread is busy within a second, with 0; with that
// thread free the app's own quit runs (its listener is told, and ends the loop).
TEST(HostApplication, TheTraysQuitEndsTheClientWithinASecondEvenWhileTheWindowThreadIsBusy)
{
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "free");
        test::PrivateSessionBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(bus.startTrayWatcher());
        RunnerBundle bundle(true, QStringLiteral("libtest_app_module.so"));
        bundle.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        QStringList arguments{QStringLiteral("--tray")};
        if (busy)
            arguments << QStringLiteral("--busy");
        const auto client = bundle.launch(arguments, QProcess::SeparateChannels);
        QByteArray output;
        ASSERT_TRUE(waitUntil([&] {
            output += client->readAllStandardOutput();
            return (!busy || output.contains("busy")) && !bus.registeredItem().isEmpty();
        }, 15000)) << "the tray never registered with the watcher";
        ASSERT_EQ(client->state(), QProcess::Running);

        const QString connectionName = QStringLiteral("tray-test-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QDBusConnection panel = QDBusConnection::connectToBus(bus.address(), connectionName);
            ASSERT_TRUE(panel.isConnected());
            const int quit = trayMenuId(panel, bus.registeredItem(), QStringLiteral("Quit"));
            ASSERT_NE(quit, 0);
            QDBusMessage click = QDBusMessage::createMethodCall(bus.registeredItem(), QStringLiteral("/MenuBar"),
                                                                QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            click << quit << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
            QElapsedTimer clock;
            clock.start();
            const QDBusMessage reply = panel.call(click, QDBus::Block, 5000);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            ASSERT_TRUE(client->waitForFinished(10000));
            EXPECT_LT(clock.elapsed(), 1000);
        }
        QDBusConnection::disconnectFromBus(connectionName);
        EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client->exitCode(), 0);
        output += client->readAllStandardOutput();
        const QByteArray errors = client->readAllStandardError();
        EXPECT_EQ(errors.contains("the tray's Quit ends the process"), busy) << errors.toStdString();
        EXPECT_EQ(output.contains("clicked 2"), !busy) << output.toStdString();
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

int lineCount(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
}

// The line count of `path` once it has stayed the same for 3 seconds.
int settledLineCount(const QString& path)
{
    int count = lineCount(path);
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 3000) {
        QTest::qWait(100);
        if (const int now = lineCount(path); now != count) {
            count = now;
            quiet.restart();
        }
    }
    return count;
}

TEST(HostApplication, ASigtermWhileTheHelperInstallationWaitsForApprovalQuitsAtOnce)
{
    RunnerBundle bundle(false);
    QTemporaryDir folder;
    RunningHelper helper(folder.path());
    const HelperSettings settings = helper.settings();
    // An installer whose approval never comes: it notes its run and waits.
    const QString installer = folder.filePath("install-helper");
    writeFile(installer, QStringLiteral("#!/bin/sh\necho run >>'%1'\nexec sleep 60\n").arg(folder.filePath("runs")).toUtf8());
    QFile(installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeJsonFile(folder.filePath("runner.json"), Json{{"installedPath", settings.installedPath.toStdString()},
                                                       {"socket", settings.socketPath.toStdString()},
                                                       {"owner", settings.owner},
                                                       {"installer", installer.toStdString()}});
    bundle.setEnvironment("VELMOR_RUNNER_CONFIG", folder.filePath("runner.json"));
    writeFile(folder.filePath("bin/pkexec"), "#!/bin/sh\nexec \"$@\"\n");
    QFile(folder.filePath("bin/pkexec")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    bundle.setEnvironment("PATH", folder.filePath("bin") + ':' + qEnvironmentVariable("PATH"));

    const auto client = bundle.launch();
    ASSERT_TRUE(waitUntil([&] { return lineCount(folder.filePath("runs")) >= 1; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return bundle.listening(); }, 15000)) << "the client goes on while it waits";
    QElapsedTimer quitting;
    quitting.start();
    endWith(*client, SIGTERM);
    EXPECT_LT(quitting.elapsed(), 4000) << "the quit did not wait for the installation";
    EXPECT_EQ(lineCount(folder.filePath("runs")), 1) << "the start-up's calls wait for one installation";
}

TEST(HostApplication, InHelperModeTheQuitStopsTheHelperTunnelWaitingAtMost5SecondsAndNeverInstalls)
{
    struct Case {
        const char* name;
        bool installed;
        bool answering;
    };
    for (const Case c : {Case{"an answering helper", true, true}, Case{"a silent helper", true, false},
                         Case{"no helper file", false, false}}) {
        RunnerBundle bundle(false);
        QTemporaryDir folder;
        RunningHelper helper(folder.path());
        helper.runner = bundle.executable();
        HelperSettings settings = helper.settings();
        // An installer that notes each run and fails.
        settings.installer = folder.filePath("install-helper");
        writeFile(settings.installer, QStringLiteral("#!/bin/sh\necho run >>'%1'\nexit 1\n").arg(folder.filePath("runs")).toUtf8());
        QFile(settings.installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeJsonFile(folder.filePath("runner.json"),
                      Json{{"installedPath", settings.installedPath.toStdString()},
                           {"socket", settings.socketPath.toStdString()},
                           {"owner", settings.owner},
                           {"installer", settings.installer.toStdString()}});
        bundle.setEnvironment("VELMOR_RUNNER_CONFIG", folder.filePath("runner.json"));
        // The runner raises its rights through pkexec: here one that runs the installer as is.
        writeFile(folder.filePath("bin/pkexec"), "#!/bin/sh\nexec \"$@\"\n");
        QFile(folder.filePath("bin/pkexec")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        bundle.setEnvironment("PATH", folder.filePath("bin") + ':' + qEnvironmentVariable("PATH"));
        if (c.installed) {
            ASSERT_TRUE(helper.start()) << c.name;
        }
        const auto client = bundle.launch();
        // The start-up's helper calls are over: the routing state has reached the helper, or
        // the installation was tried for each call (each tries it again) and no more come.
        if (c.installed) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto calls = helper.calls();
                    return std::find(calls.begin(), calls.end(), "setForce:state:completion:") != calls.end();
                },
                15000))
                << c.name;
        } else {
            ASSERT_TRUE(waitUntil([&] { return lineCount(folder.filePath("runs")) >= 1; }, 15000)) << c.name;
        }
        if (c.installed && !c.answering) {
            ASSERT_TRUE(helper.control({{"hold", true}})) << c.name;
        }

        // The start-up's other calls try the installation again, each once: wait for the last.
        const int runsBefore = settledLineCount(folder.filePath("runs"));
        QElapsedTimer quitting;
        quitting.start();
        endWith(*client, SIGTERM);
        const qint64 took = quitting.elapsed();

        if (c.installed) {
            const std::vector<std::string> calls = helper.calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "iosOff:completion:"), calls.end()) << c.name;
        }
        if (c.answering || !c.installed) {
            EXPECT_LT(took, 4000) << c.name << ": the quit did not wait";
        } else {
            EXPECT_GE(took, 5000) << c.name << ": the quit waits 5 seconds for the helper";
            EXPECT_LT(took, 9000) << c.name;
        }
        if (c.answering) {
            EXPECT_EQ(helper.state()["on"], false) << c.name;
        }
        EXPECT_EQ(lineCount(folder.filePath("runs")), runsBefore) << c.name << ": the quit never installs";
        if (c.installed) {
            EXPECT_EQ(runsBefore, 0) << c.name;
        }
    }
}

} // namespace
