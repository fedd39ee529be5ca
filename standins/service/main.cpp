// velmor-service: the stand-in service as a program, for the demo and for tests that run
// it as a child process.
//
//   velmor-service [--listen PORT]... [--bind ADDRESS] [--tls-dir DIR] [--fixtures DIR]
//                  [--latency-ms N] [--fault hang|reset|garbage|oversized]
//                  [--unavailable N] [--content-type TEXT] [--exit-with-stdin] [--outbox]
//                  [--nodes [--write-nodes FILE]] [--web-site PORT] [--auto-pay S]
//                  [--state DIR]
//
// --nodes also serves every node of the node list fixture at its own address, on a port the
// system picks (so that a second service on the machine serves its nodes too), and the node
// list names that port: TLS with a certificate for the node's host, "/system/state"
// answered from the fixture. --write-nodes writes that node list to FILE ({"nodes": [...]}),
// for a profile seeded with one of its nodes.
// --web-site also serves the small plain-HTTP site of the in-app browser on that port.
// --auto-pay pays every order S seconds after it was booked, as if its pay page's "Pay"
// button had been pressed.
// --state keeps the accounts signed up, their sessions, orders, gift codes, check-ins and
// points in DIR (state_folder.h), so that a service started again on DIR knows them.
// --outbox serves the verification codes the service has sent at /standin/outbox (to
// loopback peers), so that a sign-up can be walked by hand or by a test.
// A new test certificate authority is made at every start; its root is written to
// DIR/ca.pem (DIR: --tls-dir, else a fresh temporary folder). Port 0 (the default when no
// --listen is given) picks an ephemeral port. When every listener is up, one JSON line is
// printed: {"ca": "<path>", "urls": ["https://127.0.0.1:<port>", ...]} (with --nodes also
// "nodes": {"<node host>": <port>, ...}), and "pay_site", the plain-HTTP address of the
// orders' pay pages. The program runs
// until it is interrupted, or, with --exit-with-stdin, until its standard input closes (so
// a test's child never outlives the test).
#include "standins/service/loopback_site.h"
#include "standins/service/node_endpoints.h"
#include "standins/service/node_state_listeners.h"
#include "standins/service/standin_service.h"
#include "standins/service/store_endpoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using velmor::standins::Scenario;

// The signal handler only writes a byte into this pipe; the event loop reads it and quits.
// Nothing waits on a timer, so a process whose clock stands still (a faked one) still ends.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "velmor-service: " << problem << "\n"
              << "usage: velmor-service [--listen PORT]... [--bind ADDRESS] [--tls-dir DIR] [--fixtures DIR]\n"
              << "                      [--latency-ms N] [--fault hang|reset|garbage|oversized]\n"
              << "                      [--unavailable N] [--content-type TEXT] [--exit-with-stdin]\n"
              << "                      [--outbox] [--nodes [--write-nodes FILE]] [--web-site PORT]\n"
              << "                      [--auto-pay S] [--state DIR]\n";
    std::exit(2);
}

