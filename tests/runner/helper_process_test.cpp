// The privileged helper process: its greeting, its replies to each message, its state file,
// the peer checks on its socket, the installer hand-over and its test control socket.
#include "runner/helper_connection.h"
#include "runner/helper_installation.h"
#include "runner/helper_settings.h"
#include "runner/helper_version.h"
#include "tests/runner/helper_process_fixture.h"
#include "standins/helper/helper_wire.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/packet-tunnel/token_digest.h"
#include "standins/tunnel-core/core.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_main_queue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <chrono>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>

namespace velmor {
namespace {

using standins::Json;
using test::FrameClient;
using test::HelperProcess;
using test::kWaitMs;

// Sends the messages over one connection, compares every reply in the table as a whole frame, then
// looks at what they left in the state file. iosOff and exitHelper come after that, since the
// first turns "on" back to false and the second ends the process.
TEST_F(HelperProcess, AnswersEachMessageInItsReplyFormAndKeepsTheTunnelState)
{
    startHelper();
    auto client = greeted();
    // The library path that most messages carry as their first argument. Its value does not matter
    // to the replies: other tests send a plain "l".
    const Json lib = "/somewhere/else/libcore.so";
    struct Case {
        const char* selector;
        Json args;
        Json reply;
    };
    // An empty array is the reply of a message that returns no values. The version row repeats the
    // "--version 1.4" and "--build 7" that startHelper passes, so the two places have to change
    // together.
    const Case cases[] = {
        {"getVersionWithCompletion:", Json::array(), Json::array({"1.4", "7"})},
        {"access:completion:", Json::array({lib}), Json::array({true, "", ""})},
        {"tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:",
         Json::array({lib, "app", "desk", "brand", "model", "12"}), Json::array()},
        {"getTunnelVersion:completion:", Json::array({lib}), Json::array({TunnelVersion()})},
        {"setHive:ip:port:hive:dnsProtocol:uploadSpeedLimit:downloadSpeedLimit:ipv6Enable:completion:",
         Json::array({lib, "10.0.0.1", "443", "h", "udp", "0", "5", "true"}), Json::array()},
        {"setToken:app:uid:token:device:version:completion:", Json::array({lib, "app", "42", "secret-token", "dev", "3"}),
         Json::array()},
        {"setForce:state:completion:", Json::array({lib, "1"}), Json::array()},
        {"setRule:rules:completion:", Json::array({lib, "a.example"}), Json::array()},
        {"iosOn:tlsMode:dnsMode:useProxy:completion:", Json::array({lib, "tls", "dns", true}), Json::array()},
    };
    // Raised before each use, so the nine rows go out as 101 to 109, iosOff as 110 and exitHelper
    // as 111. Each reply in the table must carry the id of its own request.
    std::int64_t id = 100;
    for (const Case& c : cases) {
        const auto reply = client->call(++id, c.selector, c.args);
        ASSERT_TRUE(reply.has_value()) << c.selector;
        EXPECT_EQ(*reply, (Json{{"id", id}, {"reply", c.reply}})) << c.selector;
    }

    // Read right after the last reply with no wait, so the helper has to write its state before it
    // answers.
    Json current = state();
    EXPECT_EQ(current["on"], true);
    EXPECT_EQ(current["tlsMode"], "tls");
    EXPECT_EQ(current["useProxy"], true);
    // The upload limit was sent as "0" and the download limit as "5", so the two arguments taken
    // in the wrong order would show here.
    EXPECT_EQ(current["hive"]["downloadSpeedLimit"], "5");
    EXPECT_EQ(current["init"]["deviceModel"], "model");
    // The digest is worked out here with the same function, so the stored value is compared
    // without the token itself being in the file.
    EXPECT_EQ(current["token"]["token"], standins::tokenDigest("secret-token"));
    EXPECT_EQ(current["force"], "1");
    EXPECT_EQ(current["rules"], "a.example");
    // The raw bytes are searched, not one parsed field, so the token would be found wherever in
    // the file it had been written.
    const QByteArray raw = [&] {
        QFile file(path("state.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_FALSE(raw.contains("secret-token")) << "the token is never stored in the clear";
    struct stat info{};
    ASSERT_EQ(stat(QFile::encodeName(path("state.json")).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    const auto off = client->call(++id, "iosOff:completion:", Json::array({lib}));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ((*off)["reply"], Json::array());
    EXPECT_EQ(state()["on"], false);

    // Sent without call() because no reply is due. The empty result alone could also mean a helper
    // that hangs, so the lines below wait for the process to end, normally and with code 0.
    client->send(Json{{"id", ++id}, {"selector", "exitHelper"}, {"args", Json::array()}});
    EXPECT_FALSE(client->next().has_value()) << "exitHelper has no reply";
    ASSERT_TRUE(m_process->waitForFinished(kWaitMs));
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 0);
}

// After 301 messages the counters must be exact while the list of calls stays bounded. The one
// different message comes last, so that the end of the list shows which calls are kept.
TEST_F(HelperProcess, TheStateFileKeepsTheLatestCallsAndACountForEachMessage)
{
    startHelper();
    auto client = greeted();
    for (std::int64_t id = 1; id <= 300; ++id)
        ASSERT_TRUE(client->call(id, "getVersionWithCompletion:", Json::array()).has_value());
    ASSERT_TRUE(client->call(301, "setForce:state:completion:", Json::array({"l", "1"})).has_value());
    const Json current = state();
    EXPECT_EQ(current["received"]["getVersionWithCompletion:"], 300);
    EXPECT_EQ(current["received"]["setForce:state:completion:"], 1);
    const Json& calls = current["calls"];
    ASSERT_TRUE(calls.is_array());
    // The list's exact limit is left open; fewer than 300 entries is enough to show that older
    // calls are dropped.
    EXPECT_LT(calls.size(), 300U) << "not every call ever sent";
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "setForce:state:completion:") << "the latest ones";
    // The size on disk is bounded too, so the file does not grow with the number of messages.
    EXPECT_LT(QFileInfo(path("state.json")).size(), 16 * 1024);
}

// The service manager's end of sd_notify: a datagram socket named by NOTIFY_SOCKET.
class NotifySocket {
public:
    // Creates and binds the socket without reporting an error itself; a failure of either step
    // leaves m_bound false, and the test has to ask bound() before it relies on messages.
    explicit NotifySocket(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most one byte less than the field is copied, and the address starts zeroed, so the
        // path always ends in a null byte.
        std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    [[nodiscard]] bool bound() const { return m_bound; }
    // The next message, or nothing within the wait.
    std::optional<std::string> next()
    {
        // recv alone would block without end if no message came, so poll sets the time limit
        // first.
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, kWaitMs) != 1)
            return std::nullopt;
        // A datagram arrives whole in one recv, so no loop is needed; the part of a message beyond
        // 512 bytes would be cut off.
        char buffer[512];
        const ssize_t length = recv(m_fd, buffer, sizeof buffer, 0);
        return length < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(length)));
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_bound = false;
};

TEST_F(HelperProcess, TellsTheServiceManagerItIsReadyOnceItListens)
{
    // Bound before the helper starts, since a datagram sent to a path that does not exist yet
    // would be lost.
    NotifySocket manager(path("notify.sock"));
    ASSERT_TRUE(manager.bound());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", path("notify.sock"));
    // Without waiting for the "ready" line, the notify message is the one thing that tells the
    // test when to connect. The control connection is not opened in this mode.
    startHelper(QCoreApplication::applicationFilePath(), {}, environment, false);
    const std::optional<std::string> message = manager.next();
    ASSERT_TRUE(message.has_value()) << "no readiness signal";
    EXPECT_EQ(*message, "READY=1");
    // Ready means reachable: the first connection right after it is greeted.
    FrameClient client;
    ASSERT_TRUE(client.connect(path("helper.sock")));
    EXPECT_TRUE(client.next().has_value());
}

// Sends the path of a real library in the argument that names one, then looks at which files the
// helper process has mapped into memory.
TEST_F(HelperProcess, LoadsOnlyTheCoreBesideItNeverTheLibrarySent)
{
    startHelper();
    auto client = greeted();
    const QString marker = QString::fromUtf8(velmor::test::paths::notAModuleLibrary());
    // If the file were missing, it could not be loaded in any case and the check below would prove
    // nothing.
    ASSERT_TRUE(QFile::exists(marker));
    const auto reply = client->call(1, "tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:",
                                    Json::array({marker.toStdString(), "a", "b", "c", "d", "e"}));
    // The reply shows that the message has been handled, so the mappings are read after any
    // loading it caused.
    ASSERT_TRUE(reply.has_value());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_process->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Compared by file name alone, so the library would be found under whatever folder it was
    // mapped from; the helper's own core is compared by its full path.
    EXPECT_FALSE(mapped.contains(QFile::encodeName(QFileInfo(marker).fileName())));
    const QString ownCore = QFileInfo(QString::fromUtf8(velmor::test::paths::helperProgram())).absolutePath() + "/libcore.so";
    EXPECT_TRUE(mapped.contains(QFile::encodeName(ownCore)));
}

// A request the helper cannot read costs the sender its connection and gets no reply, while the
// helper goes on serving others.
TEST_F(HelperProcess, EndsTheConnectionOnARequestItCannotRead)
{
    startHelper();
    // In turn: an unknown selector, text where a boolean belongs, a missing argument, a process id
    // of 4294967296, which is 2 to the power of 32 and one more than 32 bits can hold, and a
    // message without id and arguments.
    const Json badRequests[] = {
        Json{{"id", 1}, {"selector", "noSuchMessage:"}, {"args", Json::array()}},
        Json{{"id", 1}, {"selector", "iosOn:tlsMode:dnsMode:useProxy:completion:"}, {"args", Json::array({"l", "t", "d", "yes"})}},
        Json{{"id", 1}, {"selector", "access:completion:"}, {"args", Json::array()}},
        Json{{"id", 1}, {"selector", "inAppUpdateWithPath:processID:reply:"}, {"args", Json::array({"/x", 4294967296LL})}},
        Json{{"selector", "getVersionWithCompletion:"}},
    };
    for (const Json& request : badRequests) {
        // Each request needs a connection of its own, because the one before it has been closed.
        auto client = greeted();
        client->send(request);
        EXPECT_FALSE(client->next().has_value()) << request.dump();
        EXPECT_TRUE(client->closedByPeer()) << request.dump();
    }
    auto client = greeted();
    const std::uint32_t announced = standins::kHelperMaxFrameBytes + 1;
    QByteArray oversized(4, '\0');
    // Writes the length with its highest byte first: the shift is 24 for i = 0 and 0 for i = 3, so
    // 0x01020304 would become the bytes 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        oversized[i] = static_cast<char>((announced >> (8 * (3 - i))) & 0xff);
    // The four length bytes go out with no body behind them, so the helper has to refuse on the
    // announced length and not wait for the rest.
    client->sendRaw(oversized);
    EXPECT_TRUE(client->closedByPeer()) << "a frame over the limit";
    auto after = greeted();
    EXPECT_TRUE(after->call(2, "getVersionWithCompletion:", Json::array()).has_value()) << "other peers go on";
}

// The helper is told that another program is its runner, so this test, though of the allowed user,
// is the wrong peer.
TEST_F(HelperProcess, ServesOnlyTheInstalledRunner)
{
    startHelper(QString::fromUtf8(velmor::test::paths::providerProgram()));
    FrameClient client;
    // Connecting still succeeds, since the system completes it for a listening socket before the
    // helper looks at the peer. The refusal shows as a close without a greeting.
    ASSERT_TRUE(client.connect(path("helper.sock")));
    EXPECT_FALSE(client.next().has_value()) << "no greeting for another program";
    EXPECT_TRUE(client.closedByPeer());
}

// Connects as `uid` in a child process; exits 0 when the helper greeted it, 1 when it closed
// the connection, 2 when the connection could not be made.
int connectAsUser(const QString& socketPath, uid_t uid)
{
    // Encoded before the fork, which leaves the child with plain system calls.
    const QByteArray file = QFile::encodeName(socketPath);
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after giving up root the process may no longer
        // change it.
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, file.constData(), sizeof address.sun_path - 1);
        // A failure here comes from the file system or the socket, before the helper has had a
        // say, and so has a code of its own.
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(2);
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        // A closed connection also makes poll report the socket, but read then returns 0 and the
        // result is 1; one byte of the greeting gives 0. _exit leaves without the cleanup of the
        // test program, of which the child is a copy.
        _exit(poll(&ready, 1, kWaitMs) == 1 && read(fd, &byte, 1) == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches none of the three
    // results.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HelperProcess, RefusesAPeerOfAnotherUser)
{
    // Without root the child could not change its user and would report 2 each time.
    if (geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    startHelper();
    // Open the folder and the socket to everyone, so only the helper's own check stands.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    // Connecting to a socket file needs write permission on it, so without this the file system
    // would turn the other user away first.
    ASSERT_EQ(chmod(QFile::encodeName(path("helper.sock")).constData(), 0666), 0);
    // A 1 and not a 2: the connection was made, and then closed by the helper.
    EXPECT_EQ(connectAsUser(path("helper.sock"), 65534), 1) << "refused by its SO_PEERCRED uid";
    // The child is a fork of this test and so runs the same program file; the allowed user getting
    // through shows that the refusal above was about the user and not about the way of connecting.
    EXPECT_EQ(connectAsUser(path("helper.sock"), getuid()), 0) << "the allowed uid is greeted";
}

// Starts with one user in the list file, adds a second while the helper runs, then makes the file
// writable by others. The result codes of connectAsUser tell a refusal by the socket's permissions
// (2) from one by the helper (1).
TEST_F(HelperProcess, ServesEveryUserOfItsListAndLetsANewOneInWithoutARestart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "connecting as other users needs root";
    const QString users = path("users");
    // Replaces the whole file each time and sets the mode after closing it, so the mode doesn't
    // depend on the umask or on what an earlier call left.
    const auto writeUsers = [&](const QByteArray& lines, QFileDevice::Permissions mode) {
        QFile file(users);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
        file.close();
        ASSERT_TRUE(file.setPermissions(mode));
    };
    // Mode 0644: the owner writes, the others read.
    const QFileDevice::Permissions rootsAlone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther;
    // One numeric user id on each line.
    writeUsers("65534\n", rootsAlone);
    startHelper(QCoreApplication::applicationFilePath(), {"--allow-uids-file", users});
    // Others may pass the folder; the socket itself stays closed to everyone not let in.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QString socketPath = path("helper.sock");
    struct stat info{};
    ASSERT_EQ(stat(QFile::encodeName(socketPath).constData(), &info), 0);
    // Others have no rights on the socket, so a user who has not been let in fails at connect and
    // not at the helper's check.
    EXPECT_EQ(info.st_mode & 0777, 0660U);
    EXPECT_EQ(connectAsUser(socketPath, 65534), 0) << "a user of the list";
    EXPECT_EQ(connectAsUser(socketPath, 65533), 2) << "another user cannot connect at all";

    // The installer adds a user and lets it in to the running helper.
    writeUsers("65534\n65533\n", rootsAlone);
    QProcess admit;
    admit.setProcessChannelMode(QProcess::ForwardedChannels);
    // A second, short run of the helper program does the admitting. It is given the running
    // helper's socket and the same list file, and ends by itself.
    admit.start(QString::fromUtf8(velmor::test::paths::helperProgram()), {"--admit", socketPath, "--allow-uids-file", users});
    ASSERT_TRUE(admit.waitForFinished(kWaitMs));
    EXPECT_EQ(admit.exitCode(), 0);
    // This user got 2 before. A 0 now needs both steps to have worked: the socket lets the user
    // connect and the helper accepts the new entry.
    EXPECT_EQ(connectAsUser(socketPath, 65533), 0) << "the new user";
    EXPECT_EQ(connectAsUser(socketPath, 65534), 0) << "the first user";
    EXPECT_EQ(m_process->state(), QProcess::Running) << "nothing restarted";
    // Admitting a user must not widen the socket's mode for everyone.
    ASSERT_EQ(stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660U);

    // A list others may write is not read.
    writeUsers("65534\n65533\n", rootsAlone | QFileDevice::WriteOther);
    // The same user was served a moment ago, and the list still names it; only the file's mode has
    // changed. A 1 shows that the socket still lets it in and the running helper applies the new
    // state of the file.
    EXPECT_EQ(connectAsUser(socketPath, 65533), 1) << "refused by the helper";
}

// Offers five paths, of which the first is acceptable, and then checks that the state file records
// that one alone.
TEST_F(HelperProcess, TakesAnInstallerOnlyFromTheCallersUpdateFolderAndRecordsTheCallersPid)
{
    startHelper();
    auto client = greeted();
    const QString installer = path("updates/Velmor.pkg");
    {
        QFile file(installer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("package");
    }
    // On Unix this makes a symbolic link. It lies in the update folder and leads to the accepted
    // installer, and is refused all the same.
    QFile(installer).link(path("updates/link.pkg"));
    {
        QFile file(path("elsewhere.pkg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString path;
        Json reply;
    };
    const Json error = {{"domain", "com.brellonet.app.helper"}, {"code", -1}};
    // A null reply stands for success. The refused paths are a link, a file outside the folder, a
    // name that does not exist and the update folder itself.
    const Case cases[] = {
        {installer, nullptr},
        {path("updates/link.pkg"), error},
        {path("elsewhere.pkg"), error},
        {path("updates/missing.pkg"), error},
        {path("updates"), error},
    };
    std::int64_t id = 0;
    for (const Case& c : cases) {
        // The process id sent is 1, knowingly not this test's, so the recorded one shows where the
        // helper takes it from.
        const auto reply = client->call(++id, "inAppUpdateWithPath:processID:reply:", Json::array({c.path.toStdString(), 1}));
        ASSERT_TRUE(reply.has_value()) << c.path.toStdString();
        // The reply array holds one value, either null or an error object with domain, code and
        // description.
        const Json& answer = (*reply)["reply"].at(0);
        if (c.reply.is_null()) {
            EXPECT_TRUE(answer.is_null()) << c.path.toStdString();
        } else {
            ASSERT_TRUE(answer.is_object()) << c.path.toStdString();
            EXPECT_EQ(answer["domain"], c.reply["domain"]);
            EXPECT_EQ(answer["code"], c.reply["code"]);
            // The text may change freely, but a refusal must come with one.
            EXPECT_FALSE(answer.value("description", "").empty());
        }
    }
    const Json installers = state()["installers"];
    // One entry after five requests: a refused path leaves no trace in this list.
    ASSERT_EQ(installers.size(), 1U);
    EXPECT_EQ(installers[0]["path"], installer.toStdString());
    EXPECT_EQ(installers[0]["pid"], static_cast<long long>(getpid())) << "the peer's pid, not the one sent";
}

// An update folder given as "~/..." is the caller's own, in the caller's home folder as the
// user database has it.
TEST_F(HelperProcess, AnUpdateFolderUnderTheTildeIsTheOneInTheCallersHome)
{
    // Read from the user database and not from HOME, which may name another folder.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // Made inside the real home folder, because the helper works out the home by itself. The
    // folder is removed when the object goes out of scope.
    QTemporaryDir inHome(QDir(QString::fromLocal8Bit(user->pw_dir)).filePath(QStringLiteral("velmor-updates-XXXXXX")));
    if (!inHome.isValid())
        GTEST_SKIP() << "no folder can be made in the home folder";
    // For a folder /home/u/velmor-updates-abc under /home/u this gives "velmor-updates-abc", which
    // "~/" in front turns into the option's value.
    const QString relative = QDir(QString::fromLocal8Bit(user->pw_dir)).relativeFilePath(inHome.path());
    // startHelper has already passed one "--updates"; this one comes later on the command line and
    // replaces it.
    startHelper(QCoreApplication::applicationFilePath(), {"--updates", QStringLiteral("~/") + relative});
    auto client = greeted();
    const QString inside = inHome.filePath(QStringLiteral("velmor_mac.pkg"));
    // The same file name and content in both folders, so the folder is the one difference between
    // the accepted and the refused request.
    for (const QString& file : {inside, path("updates/velmor_mac.pkg")}) {
        QFile package(file);
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write("package");
    }
    const auto accepted = client->call(1, "inAppUpdateWithPath:processID:reply:", Json::array({inside.toStdString(), 1}));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE((*accepted)["reply"].at(0).is_null());
    const auto refused = client->call(
        2, "inAppUpdateWithPath:processID:reply:", Json::array({path("updates/velmor_mac.pkg").toStdString(), 1}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE((*refused)["reply"].at(0).is_object()) << "the folder given before is no longer the one";
}

// An update folder given as "XDG_DATA_HOME/..." is the one the client itself downloads to:
// under the data folder of the caller's environment (here the test's, whose own rule for that
// folder is QStandardPaths').
TEST_F(HelperProcess, AnUpdateFolderInTheDataHomeIsTheOneTheCallersEnvironmentNames)
{
    // Qt takes XDG_DATA_HOME if it is set to an absolute path and ".local/share" in the home
    // folder otherwise, so the test follows whatever environment it is run in.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_FALSE(data.isEmpty());
    // On a fresh account the data folder may not exist yet, and the temporary folder needs its
    // parent.
    QDir().mkpath(data);
    QTemporaryDir inData(QDir(data).filePath(QStringLiteral("velmor-updates-XXXXXX")));
    if (!inData.isValid())
        GTEST_SKIP() << "no folder can be made in the data folder";
    // "XDG_DATA_HOME/" is literal text in the option, and the helper puts the caller's data folder
    // in its place. The rest is the path below that folder.
    startHelper(QCoreApplication::applicationFilePath(),
                {"--updates", QStringLiteral("XDG_DATA_HOME/") + QDir(data).relativeFilePath(inData.path())});
    auto client = greeted();
    const QString inside = inData.filePath(QStringLiteral("velmor_mac.pkg"));
    // As in the test for the home folder, a twin of the installer lies in the folder that the
    // replaced option named.
    for (const QString& file : {inside, path("updates/velmor_mac.pkg")}) {
        QFile package(file);
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write("package");
    }
    const auto accepted = client->call(1, "inAppUpdateWithPath:processID:reply:", Json::array({inside.toStdString(), 1}));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE((*accepted)["reply"].at(0).is_null()) << (*accepted).dump();
    const auto refused = client->call(
        2, "inAppUpdateWithPath:processID:reply:", Json::array({path("updates/velmor_mac.pkg").toStdString(), 1}));
    ASSERT_TRUE(refused.has_value());
    // Proof that the later option replaces the fixture's folder and does not add to it.
    EXPECT_TRUE((*refused)["reply"].at(0).is_object());
}

// The helper reads a caller's data folder by the same rule as the client: a relative
// XDG_DATA_HOME is ignored, so the update folder is ".local/share" in the caller's home (where
// the client downloads to), never one below the folder the caller was started in.
TEST_F(HelperProcess, ACallersRelativeDataHomeIsIgnoredAsTheClientIgnoresIt)
{
    QTemporaryDir home;
    QTemporaryDir started;
    // The two places that could be meant: below the home if the relative value is ignored, or
    // below the starting folder if it were joined to that.
    const QString inHome = QDir(home.path()).filePath(QStringLiteral(".local/share/Velmor/VelmorVPN/updates"));
    const QString belowStart = QDir(started.path()).filePath(QStringLiteral("relative/data/Velmor/VelmorVPN/updates"));
    // An installer is put in both, so the refusal of the second cannot come from a missing file.
    for (const QString& folder : {inHome, belowStart}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile package(QDir(folder).filePath(QStringLiteral("velmor_mac.pkg")));
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write("package");
    }
    // The caller is a program of its own, started with a relative data home in another folder.
    const QString probe = QString::fromUtf8(velmor::test::paths::helperCallerProgram());
    // The probe is named as the runner here, because it, and not this test, is the program that
    // connects. The option's path is the same as the one under ".local/share" above.
    startHelper(probe, {"--updates", "XDG_DATA_HOME/Velmor/VelmorVPN/updates"});
    QProcess caller;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME is changed for the caller alone; the helper was started with the test's own environment
    // and has to find this value through its peer.
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", "relative/data");
    caller.setProcessEnvironment(environment);
    // The folder that a relative path would be resolved against.
    caller.setWorkingDirectory(started.path());
    caller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The first argument is the socket; the probe then offers the installers in this order and
    // prints one line for each.
    caller.start(probe, {path("helper.sock"), QDir(inHome).filePath(QStringLiteral("velmor_mac.pkg")),
                         QDir(belowStart).filePath(QStringLiteral("velmor_mac.pkg"))});
    // The probe can wait up to 5 seconds each for the connection, the greeting and the two
    // replies, which makes 20 seconds.
    ASSERT_TRUE(caller.waitForFinished(20000));
    ASSERT_EQ(caller.exitCode(), 0);
    const QStringList replies = QString::fromUtf8(caller.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Checked before the indexing below, and prints what did arrive.
    ASSERT_EQ(replies.size(), 2) << replies.join(' ').toStdString();
    EXPECT_EQ(replies[0], QStringLiteral("null")) << "the installer in the home's data folder is taken";
    // The text matters here: it shows that the refusal is about the folder and not about some
    // other failing.
    EXPECT_TRUE(replies[1].contains(QStringLiteral("not in the update folder"))) << replies[1].toStdString();
}

// Goes through the commands of the control socket one by one on a single helper. The crash comes
// last, since nothing can be asked after it.
TEST_F(HelperProcess, ControlSocketHoldsRepliesRefusesAccessAndConnectionsSetsTheVersionAndCrashes)
{
    startHelper();
    auto client = greeted();

    control(Json{{"hold", true}});
    client->send(Json{{"id", 1}, {"selector", "getVersionWithCompletion:"}, {"args", Json::array()}});
    // Nothing is expected, so this wait runs its full length; 300 ms keeps it short.
    EXPECT_FALSE(client->next(300).has_value()) << "held";
    control(Json{{"hold", false}});
    // The held reply is sent once the hold ends, with the id of its request, without the client
    // asking again.
    const auto released = client->next();
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ((*released)["id"], 1);

    // One command may set several values together, and its answer arrives before the calls below
    // are sent, so they already see the new values.
    control(Json{{"version", "2.0"}, {"build", "12"}, {"refuseAccess", true}});
    EXPECT_EQ((*client->call(2, "getVersionWithCompletion:", Json::array()))["reply"], Json::array({"2.0", "12"}));
    EXPECT_EQ((*client->call(3, "access:completion:", Json::array({"l"})))["reply"], Json::array({false, "", ""}));

    control(Json{{"refuseConnections", true}});
    FrameClient refused;
    // The connection itself still succeeds; refusing means closing it without a greeting.
    ASSERT_TRUE(refused.connect(path("helper.sock")));
    EXPECT_FALSE(refused.next().has_value());
    control(Json{{"refuseConnections", false}});
    // The checks are inside greeted(), which fails the test if the greeting does not come again.
    greeted();

    // Not sent with control(), which would wait for an answer that a crashed helper cannot give.
    m_control->send(Json{{"crash", true}});
    ASSERT_TRUE(m_process->waitForFinished(kWaitMs));
    EXPECT_EQ(m_process->exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(client->closedByPeer());
}

using runner::HelperConnection;
using runner::HelperSettings;

// What the connection's handlers did, in order, from whichever thread.
class Events {
public:
    // Runs on the connection's thread while the test waits on its own, so the list is changed
    // under the lock and the waiting side is woken.
    void add(std::string event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    // Returns a copy of the whole list, which may hold more than `count` events, or fewer when the
    // time runs out. Callers therefore compare the contents.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The condition is looked at before sleeping, so waitFor(0) returns at once with whatever
        // has been recorded.
        m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_events.size() >= count; });
        return m_events;
    }
    // The handlers keep a pointer to this object, so it has to outlive the connection. In the
    // tests it is a member of the fixture and the connections are local to the test body.
    HelperConnection::Handlers handlers()
    {
        return {[this] { add("invalidated"); }, [this] { add("interrupted"); }};
    }
    // The values become part of the event's text, so one comparison covers name, order and
    // content, as in: version reply ["1.4","7"].
    HelperConnection::ReplyHandler reply(std::string name)
    {
        return [this, name](const Json& values) { add(name + " reply " + values.dump()); };
    }
    // The error's text is left out: these tests fix which handler ran and when, not the wording.
    HelperConnection::ErrorHandler error(std::string name)
    {
        return [this, name](const QString&) { add(name + " error"); };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class HelperClient : public HelperProcess {
protected:
    HelperSettings settings() const
    {
        // The helper runs as the test's user, who therefore owns the socket. The built-in owner is
        // 0, which would match only when the test is run by root.
        HelperSettings settings;
        settings.socketPath = path("helper.sock");
        settings.owner = getuid();
        return settings;
    }
    Events m_events;
};

TEST_F(HelperClient, ConnectsOnTheFirstMessageAndHandsEachReplyToItsHandler)
{
    // Were the connection opened in the constructor, it would fail here for want of a socket and
    // both messages would get errors.
    HelperConnection connection(settings(), m_events.handlers()); // before the helper is there
    startHelper();
    EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("version"), m_events.error("version")));
    EXPECT_TRUE(connection.send("access:completion:", Json::array({"lib"}), m_events.reply("access"), m_events.error("access")));
    // Both messages are sent without waiting for the first reply, and the replies still arrive in
    // the order of sending, each at its own handler.
    EXPECT_EQ(m_events.waitFor(2),
              (std::vector<std::string>{R"(version reply ["1.4","7"])", R"(access reply [true,"",""])"}));
}

TEST_F(HelperClient, AFailedConnectRunsTheErrorHandlersThenInvalidatesForGood)
{
    {
        HelperConnection connection(settings(), m_events.handlers()); // no helper
        // send() returns true although nothing can be reached; the failure arrives later through
        // the error handler.
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("a"), m_events.error("a")));
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("b"), m_events.error("b")));
        // The first message's connect fails at once; the second finds the connection invalidated.
        EXPECT_EQ(m_events.waitFor(3), (std::vector<std::string>{"a error", "invalidated", "b error"}));
        startHelper();
        // The helper now listens, so a new connection attempt would succeed. An error here shows
        // that none is made once the connection is invalidated.
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("c"), m_events.error("c")));
        EXPECT_EQ(m_events.waitFor(4).back(), "c error") << "stays invalidated though the helper is there now";
    }
    // Leaving the block destroyed the connection, so no event can follow. Three errors and one
    // "invalidated" make four; a second invalidation would make five.
    EXPECT_EQ(m_events.waitFor(0).size(), 4U) << "invalidated once (the connection's thread has ended)";
}

// Three refusals one after another, each of which adds an error and an "invalidated" to the same
// list: events 0 and 1 for the owner, 2 and 3 for the mode, 4 and 5 for the protocol.
TEST_F(HelperClient, UsesOnlyASocketOfItsOwnerNotWritableByOthersThatGreetsWithTheProtocol)
{
    startHelper();
    {
        HelperSettings other = settings();
        // The socket is the same and belongs to the test's user; it is the expected owner that no
        // longer fits.
        other.owner = 65534;
        HelperConnection connection(other, m_events.handlers());
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("owner"), m_events.error("owner")));
        EXPECT_EQ(m_events.waitFor(2), (std::vector<std::string>{"owner error", "invalidated"}));
    }
    // The last digit 2 gives others write permission, which is what it takes to connect. The owner
    // is right again, so the mode is the only ground for refusal.
    ASSERT_EQ(chmod(QFile::encodeName(path("helper.sock")).constData(), 0662), 0);
    {
        HelperConnection connection(settings(), m_events.handlers());
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("mode"), m_events.error("mode")));
        EXPECT_EQ(m_events.waitFor(4)[2], "mode error") << "a socket others may write to";
    }
    // A peer that greets with another protocol.
    QLocalServer impostor;
    // The test's own server has the right owner, so the client gets as far as reading the
    // greeting.
    ASSERT_TRUE(impostor.listen(path("impostor.sock")));
    HelperSettings impostorSettings = settings();
    impostorSettings.socketPath = path("impostor.sock");
    HelperConnection connection(impostorSettings, m_events.handlers());
    EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("other"), m_events.error("other")));
    // Accepts the connection without an event loop; the client connects from its own thread
    // meanwhile.
    ASSERT_TRUE(impostor.waitForNewConnection(kWaitMs));
    QLocalSocket* peer = impostor.nextPendingConnection();
    peer->write(standins::encodeFrame(Json{{"protocol", "Other"}, {"v", 1}}));
    // Pushes the greeting out before the test blocks on the events.
    ASSERT_TRUE(peer->waitForBytesWritten(kWaitMs));
    const std::vector<std::string> events = m_events.waitFor(6);
    ASSERT_EQ(events.size(), 6U);
    EXPECT_EQ(events[4], "other error");
    EXPECT_EQ(events[5], "invalidated");
}

