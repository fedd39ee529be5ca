#pragma once
// The tunnel core's local HTTP proxy, as the stand-in helper serves it while the tunnel is on
// in proxy mode: 127.0.0.1 port 9876, where the client's internet check sends its probes.
// A CONNECT is tunnelled to its target; a request in absolute form ("GET http://h:p/x") is
// sent on to its host in origin form. Only loopback targets are served (a stand-in carries
// no traffic off the machine); any other gets 403. The port is bound with SO_REUSEPORT, so
// the helpers of several runs on one machine share it: whichever takes a connection forwards
// it the same way.
#include <QObject>
#include <QTcpServer>

#include <cstdint>

namespace velmor::standins {

inline constexpr quint16 kLocalProxyPort = 9876;

class LocalProxy : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalProxy)

public:
    explicit LocalProxy(QObject* parent = nullptr);
    ~LocalProxy() override;

    // Listens on 127.0.0.1:port; true when it listens (also when it did already).
    bool start(quint16 port = kLocalProxyPort);
    // Stops listening; the connections it carries run to their end.
    void stop();
    [[nodiscard]] bool listening() const { return m_server.isListening(); }
    // Connections forwarded to their target since the helper started.
    [[nodiscard]] std::uint64_t forwarded() const { return m_forwarded; }

signals:
    // A connection was forwarded (forwarded() counts it already).
    void forwardedConnection();

private:
    void accept();

    QTcpServer m_server;
    std::uint64_t m_forwarded = 0;
};

// Whether a proxy target's host is this machine's loopback (127.0.0.0/8, ::1, "localhost").
[[nodiscard]] bool isLoopbackTarget(const QString& host);

} // namespace velmor::standins
