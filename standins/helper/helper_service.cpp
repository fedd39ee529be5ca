/*
 * Serves framed JSON requests over a local socket to one permitted program run by permitted users:
 * it drives the tunnel core and a local proxy, records settings and installs a Debian package.
 * start() loads the core and opens the sockets, acceptClient() judges a peer by the kernel's
 * credentials, readClient() splits its bytes into requests and handle() acts on them by selector.
 * An installer goes through handOverInstaller(), which copies and verifies it, and then a chain of
 * dpkg processes whose last callback sends the reply. What happened gathers in m_state, which
 * writeState() puts on disk. Replies to clients pass through sendReply(), where the optional
 * control socket can have them held back.
 */
#include "standins/helper/helper_service.h"

#include "standins/helper/package_signature.h"

#include "standins/packet-tunnel/peer_check.h"
#include "standins/packet-tunnel/token_digest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <variant>
#include <vector>

namespace velmor::standins {

namespace {

using VersionFn = const char* (*)();
using InitFn = int (*)(const char*, const char*, const char*, const char*, const char*);
using RulesFn = int (*)(const char*);

// Resolves the kernel's link to the program a process runs. The result is empty when the link
// cannot be resolved, for example because the process has ended, and an empty path can never equal
// the runner path, which start() requires to be non-empty.
QString exeOf(pid_t pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

// Converts without a check of its own: the JSON library throws when the value is not a string, so
// a caller must already know the type.
std::string text(const Json& value)
{
    return value.get<std::string>();
}

// The state file keeps the latest calls and installers only, and a count per selector, so it
// never grows with the helper's uptime.
constexpr std::size_t kRecordedCalls = 64;
// The last record has a second role: the end of an installation writes its outcome there.
constexpr std::size_t kRecordedInstallers = 16;

// Drops entries from the front, so the newest `bound` entries stay in order of arrival. With a
// bound of 64, the 65th entry pushes out the first.
void appendBounded(Json& list, Json entry, std::size_t bound)
{
    list.push_back(std::move(entry));
    if (list.size() > bound)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - bound));
}

// The error object a caller gets in place of null; an installation that succeeded is reported as a
// JSON null.
Json updateError(const std::string& description)
{
    return Json{{"domain", kHelperLabel}, {"code", -1}, {"description", description}};
}

// Shared by the dispatch in handle() and the late reply in installPackage(), so that holding
// replies by selector works for both.
constexpr const char* kInstallSelector = "inAppUpdateWithPath:processID:reply:";

// Looks a variable up in a block of NUL-separated NAME=value entries; the first match wins. An
// unset variable and one set to nothing both give an empty string.
QString environmentValue(const QByteArray& environment, const char* name)
{
    // The '=' belongs to the prefix, so a search for HOME does not stop at an entry such as
    // HOMEPAGE=x.
    const QByteArray prefix = QByteArray(name) + '=';
    for (const QByteArray& entry : environment.split('\0')) {
        if (entry.startsWith(prefix))
            return QString::fromLocal8Bit(entry.mid(prefix.size()));
    }
    return QString();
}

// The home folder the user database gives `uid`; empty when it gives none that is absolute.
QString databaseHome(uid_t uid)
{
    // A record that does not fit makes getpwuid_r fail, which counts as having no home. The
    // strings of the entry point into this buffer, so the path has to be copied out before it
    // goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] != '/')
        return QString();
    return QString::fromLocal8Bit(found->pw_dir);
}

// The last line a program wrote, cut to a bound: the reason given to the caller.
std::string lastLine(const QByteArray& output)
{
    // Trimming comes first, or the newline that ends the output would make the last line an empty
    // one: "a\nb\n" gives "b".
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? std::string() : lines.last().trimmed().left(300).toStdString();
}

constexpr const char* kAccessListAttribute = "system.posix_acl_access";

// An access list in the kernel's extended-attribute form: a version, then (tag, permission,
// id) entries ordered by tag and id.
QByteArray accessList(const std::set<uid_t>& uids)
{
    // The tags rise in the order the entries are written below, which is the order the kernel
    // requires.
    enum : std::uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20 };
    // Fills the id field of the entries that name no particular user.
    constexpr std::uint32_t kNoId = 0xffffffffU;
    QByteArray bytes;
    // Writes the low byte first whatever the byte order of the machine, as the attribute is
    // little-endian. The width comes from the argument's type, so callers pass exactly sized
    // integers: a 16-bit 6 becomes the bytes 06 00.
    const auto put = [&bytes](auto value) {
        for (std::size_t i = 0; i < sizeof value; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const auto entry = [&put](std::uint16_t tag, std::uint16_t permission, std::uint32_t id) {
        put(tag);
        put(permission);
        put(id);
    };
    // The header takes 4 bytes and each entry 8 (2 + 2 + 4). Two named users therefore give 4 + 6
    // * 8 = 52 bytes.
    put(std::uint32_t{2});
    entry(UserObj, 6, kNoId);
    // std::set iterates in ascending order, which gives the order by id that entries of the same
    // tag need.
    for (const uid_t uid : uids)
        entry(User, 6, uid);
    entry(GroupObj, 6, kNoId);
    // The mask caps what the named users and the group get, and a list with named users is not
    // valid without one.
    entry(Mask, 6, kNoId);
    entry(Other, 0, kNoId);
    return bytes;
}

} // namespace

// Joins the uids given as options with those in the users file. A file that is missing, unreadable
// or refused takes nothing away from the options. acceptClient() calls this for each connection,
// so a uid removed from the file is refused from then on without a restart.
std::set<uid_t> allowedUsers(const HelperOptions& options)
{
    std::set<uid_t> uids = options.allowedUids;
    if (options.allowedUidsFile.isEmpty())
        return uids;
    const QByteArray path = QFile::encodeName(options.allowedUidsFile);
    struct stat info{};
    // lstat looks at the path itself, so a symbolic link is refused. The file must belong to root
    // or to the helper's own user, and nobody else may be able to write it: mode 0644 passes, 0664
    // does not.
    if (lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_uid != 0 && info.st_uid != geteuid())
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::fprintf(stderr, "helper: the users file %s is missing or not trusted\n", path.constData());
        return uids;
    }
    QFile file(options.allowedUidsFile);
    if (!file.open(QIODevice::ReadOnly))
        return uids;
    // A few lines at most: one for each user of the machine.
    for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
        // Lines that are no unsigned decimal number, such as blank ones, user names or a value too
        // large for 32 bits, are skipped without ending the loop.
        bool number = false;
        const uint uid = line.trimmed().toUInt(&number);
        if (number)
            uids.insert(static_cast<uid_t>(uid));
    }
    return uids;
}