// A connection that worked and is then lost is interrupted, not invalidated: the message still
// waiting gets its error, and the next one connects anew.
TEST_F(HelperClient, TheHelperGoneLaterRunsTheErrorHandlersThenInterruptsAndTheNextMessageReconnects)
{
    startHelper();
    HelperConnection connection(settings(), m_events.handlers());
    EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("first"), m_events.error("first")));
    // Waits for the reply so that the hold below cannot catch this first message.
    ASSERT_EQ(m_events.waitFor(1).size(), 1U);
    control(Json{{"hold", true}});
    EXPECT_TRUE(connection.send("access:completion:", Json::array({"l"}), m_events.reply("held"), m_events.error("held")));
    // The held request has reached the helper once a later control command is answered.
    control(Json{{"refuseAccess", false}});
    // No answer can come to this command, so the test waits for the process to end instead.
    m_control->send(Json{{"crash", true}});
    ASSERT_TRUE(m_process->waitForFinished(kWaitMs));
    // The waiting message's error comes before the event for the connection, the same order as
    // after a failed connect.
    EXPECT_EQ(m_events.waitFor(3), (std::vector<std::string>{R"(first reply ["1.4","7"])", "held error", "interrupted"}));

    // A second process on the same socket paths; startHelper also replaces the process object and
    // the control connection that belonged to the first.
    startHelper();
    EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("again"), m_events.error("again")));
    EXPECT_EQ(m_events.waitFor(4).back(), R"(again reply ["1.4","7"])") << "still usable";
}

