// The desktop's application links: the link argument of a launch, the plugin's stream,
// and a second launch handing its link to the running client over the local socket.
#include "platform/app_links_plugin.h"
#include "runner/single_instance.h"
#include "tests/support/run_task.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_time_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmor {
namespace {

using app::processEventsUntil;
using app::runTask;

QString uniqueName()
{
    return QStringLiteral("velmor-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// The user a second party runs as; only root can become it.
constexpr uid_t kOtherUser = 65534;

unsigned modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Sets an environment variable for one scope, then puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// A process of another user: forked, it becomes kOtherUser and runs `body` with only
// system calls, reporting one byte back. The parent's side waits for "ready" and then for
// the report, serving its own event loop meanwhile.
class OtherUser {
public:
    template <class Body>
    explicit OtherUser(Body body)
    {
        int ready[2];
        int report[2];
        if (::pipe(ready) != 0 || ::pipe(report) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(report[0]);
            // A server that drops the connection before a write would otherwise kill the
            // child with SIGPIPE before it reports.
            ::signal(SIGPIPE, SIG_IGN);
            char outcome = '!';
            if (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0)
                outcome = body(ready[1]);
            (void)!::write(report[1], &outcome, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(report[1]);
        m_ready = ready[0];
        m_report = report[0];
    }
    ~OtherUser()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_ready >= 0)
            ::close(m_ready);
        if (m_report >= 0)
            ::close(m_report);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    [[nodiscard]] bool waitReady() const { return readByte(m_ready) == 'r'; }
    // The body's outcome; '?' when it never came.
    [[nodiscard]] char outcome() const { return readByte(m_report); }

private:
    [[nodiscard]] static char readByte(int fd)
    {
        char byte = '?';
        // Longer than the body's own 5-second waits, so a slow machine reads its outcome.
        const bool came = app::processEventsUntil(
            [fd] {
                struct pollfd wanted {fd, POLLIN, 0};
                return ::poll(&wanted, 1, 0) > 0;
            },
            std::chrono::seconds(15));
        if (came && ::read(fd, &byte, 1) != 1)
            byte = '?';
        return byte;
    }

    pid_t m_pid = -1;
    int m_ready = -1;
    int m_report = -1;
};

sockaddr_un addressOf(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof(address.sun_path) - 1));
    return address;
}

// Reads from a connection until its end; the number of bytes, or -1 when it stayed open.
long drain(int connection)
{
    long total = 0;
    for (;;) {
        struct pollfd wanted {connection, POLLIN, 0};
        if (::poll(&wanted, 1, 5000) <= 0)
            return -1;
        char buffer[512];
        const ssize_t n = ::read(connection, buffer, sizeof(buffer));
        if (n <= 0)
            return total;
        total += n;
    }
}

TEST(AppLinksPlugin, TakesTheFirstLinkArgumentAndSkipsOptions)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> link;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{QStringLiteral("--lang=en")}, std::nullopt},
        {{QStringLiteral("--lang=en"), QStringLiteral("velmor://open/store?type=vip")},
         QStringLiteral("velmor://open/store?type=vip")},
        {{QStringLiteral("velmor:share"), QStringLiteral("velmor://second")}, QStringLiteral("velmor:share")},
        {{QStringLiteral("just-text"), QStringLiteral("file:///etc/passwd")}, std::nullopt},
        {{QStringLiteral("https://links.example/launchapp")}, QStringLiteral("https://links.example/launchapp")},
    };
    for (const Case& c : cases) {
        platform::AppLinksPlugin plugin(c.arguments);
        EXPECT_EQ(runTask(plugin.initialLink()), c.link) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

// Links handed over while the app starts, before its root subscribed, wait for it and
// come in their order; those past the bound are dropped.
TEST(AppLinksPlugin, HoldsLinksThatComeBeforeAnySubscriber)
{
    platform::AppLinksPlugin plugin({});
    QStringList expected;
    for (std::size_t i = 0; i < platform::AppLinksPlugin::kMostHeld + 3; ++i) {
        const QString link = QStringLiteral("velmor://open/page%1").arg(i);
        plugin.deliver(link);
        if (i < platform::AppLinksPlugin::kMostHeld)
            expected.append(link);
    }
    plugin.deliver(QStringLiteral("not a link"));
    QStringList got;
    plugin.subscribe([&got](const QString& link) { got.append(link); });
    EXPECT_EQ(got, expected);
    QStringList later;
    plugin.subscribe([&later](const QString& link) { later.append(link); });
    EXPECT_TRUE(later.isEmpty()) << "each held link is handed over once";
    plugin.deliver(QStringLiteral("velmor://open/faq"));
    EXPECT_EQ(got.last(), QStringLiteral("velmor://open/faq"));
    EXPECT_EQ(later, QStringList{QStringLiteral("velmor://open/faq")});
}

TEST(AppLinksPlugin, DeliversToEverySubscriberUntilCancelled)
{
    platform::AppLinksPlugin plugin({});
    QStringList first;
    QStringList second;
    const int a = plugin.subscribe([&first](const QString& link) { first.append(link); });
    plugin.subscribe([&second](const QString& link) { second.append(link); });
    plugin.deliver(QStringLiteral("velmor://open/faq"));
    plugin.deliver(QStringLiteral("not a link"));
    plugin.cancel(a);
    plugin.deliver(QStringLiteral("velmor://open/share"));
    EXPECT_EQ(first, QStringList{QStringLiteral("velmor://open/faq")});
    EXPECT_EQ(second, (QStringList{QStringLiteral("velmor://open/faq"), QStringLiteral("velmor://open/share")}));
}

TEST(LinkHandOver, ASecondLaunchHandsItsLinkToTheRunningClient)
{
    const QString name = uniqueName();
    EXPECT_FALSE(runner::handOverLink(name, QStringLiteral("velmor://nobody"), std::chrono::milliseconds(200)));

    QStringList received;
    runner::LinkServer server(name, [&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(server.listen());
    // Another client under the same name does not take over.
    runner::LinkServer rival(name, [](const QString&) {});
    EXPECT_FALSE(rival.listen());

    // The hand-over blocks as a launch does, so the sender runs beside the event loop.
    bool handed = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&handed, name] { handed = runner::handOverLink(name, QStringLiteral("velmor://open/store?type=vip")); },
        Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&received] { return !received.isEmpty(); }));
    EXPECT_TRUE(handed);
    EXPECT_EQ(received, QStringList{QStringLiteral("velmor://open/store?type=vip")});
}