// Opens the listening socket's file to the given users, by an access list where the file system
// has them and otherwise through the file's group. `error` is set only when the result is false.
bool admitUsers(const QString& socketPath, const std::set<uid_t>& uids, QString& error)
{
    const QByteArray socketFile = QFile::encodeName(socketPath);
    // Mode 0660 shuts out everyone but owner and group before any user is added. The group
    // fallback below relies on it too, as write permission is what lets a user connect.
    if (chmod(socketFile.constData(), 0660) != 0) {
        error = QStringLiteral("cannot set the mode of %1").arg(socketPath);
        return false;
    }
    // The helper's own user is left out because the owner entry already covers it.
    std::set<uid_t> others;
    for (const uid_t uid : uids) {
        if (uid != geteuid())
            others.insert(uid);
    }
    const QByteArray list = accessList(others);
    if (setxattr(socketFile.constData(), kAccessListAttribute, list.constData(), static_cast<std::size_t>(list.size()), 0)
        == 0)
        return true;
    if (errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = QStringLiteral("cannot admit the users to %1").arg(socketPath);
        return false;
    }
    // No access lists here: one user, through the socket's group.
    if (!others.empty()) {
        // The set is ordered, so this is the lowest uid; the socket goes to that user's primary
        // group.
        if (const passwd* user = getpwuid(*others.begin()))
            (void)chown(socketFile.constData(), geteuid(), user->pw_gid);
    }
    return true;
}

// Fills in the keys a reader of the state file can count on from the first write. The others, such
// as "init" or "token", appear when their request arrives.
HelperService::HelperService(HelperOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_state = Json{{"pid", static_cast<long long>(QCoreApplication::applicationPid())},
                   {"on", false},
                   {"calls", Json::array()},
                   {"received", Json::object()},
                   {"installers", Json::array()}};
    // The proxy forwards outside any request, so its count is stored and written here and not in
    // handle().
    connect(&m_proxy, &LocalProxy::forwardedConnection, this, [this] {
        m_state["proxied"] = static_cast<std::uint64_t>(m_proxy.forwarded());
        writeState();
    });
}

// Frees the peers that are still connected; those that left earlier were freed by the disconnected
// handler set up in acceptClient().
HelperService::~HelperService()
{
    for (Peer* peer : std::as_const(m_peers)) {
        peer->socket->disconnect(this); // its end must not reach a peer record that is gone
        delete peer->socket;
        delete peer;
    }
    // start() leaves the handle open when it fails after dlopen, and it is closed here in that
    // case as well.
    if (m_core)
        dlclose(m_core);
}

