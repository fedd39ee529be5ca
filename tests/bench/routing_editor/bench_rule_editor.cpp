// The split-routing rule editor over a mode list of 10,000 rules, as the routing-mode page
// shows it: the rules read back from the preference (the page reloads them when it opens),
// the editor's state made over the connection controller, and its view created in an
// offscreen 420 x 760 window inside a scrolling area and drawn. The target for an open is
// under 300 ms; the counter "ratio_to_300ms" is the mean open over that target. A removal of
// the first rule (the change, its save and the redraw) is timed beside it; its counter
// "ratio_to_16ms" compares it with one frame.
#include "app/connection/model/connection_controller.h"
#include "app/content/screens/routing/split_routing_editor.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/storage/preferences.h"
#include "tests/bench/support/offscreen_open.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "velmor/engine/engine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace {

using namespace velmor;
using namespace velmor::app;
using velmor::bench::drainEvents;

constexpr int kRules = 10000;
const char* const kMode = "split_proxy_domain_included";

// A controller whose preference holds the long list, as a profile that has it stored.
struct Profile {
    Profile()
    {
        Json list = Json::array();
        for (int i = 0; i < kRules; ++i) {
            const std::string host = "site" + std::to_string(i) + ".example";
            list.push_back(Json{{"name", host}, {"aliasURL", Json::array({host})}, {"matchType", "wildcard"}});
        }
        Json rules = Json::object();
        rules[kMode] = std::move(list);
        spawn(preferences->setString(QStringLiteral("splitRouteRules"), QString::fromStdString(rules.dump())));
        drainEvents();
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &engine.appMessenger();
        dependencies.preferences = preferences;
        dependencies.hasPacketTunnel = false;
        dependencies.osVersionText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        dependencies.publicIpServices = ConnectionController::PublicIpServices{};
        controller = std::make_shared<ConnectionController>(std::move(dependencies));
        qml.addImportPath(QStringLiteral("qrc:/"));
        component = std::make_unique<QQmlComponent>(&qml);
        component->setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                property alias editorState: editor.editorState
                width: 420; height: 760; visible: true
                Flickable {
                    id: flick
                    anchors.fill: parent
                    contentHeight: editor.implicitHeight
                    SplitRoutingEditor { id: editor; width: flick.width; viewport: flick }
                }
            }
        )",
                           QUrl());
    }

    // The editor as the page opens it, with its view drawn once.
    struct Open {
        std::unique_ptr<SplitRoutingEditorState> editor;
        std::unique_ptr<QQuickWindow> window;
    };
    Open open()
    {
        controller->reloadSplitRouteRules();
        SplitRoutingEditorState::Dependencies dependencies;
        dependencies.controller = controller.get();
        dependencies.locale = &locale;
        dependencies.logoRoutine = [](QString, RequestOptions) -> QCoro::Task<ReplyEnvelope> { co_return Json::object(); };
        Open opened;
        ConnectionController* saving = controller.get();
        opened.editor = std::make_unique<SplitRoutingEditorState>(
            NavigationContext(), QString::fromLatin1(kMode), [saving] { spawn(saving->saveSplitRouteRules()); },
            std::move(dependencies));
        opened.window.reset(qobject_cast<QQuickWindow*>(component->createWithInitialProperties(
            {{QStringLiteral("editorState"), QVariant::fromValue(static_cast<QObject*>(opened.editor.get()))}})));
        if (!opened.window)
            qFatal("%s", qPrintable(component->errorString()));
        draw(*opened.window);
        return opened;
    }
    static void draw(QQuickWindow& window)
    {
        drainEvents();
        (void)window.grabWindow();
        drainEvents();
    }

    engine::Engine engine;
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    std::shared_ptr<ConnectionController> controller;
    LocaleModel locale;
    QQmlEngine qml;
    std::unique_ptr<QQmlComponent> component;
};

Profile& profile()
{
    (void)velmor::bench::offscreenApplication("routing_editor_bench");
    static Profile* const made = new Profile;
    return *made;
}

void BM_OpenTheEditorOverTenThousandRules(benchmark::State& state)
{
    Profile& shared = profile();
    // Reads of rule fields one open made: the rows drawn, not the list's length.
    velmor::bench::timeOpens(
        state, [&shared] { return shared.open(); },
        [](const Profile::Open& opened) { return opened.editor->ruleModel()->rowsRead(); }, "fields_read");
}
BENCHMARK(BM_OpenTheEditorOverTenThousandRules)->Unit(benchmark::kMillisecond);

void BM_RemoveOneOfTenThousandRules(benchmark::State& state)
{
    Profile& shared = profile();
    Profile::Open opened = shared.open();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        opened.editor->removeRule(0);
        Profile::draw(*opened.window);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // Back to the full length for the next round.
        opened.editor->setInput(QStringLiteral("again") + QString::number(state.iterations()) + QStringLiteral(".example"));
        opened.editor->addCustomRule();
        drainEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(opened.editor->ruleCount());
    state.counters["ratio_to_16ms"] = seconds / static_cast<double>(state.iterations()) / 0.016;
}
BENCHMARK(BM_RemoveOneOfTenThousandRules)->Unit(benchmark::kMillisecond);

} // namespace
