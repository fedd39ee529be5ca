#pragma once
// Starting the stand-in service for tests, on ephemeral loopback ports, with a test
// certificate authority made when the test process first needs it and trusted by the
// app's TLS layer from then on. Also the loopback peers the service cannot play itself:
// a port that refuses connections, a listener whose connections never complete, and a
// service whose certificate no one trusts.
#include "standins/service/standin_service.h"

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

namespace velmor::test {

// The process's test authority; its root is added to the trusted roots the first time.
const standins::TestCertificateAuthority& testAuthority();

// An in-process stand-in service with a certificate of the test authority.
class StandinHarness {
public:
    explicit StandinHarness(standins::StandinService::Options options = {});
    // Stops the service; this thread's events are served meanwhile, so that a client of
    // this process can end its exchange.
    ~StandinHarness();

    [[nodiscard]] standins::StandinService& service() const { return *m_service; }
    // A new listener; its base URL ("https://127.0.0.1:<port>").
    int listen(standins::Scenario scenario = {});
    [[nodiscard]] QString baseUrl(int port) const;

private:
    std::unique_ptr<standins::StandinService> m_service;
};

// A loopback port on which nothing listens (it was bound and released).
[[nodiscard]] int refusedPort();

// A listening socket whose accept queue is kept full, so that new connections never
// complete: the client's connect waits until it gives up.
class BlackholeListener {
public:
    BlackholeListener();
    ~BlackholeListener();
    BlackholeListener(const BlackholeListener&) = delete;
    BlackholeListener& operator=(const BlackholeListener&) = delete;

    [[nodiscard]] int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// A stand-in whose certificate comes from an authority that nobody trusts.
class UntrustedService {
public:
    UntrustedService();
    ~UntrustedService();
    UntrustedService(const UntrustedService&) = delete;
    UntrustedService& operator=(const UntrustedService&) = delete;
    [[nodiscard]] QString baseUrl() const;

private:
    standins::TestCertificateAuthority m_authority{"Velmor Untrusted Root"};
    std::unique_ptr<standins::StandinService> m_service;
    int m_port = 0;
};

// velmor-service as a child process; its root is trusted once it is up.
class ServiceProcess {
public:
    // Starts the program with `arguments` plus "--tls-dir" and waits for its ready line.
    // Throws std::runtime_error when it does not come up in time.
    explicit ServiceProcess(const QStringList& arguments = {QStringLiteral("--listen"), QStringLiteral("0")},
                            std::chrono::milliseconds startBound = std::chrono::seconds(10));
    ~ServiceProcess();

    [[nodiscard]] const QStringList& urls() const { return m_urls; }
    [[nodiscard]] const QString& caPath() const { return m_caPath; }
    // The plain-HTTP address of the orders' pay pages.
    [[nodiscard]] const QString& paySite() const { return m_paySite; }
    // With --nodes: the port each fixture node is served at, by the node's host (the
    // system picks them, so that services on one machine never meet); 0 for another host.
    [[nodiscard]] int nodePort(const QString& host) const { return m_nodePorts.value(host); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QStringList m_urls;
    QString m_caPath;
    QString m_paySite;
    QHash<QString, int> m_nodePorts;
};

} // namespace velmor::test
