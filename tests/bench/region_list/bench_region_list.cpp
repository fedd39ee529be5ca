// The rows of one tab of the nodes page over a large list: 200 regions in 40 groups and
// 2,000 nodes of one type, sorted by weight, grouped, masked, titled. A build runs on the
// UI thread after every change of the catalogue, so it has to stay far inside a frame: the
// target is 5 ms per build in an optimised build. Each benchmark prints its ratio to it.
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/region_nodes_view_state.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace velmor::app;

// Ten nodes fall to each region, since nodes are dealt out by index modulo this count; changing
// either number changes the shape of the list being timed.
constexpr int kRegions = 200;
constexpr int kNodes = 2000;
constexpr double kTargetMs = 5.0;

Json nodeList()
{
    Json list = Json::array();
    for (int n = 0; n < kNodes; ++n) {
        const int region = n % kRegions;
        Json item = Json::object();
        item["id"] = std::to_string(10000 + n);
        item["type"] = "free";
        item["name"] = "Node " + std::to_string(n);
        item["host"] = "n" + std::to_string(n) + ".nodes.example.test";
        item["ip"] = "10.0." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
        item["port"] = std::to_string(8400 + n);
        // 40 groups of five regions each: "g7_3".
        item["region"] = "g" + std::to_string(region / 5) + "_" + std::to_string(region % 5);
        item["provider"] = "provider-" + std::to_string(n % 4);
        item["isp"] = "cmcc,unicom";
        // 17 shares no factor with 200, so the 118 disabled nodes land in 118 different regions
        // and no region loses more than one of its ten.
        if (n % 17 == 0)
            item["disable"] = "true";
        list.push_back(std::move(item));
    }
    return list;
}

// Gives a weight to even region indexes only, falling from "200" for index 0 to "2" for index 198,
// so the sort meets regions with and without one. Index 12 becomes "g2_2" with weight "188".
Json regionData()
{
    Json data = Json::object();
    for (int region = 0; region < kRegions; region += 2)
        data["g" + std::to_string(region / 5) + "_" + std::to_string(region % 5)] = {{"weight", std::to_string(kRegions - region)}};
    return data;
}

// Replaces the network for the catalogue, choosing the reply by path. The "miscellaneous" suffix
// is tested first, so a path that also contains "region" still gets the weights; a path matching
// neither test gets the node list.
QCoro::Task<ReplyEnvelope> answer(QString path, RequestOptions /*options*/)
{
    if (path.endsWith(QStringLiteral("miscellaneous")))
        co_return Json{{"data", regionData()}};
    if (path.contains(QStringLiteral("region")))
        co_return Json{{"data", Json::object()}};
    co_return Json{{"data", {{"status", "ok"}, {"node_list", nodeList()}}}};
}

// Runs the two loads one after the other and sets the flag last, so a true flag means nodes and
// weights are both in. Both pointers must stay valid until then.
QCoro::Task<void> loadInto(NodeCatalog* catalog, bool* done)
{
    auto loading = catalog->loadNodes(NodeCatalog::LoadNodesOptions{true});
    co_await std::move(loading);
    auto regionData = catalog->loadRegionData();
    co_await std::move(regionData);
    *done = true;
}

// The catalogue with the large list, loaded once.
NodeCatalog& catalogue()
{
    // QCoreApplication keeps references to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "region_list_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Initialised on the first call, after the application, and therefore destroyed before it.
    static std::unique_ptr<NodeCatalog> catalog = [] {
        NodeCatalog::Dependencies dependencies;
        dependencies.apiClient = std::make_shared<ApiClient>();
        dependencies.request = answer;
        dependencies.userModel = [] { return nullptr; };
        dependencies.restoreAtCreation = false;
        auto made = std::make_unique<NodeCatalog>(std::move(dependencies));
        bool done = false;
        auto loading = loadInto(made.get(), &done);
        // The load may resume through the event loop, which nothing else is running yet, so it is
        // pumped here until the flag is set.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return made;
    }();
    return *catalog;
}

void buildRows(benchmark::State& state, bool admin, bool masking)
{
    // Fetched before the clock starts, so the one-time load stays out of the figure.
    NodeCatalog& catalog = catalogue();
    RegionListInput input;
    input.type = QStringLiteral("free");
    input.catalog = &catalog;
    input.admin = admin;
    input.masking = masking;
    std::size_t rows = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The masks are worked out anew in each iteration, so their cost counts as part of a
        // masked build. The lookup is dereferenced unchecked and relies on the list holding nodes
        // of type "free".
        if (masking)
            input.masks = regionMasksOf(groupRegionKeys(sortRegionKeys(catalog.nodes().find(input.type)->keys(),
                                                                       catalog.regionWeights())));
        std::vector<RegionListRow> built = buildRegionList(input);
        rows = built.size();
        benchmark::DoNotOptimize(built);
    }
    // Mean wall time per build: 100 builds in 250 ms give 2.5 ms, a ratio of 0.5. The lower bound
    // of 1 avoids dividing by zero when no iteration ran.
    const double perBuildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
        / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["top_rows"] = static_cast<double>(rows);
    state.counters["ratio_to_5ms"] = perBuildMs / kTargetMs;
}

void UserRows(benchmark::State& state)
{
    buildRows(state, false, false);
}
BENCHMARK(UserRows)->Unit(benchmark::kMillisecond);

void AdminRows(benchmark::State& state)
{
    buildRows(state, true, false);
}
BENCHMARK(AdminRows)->Unit(benchmark::kMillisecond);

// Differs from AdminRows only in the masks, so the gap between the two is what masking costs.
void MaskedAdminRows(benchmark::State& state)
{
    buildRows(state, true, true);
}
BENCHMARK(MaskedAdminRows)->Unit(benchmark::kMillisecond);

} // namespace
