// The host application: the window restore of a reopen, in process; and the real VelmorVPN,
// offscreen in a packet-tunnel bundle: a second launch asks it to restore its windows and
// ends, the start-up's "init" reaches the tunnel core, and SIGTERM or SIGINT ends it with 0.
#include "runner/host_application.h"
#include "runner/single_instance.h"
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

QString binPath(const QString& file) { return QDir(QCoreApplication::applicationDirPath()).filePath(file); }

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

// VelmorVPN copied into a packet-tunnel bundle, with a home of its own.
class RunnerBundle {
public:
    RunnerBundle()
    {
        EXPECT_TRUE(QFile::copy(binPath("VelmorVPN"), m_bundle.path("VelmorVPN")));
        QDir().mkpath(m_bundle.path("Frameworks"));
        for (const char* file : {"libvelmor-engine.so", "libApp.so", "Frameworks/libcore.so"})
            EXPECT_TRUE(QFile::link(binPath(file), m_bundle.path(file))) << file;
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_environment.insert("HOME", m_home.path());
        m_environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        m_environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        m_environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        m_environment.insert("VELMOR_INSTANCE_NAME", m_instance);
        m_environment.insert("VELMOR_CORE_JOURNAL", journalPath());
    }

    [[nodiscard]] std::unique_ptr<QProcess> launch(const QStringList& arguments = {}) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_bundle.path("VelmorVPN"), arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }
    // Whether the running client listens for later launches.
    [[nodiscard]] bool listening() const
    {
        const std::optional<QString> folder = singleInstanceFolder();
        return folder && QFile::exists(QDir(*folder).filePath(m_instance));
    }
    [[nodiscard]] QString journalPath() const { return m_home.filePath("core-journal.jsonl"); }
    [[nodiscard]] QString journal() const
    {
        QFile file(journalPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    TunnelBundle m_bundle;
    QTemporaryDir m_home;
    QString m_instance = QStringLiteral("velmor-test-") + QUuid::createUuid().toString(QUuid::Id128);
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

void endWith(QProcess& process, int signal)
{
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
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

} // namespace
