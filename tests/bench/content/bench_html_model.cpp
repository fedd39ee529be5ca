// The block model of a 100 KB content body: parsed, styled by the house table and handed
// to the view as its body value, as every HtmlContentView does when its html is set on the
// UI thread. The target is a median under 8 ms in an optimised build; the counter
// "ratio_to_8ms" is the mean time of one build over that target (run with
// --benchmark_repetitions for medians).
#include "app/foundation/text/heap_policy.h"
#include "app/shell/html/html_block_ref.h"

#include <QMetaProperty>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace velmor::app;

// The heap as the client's process keeps it.
const bool heapAsInTheClient = (velmor::app::applyHeapPolicy(), true);

QString body()
{
    QString html;
    int images = 0;
    int section = 0;
    while (html.size() < 100 * 1024) {
        html += QStringLiteral("<h3 class=\"text-primary\">Section %1</h3><div class=\"row\">"
                               "<p class=\"text-align-center\">Some <b>bold</b>, <i>slanted</i> and "
                               "<a href=\"https://help.test/{{uid}}/%1\">linked</a> words about the service.</p>")
                    .arg(section);
        html += QStringLiteral("<ul>");
        for (int i = 0; i < 8; ++i)
            html += QStringLiteral("<li style=\"color: #333\">Point %1 of the list, with a little text.</li>").arg(i);
        html += QStringLiteral("</ul><div class=\"alert alert-info\">A note on section %1.</div></div>").arg(section);
        if (images < 50) {
            html += QStringLiteral("<p><img src=\"https://cdn.test/pictures/%1.png\" width=\"64\"></p>").arg(images);
            ++images;
        }
        if (section % 10 == 0) {
            html += QStringLiteral("<table><tr><th>Plan</th><th>Days</th><th>Price</th></tr>");
            for (int r = 0; r < 6; ++r)
                html += QStringLiteral("<tr><td>Plan %1</td><td>%2</td><td>%3.00</td></tr>").arg(r).arg(r * 30).arg(r * 9);
            html += QStringLiteral("</table>");
        }
        ++section;
    }
    return html;
}

HtmlStyleMap houseStyles()
{
    return buildHtmlStyleMap(
        {{QStringLiteral("body"), parseCssDeclarations(QStringLiteral("font-size: 14px"))}},
        HtmlStyleColors{QColor(Qt::black), QColor(0x0E, 0xBA, 0x6C), QColor(0x00, 0x21, 0x11), QColor(0xC8, 0xF0, 0xD8)});
}

template <typename Build>
void timeBuilds(benchmark::State& state, Build build)
{
    const QString html = body();
    const HtmlStyleMap styles = houseStyles();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            HtmlBlockRef model = build(html, styles);
            benchmark::DoNotOptimize(model);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
    state.counters["ratio_to_8ms"] = seconds / static_cast<double>(state.iterations()) / 0.008;
}

// As the view builds it: the tree in an arena of its own, released with it.
void BM_BlockModelOfALongBody(benchmark::State& state)
{
    timeBuilds(state, [](const QString& html, const HtmlStyleMap& styles) {
        return HtmlBlockRef(buildHtmlBlockTree(html, styles));
    });
}
BENCHMARK(BM_BlockModelOfALongBody)->Unit(benchmark::kMillisecond);

// The baseline: the same tree with every list taken from the heap.
void BM_BlockModelOfALongBodyOnTheHeap(benchmark::State& state)
{
    timeBuilds(state, [](const QString& html, const HtmlStyleMap& styles) {
        return HtmlBlockRef(buildHtmlBlocks(html, styles));
    });
}
BENCHMARK(BM_BlockModelOfALongBodyOnTheHeap)->Unit(benchmark::kMillisecond);

// Every property of every block and piece read through the value's meta-object.
template <typename Ref>
std::size_t readAll(const Ref& ref)
{
    std::size_t values = 0;
    const QMetaObject& meta = Ref::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QVariant value = meta.property(i).readOnGadget(&ref);
        ++values;
        if (value.metaType() != QMetaType::fromType<QVariantList>())
            continue;
        for (const QVariant& item : value.toList()) {
            if (item.metaType() == QMetaType::fromType<HtmlBlockRef>())
                values += readAll(*static_cast<const HtmlBlockRef*>(item.constData()));
            else if (item.metaType() == QMetaType::fromType<HtmlPieceRef>())
                values += readAll(*static_cast<const HtmlPieceRef*>(item.constData()));
        }
    }
    return values;
}

// The same build, then the whole tree read as the view's items read it when they are first
// drawn; the reads are not part of the 8 ms target, which covers the build alone.
void BM_BlockModelOfALongBodyReadWhole(benchmark::State& state)
{
    const QString html = body();
    const HtmlStyleMap styles = houseStyles();
    for (auto _ : state) {
        const HtmlBlockRef model(buildHtmlBlockTree(html, styles));
        benchmark::DoNotOptimize(readAll(model));
    }
}
BENCHMARK(BM_BlockModelOfALongBodyReadWhole)->Unit(benchmark::kMillisecond);

} // namespace