// Checks the core, the runner, the users and the key setting before any socket is opened, so a
// wrong configuration never gets as far as listening. On false, `error` holds the reason.
bool HelperService::start(QString& error)
{
    // The core beside the helper is the only one it loads; the library path a caller sends is
    // never opened.
    const QString corePath = QCoreApplication::applicationDirPath() + QStringLiteral("/libcore.so");
    // RTLD_NOW resolves the core's symbols at once, so one that cannot be linked fails here and
    // not during a later request. RTLD_LOCAL keeps its names from serving other libraries.
    m_core = dlopen(QFile::encodeName(corePath).constData(), RTLD_NOW | RTLD_LOCAL);
    // handle() calls these two functions without testing their pointers, which holds only because
    // of this check. TunnelSetRules is not required here and is tested where it is used.
    if (!m_core || !dlsym(m_core, "TunnelInit") || !dlsym(m_core, "TunnelVersion")) {
        error = QStringLiteral("no tunnel core at %1").arg(corePath);
        return false;
    }
    if (m_options.runnerPath.isEmpty() || QFileInfo(m_options.runnerPath).canonicalFilePath().isEmpty()) {
        error = QStringLiteral("no installed runner given");
        return false;
    }
    // acceptClient() compares this with a canonical path from /proc. Left as a symbolic link or a
    // relative path, it would match no peer.
    m_options.runnerPath = QFileInfo(m_options.runnerPath).canonicalFilePath();
    // Only asks that a source of users is named. A users file that is missing or empty does not
    // stop the start.
    if (m_options.allowedUids.empty() && m_options.allowedUidsFile.isEmpty()) {
        error = QStringLiteral("no allowed user given");
        return false;
    }
    // The installed helper, the one the service manager runs as root, trusts no key but the one
    // at the fixed path that the package installs.
    const bool installed = QCoreApplication::applicationFilePath() == QString::fromLatin1(kHelperInstalledPath);
    if (!m_options.updateKeyPath.isEmpty() && installed) {
        error = QStringLiteral("the installed helper takes the update key only from %1")
                    .arg(QString::fromLatin1(kUpdateKeyPath));
        return false;
    }
    if (!m_options.controlPath.isEmpty()) {
        if (installed) {
            error = QStringLiteral("the installed helper has no control socket");
            return false;
        }
        // A socket file left behind by a process that did not shut down cleanly would make
        // listen() fail.
        QLocalServer::removeServer(m_options.controlPath);
        // Has to be set before listen(), which creates the socket file with these permissions.
        m_control.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_control.listen(m_options.controlPath)) {
            error = QStringLiteral("cannot listen on %1").arg(m_options.controlPath);
            return false;
        }
        connect(&m_control, &QLocalServer::newConnection, this, &HelperService::acceptControl);
    }
    QLocalServer::removeServer(m_options.socketPath);
    if (!m_server.listen(m_options.socketPath)) {
        error = QStringLiteral("cannot listen on %1").arg(m_options.socketPath);
        return false;
    }
    // The owner and the allowed users may connect; nobody else may write to the socket.
    if (!admitUsers(m_options.socketPath, allowedUsers(m_options), error))
        return false;
    // Connected only once the access list is in place. No connection is missed, as control has not
    // returned to the event loop since listen().
    connect(&m_server, &QLocalServer::newConnection, this, &HelperService::acceptClient);
    writeState();
    return true;
}

// Decides who may talk to the helper, before a single byte from the peer is read. An accepted peer
// gets a record, its signal handlers and the greeting; a refused one is cut off without a message.
void HelperService::acceptClient()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Filled in by the kernel for the connecting process, so it does not depend on anything
        // the peer says about itself.
        ucred credentials{};
        socklen_t length = sizeof credentials;
        const bool known = getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                                      &credentials, &length) == 0
                           && length == sizeof credentials;
        // All conditions must hold, and the last two are separate: a permitted user running
        // another program is refused, and so is the runner when started by a user not on the list.
        const bool allowed = known && !m_refuseConnections && allowedUsers(m_options).count(credentials.uid) != 0
                             && exeOf(credentials.pid) == m_options.runnerPath;
        if (!allowed) {
            std::fprintf(stderr, "helper: refused a peer (uid %d, pid %d)\n", known ? static_cast<int>(credentials.uid) : -1,
                         known ? static_cast<int>(credentials.pid) : -1);
            // abort() drops the connection at once, and deleteLater() leaves the deletion to the
            // event loop.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The record is owned through m_peers. Either the disconnected handler below or the
        // destructor frees it.
        auto* peer = new Peer;
        peer->socket = socket;
        peer->pid = credentials.pid;
        peer->uid = credentials.uid;
        m_peers.append(peer);
        connect(socket, &QLocalSocket::readyRead, this, [this, peer] { readClient(peer); });
        // The socket is deleted later because its own signal is being delivered here. The record
        // goes at once, so nothing may use `peer` after this handler has run.
        connect(socket, &QLocalSocket::disconnected, this, [this, peer] {
            m_peers.removeOne(peer);
            peer->socket->deleteLater();
            delete peer;
        });
        socket->write(encodeFrame(helperGreeting()));
    }
}

// Feeds the bytes that have arrived to the peer's own reader, which passes frames to the callback.
// A frame that is no valid request ends the connection, just as a stream the reader rejects does.
void HelperService::readClient(Peer* peer)
{
    // Set by the callback, so that a frame that was read but is no request can be told from one
    // that was handled.
    bool readable = true;
    const bool intact = peer->reader.feed(peer->socket->readAll(), [this, peer, &readable](const Json& frame) {
        const auto request = readHelperRequest(frame);
        if (!request) {
            readable = false;
            return false;
        }
        handle(peer, *request);
        return true;
    });
    if (!intact || !readable)
        peer->socket->disconnectFromServer();
}

