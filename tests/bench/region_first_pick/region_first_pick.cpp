// The time from a region tap to the selected node, for a session's first pick and a later
// one, and from a region tap while connected to "connected" again with the new node, against
// the stand-in's nodes on loopback (each node listener with its own certificate of the test
// authority) and a runner on the VPN channel that answers at once, as the helper does. During
// the first pick the user's public IP is still being found: the STUN server stays silent
// until that pick has its node, as an unreachable server does for the first seconds of a
// session, and answers afterwards. The later pick and the switch run with the public IP
// known. Every figure is the client's own time: each is printed as its median over the
// rounds and as a ratio to its target (1.00 or less meets it).
//
//   region_first_pick_bench [--rounds N] [--nodes N]
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/model/region_choice.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/shell/router/navigator.h"
#include "standins/service/node_state_listeners.h"
#include "tests/bench/support/loopback_nodes.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/udp/udp_responder.h"
#include "velmor/engine/engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

using namespace std::chrono_literals;

// What a pick is measured against: a session's first pick and a later one end when the
// catalogue has a node; a switch while connected ends when the tunnel is on again with the
// new node and the internet counted as verified.
// A first pick waits for the user's ISP while the public IP is still being found, as long as
// the choice's bound; its target is that bound and the target of a later pick.
constexpr std::chrono::milliseconds kPickTarget{500};
constexpr std::chrono::milliseconds kFirstPickTarget = velmor::app::kRegionIspWait + kPickTarget;
constexpr std::chrono::milliseconds kSwitchTarget{500};

// The milliseconds from the tap until `reached` holds; negative when it did not within 60 s.
// Returns once the run has ended too, so the next pick starts after it.
double pickTime(QCoreApplication& app, NodeCatalog& catalog, ConnectionController& controller, const QString& region,
                const std::vector<Node>& nodes, const std::function<bool()>& reached)
{
    catalog.setSelection(std::nullopt);
    QElapsedTimer timer;
    timer.start();
    double picked = -1;
    bool ended = false;
    const auto look = [&] {
        if (picked < 0 && reached())
            picked = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (picked >= 0 && ended)
            app.exit(0);
    };
    const QMetaObject::Connection watchCatalog = QObject::connect(&catalog, &NodeCatalog::changed, &app, look);
    const QMetaObject::Connection watchTunnel = QObject::connect(&controller, &ConnectionController::changed, &app, look);
    velmor::app::spawn(catalog.chooseRegion(QStringLiteral("free"), region, nodes, velmor::app::NavigationContext{},
                                            /*silent=*/true),
                       &app, [&] {
                           ended = true;
                           look();
                       });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &app, [&app] { app.exit(1); });
    guard.start(60000);
    QCoreApplication::exec();
    guard.stop();
    QObject::disconnect(watchCatalog);
    QObject::disconnect(watchTunnel);
    return picked;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printFigure(const char* name, const std::vector<double>& times, std::chrono::milliseconds target)
{
    const double value = median(times);
    std::printf("%s: median %.0f ms of %zu, target %lld ms, ratio %.2f%s\n", name, value, times.size(),
                static_cast<long long>(target.count()), value / static_cast<double>(target.count()),
                value <= static_cast<double>(target.count()) ? "" : " (misses its target)");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const velmor::bench::RoundsAndNodes chosen = velmor::bench::roundsAndNodes(app.arguments(), {3, 20});
    const int rounds = chosen.rounds;
    const int nodeCount = chosen.nodes;

    velmor::test::StandinHarness harness;
    velmor::standins::NodeStateListeners listeners(velmor::test::testAuthority());
    const std::vector<Node> nodes = velmor::bench::loopbackNodes(harness, listeners, nodeCount);

    std::vector<double> firstPicks;
    std::vector<double> laterPicks;
    std::vector<double> switches;
    for (int round = 0; round < rounds; ++round) {
        bool answering = false;
        velmor::test::UdpResponder stun(QHostAddress(QHostAddress::LocalHost), [&answering](const QByteArray& request) {
            return answering ? QList<QByteArray>{bindingAnswer(request)} : QList<QByteArray>{};
        });
        velmor::engine::Engine engine;
        velmor::app::FakeRunner runner(engine.hostMessenger(), velmor::app::FakeRunner::Mode::Helper);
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

        // A selection counts once it is stored, as in the app.
        velmor::app::fakes::FakeSecureStorePlugin securePlugin;
        NodeCatalog::Dependencies dependencies;
        dependencies.userModel = [] { return nullptr; };
        dependencies.restoreAtCreation = false;
        dependencies.connection = controller;
        dependencies.secureStore = std::make_shared<velmor::app::SecureStore>(
            securePlugin.open(velmor::engine::plugins::SecureStoreOptions{}),
            velmor::app::AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
        NodeCatalog catalog(std::move(dependencies));
        velmor::app::installNodeHooks(catalog);

        const auto selected = [&catalog] { return catalog.hasSelection(); };
        const double first = pickTime(app, catalog, *controller, QStringLiteral("hk"), nodes, selected);
        // The later pick starts once the public IP and its ISP are known.
        answering = true;
        bool known = false;
        velmor::app::spawn(controller->awaitIsp(), &app, [&] {
            known = true;
            app.exit(0);
        });
        if (!known)
            QCoreApplication::exec();
        const double later = pickTime(app, catalog, *controller, QStringLiteral("hk"), nodes, selected);

        // Connected through the node picked last; the switch ends when the tunnel is on
        // again with a node of the new region.
        runner.setTunnelRunning(true);
        bool up = false;
        velmor::app::spawn(controller->refreshStatus(true), &app, [&] {
            up = true;
            app.exit(0);
        });
        if (!up)
            QCoreApplication::exec();
        const double switched = pickTime(app, catalog, *controller, QStringLiteral("hk"), nodes, [&] {
            return catalog.hasSelection() && controller->tunneled() && controller->connectedLevel() >= 1;
        });
        std::printf("round %d, %d nodes: first pick %.0f ms, later pick %.0f ms, switch while connected %.0f ms%s\n",
                    round + 1, nodeCount, first, later, switched,
                    first < 0 || later < 0 || switched < 0 ? " (a pick gave up after 60 s)" : "");
        if (first < 0 || later < 0 || switched < 0)
            return 1;
        firstPicks.push_back(first);
        laterPicks.push_back(later);
        switches.push_back(switched);
    }
    printFigure("first pick", firstPicks, kFirstPickTarget);
    printFigure("later pick", laterPicks, kPickTarget);
    printFigure("switch while connected", switches, kSwitchTarget);
    return 0;
}
