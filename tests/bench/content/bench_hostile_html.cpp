// A megabyte of hostile HTML of each shape (deep unclosed nesting, wide runs of elements,
// one tag with many attributes and many body tags with theirs, inline elements left open
// across paragraphs, nested tables and a table of many cells, and all of them mixed) read
// by both HTML readers: the text reader and the HTML view's block model. The budget for one
// read is 100 ms and 50 MB of memory over what the process held before; the counters
// "ratio_to_100ms" and "ratio_to_50MB" are the mean time and the peak extra memory of one
// read over them.
#include "app/foundation/text/heap_policy.h"
#include "app/foundation/text/html_text.h"
#include "app/shell/html/html_block_ref.h"

#include "tests/bench/content/hostile_shapes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace velmor::app;
using namespace velmor::bench;

// The heap as the client's process keeps it.
const bool heapAsInTheClient = (velmor::app::applyHeapPolicy(), true);

void measure(benchmark::State& state, const QString& html, const std::function<void(const QString&)>& read)
{
    double seconds = 0;
    qint64 extraKb = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const qint64 before = memoryKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        read(html);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        extraKb = std::max(extraKb, memoryKb("VmHWM:") - before);
    }
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
    state.counters["ratio_to_100ms"] = seconds / static_cast<double>(state.iterations()) / 0.100;
    state.counters["extra_MB"] = static_cast<double>(extraKb) / 1024.0;
    state.counters["ratio_to_50MB"] = static_cast<double>(extraKb) / 1024.0 / 50.0;
}

void BM_TextOfHostileHtml(benchmark::State& state, Shape shape)
{
    measure(state, shape(kShapeSize), [](const QString& html) { benchmark::DoNotOptimize(htmlTextContent(html)); });
}

void BM_BlockModelOfHostileHtml(benchmark::State& state, Shape shape)
{
    const HtmlStyleMap styles =
        buildHtmlStyleMap({}, HtmlStyleColors{QColor(Qt::black), QColor(0x0E, 0xBA, 0x6C), QColor(0x00, 0x21, 0x11),
                                              QColor(0xC8, 0xF0, 0xD8)});
    measure(state, shape(kShapeSize), [&](const QString& html) {
        HtmlBlockRef model(buildHtmlBlockTree(html, styles));
        benchmark::DoNotOptimize(model);
    });
}

#define VELMOR_HOSTILE_SHAPE(name, shape)                                                                   \
    BENCHMARK_CAPTURE(BM_TextOfHostileHtml, name, shape)->Unit(benchmark::kMillisecond);                    \
    BENCHMARK_CAPTURE(BM_BlockModelOfHostileHtml, name, shape)->Unit(benchmark::kMillisecond)

VELMOR_HOSTILE_SHAPE(deep, deepHtml);
VELMOR_HOSTILE_SHAPE(wide, wideHtml);
VELMOR_HOSTILE_SHAPE(many_attributes, attributesHtml);
VELMOR_HOSTILE_SHAPE(body_attributes, bodyAttributesHtml);
VELMOR_HOSTILE_SHAPE(unclosed_inline_runs, inlineRunsHtml);
VELMOR_HOSTILE_SHAPE(nested_tables, nestedTablesHtml);
VELMOR_HOSTILE_SHAPE(table_cells, tableCellsHtml);
VELMOR_HOSTILE_SHAPE(mixed, mixedHtml);

} // namespace