// Records the request, acts on its selector, writes the state and answers with a JSON array. A
// selector no branch knows is still counted and gets an empty array. Three cases return early
// without an answer here: hang-up, exitHelper and an installation that is under way. The branches
// index and convert the arguments without checks, so their number and types must already fit the
// selector.
void HelperService::handle(Peer* peer, const HelperRequest& request)
{
    const Json& a = request.args;
    appendBounded(m_state["calls"], request.selector, kRecordedCalls);
    // The first request with a selector creates a null here, which is no number, so the count
    // starts at 1 and then goes 2, 3 and so on.
    Json& received = m_state["received"][request.selector];
    received = received.is_number_unsigned() ? received.get<std::uint64_t>() + 1 : 1U;
    // Comes after the counting, so a request that is hung up on still shows in the state.
    if (m_hangUpSelectors.count(request.selector) != 0) {
        writeState();
        peer->socket->disconnectFromServer();
        return;
    }
    Json reply = Json::array();
    const std::string& s = request.selector;
    if (s == "exitHelper") {
        // Written before the signal, as whoever receives it may end the process.
        writeState();
        emit exitRequested();
        return;
    }
    if (s == "getVersionWithCompletion:") {
        reply = Json::array({m_options.version.toStdString(), m_options.build.toStdString()});
    } else if (s == "access:completion:") {
        reply = Json::array({!m_refuseAccess, "", ""});
    } else if (s.rfind("tunnelInit:", 0) == 0) {
        // rfind with position 0 tests only the start of the selector, whatever argument labels
        // follow.
        auto init = reinterpret_cast<InitFn>(dlsym(m_core, "TunnelInit"));
        // The temporary strings live until the call returns, so the pointers are valid for its
        // duration only. The result goes to the state, while the caller gets an empty array.
        const int result = init(text(a[1]).c_str(), text(a[2]).c_str(), text(a[3]).c_str(), text(a[4]).c_str(),
                                text(a[5]).c_str());
        m_state["init"] = Json{{"app", a[1]}, {"deviceName", a[2]}, {"deviceBrand", a[3]}, {"deviceModel", a[4]},
                               {"deviceOsVersion", a[5]}, {"result", result}};
    } else if (s == "getTunnelVersion:completion:") {
        auto version = reinterpret_cast<VersionFn>(dlsym(m_core, "TunnelVersion"));
        // Copies the core's C string into the reply at once.
        reply = Json::array({std::string(version())});
    } else if (s.rfind("iosOn:", 0) == 0) {
        m_state["on"] = true;
        m_state["tlsMode"] = a[1];
        m_state["dnsMode"] = a[2];
        m_state["useProxy"] = a[3];
        // In proxy mode the core serves its local proxy, through which the client checks the
        // internet; a port taken by something that is no helper of another run is said so.
        const Json& useProxy = a[3];
        // The flag may arrive as a boolean or as the string "1". Anything else, such as the number
        // 1 or the string "true", leaves the proxy as it is.
        if ((useProxy.is_boolean() && useProxy.get<bool>()) || (useProxy.is_string() && useProxy.get<std::string>() == "1"))
            m_state["proxyListening"] = m_proxy.start();
    } else if (s == "iosOff:completion:") {
        m_state["on"] = false;
        m_proxy.stop();
        m_state["proxyListening"] = false;
    } else if (s.rfind("setHive:", 0) == 0) {
        m_state["hive"] = Json{{"ip", a[1]}, {"port", a[2]}, {"hive", a[3]}, {"dnsProtocol", a[4]},
                               {"uploadSpeedLimit", a[5]}, {"downloadSpeedLimit", a[6]}, {"ipv6Enable", a[7]}};
    } else if (s.rfind("setToken:", 0) == 0) {
        // The state file gets what tokenDigest() makes of the token, not the token as it was sent.
        m_state["token"] = Json{{"app", a[1]}, {"uid", a[2]}, {"token", tokenDigest(text(a[3]))}, {"device", a[4]},
                                {"version", a[5]}};
    } else if (s == "setForce:state:completion:") {
        m_state["force"] = a[1];
    } else if (s == "setRule:rules:completion:") {
        m_state["rules"] = a[1];
        // The core takes the rules as the tunnel will match them; whether it could is kept.
        auto setRules = reinterpret_cast<RulesFn>(dlsym(m_core, "TunnelSetRules"));
        // False both when the core has no such function and when it returns something other than
        // 0.
        m_state["rulesTaken"] = setRules && setRules(text(a[1]).c_str()) == 0;
    } else if (s == kInstallSelector) {
        // An empty result means the dpkg chain has taken over the duty to answer. A value is the
        // answer itself: null for accepted, an error object for refused.
        std::optional<Json> handed = handOverInstaller(*peer, text(a[0]), request.id);
        if (!handed) {
            // Answered once the installation has ended.
            writeState();
            return;
        }
        reply = Json::array({*std::move(handed)});
    }
    writeState();
    answer(peer, request.id, s, std::move(reply));
}

