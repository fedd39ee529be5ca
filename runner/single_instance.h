#pragma once
// One running client per user: a launch with a link on its command line first offers the
// link to a client that is already running (over a local socket); when one takes it, the
// launch ends there. The running client listens on that socket and delivers every link it
// receives through the application-links plugin.
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace velmor::runner {

// "velmor-links-<uid>", or the environment's VELMOR_INSTANCE_NAME when set (a separate
// profile for demos and tests).
[[nodiscard]] QString singleInstanceName();

// Sends `link` to the client listening under `name`; true when it was handed over.
[[nodiscard]] bool handOverLink(const QString& name, const QString& link,
                                std::chrono::milliseconds bound = std::chrono::seconds(2));

// The running client's side: every link that arrives goes to `onLink` on the main thread.
class LinkServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkServer)

public:
    // The longest link taken; a longer message is dropped.
    static constexpr qint64 kMaxLinkBytes = 8192;

    LinkServer(QString name, std::function<void(const QString& link)> onLink, QObject* parent = nullptr);

    // Starts listening; a socket left behind by a client that ended without closing it is
    // replaced. False when another client answers under the name.
    bool listen();
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }

private:
    void accept();

    QString m_name;
    std::function<void(const QString&)> m_onLink;
    QLocalServer m_server;
};

} // namespace velmor::runner