int toInt(const std::string& text, const char* what)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0)
            return value;
    } catch (const std::exception&) {
    }
    usage(std::string("not a number for ") + what + ": " + text);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> ports;
    std::string bind = "127.0.0.1";
    std::optional<std::string> tlsDir;
    std::string fixtures;
    Scenario scenario;
    bool exitWithStdin = false;
    bool outbox = false;
    bool nodes = false;
    std::optional<int> webSitePort;
    std::optional<int> autoPaySeconds;
    std::string nodesFile;
    std::string stateDir;

    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const std::string flag = args[i].toStdString();
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                usage("missing value for " + flag);
            return args[++i].toStdString();
        };
        if (flag == "--listen")
            ports.push_back(toInt(value(), "--listen"));
        else if (flag == "--bind")
            bind = value();
        else if (flag == "--tls-dir")
            tlsDir = value();
        else if (flag == "--fixtures")
            fixtures = value();
        else if (flag == "--latency-ms")
            scenario.latency = std::chrono::milliseconds(toInt(value(), "--latency-ms"));
        else if (flag == "--unavailable")
            scenario.unavailableCount = toInt(value(), "--unavailable");
        else if (flag == "--content-type")
            scenario.contentType = value();
        else if (flag == "--exit-with-stdin")
            exitWithStdin = true;
        else if (flag == "--outbox")
            outbox = true;
        else if (flag == "--nodes")
            nodes = true;
        else if (flag == "--web-site")
            webSitePort = toInt(value(), "--web-site");
        else if (flag == "--auto-pay")
            autoPaySeconds = toInt(value(), "--auto-pay");
        else if (flag == "--write-nodes")
            nodesFile = value();
        else if (flag == "--state")
            stateDir = value();
        else if (flag == "--fault") {
            const std::string fault = value();
            if (fault == "hang")
                scenario.fault = Scenario::Fault::Hang;
            else if (fault == "reset")
                scenario.fault = Scenario::Fault::Reset;
            else if (fault == "garbage")
                scenario.fault = Scenario::Fault::Garbage;
            else if (fault == "oversized")
                scenario.fault = Scenario::Fault::Oversized;
            else
                usage("unknown fault " + fault);
        } else
            usage("unknown option " + flag);
    }
    if (ports.empty())
        ports.push_back(0);
    if (!nodesFile.empty() && !nodes)
        usage("--write-nodes needs --nodes");

    QTemporaryDir temporary;
    const std::string folder = tlsDir ? *tlsDir : temporary.path().toStdString();
    if (!QDir().mkpath(QString::fromStdString(folder)))
        usage("cannot create " + folder);

    try {
        velmor::standins::TestCertificateAuthority authority;
        const std::string caPath = folder + "/ca.pem";
        std::ofstream(caPath, std::ios::binary | std::ios::trunc) << authority.rootPem();

        velmor::standins::HostNames names;
        if (bind != "127.0.0.1" && bind != "::1")
            names.ipAddresses.push_back(bind);
        velmor::standins::StandinService::Options options;
        options.bindAddress = bind;
        options.fixturesDir = fixtures;
        options.logRequests = true;
        options.outbox = outbox;
        options.stateDir = stateDir;
        velmor::standins::StandinService service(std::move(options), authority.issueHostCertificate(names));

        nlohmann::ordered_json ready{{"ca", caPath}, {"urls", nlohmann::ordered_json::array()}};
        // The nodes first: the node list names their ports before anyone can ask for it.
        velmor::standins::NodeStateListeners nodeListeners(authority);
        if (nodes) {
            auto* endpoints = service.endpointModule<velmor::standins::NodeEndpoints>();
            nlohmann::ordered_json served = nlohmann::ordered_json::object();
            const nlohmann::ordered_json fixture = service.fixture("nodes.json");
            for (const auto& item : fixture["nodes"]) {
                const std::string host = item["host"].get<std::string>();
                const int port = nodeListeners.listen(host, velmor::standins::nodeStateAnswer(item), {},
                                                      item["ip"].get<std::string>());
                if (endpoints)
                    endpoints->setPort(host, port);
                served[host] = port;
            }
            ready["nodes"] = std::move(served);
            if (!nodesFile.empty() && endpoints) {
                std::ofstream out(nodesFile, std::ios::binary | std::ios::trunc);
                out << nlohmann::ordered_json{{"nodes", endpoints->nodes()}}.dump(1);
                if (!out.flush())
                    throw std::runtime_error("cannot write " + nodesFile);
            }
        }
        velmor::standins::LoopbackSite site;
        if (webSitePort) {
            if (site.listen(*webSitePort) < 0)
                throw std::runtime_error("the web site cannot listen on port " + std::to_string(*webSitePort));
            ready["web_site"] = site.baseUrl();
        }
        if (auto* store = service.endpointModule<velmor::standins::StoreEndpoints>()) {
            if (autoPaySeconds)
                store->setAutoPay(std::chrono::seconds(*autoPaySeconds));
            ready["pay_site"] = store->paySiteUrl();
        }
        for (const int port : ports)
            ready["urls"].push_back(service.baseUrl(service.listen(port, scenario)));

        // The handlers are in place before the ready line: a parent may stop us as soon as
        // it reads it.
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot make the signal pipe");
        QSocketNotifier signalled(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalled, &QSocketNotifier::activated, &app, [&] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            app.quit();
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // A parent that goes away closes our standard input: stop with it.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        input.setEnabled(exitWithStdin);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                app.quit();
        });
        std::cout << ready.dump() << std::endl;
        app.exec();
        service.stop();
    } catch (const std::exception& error) {
        std::cerr << "velmor-service: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