// Reads the environment of a process as the kernel shows it, at most 1 MiB. It is empty when it
// cannot be read, and lookups then find nothing.
QByteArray environmentOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(qint64(1) << 20);
}

// Turns the configured update folder into a path for one user. With "XDG_DATA_HOME/app/new" and
// XDG_DATA_HOME=/data the result is /data/app/new; without that variable and with HOME=/home/u it
// is /home/u/.local/share/app/new. "~/app/new" uses the user database alone, and other settings
// are returned unchanged. An empty result means no home is known, and handOverInstaller() then
// refuses the file.
QString updatesFolderOf(const QString& setting, uid_t uid, const QByteArray& environment)
{
    static const QString kDataHome = QStringLiteral("XDG_DATA_HOME/");
    if (setting.startsWith(kDataHome)) {
        const QString rest = setting.mid(kDataHome.size());
        const QString data = environmentValue(environment, "XDG_DATA_HOME");
        // A relative value is ignored as if the variable were not set.
        if (data.startsWith(QLatin1Char('/')))
            return QDir(data).filePath(rest);
        QString home = environmentValue(environment, "HOME");
        // The user database steps in when HOME is missing or not absolute.
        if (!home.startsWith(QLatin1Char('/')))
            home = databaseHome(uid);
        return home.isEmpty() ? QString() : QDir(QDir(home).filePath(QStringLiteral(".local/share"))).filePath(rest);
    }
    if (!setting.startsWith(QLatin1String("~/")))
        return setting;
    // The caller's own home, as the password database gives it.
    const QString home = databaseHome(uid);
    return home.isEmpty() ? QString() : QDir(home).filePath(setting.mid(2));
}