// Destroying the connection normally waits for its thread. Here the destructor runs on that very
// thread, where waiting would never end.
TEST_F(HelperClient, ReleasedFromItsOwnReplyHandlerItEndsWithoutWaitingOnItself)
{
    startHelper();
    auto connection = std::make_shared<HelperConnection>(settings(), m_events.handlers());
    EXPECT_TRUE(connection->send(
        "getVersionWithCompletion:", Json::array(),
        [this, &connection](const Json&) {
            // The lambda holds the test's local variable by reference, and the test waits for the
            // event below before that variable goes away.
            connection.reset(); // the last reference, on the connection's own thread
            // Still runs after the connection object is gone, so the handler has to stay alive
            // until it returns.
            m_events.add("released");
        },
        m_events.error("version")));
    // If the destructor hung, no event would come and the list would still be empty after the
    // wait.
    EXPECT_EQ(m_events.waitFor(1), std::vector<std::string>{"released"});
    // A second connection being served shows that the first one's end left the helper in order.
    HelperConnection next(settings(), m_events.handlers());
    EXPECT_TRUE(next.send("getVersionWithCompletion:", Json::array(), m_events.reply("next"), m_events.error("next")));
    EXPECT_EQ(m_events.waitFor(2), (std::vector<std::string>{"released", R"(next reply ["1.4","7"])"}));
}

