#pragma once
// What the benchmarks of the node speed tests share: their `--rounds N` and `--nodes N`
// arguments, and nodes of the stand-in service's fixture, each served on loopback by a node
// listener of its own.
#include "app/connection/model/node.h"
#include "standins/service/node_state_listeners.h"
#include "tests/support/service/standin_harness.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmor::bench {

struct RoundsAndNodes {
    int rounds = 1;
    int nodes = 1;
};

// `--rounds N` and `--nodes N` of the command line over the defaults, each at least 1.
inline RoundsAndNodes roundsAndNodes(const QStringList& args, RoundsAndNodes chosen)
{
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            chosen.rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--nodes"))
            chosen.nodes = std::max(1, args[i + 1].toInt());
    }
    return chosen;
}

// `count` nodes of the service's "nodes.json", each answering on a listener of `listeners`
// at 127.0.0.1. The fixture's nodes repeat past its end; the ids "bench-<i>" keep each node
// its own.
inline std::vector<app::Node> loopbackNodes(test::StandinHarness& harness, standins::NodeStateListeners& listeners,
                                            int count)
{
    const nlohmann::ordered_json items = harness.service().fixture("nodes.json")["nodes"];
    std::vector<app::Node> nodes;
    for (int i = 0; i < count; ++i) {
        const nlohmann::ordered_json& item = items[static_cast<std::size_t>(i) % items.size()];
        const int port = listeners.listen(item["host"].get<std::string>(), standins::nodeStateAnswer(item));
        app::Node node = app::Node::fromJson(item);
        node.id = QStringLiteral("bench-%1").arg(i);
        node.ip = QStringLiteral("127.0.0.1");
        node.port = QString::number(port);
        nodes.push_back(node);
    }
    return nodes;
}

} // namespace velmor::bench