// Checks where the file lies and whose it is, copies it to the helper's folder, verifies the copy
// and starts the installation. It returns an error object when refused, null when the file is only
// recorded, and no value once installPackage() has taken over and will reply by `id`.
std::optional<Json> HelperService::handOverInstaller(const Peer& peer, const std::string& path, std::int64_t id)
{
    // A regular file (no link) in the update folder, owned by the caller. It is recorded with
    // the caller's own process id (not the one it sent).
    struct stat info{};
    // lstat does not follow a link at the end of the path. What it finds is kept in `info`, to be
    // compared with the file that is opened later.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return updateError("The installer is not a regular file");
    if (info.st_uid != peer.uid)
        return updateError("The installer is not owned by the caller");
    const QString updates =
        QFileInfo(updatesFolderOf(m_options.updatesDir, peer.uid, environmentOf(peer.pid))).canonicalFilePath();
    // Both sides are canonical, so links and ".." are resolved before the comparison. The file
    // must lie directly in the folder: updates/sub/x.deb has the folder updates/sub and is
    // refused.
    const QString folder = QFileInfo(QString::fromStdString(path)).canonicalPath();
    if (updates.isEmpty() || folder != updates)
        return updateError("The installer is not in the update folder");
    Json record{{"path", path}, {"pid", static_cast<long long>(peer.pid)}};
    if (m_options.installPackage.isEmpty()) {
        // Recorded only: nothing is installed.
        appendBounded(m_state["installers"], std::move(record), kRecordedInstallers);
        return Json(nullptr);
    }
    // One at a time: the copy has a fixed name, and the outcome is written to the last installer
    // record, so a second run would disturb both.
    if (m_installing)
        return updateError("Another installation is under way");
    // Nothing is copied without a key to check it with.
    const QString keyPath = m_options.updateKeyPath.isEmpty() ? QString::fromLatin1(kUpdateKeyPath) : m_options.updateKeyPath;
    std::variant<PublicKey, QString> key = loadUpdateKey(keyPath);
    if (const QString* problem = std::get_if<QString>(&key)) {
        std::fprintf(stderr, "helper: no update is installed: %s\n", qPrintable(*problem));
        return updateError("No update can be installed here, as no key to check it with is configured ("
                           + problem->toStdString() + "); install it from the web page");
    }
    // The bytes checked and installed are a copy of the helper's own, in a folder of its own,
    // taken from the file that was checked above (the same inode, opened without following a
    // link and without waiting on a pipe put in its place).
    const QString own = QFileInfo(m_options.statePath).absoluteDir().filePath(QStringLiteral("installers"));
    const QByteArray ownFolder = QFile::encodeName(own);
    struct stat ownInfo{};
    // mkpath also succeeds on a folder that exists already, so mode, type and owner are set or
    // checked each time.
    if (m_options.statePath.isEmpty() || !QDir().mkpath(own) || ::chmod(ownFolder.constData(), 0700) != 0
        || ::lstat(ownFolder.constData(), &ownInfo) != 0 || !S_ISDIR(ownInfo.st_mode) || ownInfo.st_uid != ::geteuid())
        return updateError("The helper has no folder for the installer");
    const int source = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened{};
    // Device and inode together identify a file, so this fails if another one was put at the path
    // after the first check.
    if (source < 0 || ::fstat(source, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino
        || !S_ISREG(opened.st_mode)) {
        if (source >= 0)
            ::close(source);
        return updateError("The installer changed while it was checked");
    }
    // Turns an oversized file away before any copying. The loop below counts again, as the file
    // can still grow while it is read.
    if (opened.st_size > kMaxPackageBytes) {
        ::close(source);
        return updateError("The installer is larger than any package of this client");
    }
    // From here on `in` owns the descriptor, so later returns need no close(), unlike those above.
    QFile in;
    (void)in.open(source, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QString copy = QDir(own).filePath(QStringLiteral("update.deb"));
    const QByteArray copyFile = QFile::encodeName(copy);
    ::unlink(copyFile.constData());
    // O_EXCL makes the open fail if anything is at the path, which is why a copy left from an
    // earlier run is unlinked first.
    const int target = ::open(copyFile.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0)
        return updateError("The installer could not be copied");
    QFile out;
    (void)out.open(target, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 copied = 0;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        copied += chunk.size();
        // An empty chunk before the end means a failed read. The flush matters because
        // verifyPackage() works on the bare descriptor and would miss bytes still in QFile's
        // buffer.
        if (chunk.isEmpty() || copied > kMaxPackageBytes || out.write(chunk) != chunk.size() || !out.flush()) {
            out.close();
            ::unlink(copyFile.constData());
            return updateError("The installer could not be copied");
        }
        digest.addData(chunk);
    }
    // Covers all the bytes as handed over, since it is taken before the copy is cut.
    record["sha256"] = digest.result().toHex().toStdString();
    // Genuine or not is decided on the copy, which nobody else can change; the copy is cut to
    // the bytes the signature covers.
    const QString problem = verifyPackage(target, std::get<PublicKey>(key).get());
    // Closes `target` as well, which `out` owns, so this must come after the verification.
    out.close();
    if (!problem.isEmpty()) {
        ::unlink(copyFile.constData());
        // A refused package is recorded too, with its digest, so the state shows what was turned
        // away.
        record["installed"] = false;
        appendBounded(m_state["installers"], std::move(record), kRecordedInstallers);
        std::fprintf(stderr, "helper: refused an installer: %s\n", qPrintable(problem));
        return updateError("The installer is not a genuine package of this client: " + problem.toStdString());
    }
    // Added without "installed"; the end of the installation fills that in on this record.
    appendBounded(m_state["installers"], std::move(record), kRecordedInstallers);
    installPackage(copy, peer.socket, id);
    return std::nullopt;
}

// What the steps of one installation share. The callback of the running tool holds it by
// shared_ptr, so it lives until the last step is done.
struct HelperService::Installation {
    QString copy;
    // Becomes null when the client's socket is deleted, which may happen while dpkg is still
    // running.
    QPointer<QLocalSocket> socket;
    std::int64_t id = 0;
    QString version;
    // Ends the job with null for success or an error object. Each path through the steps must call
    // it exactly once, or m_installing stays set and the caller gets no answer.
    std::function<void(Json)> finish;
};

// Starts a program without blocking and calls `done` once, from the event loop's callbacks, with
// how it ended. Arguments are passed as a list and no shell is involved, so spaces or quotes in a
// path have no special meaning.
void HelperService::runTool(const QString& program, const QStringList& arguments, bool mergeOutput,
                            std::function<void(const ToolRun&)> done)
{
    auto* process = new QProcess(this);
    // When merged, error messages arrive in run.output and run.errors stays empty, so the caller
    // must read the matching field.
    process->setProcessChannelMode(mergeOutput ? QProcess::MergedChannels : QProcess::SeparateChannels);
    // Both handlers below need the callback, and only one of them will call it.
    auto shared = std::make_shared<std::function<void(const ToolRun&)>>(std::move(done));
    connect(process, &QProcess::errorOccurred, process, [process, shared](QProcess::ProcessError error) {
        // Only a program that failed to start gets no finished signal. A crash is reported there
        // as well, so acting on it here would call `done` twice.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        (*shared)(ToolRun{});
    });
    connect(process, &QProcess::finished, process, [process, shared](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        ToolRun run;
        run.started = true;
        // After a crash the code is no exit code, so both are handed on.
        run.exited = status == QProcess::NormalExit;
        run.code = code;
        run.output = process->readAllStandardOutput();
        run.errors = process->readAllStandardError();
        (*shared)(run);
    });
    process->start(program, arguments);
}

namespace {

// A Debian version as dpkg-deb builds one: a digit first, then letters, digits and . + ~ : -.
bool plainVersion(const QString& version)
{
    // The leading digit also keeps dpkg from taking the version for an option, as it cannot begin
    // with '-'.
    if (version.isEmpty() || version.size() > 128 || !version.front().isDigit())
        return false;
    for (const QChar c : version) {
        // isLetterOrNumber accepts characters of every script; the bound of 128 narrows that to
        // ASCII. "1:2.3-4~rc1" passes, "1.0_2" does not.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral(".+~:-").contains(c))
            return false;
    }
    return true;
}

// "Name: value" lines as dpkg-deb --field prints several fields.
QString fieldOf(const QByteArray& output, const char* name)
{
    // The colon and space belong to the prefix, so a field whose name merely begins the same does
    // not match.
    const QByteArray prefix = QByteArray(name) + ": ";
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()).trimmed());
    }
    return QString();
}

} // namespace