TEST_F(HelperClient, InvalidateAnswersWaitingMessagesWithTheirErrorHandlers)
{
    startHelper();
    {
        HelperConnection connection(settings(), m_events.handlers());
        // With replies held, the message is certain to be waiting when the connection is
        // invalidated.
        control(Json{{"hold", true}});
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("held"), m_events.error("held")));
        connection.invalidate();
        // The second call must do nothing: the list below has "invalidated" once.
        connection.invalidate();
        // The helper now lets go of the held reply, but the message has already been answered with
        // its error and must not be answered again.
        control(Json{{"hold", false}});
        // Sending after invalidation is still allowed and ends in the error handler.
        EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("late"), m_events.error("late")));
        EXPECT_EQ(m_events.waitFor(3), (std::vector<std::string>{"held error", "invalidated", "late error"}));
    }
    // Counted after the destructor has run, so an event from a late reply or from the destructor
    // itself would show.
    EXPECT_EQ(m_events.waitFor(0).size(), 3U) << "no reply after the error, no second invalidation";
}

// The result tells how the installed version stands to the expected one: Ascending means that the
// installed one is older.
TEST(HelperVersionOrder, DigitRunsByValueAndShorterListsPaddedWithZero)
{
    using runner::VersionOrder;
    struct Case {
        const char* installed;
        const char* expected;
        VersionOrder order;
    };
    // "1.10" is above "1.9" because 10 is greater than 9, where plain text order would say the
    // opposite. "1.2" equals "1.2.0" and an empty text is below "3" because missing parts count as
    // 0. "1.02" equals "1.2" since a run is read as a number, and letters still count, as "1.2a"
    // comes before "1.2b".
    const Case cases[] = {
        {"1.2", "1.2.0", VersionOrder::Same},       {"1.2", "1.2.1", VersionOrder::Ascending},
        {"1.2.1", "1.2", VersionOrder::Descending}, {"1.10", "1.9", VersionOrder::Descending},
        {"", "3", VersionOrder::Ascending},         {"", "", VersionOrder::Same},
        {"3", "", VersionOrder::Descending},        {"7", "7", VersionOrder::Same},
        {"1.02", "1.2", VersionOrder::Same},        {"100", "99", VersionOrder::Descending},
        {"1.2a", "1.2b", VersionOrder::Ascending},  {"2", "10", VersionOrder::Ascending},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runner::compareVersionStrings(c.installed, c.expected), c.order) << c.installed << " vs " << c.expected;
}

