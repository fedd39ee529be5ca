#pragma once
// The connection of one VPN configuration: its status, and the provider process that runs
// its tunnel. It lives on the main thread; its status changes there, and the answers to
// provider messages are handed to a worker thread.
#include "standins/packet-tunnel/bounded_json.h"
#include "standins/packet-tunnel/error.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/packet-tunnel/vpn_status.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QProcess;
class QTemporaryDir;

namespace velmor::standins {

class VpnStatusCenter;

// Where a connection finds its provider: "<plug-ins>/PacketTunnel.appex/packet-tunnel-provider".
[[nodiscard]] QString providerExecutableIn(const QString& plugInsPath);

class TunnelConnection : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelConnection)

public:
    using ResponseHandler = std::function<void(std::optional<QByteArray> response)>;

    TunnelConnection(QString configurationId, QString plugInsPath, QPointer<VpnStatusCenter> center);
    ~TunnelConnection() override;

    [[nodiscard]] const QString& configurationId() const { return m_configurationId; }
    [[nodiscard]] VpnStatus status() const { return m_status.load(); }

    // What the preferences last said about this connection's configuration (any thread).
    struct ConfigurationView {
        std::optional<QString> serverAddress;
        bool enabled = false;
    };
    [[nodiscard]] ConfigurationView configuration() const;
    void updateConfiguration(ConfigurationView view);

    // Main thread. Starts the provider with `options` (an object of strings). An error when
    // the configuration is disabled or has no provider, or the options make a frame over
    // kMaxFrameBytes. A running provider is handed the
    // new options; a tunnel that is going down starts again with them once it has ended.
    [[nodiscard]] std::optional<Error> startVPNTunnel(const Json& options);
    // Main thread. Asks the provider to end the tunnel; nothing when none runs.
    void stopVPNTunnel();
    // Main thread. Sends one provider message; `handler` gets the answer's bytes (none when
    // the answer carried none or the provider ended first) on a worker thread. An error,
    // and no call of `handler`, when no provider runs or the message makes a frame over
    // kMaxFrameBytes.
    [[nodiscard]] std::optional<Error> sendProviderMessage(const QByteArray& message, ResponseHandler handler);

private:
    void setStatus(VpnStatus status);
    void acceptProvider();
    void readFrames();
    void handleFrame(const Json& frame);
    void tearDown();
    void send(const Json& frame);

    QString m_configurationId;
    QString m_plugInsPath;
    QPointer<VpnStatusCenter> m_center;
    std::atomic<VpnStatus> m_status{VpnStatus::Disconnected};
    mutable std::mutex m_viewLock;
    ConfigurationView m_view;

    // The start frame the provider gets on connecting (its options checked against the limit).
    QByteArray m_pendingStart;
    std::optional<Json> m_restartOptions;
    std::unique_ptr<QTemporaryDir> m_socketDir;
    QLocalServer* m_server = nullptr;
    QLocalSocket* m_socket = nullptr;
    QProcess* m_process = nullptr;
    FrameReader m_reader;
    std::map<qint64, ResponseHandler> m_pending;
    qint64 m_nextMessageId = 1;
    bool m_tearingDown = false;
};

// Posts a notification whenever a connection's status changes, on the main thread.
class VpnStatusCenter : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VpnStatusCenter)

public:
    using QObject::QObject;

signals:
    void statusDidChange(velmor::standins::TunnelConnection* connection);
};

// Runs `work` on a worker thread.
void runOnWorker(std::function<void()> work);

} // namespace velmor::standins