// Runs the first of up to four steps: read the package's name and version, look up the installed
// version, compare the two, install. Each step starts the next from its callback, so the helper
// goes on serving requests meanwhile, and any step can end the job through finish.
void HelperService::installPackage(const QString& copy, QPointer<QLocalSocket> socket, std::int64_t id)
{
    m_installing = true;
    auto job = std::make_shared<Installation>();
    job->copy = copy;
    job->socket = socket;
    job->id = id;
    // Captures its own copies and not `job`: a shared_ptr to the job stored inside the job would
    // keep it alive for good.
    job->finish = [this, copy, socket, id](Json reply) {
        QFile::remove(copy);
        m_installing = false;
        // Still this job's record, as handOverInstaller() adds none while m_installing is set.
        Json& last = m_state["installers"].back();
        // Has to be read before the reply is moved away below. The state is written before the
        // reply goes out, so a client that has its answer finds the outcome in the file.
        last["installed"] = reply.is_null();
        writeState();
        sendReply(socket, id, kInstallSelector, Json::array({std::move(reply)}));
    };
    runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), copy, QStringLiteral("Package"), QStringLiteral("Version")},
            false, [this, job](const ToolRun& run) {
                if (!run.started) {
                    job->finish(updateError("The package could not be read: dpkg-deb did not start"));
                    return;
                }
                if (!run.endedWith(0)) {
                    job->finish(updateError("The installer is not a Debian package: " + lastLine(run.errors)));
                    return;
                }
                const QString name = fieldOf(run.output, "Package");
                // A genuine signature is not enough: the package must also be the configured one.
                if (name != m_options.installPackage) {
                    job->finish(updateError("The installer is the package \"" + name.left(100).toStdString() + "\", not \""
                                            + m_options.installPackage.toStdString() + "\""));
                    return;
                }
                job->version = fieldOf(run.output, "Version");
                if (!plainVersion(job->version)) {
                    job->finish(updateError("The package's version \"" + job->version.left(100).toStdString()
                                            + "\" is not one"));
                    return;
                }
                checkInstalledVersion(job);
            });
}

void HelperService::checkInstalledVersion(const std::shared_ptr<Installation>& job)
{
    // dpkg-query ends with 1 when no package of the name is known; its version is empty when
    // only its configuration files are left.
    runTool(QStringLiteral("dpkg-query"),
            {QStringLiteral("--show"), QStringLiteral("--showformat=${Version}"), m_options.installPackage}, false,
            [this, job](const ToolRun& run) {
                // With nothing installed there is no version to compare, so the installation
                // follows directly.
                if (run.endedWith(1)) {
                    runDpkgInstall(job);
                    return;
                }
                if (!run.endedWith(0)) {
                    job->finish(updateError("The installed version could not be read: " + lastLine(run.errors)));
                    return;
                }
                const QString installed = QString::fromUtf8(run.output.trimmed());
                if (installed.isEmpty()) {
                    runDpkgInstall(job);
                    return;
                }
                compareVersions(job, installed);
            });
}

// Lets the installation go on only when the package is strictly newer. dpkg ends with 0 when the
// relation holds and with 1 when it does not, so 1.2 over 1.2 is refused just like 1.1 over 1.2.
void HelperService::compareVersions(const std::shared_ptr<Installation>& job, const QString& installed)
{
    runTool(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), job->version, QStringLiteral("gt"), installed},
            false, [this, job, installed](const ToolRun& run) {
                if (run.endedWith(1)) {
                    job->finish(updateError("The package's version " + job->version.toStdString()
                                            + " is not newer than the installed " + installed.left(100).toStdString()));
                    return;
                }
                if (!run.endedWith(0)) {
                    job->finish(updateError("The versions could not be compared: " + lastLine(run.errors)));
                    return;
                }
                runDpkgInstall(job);
            });
}

void HelperService::runDpkgInstall(const std::shared_ptr<Installation>& job)
{
    QStringList command = {QStringLiteral("dpkg"), QStringLiteral("--install"), job->copy};
    // In a transient unit dpkg runs outside the helper's own unit, so stopping the helper's
    // service does not end it. --wait hands back dpkg's exit code and --pipe its output, which the
    // callback needs.
    if (m_options.installInOwnUnit)
        command = QStringList{QStringLiteral("systemd-run"), QStringLiteral("--quiet"), QStringLiteral("--collect"),
                              QStringLiteral("--wait"), QStringLiteral("--pipe"), QStringLiteral("--")}
                  + command;
    // Output is merged here, so the reason for a failure is the last line of run.output.
    runTool(command.first(), command.mid(1), true, [job](const ToolRun& run) {
        if (run.endedWith(0))
            job->finish(Json(nullptr));
        else if (!run.started)
            job->finish(updateError("The package could not be installed: the installer did not start"));
        else
            job->finish(updateError("The package could not be installed: " + lastLine(run.output)));
    });
}

