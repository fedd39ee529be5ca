// A scriptable UDP peer on loopback, for clients that must survive hostile answers: every
// datagram it receives is recorded and handed to the script, and each datagram the script
// returns is sent back to the sender, in order. Runs on the test's event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUdpSocket>

#include <functional>

namespace velmor::test {

class UdpResponder {
public:
    // The answers to one received datagram (none: stay silent).
    using Script = std::function<QList<QByteArray>(const QByteArray& request)>;

    // Binds `address` on an ephemeral port; port() is 0 when that failed.
    explicit UdpResponder(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), Script script = {});

    void setScript(Script script) { m_script = std::move(script); }
    [[nodiscard]] quint16 port() const { return m_socket.localPort(); }
    [[nodiscard]] const QList<QByteArray>& received() const { return m_received; }

private:
    void readAll();

    QUdpSocket m_socket;
    Script m_script;
    QList<QByteArray> m_received;
};

} // namespace velmor::test
