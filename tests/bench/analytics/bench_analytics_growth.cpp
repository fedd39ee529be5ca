// The analytics a connect cycle writes (the clicks, the switch-on and the switch-off, each
// with the app's default parameters), 1,000 cycles in a row into a fresh data folder. The
// counters: the heap in use after the last cycle over the heap in use after the first 100
// ("heap_ratio", flat: about 1), and what the two files hold over twice the file cap
// ("file_ratio", bounded: at most 1). Numbers are for people to read.
#include "platform/local_analytics_recorder.h"
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using velmor::engine::EncodableMap;
using velmor::engine::EncodableValue;
using velmor::platform::LocalAnalyticsRecorder;

constexpr int kCycles = 1000;
constexpr int kSettledCycles = 100;

double heapInUse() { return static_cast<double>(mallinfo2().uordblks); }

EncodableMap parameters(const char* type)
{
    EncodableMap map{{EncodableValue("app_version"), EncodableValue("1.2.3")},
                     {EncodableValue("device_id"), EncodableValue("4f1c2b8e-9d3a-4c6e-8b7f-2a5d1e0c9b3f")},
                     {EncodableValue("channel"), EncodableValue("seo")},
                     {EncodableValue("platform"), EncodableValue("macos")},
                     {EncodableValue("node"), EncodableValue("us-west-12.nodes.example.test")},
                     {EncodableValue("region"), EncodableValue("us_west")}};
    if (type)
        map.set(EncodableValue("type"), EncodableValue(type));
    return map;
}

// The recorder writes before its task first suspends, so the task is over when this returns.
QCoro::Task<void> written(QCoro::Task<bool> logging, int* failures)
{
    const bool ok = co_await std::move(logging);
    *failures += ok ? 0 : 1;
}

void oneCycle(LocalAnalyticsRecorder& recorder, int* failures)
{
    written(recorder.logEvent("connection_click", parameters("on")), failures);
    written(recorder.logEvent("connection_on", parameters(nullptr)), failures);
    written(recorder.logEvent("connection_click", parameters("off")), failures);
    written(recorder.logEvent("connection_off", parameters(nullptr)), failures);
}

void ConnectCycles(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("data/analytics.jsonl"));
        LocalAnalyticsRecorder recorder(path);
        double settled = 0;
        int failures = 0;
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            oneCycle(recorder, &failures);
            if (cycle == kSettledCycles)
                settled = heapInUse();
        }
        const double last = heapInUse();
        const double bytes = static_cast<double>(QFileInfo(path).size() + QFileInfo(path + QStringLiteral(".1")).size());
        if (failures > 0)
            state.SkipWithError("the analytics file could not be written");
        state.counters["heap_ratio"] = last / settled;
        state.counters["heap_growth_kB"] = (last - settled) / 1024;
        state.counters["file_kB"] = bytes / 1024;
        state.counters["file_ratio"] = bytes / (2.0 * static_cast<double>(LocalAnalyticsRecorder::kMaxFileBytes));
    }
}
BENCHMARK(ConnectCycles)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
