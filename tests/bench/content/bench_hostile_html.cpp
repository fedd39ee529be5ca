// A megabyte of hostile HTML (deep unclosed nesting, wide runs of elements with many
// attributes, inline elements left open across paragraphs) read by both HTML readers: the
// text reader and the HTML view's block model. The budget for one read is 100 ms and 50 MB
// of memory over what the process held before; the counters "ratio_to_100ms" and
// "ratio_to_50MB" are the mean time and the peak extra memory of one read over them.
#include "app/foundation/text/heap_policy.h"
#include "app/foundation/text/html_text.h"
#include "app/shell/html/html_block_ref.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace velmor::app;

// The heap as the client's process keeps it.
const bool heapAsInTheClient = (velmor::app::applyHeapPolicy(), true);

QString hostileHtml()
{
    QString html;
    html.reserve(1024 * 1024 + 4096);
    while (html.size() < 340 * 1024)
        html += QStringLiteral("<div><span><b><table><tr><td>");
    for (int i = 0; html.size() < 700 * 1024; ++i)
        html += QStringLiteral("<p class=\"text-primary alert\" id=\"p%1\" style=\"color:#123;margin:1px\" data-a=\"1\" "
                               "data-b='2' title=\"t>%1\">text <a href=\"https://x.test/%1\">link</a></p>")
                    .arg(i);
    for (int i = 0; html.size() < 1024 * 1024; ++i)
        html += QStringLiteral("<p><b id=%1><i class=c%1>x</p>").arg(i);
    return html;
}

// The kilobytes the process holds now, or the most it has held since the last reset.
qint64 memoryKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void measure(benchmark::State& state, const std::function<void(const QString&)>& read)
{
    const QString html = hostileHtml();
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

void BM_TextOfHostileHtml(benchmark::State& state)
{
    measure(state, [](const QString& html) { benchmark::DoNotOptimize(htmlTextContent(html)); });
}
BENCHMARK(BM_TextOfHostileHtml)->Unit(benchmark::kMillisecond);

void BM_BlockModelOfHostileHtml(benchmark::State& state)
{
    const HtmlStyleMap styles =
        buildHtmlStyleMap({}, HtmlStyleColors{QColor(Qt::black), QColor(0x0E, 0xBA, 0x6C), QColor(0x00, 0x21, 0x11),
                                              QColor(0xC8, 0xF0, 0xD8)});
    measure(state, [&](const QString& html) {
        HtmlBlockRef model(buildHtmlBlockTree(html, styles));
        benchmark::DoNotOptimize(model);
    });
}
BENCHMARK(BM_BlockModelOfHostileHtml)->Unit(benchmark::kMillisecond);

} // namespace
