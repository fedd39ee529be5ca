#pragma once
// The nodes' own TLS endpoints, for the speed test: one listener per node on loopback,
// presenting a certificate for the node's host from the test authority and answering
// "/system/state" with the node's state. Runs on the Qt event loop of the thread that
// creates it. Per listener, a fault on demand: a wrong or differently cased name, an
// answer that is no JSON or no UTF-8, one that never ends, a connection accepted and never
// answered, one closed
// in the handshake, a certificate of an unknown authority or for another name, a slow
// answer.
#include "standins/service/test_authority.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmor::standins {

struct NodeStateScenario {
    enum class Fault {
        None,
        // "t" names another host.
        OtherName,
        // "t" is the host in upper case.
        OtherCase,
        // The body is no JSON.
        NotJson,
        // The body holds bytes that are no UTF-8.
        MalformedUtf8,
        // Reads the request and never answers.
        Hang,
        // Closes the connection on the client's first handshake bytes.
        CloseInHandshake,
        // The certificate comes from an authority nobody trusts.
        UnknownAuthority,
        // The certificate names another host.
        OtherHostCertificate,
        // Answers a head, then body bytes (blanks) as fast as they are taken, up to 4 MiB,
        // and never closes.
        Endless,
    };
    Fault fault = Fault::None;
    // Waited after the request before the answer.
    std::chrono::milliseconds latency{0};
    // Waited after the connection is accepted before the handshake starts.
    std::chrono::milliseconds handshakeDelay{0};
};

// The "/system/state" answer for a node item of the node list fixture: "t" (its host),
// "tls_mode", "dns_protocol", "linkup_limit", "linkdown_limit", "ip6" (its "ipv6_enable")
// and "delay" 0.
[[nodiscard]] nlohmann::ordered_json nodeStateAnswer(const nlohmann::ordered_json& nodeItem);

class NodeStateListeners : public QObject {
public:
    explicit NodeStateListeners(const TestCertificateAuthority& authority, QObject* parent = nullptr);
    ~NodeStateListeners() override;

    // Starts a listener on `address` (a loopback address) and `port` (0: an ephemeral one)
    // for the node named `host` and returns its port. Throws std::runtime_error when the
    // port cannot be bound. Listeners are told apart by their port: an ephemeral one is
    // never the port of another listener here, whatever its address.
    int listen(const std::string& host, nlohmann::ordered_json answer, NodeStateScenario scenario = {},
               const std::string& address = "127.0.0.1", int port = 0);
    void setAnswer(int port, nlohmann::ordered_json answer);
    void setScenario(int port, NodeStateScenario scenario);
    // The request heads received on the port, in order (up to and without the blank line).
    [[nodiscard]] std::vector<std::string> requests(int port) const;
    // Connections accepted on the port.
    [[nodiscard]] int accepted(int port) const;

private:
    class Listener;

    const TestCertificateAuthority& m_authority;
    TestCertificateAuthority m_untrusted{"Velmor Unknown Node Root"};
    std::map<int, std::unique_ptr<Listener>> m_listeners;
};

} // namespace velmor::standins
