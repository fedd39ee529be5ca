// 100 speed tests started at once, as a region choice starts them, against 100 node
// listeners of the stand-in on loopback (each with its own certificate of the test
// authority, verified for the node's host). Per round: the time from the first start to
// the last answer, the slowest single test's own time, and the ratio of the time to the
// last answer to the target of 1 s (the first tick of the region choice's picker).
//
// The listeners run in this process and on this thread, so a round pays for both ends of
// every handshake: the figures are an upper bound of the client's own cost.
//
//   region_speed_tests_bench [--rounds N] [--nodes N]
#include "app/connection/model/node_catalog.h"
#include "app/foundation/async/spawn.h"
#include "standins/service/node_state_listeners.h"
#include "tests/bench/support/loopback_nodes.h"
#include "tests/support/service/standin_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using velmor::app::Node;
using velmor::app::NodeCatalog;

constexpr double kTargetMs = 1000.0;

struct Round {
    int answered = 0;
    int failed = 0;
    double lastAnswerMs = 0;
    int slowestTestMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const velmor::bench::RoundsAndNodes chosen = velmor::bench::roundsAndNodes(app.arguments(), {5, 100});
    const int rounds = chosen.rounds;
    const int nodeCount = chosen.nodes;

    velmor::test::StandinHarness harness;
    velmor::standins::NodeStateListeners listeners(velmor::test::testAuthority());
    const std::vector<Node> nodes = velmor::bench::loopbackNodes(harness, listeners, nodeCount);

    NodeCatalog::Dependencies dependencies;
    dependencies.userModel = [] { return nullptr; };
    dependencies.restoreAtCreation = false;
    NodeCatalog catalog(std::move(dependencies));

    std::vector<Round> results;
    for (int round = 0; round < rounds; ++round) {
        auto result = std::make_shared<Round>();
        auto pending = std::make_shared<int>(nodeCount);
        QElapsedTimer timer;
        timer.start();
        for (const Node& node : nodes) {
            auto test = catalog.speedTest(
                node,
                [result, &timer](const Node& tested) {
                    ++result->answered;
                    result->lastAnswerMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                    result->slowestTestMs = std::max(result->slowestTestMs, tested.totalMs.value_or(0));
                },
                [result](const QString&) { ++result->failed; }, /*retry=*/true);
            velmor::app::spawn(std::move(test), &catalog, [pending, &app](bool) {
                if (--*pending == 0)
                    app.exit(0);
            });
        }
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &app, [&app] { app.exit(1); });
        guard.start(30000);
        const int code = QCoreApplication::exec();
        guard.stop();
        results.push_back(*result);
        std::printf("round %d: %d of %d answered, %d failed; last answer after %.1f ms, slowest test %d ms, "
                    "ratio to the 1 s target %.3f%s\n",
                    round + 1, result->answered, nodeCount, result->failed, result->lastAnswerMs,
                    result->slowestTestMs, result->lastAnswerMs / kTargetMs, code == 0 ? "" : " (gave up after 30 s)");
        if (code != 0)
            return 1;
    }
    std::sort(results.begin(), results.end(),
              [](const Round& a, const Round& b) { return a.lastAnswerMs < b.lastAnswerMs; });
    const Round& median = results[results.size() / 2];
    std::printf("median: last answer after %.1f ms; ratio to the 1 s target %.3f (%s)\n", median.lastAnswerMs,
                median.lastAnswerMs / kTargetMs, median.lastAnswerMs < kTargetMs ? "met" : "missed");
    for (const Round& round : results)
        if (round.answered != nodeCount)
            return 1;
    return 0;
}
