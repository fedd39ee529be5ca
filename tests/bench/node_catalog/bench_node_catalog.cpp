// A large node list: the reply text decoded, every item read as a node and grouped by node
// type and region. Runs on every reload, so it must stay well inside a frame budget: the
// target is 8 ms for 2,000 nodes in an optimised build. ReadAndGroup is the way the app
// reads the list (one pass over the reply that groups the nodes and keeps the list's text);
// ParseAndGroup the generic parse of the whole reply followed by the grouping of the parsed
// list. The counter "ratio_to_8ms" of each is its mean time over that target.
// ReadAndGroupOnce times single passes, for the spread of a reload's time.
#include "app/foundation/text/heap_policy.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/model/node_list_reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using velmor::app::GroupedNodes;
using velmor::app::Json;
using velmor::app::groupNodeList;

constexpr int kNodes = 2000;

// The heap as the client's process keeps it.
const bool heapAsInTheClient = (velmor::app::applyHeapPolicy(), true);
constexpr double kTargetSeconds = 0.008;

// A reply like the service's: three node types over fourteen regions, values of mixed JSON
// types, some nodes disabled or offline, an ISP list on half of them.
std::string replyText()
{
    const char* regions[] = {"us_west", "us_east", "jp", "sg", "hk", "tw", "kr",
                             "gb",      "de",      "fr", "nl", "ca", "au", "in"};
    const char* types[] = {"free", "regular", "vip"};
    Json list = Json::array();
    for (int n = 0; n < kNodes; ++n) {
        Json item = Json::object();
        item["id"] = std::to_string(10000 + n);
        item["type"] = types[n % 3];
        if (n % 40 == 7)
            item["mode"] = "free_signup";
        item["name"] = velmor::app::toUtf8String(QStringLiteral("Node %1 %2").arg(QLatin1String(regions[(n * 5) % 14])).arg(n));
        item["host"] = velmor::app::toUtf8String(QStringLiteral("n%1.nodes.example.test").arg(n));
        item["ip"] = velmor::app::toUtf8String(QStringLiteral("10.%1.%2.1").arg(n / 256 % 256).arg(n % 256));
        if (n % 5 == 0)
            item["status_ip"] = velmor::app::toUtf8String(QStringLiteral("10.200.%1.1").arg(n % 256));
        if (n % 3 == 0)
            item["port"] = 8400 + n;
        else
            item["port"] = std::to_string(8400 + n);
        item["region"] = regions[(n * 5) % 14];
        item["provider"] = velmor::app::toUtf8String(QStringLiteral("provider-%1").arg(n % 4));
        if (n % 2 == 0)
            item["max_online"] = 800.5;
        else
            item["max_online"] = std::to_string(1000 + n);
        item["tls_mode"] = n % 2 ? "1" : "0";
        item["dns_protocol"] = n % 2 ? "https" : "tls";
        item["linkup_limit"] = "0";
        item["linkdown_limit"] = "0";
        item["ipv6_enable"] = n % 4 == 1;
        item["status"] = n % 23 == 0 ? "offline" : "online";
        if (n % 17 == 0)
            item["disable"] = "true";
        if (n % 2 == 0)
            item["isp"] = "cmcc, unicom ,telecom,";
        list.push_back(std::move(item));
    }
    return Json{{"data", {{"status", "ok"}, {"node_list", std::move(list)}}}}.dump();
}

const std::string& reply()
{
    static const std::string text = replyText();
    return text;
}

// Times each pass with what it leaves behind released, as a reload drops the old list.
template<class Pass>
void timeEachPass(benchmark::State& state, Pass pass)
{
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["ratio_to_8ms"] = seconds / static_cast<double>(state.iterations()) / kTargetSeconds;
}

void ReadAndGroup(benchmark::State& state)
{
    const std::string& text = reply();
    timeEachPass(state, [&text] {
        velmor::app::NodeListCapture capture;
        velmor::app::BoundedJsonParse envelope = velmor::app::readNodeListReply(text, capture);
        benchmark::DoNotOptimize(envelope);
        benchmark::DoNotOptimize(capture);
    });
}
BENCHMARK(ReadAndGroup)->Unit(benchmark::kMillisecond);

// One pass a repetition, 70 of them, as reloads come: the aggregate "p90" gives the 90th
// percentile of their times, and of the counter "ratio_to_6ms", the time over 6 ms.
constexpr double kP90TargetSeconds = 0.006;

double percentile90(const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[(sorted.size() * 9 + 9) / 10 - 1];
}

void ReadAndGroupOnce(benchmark::State& state)
{
    const std::string& text = reply();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            velmor::app::NodeListCapture capture;
            velmor::app::BoundedJsonParse envelope = velmor::app::readNodeListReply(text, capture);
            benchmark::DoNotOptimize(envelope);
            benchmark::DoNotOptimize(capture);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_6ms"] = seconds / static_cast<double>(state.iterations()) / kP90TargetSeconds;
}
BENCHMARK(ReadAndGroupOnce)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(70)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p90", percentile90);

void ParseAndGroup(benchmark::State& state)
{
    const std::string& text = reply();
    timeEachPass(state, [&text] {
        const Json envelope = Json::parse(text);
        GroupedNodes grouped = groupNodeList(envelope["data"]["node_list"]);
        benchmark::DoNotOptimize(grouped);
    });
}
BENCHMARK(ParseAndGroup)->Unit(benchmark::kMillisecond);

void DecodeOnly(benchmark::State& state)
{
    const std::string& text = reply();
    for (auto _ : state) {
        Json envelope = Json::parse(text);
        benchmark::DoNotOptimize(envelope);
    }
}
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);

void GroupOnly(benchmark::State& state)
{
    const Json envelope = Json::parse(reply());
    const Json& list = envelope["data"]["node_list"];
    for (auto _ : state) {
        GroupedNodes grouped = groupNodeList(list);
        benchmark::DoNotOptimize(grouped);
    }
}
BENCHMARK(GroupOnly)->Unit(benchmark::kMillisecond);

} // namespace