// Sends a reply now or queues it while replies are held, either all of them or those to this
// selector.
void HelperService::sendReply(const QPointer<QLocalSocket>& socket, std::int64_t id, const std::string& selector,
                              Json reply)
{
    // The socket is tested when the reply is sent, not when it is queued, so a held reply to a
    // client that has gone is dropped.
    auto send = [socket, id, reply = std::move(reply)] {
        if (socket)
            socket->write(encodeFrame(Json{{"id", id}, {"reply", reply}}));
    };
    if (m_holding || m_heldSelectors.count(selector) != 0)
        m_held.append(std::move(send));
    else
        send();
}

// Hands on the socket and not the peer, because a held reply can outlast the peer's record.
void HelperService::answer(Peer* peer, std::int64_t id, const std::string& selector, Json reply)
{
    sendReply(peer->socket, id, selector, std::move(reply));
}

// Sends the queue in the order it was filled, including replies held for their selector. Only
// {"hold": false} leads here; clearing the held selectors alone sends nothing.
void HelperService::releaseHeld()
{
    // Empties the member before anything is sent, so the loop runs over a list that nothing else
    // changes.
    const auto held = std::exchange(m_held, {});
    for (const auto& send : held)
        send();
}

void HelperService::acceptControl()
{
    while (QLocalSocket* socket = m_control.nextPendingConnection()) {
        // Only the helper's own user may give control commands; others are cut off unanswered.
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Shared with the handler, so each connection keeps its own reader for as long as that
        // handler exists.
        auto reader = std::make_shared<FrameReader>(kHelperMaxFrameBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            if (!reader->feed(socket->readAll(), [this, socket](const Json& command) {
                    handleControl(socket, command);
                    return true;
                }))
                socket->disconnectFromServer();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// {"hold": bool} holds replies (false releases them in order), {"holdSelectors": [selector...]}
// holds only the replies to those messages from now on (applied before "hold"), {"refuseAccess": bool},
// {"refuseConnections": bool}, {"hangUpOn": [selector...]} (the peer that sends one of them is
// hung up on, unanswered), {"version": s, "build": s}, {"crash": true}. Each is answered
// {"ok": true} once applied.
void HelperService::handleControl(QLocalSocket* socket, const Json& command)
{
    // Ends the process on the spot, with no destructors run, no state written and no "ok" sent.
    if (command.value("crash", false))
        std::abort();
    if (const auto selectors = command.find("holdSelectors"); selectors != command.end() && selectors->is_array()) {
        // The new list replaces the old one, so an empty array clears it. Entries that are not
        // strings are skipped.
        m_heldSelectors.clear();
        for (const Json& selector : *selectors) {
            if (selector.is_string())
                m_heldSelectors.insert(selector.get<std::string>());
        }
    }
    if (const auto hold = command.find("hold"); hold != command.end() && hold->is_boolean()) {
        m_holding = hold->get<bool>();
        if (!m_holding)
            releaseHeld();
    }
    if (const auto selectors = command.find("hangUpOn"); selectors != command.end() && selectors->is_array()) {
        m_hangUpSelectors.clear();
        for (const Json& selector : *selectors) {
            if (selector.is_string())
                m_hangUpSelectors.insert(selector.get<std::string>());
        }
    }
    if (const auto refuse = command.find("refuseAccess"); refuse != command.end() && refuse->is_boolean())
        m_refuseAccess = refuse->get<bool>();
    // Looked at only when a peer connects; those already connected stay.
    if (const auto refuse = command.find("refuseConnections"); refuse != command.end() && refuse->is_boolean())
        m_refuseConnections = refuse->get<bool>();
    // Shows in the next reply to getVersionWithCompletion:, as handle() reads the option each
    // time.
    if (const auto version = command.find("version"); version != command.end() && version->is_string())
        m_options.version = QString::fromStdString(version->get<std::string>());
    if (const auto build = command.find("build"); build != command.end() && build->is_string())
        m_options.build = QString::fromStdString(build->get<std::string>());
    socket->write(encodeFrame(Json{{"ok", true}}));
}

// Writes the whole state anew each time. QSaveFile fills a temporary file and renames it on
// commit, so a reader sees either the old state or the new one, never a part. Without a path the
// state stays in memory, and a failure leaves the earlier file in place.
void HelperService::writeState()
{
    if (m_options.statePath.isEmpty())
        return;
    QSaveFile file(m_options.statePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before the content is written, so the state is never readable by others in between.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(m_state.dump(2)));
    if (!file.commit())
        std::fprintf(stderr, "helper: cannot write the state file\n");
}

} // namespace velmor::standins