// scripts/run with a link hands it to the client of its profile when one runs, and else
// starts the whole demo: the script's test for a running client finds the runner's socket.
TEST(LinkHandOver, TheDemoScriptSeesWhetherTheClientOfItsProfileRuns)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ScopedEnvironment profile("VELMOR_INSTANCE_NAME", uniqueName().toUtf8());
    const auto scriptSeesAClient = [] {
        QProcess shell;
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". \"$0scripts/lib.sh\" && client_running"),
                                             QString::fromUtf8(test::paths::sourceRoot())});
        EXPECT_TRUE(shell.waitForFinished(30000));
        return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
    };
    EXPECT_FALSE(scriptSeesAClient()) << "no client runs";
    {
        const std::optional<QString> name = runner::singleInstanceName();
        ASSERT_TRUE(name);
        runner::LinkServer server(*name, [](const QString&) {});
        ASSERT_TRUE(server.listen());
        EXPECT_TRUE(scriptSeesAClient()) << "the client of this profile runs";
        ScopedEnvironment other("VELMOR_INSTANCE_NAME", uniqueName().toUtf8());
        EXPECT_FALSE(scriptSeesAClient()) << "only another profile's client runs";
    }
    EXPECT_FALSE(scriptSeesAClient()) << "the client ended";
}