class HelperVersionCheck : public HelperClient {
protected:
    // Turns the three possible results into events: true is "outdated", false is "current", and no
    // value, when the build could not be learned, is "absent".
    std::function<void(std::optional<bool>)> record()
    {
        return [this](std::optional<bool> outdated) {
            m_events.add(outdated ? (*outdated ? "outdated" : "current") : "absent");
        };
    }
    // Time in this queue moves only when a test advances it, so a limit of 5 seconds is tested
    // without waiting.
    runner::VirtualMainQueue m_queue;
};

TEST_F(HelperVersionCheck, TheInstalledBuildAgainstTheExpectedOne)
{
    startHelper(); // build "7"
    HelperConnection connection(settings(), m_events.handlers());
    // Against build "7", "8" is newer and gives "outdated"; "7" and "6" give "current", so a
    // helper newer than expected is accepted. "7.0.1" gives "outdated" because 7 is read as 7.0.0.
    for (const char* expected : {"8", "7", "6", "7.0.1"})
        runner::checkHelperVersion(&connection, expected, m_queue, record());
    EXPECT_EQ(m_events.waitFor(4), (std::vector<std::string>{"outdated", "current", "current", "outdated"}));
    // An empty text compares as 0 and is thus older than "3"; it counts as an answer, not as
    // "absent".
    control(Json{{"build", ""}});
    runner::checkHelperVersion(&connection, "3", m_queue, record());
    EXPECT_EQ(m_events.waitFor(5).back(), "outdated") << "an empty installed build";
    // Goes past the limit of 5 seconds. A check whose time limit was still running after its reply
    // would add an "absent" here.
    m_queue.advance(std::chrono::seconds(6));
    EXPECT_EQ(m_events.waitFor(0).size(), 5U) << "each check ends once";
}

