#pragma once
// The privileged helper: serves the helper socket to the installed runner of an allowed user,
// drives the tunnel core that lies beside it (the split rules go to the core too, and the
// state notes whether it took them as "rulesTaken"), and keeps the tunnel state in a 0600
// file (tokens as a SHA-256 prefix). A control socket, for tests only, can hold and release
// replies (all, or those to given messages), refuse access or connections, hang up on given
// messages, crash the helper and set its version.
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
    // When set, a handed-over installer is installed, not only recorded: it must be a Debian
    // package of this name. The helper copies it into a folder of its own (beside the state
    // file), checks the copy's name with dpkg-deb and installs that copy with dpkg, and replies
    // once dpkg has ended: no error when it installed the package.
    QString installPackage;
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
    void installPackage(const QString& copy, QPointer<QLocalSocket> socket, std::int64_t id);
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
