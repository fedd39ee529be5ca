// The HTML view itself (not only its block model) over a megabyte of each hostile shape, of
// many short paragraphs, list items and pictures, and over 3,000 ordinary paragraphs: the
// view in a 420 x 760 offscreen window inside a scrolling page, as the FAQ shows an answer,
// its html set, then the page scrolled a window at a time to its end, a step each frame.
// Counters: "first_frame_ms" from the html set to the first frame that shows rows of it;
// "longest_stall_ms", the longest time between two frames on the way (the frames are
// paced by the platform, about 16 ms); "extra_MB", the most memory over what the process
// held before; "made_rows_most", the most rows made at once, against "rows" in all; and
// their ratios to the budgets of 100 ms, 50 ms and 50 MB.
#include "app/foundation/text/heap_policy.h"
#include "app/shell/html/html_block_list.h"
#include "tests/bench/content/hostile_shapes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace {

using namespace velmor::app;
using namespace velmor::bench;
using Clock = std::chrono::steady_clock;

const bool heapAsInTheClient = (velmor::app::applyHeapPolicy(), true);

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "content_html_view_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* const app = [] {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        qputenv("QSG_RENDER_LOOP", QByteArrayLiteral("basic"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

struct Page {
    Page()
    {
        qml.addImportPath(QStringLiteral("qrc:/"));
        component = std::make_unique<QQmlComponent>(&qml);
        component->setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                property alias html: view.html
                property alias flick: flick
                property alias view: view
                width: 420; height: 760; visible: true
                Flickable {
                    id: flick
                    anchors.fill: parent
                    contentHeight: view.implicitHeight
                    Column {
                        width: flick.width
                        Rectangle { width: parent.width; height: 48; color: "#EEE" }
                        HtmlContentView {
                            id: view
                            width: parent.width
                            styleOverrides: ({ "body": "font-size: 16px; line-height: 1.38; margin: 0 25px" })
                        }
                    }
                }
            }
        )",
                           QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component->create()));
        if (!window)
            qFatal("%s", qPrintable(component->errorString()));
        flick = window->property("flick").value<QObject*>();
        view = window->property("view").value<QQuickItem*>();
        list = view->findChild<HtmlBlockList*>(QStringLiteral("htmlBlockList"));
        if (!flick || !view || !list)
            qFatal("the page has no view");
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { onFrame(); },
                         Qt::DirectConnection);
    }

    struct Figures {
        double firstFrameMs = -1;
        double longestStallMs = 0;
        int frames = 0;
        int mostMade = 0;
        int rows = 0;
        bool reachedEnd = false;
    };

    Figures show(const QString& html)
    {
        figures = {};
        flick->setProperty("contentY", 0);
        started = Clock::now();
        lastFrame = started;
        settled = 0;
        scrolling = true;
        window->setProperty("html", html);
        window->update();
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (scrolling && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        figures.rows = list->totalRows();
        return figures;
    }

    void clear()
    {
        window->setProperty("html", QString());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    void onFrame()
    {
        if (!scrolling)
            return;
        const auto now = Clock::now();
        ++figures.frames;
        figures.mostMade = std::max(figures.mostMade, list->rowCount());
        if (figures.firstFrameMs < 0) {
            if (list->rowCount() == 0) {
                lastFrame = now;
                window->update();
                return;
            }
            figures.firstFrameMs = std::chrono::duration<double, std::milli>(now - started).count();
        } else {
            figures.longestStallMs =
                std::max(figures.longestStallMs, std::chrono::duration<double, std::milli>(now - lastFrame).count());
        }
        lastFrame = now;
        // A window further each frame, until the page stays at its end.
        const double height = window->height();
        const double end = std::max(0.0, flick->property("contentHeight").toDouble() - height);
        const double y = flick->property("contentY").toDouble();
        if (y >= end - 0.5 && !list->pending()) {
            if (++settled >= 5) {
                figures.reachedEnd = true;
                scrolling = false;
                return;
            }
        } else {
            settled = 0;
        }
        flick->setProperty("contentY", std::min(end, y + height));
        if (figures.frames > 20000)
            scrolling = false;
        window->update();
    }

    // First: the engine needs the application.
    QGuiApplication& app = application();
    QQmlEngine qml;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickWindow> window;
    QObject* flick = nullptr;
    QQuickItem* view = nullptr;
    HtmlBlockList* list = nullptr;
    Figures figures;
    Clock::time_point started;
    Clock::time_point lastFrame;
    int settled = 0;
    bool scrolling = false;
};

Page& page()
{
    static Page* const shared = [] {
        auto* made = new Page;
        // The view's types compiled and its first items made before anything is measured.
        (void)made->show(realisticHtml(20));
        made->clear();
        return made;
    }();
    return *shared;
}

void measure(benchmark::State& state, const QString& html)
{
    Page& shown = page();
    Page::Figures figures;
    qint64 extraKb = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const qint64 before = memoryKb("VmRSS:");
        figures = shown.show(html);
        extraKb = std::max(extraKb, memoryKb("VmHWM:") - before);
        state.PauseTiming();
        shown.clear();
        state.ResumeTiming();
    }
    state.counters["first_frame_ms"] = figures.firstFrameMs;
    state.counters["ratio_to_100ms"] = figures.firstFrameMs / 100.0;
    state.counters["longest_stall_ms"] = figures.longestStallMs;
    state.counters["ratio_to_50ms"] = figures.longestStallMs / 50.0;
    state.counters["extra_MB"] = static_cast<double>(extraKb) / 1024.0;
    state.counters["ratio_to_50MB"] = static_cast<double>(extraKb) / 1024.0 / 50.0;
    state.counters["frames"] = figures.frames;
    state.counters["rows"] = figures.rows;
    state.counters["made_rows_most"] = figures.mostMade;
    state.counters["reached_end"] = figures.reachedEnd ? 1 : 0;
}

void BM_HtmlViewOfShape(benchmark::State& state, Shape shape)
{
    measure(state, shape(kShapeSize));
}

void BM_HtmlViewOfRealisticText(benchmark::State& state)
{
    measure(state, realisticHtml());
}

#define VELMOR_VIEW_SHAPE(name, shape) \
    BENCHMARK_CAPTURE(BM_HtmlViewOfShape, name, shape)->Unit(benchmark::kMillisecond)->Iterations(1)

VELMOR_VIEW_SHAPE(deep, deepHtml);
VELMOR_VIEW_SHAPE(wide, wideHtml);
VELMOR_VIEW_SHAPE(many_attributes, attributesHtml);
VELMOR_VIEW_SHAPE(body_attributes, bodyAttributesHtml);
VELMOR_VIEW_SHAPE(unclosed_inline_runs, inlineRunsHtml);
VELMOR_VIEW_SHAPE(nested_tables, nestedTablesHtml);
VELMOR_VIEW_SHAPE(table_cells, tableCellsHtml);
VELMOR_VIEW_SHAPE(mixed, mixedHtml);
VELMOR_VIEW_SHAPE(paragraphs, paragraphsHtml);
VELMOR_VIEW_SHAPE(list_items, listItemsHtml);
VELMOR_VIEW_SHAPE(pictures, picturesHtml);
VELMOR_VIEW_SHAPE(nested_alerts, nestedAlertsHtml);
BENCHMARK(BM_HtmlViewOfRealisticText)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
