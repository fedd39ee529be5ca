/*
 * Plays network nodes for a client under test: TLS servers that answer a request with a node's
 * state as JSON, or misbehave in one chosen way. listen() binds a Listener and files it under its
 * port, by which the other calls find it. A connection goes from incomingConnection(), after an
 * optional delay, to serve(), which picks the certificate, starts TLS and collects the request
 * head, then to replyText() or sendEndlessAnswer(). The scenario is read anew along the way, so
 * changing it mid-connection affects the stages still to come. It all runs in event loop
 * callbacks, without locks.
 */
#include "standins/service/node_state_listeners.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace velmor::standins {

namespace {

constexpr const char* kOtherHost = "other.nodes.standin.test";

std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A missing or null field gives an empty text and a string its own characters; other values give
// their JSON form, so the number 7 becomes "7".
std::string stateFieldText(const nlohmann::ordered_json& item, const char* key)
{
    const auto found = item.find(key);
    if (found == item.end() || found->is_null())
        return {};
    return found->is_string() ? found->get<std::string>() : found->dump();
}

} // namespace

nlohmann::ordered_json nodeStateAnswer(const nlohmann::ordered_json& nodeItem)
{
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["t"] = stateFieldText(nodeItem, "host");
    // Copied with their JSON type and left out when the item lacks them. The check is needed
    // because operator[] on a const object must not be given an absent key.
    for (const char* key : {"tls_mode", "dns_protocol", "linkup_limit", "linkdown_limit"})
        if (nodeItem.contains(key))
            answer[key] = nodeItem[key];
    if (nodeItem.contains("ipv6_enable"))
        answer["ip6"] = nodeItem["ipv6_enable"];
    answer["delay"] = 0;
    return answer;
}

class NodeStateListeners::Listener : public QTcpServer {
public:
    Listener(std::string host, nlohmann::ordered_json answer, NodeStateScenario scenario,
             const TestCertificateAuthority& trusted, const TestCertificateAuthority& untrusted)
        : m_host(std::move(host)), m_answer(std::move(answer)), m_scenario(scenario), m_trusted(trusted),
          m_untrusted(untrusted)
    {
    }

    void setAnswer(nlohmann::ordered_json answer) { m_answer = std::move(answer); }
    void setScenario(NodeStateScenario scenario) { m_scenario = scenario; }
    [[nodiscard]] const std::vector<std::string>& requests() const { return m_requests; }
    [[nodiscard]] int accepted() const { return m_accepted; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Counted before any delay or TLS work, so connections that never finish the handshake
        // count too.
        ++m_accepted;
        if (m_scenario.handshakeDelay.count() <= 0) {
            serve(descriptor);
            return;
        }
        // The descriptor waits untouched, so the client's first handshake bytes stay in the
        // system's buffer until the handshake starts.
        QTimer::singleShot(m_scenario.handshakeDelay, this, [this, descriptor] { serve(descriptor); });
    }

private:
    void serve(qintptr descriptor)
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Deletion is deferred to the event loop because the signal can come while the socket's
        // own code is still running.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // TLS is never started here, so the socket stays a plain one and readyRead fires on the
        // client's raw handshake bytes.
        if (m_scenario.fault == NodeStateScenario::Fault::CloseInHandshake) {
            QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->abort();
                socket->deleteLater();
            });
            return;
        }

        const bool unknown = m_scenario.fault == NodeStateScenario::Fault::UnknownAuthority;
        HostNames names;
        names.dnsNames = {m_scenario.fault == NodeStateScenario::Fault::OtherHostCertificate ? kOtherHost : m_host};
        // The certificate is asked for by DNS name alone, so a client that connects to a loopback
        // address has to verify against the node's host name.
        names.ipAddresses = {};
        const IssuedCertificate issued = (unknown ? m_untrusted : m_trusted).issueHostCertificate(names);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The server asks the client for no certificate.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(issued.certificatePem()), QSsl::Pem));
        configuration.setPrivateKey(QSslKey(QByteArray::fromStdString(issued.keyPem()), QSsl::Ec, QSsl::Pem));
        socket->setSslConfiguration(configuration);

        // The head may arrive in several pieces, so the bytes gather in a buffer that the handler
        // keeps for the life of the connection.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // Waits for the blank line, then answers once per connection, even if more bytes
            // follow. For "GET / HTTP/1.1" and a blank line, end is 14 and those 14 characters are
            // recorded. The path is not looked at.
            if (end < 0 || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            m_requests.push_back(buffer->left(end).toStdString());
            if (m_scenario.fault == NodeStateScenario::Fault::Hang)
                return;
            QPointer<QSslSocket> guarded(socket);
            if (m_scenario.fault == NodeStateScenario::Fault::Endless) {
                sendEndlessAnswer(guarded);
                return;
            }
            // Built before the wait, so a setAnswer() during the latency does not change this
            // reply.
            const QByteArray reply = replyText();
            QTimer::singleShot(m_scenario.latency, socket, [guarded, reply] {
                if (!guarded)
                    return;
                guarded->write(reply);
                // Qt sends what is still buffered before it closes, so the reply is not cut off.
                guarded->disconnectFromHost();
            });
        });
        socket->startServerEncryption();
    }

    // A head without a length, then blanks each time the last chunk went out, up to a cap.
    static void sendEndlessAnswer(const QPointer<QSslSocket>& socket)
    {
        // 4 MiB in chunks of 16 KiB makes 256 chunks; after them the connection goes quiet but
        // stays open.
        constexpr qint64 kCap = 4 * 1024 * 1024;
        constexpr qsizetype kChunk = 16 * 1024;
        auto sent = std::make_shared<qint64>(0);
        const auto more = [socket, sent] {
            // Holding back while encrypted bytes are waiting keeps the memory use near one chunk
            // when the client reads slowly.
            if (!socket || *sent >= kCap || socket->encryptedBytesToWrite() > 0)
                return;
            *sent += kChunk;
            socket->write(QByteArray(kChunk, ' '));
        };
        // Without a length the body lasts until the connection closes. The open brace followed by
        // blanks is a valid start of JSON, so a parser finds no error, just no end.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{");
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
        more();
    }

    [[nodiscard]] QByteArray replyText() const
    {
        QByteArray body;
        // A copy, so the faults below leave the stored answer intact for later scenarios.
        nlohmann::ordered_json answer = m_answer;
        switch (m_scenario.fault) {
        case NodeStateScenario::Fault::OtherName:
            answer["t"] = kOtherHost;
            break;
        case NodeStateScenario::Fault::OtherCase:
            answer["t"] = upperCase(m_host);
            break;
        default:
            break;
        }
        // The bytes 0xFF and 0xFE never occur in UTF-8. They are put in after dump(), which throws
        // on invalid UTF-8 by default. The length below is taken from the finished body.
        if (m_scenario.fault == NodeStateScenario::Fault::NotJson)
            body = "<html><body>node state</body></html>";
        else if (m_scenario.fault == NodeStateScenario::Fault::MalformedUtf8)
            body = QByteArray::fromStdString(answer.dump()).replace("\"t\"", "\"t\xff\xfe\"");
        else
            body = QByteArray::fromStdString(answer.dump());
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    std::string m_host;
    nlohmann::ordered_json m_answer;
    NodeStateScenario m_scenario;
    const TestCertificateAuthority& m_trusted;
    const TestCertificateAuthority& m_untrusted;
    std::vector<std::string> m_requests;
    int m_accepted = 0;
};

