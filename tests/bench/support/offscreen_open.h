#pragma once
// What the benchmarks of a page opened in an offscreen window share: the application, the
// draining of posted events, and the timing of whole opens against the budget of 300 ms.
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <utility>

namespace velmor::bench {

// The one application of the program, on the offscreen platform; `name` is its argv[0] and
// must outlive the program (a string literal).
inline QGuiApplication& offscreenApplication(const char* name)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QGuiApplication* const app = [] {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// Runs what was posted: deferred deletions, the work a change queued, the next frame.
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Times `open()` on every iteration; what it returns is closed (its members destroyed, the
// last declared first) and the events drained outside the timing. The counter named by
// `countName` is `count(opened)` of the last open; "ratio_to_300ms" is the mean open over
// the budget of 300 ms.
template <class Open, class Count>
void timeOpens(benchmark::State& state, Open&& open, Count&& count, const char* countName)
{
    double seconds = 0;
    double counted = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::optional opened(open());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        counted = static_cast<double>(count(*opened));
        opened.reset();
        drainEvents();
        state.ResumeTiming();
    }
    state.counters[countName] = counted;
    state.counters["ratio_to_300ms"] = seconds / static_cast<double>(state.iterations()) / 0.300;
}

} // namespace velmor::bench
