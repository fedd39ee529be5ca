// The time from a region tap to the selected node, for a session's first pick and a later
// one, against the stand-in's nodes on loopback (each node listener with its own
// certificate of the test authority). During the first pick the user's public IP is still
// being found: the STUN server stays silent until that pick has its node, as an unreachable
// server does for the first seconds of a session, and answers afterwards. The later pick
// runs with the public IP known.
//
//   region_first_pick_bench [--rounds N] [--nodes N]
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/preferences.h"
#include "app/shell/router/navigator.h"
#include "standins/service/node_state_listeners.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/udp/udp_responder.h"
#include "velmor/engine/engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using velmor::app::ConnectionController;
using velmor::app::Node;
using velmor::app::NodeCatalog;

constexpr quint32 kMagicCookie = 0x2112A442;

// A Binding success answer naming 203.0.113.7:40000 for the request's transaction.
QByteArray bindingAnswer(const QByteArray& request)
{
    if (request.size() < 20)
        return {};
    QByteArray answer(32, '\0');
    qToBigEndian<quint16>(0x0101, answer.data());
    qToBigEndian<quint16>(12, answer.data() + 2);
    answer.replace(4, 16, request.mid(4, 16));
    qToBigEndian<quint16>(0x0020, answer.data() + 20);
    qToBigEndian<quint16>(8, answer.data() + 22);
    answer[25] = 0x01;
    qToBigEndian<quint16>(static_cast<quint16>(40000 ^ (kMagicCookie >> 16)), answer.data() + 26);
    qToBigEndian<quint32>(0xCB007107u ^ kMagicCookie, answer.data() + 28);
    return answer;
}

QCoro::Task<QList<QHostAddress>> loopbackAddress(QString)
{
    co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
}

// The milliseconds from the tap until the catalogue selects a node of `region`; negative
// when none came within 60 s.
double pickTime(QCoreApplication& app, NodeCatalog& catalog, const QString& region, const std::vector<Node>& nodes)
{
    catalog.setSelection(std::nullopt);
    QElapsedTimer timer;
    timer.start();
    double picked = -1;
    const QMetaObject::Connection watch = QObject::connect(&catalog, &NodeCatalog::changed, &app, [&] {
        if (picked < 0 && catalog.hasSelection()) {
            picked = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            app.exit(0);
        }
    });
    velmor::app::spawn(catalog.chooseRegion(QStringLiteral("free"), region, nodes, velmor::app::NavigationContext{},
                                            /*silent=*/true));
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &app, [&app] { app.exit(1); });
    guard.start(60000);
    QCoreApplication::exec();
    guard.stop();
    QObject::disconnect(watch);
    // The run's grace rounds end on their own; the next pick starts after them.
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, &app, [&app] { app.exit(0); });
    settle.start(8000);
    QCoreApplication::exec();
    return picked;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    int nodeCount = 20;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--nodes"))
            nodeCount = std::max(1, args[i + 1].toInt());
    }

    velmor::test::StandinHarness harness;
    const nlohmann::ordered_json items = harness.service().fixture("nodes.json")["nodes"];
    velmor::standins::NodeStateListeners listeners(velmor::test::testAuthority());
    std::vector<Node> nodes;
    for (int i = 0; i < nodeCount; ++i) {
        const nlohmann::ordered_json& item = items[static_cast<std::size_t>(i) % items.size()];
        const int port = listeners.listen(item["host"].get<std::string>(), velmor::standins::nodeStateAnswer(item));
        Node node = Node::fromJson(item);
        node.id = QStringLiteral("bench-%1").arg(i);
        node.ip = QStringLiteral("127.0.0.1");
        node.port = QString::number(port);
        nodes.push_back(node);
    }

    for (int round = 0; round < rounds; ++round) {
        bool answering = false;
        velmor::test::UdpResponder stun(QHostAddress(QHostAddress::LocalHost), [&answering](const QByteArray& request) {
            return answering ? QList<QByteArray>{bindingAnswer(request)} : QList<QByteArray>{};
        });
        velmor::engine::Engine engine;
        ConnectionController::Dependencies connection;
        connection.messenger = &engine.appMessenger();
        connection.preferences = std::make_shared<velmor::app::Preferences>(nullptr, velmor::app::Preferences::Hooks{});
        connection.osVersionText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        ConnectionController::PublicIpServices services;
        // Five servers, as the deployment settings name, all of them this one.
        for (int server = 0; server < 5; ++server)
            services.builtInStunServers.push_back(
                velmor::app::StunServer{QStringLiteral("stun%1.bench.test").arg(server), stun.port()});
        connection.publicIpServices = services;
        connection.stunResolver = loopbackAddress;
        connection.apiClient = [] { return std::shared_ptr<velmor::app::ApiClient>(); };
        auto controller = std::make_shared<ConnectionController>(std::move(connection));

        NodeCatalog::Dependencies dependencies;
        dependencies.userModel = [] { return nullptr; };
        dependencies.restoreAtCreation = false;
        dependencies.connection = controller;
        NodeCatalog catalog(std::move(dependencies));

        const double first = pickTime(app, catalog, QStringLiteral("hk"), nodes);
        answering = true;
        const double later = pickTime(app, catalog, QStringLiteral("hk"), nodes);
        std::printf("round %d, %d nodes: first pick %.0f ms, later pick %.0f ms%s\n", round + 1, nodeCount, first, later,
                    first < 0 || later < 0 ? " (a pick gave up after 60 s)" : "");
        if (first < 0 || later < 0)
            return 1;
    }
    return 0;
}
