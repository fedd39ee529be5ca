#pragma once
// One running client per user: a launch with a link on its command line first offers the
// link to a client that is already running (over a local socket); a launch without one asks
// it to restore its windows. When one takes it, the launch ends there. The running client
// listens on that socket and delivers every link it receives through the application-links
// plugin, and restores its windows on every reopen request.
//
// The socket lives in a folder only this user can enter, and both ends check that the
// other end runs as the same user, so no other user can receive, inject or block links.
//
// The runner listens on a local socket in a folder only its user enters (`$XDG_RUNTIME_DIR`,
// else `velmor-<uid>` made 0700 in the temporary folder, else `instance` made 0700 in the data
// folder when another user took that name; `VELMOR_INSTANCE_NAME` names a socket of another
// profile there). Both ends check the peer's uid (SO_PEERCRED), so another user can neither
// receive nor inject links; a connection silent for 5 s is dropped and at most 16 are held. A
// second launch with a link on its command line hands the link over and exits; the running
// client delivers it through the application-links plugin to `onAppLinkReceived`. Links from
// outside never get the session token filled into a placeholder, and their "logout" asks first.
#include "app/foundation/time/clock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace velmor::runner {

// The folder of the link socket: $XDG_RUNTIME_DIR when it is set and is this user's own
// folder closed to others; otherwise "velmor-<uid>" under the temporary folder, made 0700;
// when another user took that name first, "instance" in the user's data folder, made 0700.
// None when none of them is safe to use.
[[nodiscard]] std::optional<QString> singleInstanceFolder();

// The socket's path: the folder and "velmor-links", or the environment's
// VELMOR_INSTANCE_NAME when it is a plain file name (a separate profile for demos and
// tests). None without a safe folder.
[[nodiscard]] std::optional<QString> singleInstanceName();

// True when the process at the other end of a connected local socket runs as this user.
[[nodiscard]] bool peerIsThisUser(const QLocalSocket& socket);

// Sends `link` to the client listening at `name`; true when it was handed over. A listener
// that runs as another user gets nothing.
[[nodiscard]] bool handOverLink(const QString& name, const QString& link,
                                std::chrono::milliseconds bound = std::chrono::seconds(2));

// Asks the client listening at `name` to restore its windows (an empty line); true when it
// was handed over.
[[nodiscard]] bool handOverReopen(const QString& name, std::chrono::milliseconds bound = std::chrono::seconds(2));

// The running client's side: every link that arrives goes to `onLink`, every reopen request
// to `onReopen`, on the main thread.
class LinkServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkServer)

public:
    // The longest link taken; a longer message is dropped.
    static constexpr qint64 kMaxLinkBytes = 8192;
    // A connection that has not sent its link by then is dropped.
    static constexpr std::chrono::milliseconds kSilenceLimit{5000};
    // Connections held at once; more are refused until one ends.
    static constexpr std::size_t kMaxConnections = 16;

    LinkServer(QString name, std::function<void(const QString& link)> onLink, std::function<void()> onReopen = {},
               QObject* parent = nullptr);
    ~LinkServer() override;

    // Starts listening; a socket left behind by a client that ended, or one put there by
    // another user, is replaced. False when a client of this user answers under the name.
    bool listen();
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] std::size_t connectionCount() const { return m_held.size(); }

private:
    void accept();
    void read(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    QString m_name;
    std::function<void(const QString&)> m_onLink;
    std::function<void()> m_onReopen;
    QLocalServer m_server;
    // Each held connection with the timer that drops it when it stays silent.
    std::map<QLocalSocket*, app::TimerHandle> m_held;
};

} // namespace velmor::runner
