// A speed test for the region choice that answers as a test scripts it, on the clock: per
// node id, when it answers, whether it answers and the delay it asks for.
#pragma once

#include "app/connection/model/node_catalog.h"
#include "app/foundation/time/clock.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace velmor::app::testing {

struct NodeScript {
    std::chrono::milliseconds answersAfter = std::chrono::milliseconds(100);
    bool answers = true;
    int delayMs = 0;
};

class ScriptedSpeedTest {
public:
    std::map<QString, NodeScript> scripts;
    QStringList tested;
    std::vector<std::chrono::milliseconds> starts;

    // What NodeCatalog::Dependencies::choiceSpeedTest takes.
    [[nodiscard]] std::function<QCoro::Task<bool>(Node, std::function<void(const Node&)>)> routine()
    {
        return [this](Node node, std::function<void(const Node&)> onSuccess) {
            return run(this, std::move(node), std::move(onSuccess));
        };
    }

private:
    static QCoro::Task<bool> run(ScriptedSpeedTest* test, Node node, std::function<void(const Node&)> onSuccess)
    {
        const QString id = node.id.value_or(QString());
        test->tested.push_back(id);
        test->starts.push_back(clock().elapsed());
        const NodeScript script = test->scripts[id];
        co_await delay(script.answersAfter);
        if (!script.answers)
            co_return false;
        node.delayMs = script.delayMs;
        node.totalMs = static_cast<int>(script.answersAfter.count());
        onSuccess(node);
        co_return true;
    }
};

} // namespace velmor::app::testing