TEST_F(HelperVersionCheck, NoConnectionAFailedMessageOrNoReplyIn5SecondsGiveNoAnswer)
{
    // With no connection at all the check still calls back, so a caller need not treat that case
    // on its own.
    runner::checkHelperVersion(nullptr, "1", m_queue, record());
    EXPECT_EQ(m_events.waitFor(1), (std::vector<std::string>{"absent"}));
    {
        // No handlers are given, so the failed connect adds no "invalidated" and the list holds
        // just the results of the checks.
        HelperConnection unreachable(settings(), {}); // no helper yet
        runner::checkHelperVersion(&unreachable, "1", m_queue, record());
        EXPECT_EQ(m_events.waitFor(2).back(), "absent");
    }

    startHelper();
    HelperConnection connection(settings(), m_events.handlers());
    control(Json{{"hold", true}});
    runner::checkHelperVersion(&connection, "8", m_queue, record());
    // One millisecond short of the limit: 4999 and the 1 below make the 5000.
    m_queue.advance(std::chrono::milliseconds(4999));
    // Still the two results from before, as this check has not ended yet.
    EXPECT_EQ(m_events.waitFor(0).size(), 2U);
    m_queue.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m_events.waitFor(3).back(), "absent");
    control(Json{{"hold", false}});
    // A later message's reply comes after the held one: by then the late reply was ignored.
    EXPECT_TRUE(connection.send("getVersionWithCompletion:", Json::array(), m_events.reply("after"), m_events.error("after")));
    // Had the late reply been taken, build "7" against the expected "8" would have put an
    // "outdated" before the last entry.
    EXPECT_EQ(m_events.waitFor(4), (std::vector<std::string>{"absent", "absent", "absent", R"(after reply ["1.4","7"])"}));
}