NodeStateListeners::NodeStateListeners(const TestCertificateAuthority& authority, QObject* parent)
    : QObject(parent), m_authority(authority)
{
}

// Defined here because destroying the map's unique_ptrs needs the complete Listener type.
NodeStateListeners::~NodeStateListeners() = default;

int NodeStateListeners::listen(const std::string& host, nlohmann::ordered_json answer, NodeStateScenario scenario,
                               const std::string& address, int port)
{
    // The map is keyed by port alone, so a port in use here is refused even for another address.
    if (port != 0 && m_listeners.contains(port))
        throw std::runtime_error("node state listener: port " + std::to_string(port) + " is taken");
    const QHostAddress listenAddress(QString::fromStdString(address));
    const auto bind = [&](quint16 wanted) {
        auto listener = std::make_unique<Listener>(host, answer, scenario, m_authority, m_untrusted);
        if (!listener->listen(listenAddress, wanted))
            throw std::runtime_error("node state listener: " + listener->errorString().toStdString());
        return listener;
    };
    auto listener = bind(static_cast<quint16>(port));
    // The system picks a port per address, so one it picked may be the port of a listener
    // here on another address. Each such listener is held until another port comes.
    std::vector<std::unique_ptr<Listener>> clashing;
    while (m_listeners.contains(listener->serverPort())) {
        clashing.push_back(std::move(listener));
        listener = bind(0);
    }
    const int bound = listener->serverPort();
    m_listeners[bound] = std::move(listener);
    return bound;
}

void NodeStateListeners::setAnswer(int port, nlohmann::ordered_json answer)
{
    m_listeners.at(port)->setAnswer(std::move(answer));
}

void NodeStateListeners::setScenario(int port, NodeStateScenario scenario)
{
    // An unknown port throws std::out_of_range, as in the other calls by port. A connection
    // already in TLS keeps its certificate but takes fault and latency from the new scenario when
    // its request arrives.
    m_listeners.at(port)->setScenario(scenario);
}

std::vector<std::string> NodeStateListeners::requests(int port) const
{
    return m_listeners.at(port)->requests();
}

int NodeStateListeners::accepted(int port) const
{
    return m_listeners.at(port)->accepted();
}

} // namespace velmor::standins
