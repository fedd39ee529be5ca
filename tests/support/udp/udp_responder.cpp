/*
 * Binds a socket to a port the system picks and, when it signals data, records each valid datagram
 * and sends the script's answers back to its sender.
 */
#include "tests/support/udp/udp_responder.h"

#include <QNetworkDatagram>

namespace velmor::test {

UdpResponder::UdpResponder(const QHostAddress& address, Script script)
    : m_script(std::move(script))
{
    if (m_socket.bind(address, 0))
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { readAll(); });
}

void UdpResponder::readAll()
{
    // One signal may stand for several datagrams, so the socket is emptied before returning.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!datagram.isValid())
            continue;
        m_received.append(datagram.data());
        if (!m_script)
            continue;
        for (const QByteArray& answer : m_script(datagram.data()))
            m_socket.writeDatagram(answer, datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
    }
}

} // namespace velmor::test