// Runs small shell scripts in the installer's place and checks how their exit code and error
// output become the message shown.
TEST(HelperInstallation, TheInstallersEndBecomesTheErrorText)
{
    QTemporaryDir dir;
    // Writes an executable script into the temporary folder and returns its path. The file is
    // closed before it is run, since a file still open for writing cannot be executed.
    const auto script = [&](const char* name, const char* body) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("#!/bin/sh\n") + body + "\n");
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file;
    };
    // The list is the command put in front of the installer. Left empty, the installer is run
    // directly, without asking for rights.
    runner::CommandPrivilegeService direct({});
    // A privilege tool that is not there, and one whose prompt nobody answers.
    runner::CommandPrivilegeService noTool({dir.filePath("no-pkexec")});
    // The same direct run with a limit of 300 ms, so that the timeout row doesn't take long.
    runner::CommandPrivilegeService bounded({}, std::chrono::milliseconds(300));
    struct Case {
        QString installer;
        std::optional<QString> description;
        runner::PrivilegeService* privileges;
    };
    // Codes 126 and 127 are both reported as authorization not given. For another failure the
    // message ends with the last line of the error output that isn't empty: of "first", "digest
    // mismatch: helper" and a blank line it is the second. "exec" lets sleep take the shell's
    // place, so there is one process to stop and not a shell with a child.
    const Case cases[] = {
        {script("ok", "touch \"$(dirname \"$0\")/installed\"; exit 0"), std::nullopt, &direct},
        {script("declines", "exit 126"),
         "Helper installation error. Unable to get a valid loading authorization reference to load Helper daemon", &direct},
        {script("fails-auth", "exit 127"),
         "Helper installation error. Unable to get a valid loading authorization reference to load Helper daemon", &direct},
        {script("fails", "echo first >&2; echo 'digest mismatch: helper' >&2; echo >&2; exit 3"),
         "Helper installation error. Error while installing the Helper: digest mismatch: helper", &direct},
        {dir.filePath("missing"),
         "Helper installation error. Error while installing the Helper: no installer at " + dir.filePath("missing"), &direct},
        {script("never-started", "exit 0"),
         "Helper installation error. Unable to get a valid empty authorization reference to load Helper daemon", &noTool},
        {script("never-answered", "exec sleep 30"),
         "Helper installation error. Error while installing the Helper: the installer did not finish in time", &bounded},
    };
    for (const Case& c : cases) {
        const auto error = runner::installHelper(*c.privileges, c.installer);
        // No error means that the installation succeeded. Asserted, because the description of the
        // row is read below.
        ASSERT_EQ(error.has_value(), c.description.has_value()) << c.installer.toStdString();
        if (error) {
            EXPECT_EQ(error->kind, runner::XPCError::Kind::HelperInstallation);
            EXPECT_EQ(error->description(), *c.description);
        }
    }
    // The first script creates this file beside itself, so success was not merely reported.
    EXPECT_TRUE(QFile::exists(dir.filePath("installed"))) << "the installer ran";
    EXPECT_EQ((runner::XPCError{runner::XPCError::Kind::HelperConnection, "x"}).description(), "Helper connection error. x");
    // A default-made error has a fixed text and no prefix.
    EXPECT_EQ(runner::XPCError{}.description(), "Unknown error");
}