TEST(LinkHandOver, AnOversizedMessageIsDropped)
{
    const QString name = uniqueName();
    QStringList received;
    runner::LinkServer server(name, [&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(server.listen());
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(QByteArray(runner::LinkServer::kMaxLinkBytes + 10, 'a'));
    socket.flush();
    processEventsUntil([&socket] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(2));
    EXPECT_TRUE(received.isEmpty());
}

TEST(LinkHandOver, TheSocketLivesInAFolderOnlyThisUserEnters)
{
    QTemporaryDir runtime;
    QTemporaryDir temporary;
    // Open to others, like the system's temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(temporary.path()).constData(), 0755), 0);
    ScopedEnvironment tmp("TMPDIR", QFile::encodeName(temporary.path()));
    ScopedEnvironment name("VELMOR_INSTANCE_NAME", QByteArray());
    {
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        EXPECT_EQ(runner::singleInstanceName(), QDir(runtime.path()).filePath(QStringLiteral("velmor-links")));
        ScopedEnvironment profile("VELMOR_INSTANCE_NAME", "velmor-links-0a1b2c");
        EXPECT_EQ(runner::singleInstanceName(), QDir(runtime.path()).filePath(QStringLiteral("velmor-links-0a1b2c")));
        ScopedEnvironment escape("VELMOR_INSTANCE_NAME", "../elsewhere");
        EXPECT_EQ(runner::singleInstanceName(), QDir(runtime.path()).filePath(QStringLiteral("velmor-links")));
    }
    // A runtime folder others may enter, or none: a 0700 folder of our own in the
    // temporary folder.
    const QString own = QDir(temporary.path()).filePath(QStringLiteral("velmor-%1").arg(::getuid()));
    for (const QByteArray& value : {QByteArray(), QFile::encodeName(temporary.path())}) {
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(runner::singleInstanceFolder(), own);
        EXPECT_EQ(modeOf(own), 0700U);
    }
    // Opened up by someone's umask, it is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", QByteArray());
    EXPECT_EQ(runner::singleInstanceFolder(), own);
    EXPECT_EQ(modeOf(own), 0700U);
}

// Another user who takes "velmor-<uid>" in the temporary folder first, as a link or as a
// folder of theirs open to all, does not turn the socket off: it moves to a 0700 folder in
// the user's own data folder, and what the squatter made is never used.
TEST(LinkHandOver, ANameTakenInTheTemporaryFolderMovesTheSocketToTheDataFolder)
{
    QTemporaryDir temporary;
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    ScopedEnvironment tmp("TMPDIR", QFile::encodeName(temporary.path()));
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ScopedEnvironment name("VELMOR_INSTANCE_NAME", QByteArray());
    const QString taken = QDir(temporary.path()).filePath(QStringLiteral("velmor-%1").arg(::getuid()));
    const QString fallback =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("instance"));
    ASSERT_TRUE(fallback.startsWith(data.path()));

    std::vector<std::function<bool()>> squats{
        [&] { return QFile::link(elsewhere.path(), taken); },
    };
    // Only root can make a folder of another user in a test.
    if (::geteuid() == 0) {
        squats.emplace_back([&] {
            const QByteArray encoded = QFile::encodeName(taken);
            return ::mkdir(encoded.constData(), 0777) == 0 && ::chmod(encoded.constData(), 0777) == 0
                   && ::chown(encoded.constData(), kOtherUser, kOtherUser) == 0;
        });
    }
    for (std::size_t i = 0; i < squats.size(); ++i) {
        QFile::remove(taken);
        ::rmdir(QFile::encodeName(taken).constData());
        ASSERT_TRUE(squats[i]()) << i;
        EXPECT_EQ(runner::singleInstanceFolder(), fallback) << i;
        EXPECT_EQ(modeOf(fallback), 0700U) << i;
        EXPECT_EQ(runner::singleInstanceName(), QDir(fallback).filePath(QStringLiteral("velmor-links"))) << i;
        // The linked folder got nothing.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << i;
    }
}

// Another user who took the socket's name first gets no link, and the running client
// takes the name back.
TEST(LinkHandOver, ASquatterOfAnotherUserGetsNoLinkAndLosesTheName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a second user (uid " << kOtherUser << ")";
    QTemporaryDir open;
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    const QString path = QDir(open.path()).filePath(QStringLiteral("links"));
    const QByteArray encoded = QFile::encodeName(path);
    OtherUser squatter([encoded](int ready) -> char {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(encoded);
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(listener, 4) != 0 || ::chmod(encoded.constData(), 0777) != 0)
            return 'b';
        (void)!::write(ready, "r", 1);
        // The hand-over, then the running client's probe: both end without a byte.
        long received = 0;
        for (int i = 0; i < 2; ++i) {
            const int connection = ::accept(listener, nullptr, nullptr);
            const long n = connection < 0 ? -1 : drain(connection);
            if (n < 0)
                return 't';
            received += n;
        }
        return received == 0 ? '0' : 'x';
    });
    ASSERT_TRUE(squatter.waitReady());

    EXPECT_FALSE(runner::handOverLink(path, QStringLiteral("velmor://open/gift?code=G1FT"), std::chrono::milliseconds(2000)));
    QStringList received;
    runner::LinkServer server(path, [&received](const QString& link) { received.append(link); });
    EXPECT_TRUE(server.listen());
    EXPECT_EQ(squatter.outcome(), '0');

    bool handed = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&handed, path] { handed = runner::handOverLink(path, QStringLiteral("velmor://ours")); },
        Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&received] { return !received.isEmpty(); }));
    EXPECT_TRUE(handed);
    EXPECT_EQ(received, QStringList{QStringLiteral("velmor://ours")});
}

