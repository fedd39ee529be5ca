#pragma once
// The privileged helper: serves the helper socket to the installed runner of an allowed user,
// drives the tunnel core that lies beside it (the split rules go to the core too, and the
// state notes whether it took them as "rulesTaken"), and keeps the tunnel state in a 0600
// file (tokens as a SHA-256 prefix). A control socket, for tests only, can hold and release
// replies (all, or those to given messages), refuse access or connections, hang up on given
// messages, crash the helper and set its version.
//
// It runs as root and trusts no caller's word. What it checks itself:
// - A peer: its SO_PEERCRED uid must be in the users list (a root-owned file nobody else may
//   write, read again at each connection) and its executable the installed runner. The
//   runner is not setuid, so the second check keeps out other programs, not a user who loads
//   code into the runner: nothing below depends on which process of an allowed user calls.
// - A library path sent with a tunnel call is never opened: the core beside the helper is the
//   only one loaded. The other values of a tunnel call are texts handed to that core.
// - An installer path: a regular file (no link) owned by the caller, in the caller's update
//   folder. That only says the caller put it there. It is installed only when the helper
//   finds it genuine itself, on a copy of its own (package_signature.h and `installPackage`
//   below): the vendor's signature, checked with a key only root can change; this client's
//   package name; a version newer than the installed one. dpkg runs without a shell. The
//   process id a caller sends is ignored; the peer's own is recorded.
// - The control socket answers only its own user and is refused to the installed helper, and
//   so is a test's update key.
#include "standins/packet-tunnel/bounded_json.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/helper/helper_wire.h"
#include "standins/helper/local_proxy.h"

#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

namespace velmor::standins {

struct HelperOptions {
    QString socketPath = QString::fromLatin1(kHelperDefaultSocket);
    QString runnerPath;          // the installed runner; only its processes are served
    std::set<uid_t> allowedUids; // peers' SO_PEERCRED uids that are served
    // A file of more such uids, one a line, read again at each connection, so that users the
    // installer adds are served without a restart. Only a regular file of root's (or of the
    // helper's own user) that nobody else may write is read.
    QString allowedUidsFile;
    QString statePath;
    QString updatesDir;          // installers handed over must lie here (empty: none accepted);
                                 // "~/" at its start stands for the caller's home,
                                 // "XDG_DATA_HOME/" for the caller's data folder
    // When set, a handed-over installer is installed, not only recorded, when the helper itself
    // finds it genuine, whoever handed it over (package_signature.h): it copies the file into
    // a folder of its own (beside the state file, root's alone), checks the vendor's signature
    // on that copy with the update key and cuts the copy to the signed bytes, reads the copy's
    // name and version with dpkg-deb (the name must be this one), asks dpkg whether that
    // version is newer than the installed one (none installed: any), and only then installs
    // the copy with dpkg. Every program gets its arguments as they are, without a shell. The
    // reply comes once dpkg has ended: no error when it installed the package. Without a key
    // it can trust, nothing is installed and the reply says so.
    QString installPackage;
    // The update key: empty for kUpdateKeyPath. Tests only: the installed helper (the one the
    // service manager runs as root from kHelperInstalledPath) refuses to start with another.
    QString updateKeyPath;
    // dpkg runs as a transient unit of the service manager (systemd-run), not as the helper's
    // child, so that the package's own scripts may restart the helper without ending it.
    bool installInOwnUnit = false;
    QString controlPath;         // tests only
    QString version;
    QString build;
};

// The uids `options` allows: its own and those of its file.
[[nodiscard]] std::set<uid_t> allowedUsers(const HelperOptions& options);
// The update folder a setting names for a caller: "~/" at its start becomes the caller's
// home folder, "XDG_DATA_HOME/" the caller's data folder as the base-directory rule gives it
// (its XDG_DATA_HOME when that is an absolute path, else ".local/share" in its HOME, else in
// the home the user database has); the empty text when that home is unknown. `environment`
// is the caller's, as /proc shows it (NUL-separated NAME=value entries).
[[nodiscard]] QString updatesFolderOf(const QString& setting, uid_t uid, const QByteArray& environment = {});
// The environment a process started with; empty when it cannot be read.
[[nodiscard]] QByteArray environmentOf(pid_t pid);

// Lets `uids` (and the owner) connect to the socket at `socketPath` and nobody else: mode 0660
// with an access list entry for each uid. Where the file system keeps no access lists, the
// socket's group becomes the first of them's primary group. False with `error` set when
// neither can be done.
[[nodiscard]] bool admitUsers(const QString& socketPath, const std::set<uid_t>& uids, QString& error);

class HelperService : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelperService)

public:
    explicit HelperService(HelperOptions options, QObject* parent = nullptr);
    ~HelperService() override;

    // Loads the core beside the helper and listens; false with `error` set when it cannot.
    [[nodiscard]] bool start(QString& error);

signals:
    void exitRequested();

private:
    struct Peer {
        QLocalSocket* socket = nullptr;
        FrameReader reader{kHelperMaxFrameBytes};
        pid_t pid = 0;
        uid_t uid = 0;
    };

    void acceptClient();
    void readClient(Peer* peer);
    void handle(Peer* peer, const HelperRequest& request);
    void answer(Peer* peer, std::int64_t id, const std::string& selector, Json reply);
    // The reply to a hand-over, or none when it comes once the installation has ended.
    std::optional<Json> handOverInstaller(const Peer& peer, const std::string& path, std::int64_t id);
    // The steps after the copy was found genuine, each once the program before it has ended.
    struct Installation;
    void installPackage(const QString& copy, QPointer<QLocalSocket> socket, std::int64_t id);
    void checkInstalledVersion(const std::shared_ptr<Installation>& job);
    void compareVersions(const std::shared_ptr<Installation>& job, const QString& installed);
    void runDpkgInstall(const std::shared_ptr<Installation>& job);
    struct ToolRun {
        bool started = false;
        bool exited = false; // ended by itself, not by a signal
        int code = -1;
        QByteArray output;
        QByteArray errors;
        [[nodiscard]] bool endedWith(int expected) const { return exited && code == expected; }
    };
    // Runs `program` with `arguments` as they are (no shell); `done` gets how it ended.
    void runTool(const QString& program, const QStringList& arguments, bool mergeOutput,
                 std::function<void(const ToolRun&)> done);
    void sendReply(const QPointer<QLocalSocket>& socket, std::int64_t id, const std::string& selector, Json reply);
    void acceptControl();
    void handleControl(QLocalSocket* socket, const Json& command);
    void releaseHeld();
    void writeState();

    HelperOptions m_options;
    QLocalServer m_server;
    // The tunnel core's local proxy, served while the tunnel is on in proxy mode.
    LocalProxy m_proxy;
    QLocalServer m_control;
    QList<Peer*> m_peers;
    QList<std::function<void()>> m_held;
    void* m_core = nullptr;
    Json m_state;
    bool m_holding = false;
    std::set<std::string> m_heldSelectors;
    std::set<std::string> m_hangUpSelectors;
    bool m_refuseAccess = false;
    bool m_refuseConnections = false;
    // A package is being installed; a second hand-over meanwhile is refused.
    bool m_installing = false;
};

} // namespace velmor::standins