TEST(RunnerSettings, BuiltInValuesOverlaidByTheFileAndUnknownKeysRefused)
{
    // The defaults are spelled out here, so a change to any of these three has to be made in the
    // test as well.
    const HelperSettings builtIn;
    EXPECT_EQ(builtIn.installedPath, "/usr/libexec/velmor/com.brellonet.app.helper");
    EXPECT_EQ(builtIn.socketPath, "/run/com.brellonet.app.helper.sock");
    EXPECT_EQ(builtIn.owner, 0U);
    QString error;
    // The key in the file is "socket" while the field is socketPath. The settings passed in are
    // the base, and the result is a new value.
    const auto overlaid = runner::overlayHelperSettings(builtIn, R"({"socket": "/srv/velmor/h.sock", "owner": 1000})", error);
    ASSERT_TRUE(overlaid.has_value()) << error.toStdString();
    EXPECT_EQ(overlaid->socketPath, "/srv/velmor/h.sock");
    EXPECT_EQ(overlaid->owner, 1000U);
    EXPECT_EQ(overlaid->installedPath, builtIn.installedPath) << "keys not given keep their value";
    EXPECT_EQ(overlaid->installer, builtIn.installer);

    // In turn: a misspelt key, a negative owner, an owner given by name, a number for a path, an
    // array in place of an object, and text that is not JSON.
    const char* refused[] = {R"({"sockett": "/srv/velmor/h.sock"})", R"({"owner": -1})", R"({"owner": "root"})",
                             R"({"installer": 5})", R"(["socket"])", "not json"};
    for (const char* json : refused) {
        // Emptied for each row, so that a message left from the row before cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(runner::overlayHelperSettings(builtIn, json, error).has_value()) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }

    QTemporaryDir dir;
    const QString file = dir.filePath("runner.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"installedPath": "/opt/h"})");
    // Closing writes out the buffer, so the loader finds the whole text.
    out.close();
    qputenv("VELMOR_RUNNER_CONFIG", QFile::encodeName(file));
    const auto loaded = runner::loadHelperSettings(error);
    // The variable belongs to the whole process. It is removed before the first check, because a
    // failed ASSERT leaves the test at once and would hand it on to later tests.
    qunsetenv("VELMOR_RUNNER_CONFIG");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->installedPath, "/opt/h");
}

} // namespace
} // namespace velmor