// A client of another user that reaches the socket anyway hands nothing over.
TEST(LinkHandOver, TheServerTakesNoLinkFromAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a second user (uid " << kOtherUser << ")";
    QTemporaryDir open;
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    const QString path = QDir(open.path()).filePath(QStringLiteral("links"));
    QStringList received;
    runner::LinkServer server(path, [&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(server.listen());
    // Opened wide, so only the peer check stands in the way.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    const QByteArray encoded = QFile::encodeName(path);
    OtherUser intruder([encoded](int ready) -> char {
        (void)!::write(ready, "r", 1);
        const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(encoded);
        if (connection < 0 || ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return 'c';
        const char link[] = "velmor://open/logout\n";
        (void)!::write(connection, link, sizeof(link) - 1);
        // Dropped by the server rather than left open.
        return drain(connection) >= 0 ? 'd' : 't';
    });
    ASSERT_TRUE(intruder.waitReady());
    EXPECT_EQ(intruder.outcome(), 'd');
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(server.connectionCount(), 0U);
}

class LinkServerLimits : public app::VirtualTimeTest {};

// A silent connection is dropped after 5 s; at most 16 are held at once.
TEST_F(LinkServerLimits, SilentConnectionsAreDroppedAndTheirNumberIsBounded)
{
    const QString name = uniqueName();
    QStringList received;
    runner::LinkServer server(name, [&received](const QString& link) { received.append(link); });
    ASSERT_TRUE(server.listen());

    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (std::size_t i = 0; i <= runner::LinkServer::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(name);
        ASSERT_TRUE(silent.back()->waitForConnected(2000));
    }
    const auto open = [&silent] {
        return std::count_if(silent.begin(), silent.end(),
                             [](const auto& socket) { return socket->state() == QLocalSocket::ConnectedState; });
    };
    ASSERT_TRUE(processEventsUntil([&] {
        return server.connectionCount() == runner::LinkServer::kMaxConnections
               && open() == static_cast<long>(runner::LinkServer::kMaxConnections);
    }));
    EXPECT_EQ(silent.back()->state(), QLocalSocket::UnconnectedState);

    m_clock.advance(runner::LinkServer::kSilenceLimit - std::chrono::milliseconds(1));
    processEventsUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(server.connectionCount(), runner::LinkServer::kMaxConnections);
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(processEventsUntil([&] { return server.connectionCount() == 0 && open() == 0; }));

    // Room again: a client that speaks is heard.
    QLocalSocket speaker;
    speaker.connectToServer(name);
    ASSERT_TRUE(speaker.waitForConnected(2000));
    speaker.write("velmor://open/faq\n");
    speaker.flush();
    EXPECT_TRUE(processEventsUntil([&received] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("velmor://open/faq")});
}

} // namespace
} // namespace velmor
