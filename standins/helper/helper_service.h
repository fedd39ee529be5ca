#pragma once
// The privileged helper: serves the helper socket to the installed runner of an allowed user,
// drives the tunnel core that lies beside it, and keeps the tunnel state in a 0600 file
// (tokens as a SHA-256 prefix). A control socket, for tests only, can hold and release
// replies (all, or those to given messages), refuse access or connections, hang up on given
// messages, crash the helper and set its version.
#include "standins/packet-tunnel/bounded_json.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/helper/helper_wire.h"

#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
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
                                 // "~/" at its start stands for the caller's home
    QString controlPath;         // tests only
    QString version;
    QString build;
};

// The uids `options` allows: its own and those of its file.
[[nodiscard]] std::set<uid_t> allowedUsers(const HelperOptions& options);
// The update folder a setting names for a caller: "~/" at its start becomes the caller's
// home folder; the empty text when that home is unknown.
[[nodiscard]] QString updatesFolderOf(const QString& setting, uid_t uid);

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
    Json handOverInstaller(const Peer& peer, const std::string& path);
    void acceptControl();
    void handleControl(QLocalSocket* socket, const Json& command);
    void releaseHeld();
    void writeState();

    HelperOptions m_options;
    QLocalServer m_server;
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
};

} // namespace velmor::standins
