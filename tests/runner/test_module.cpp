// A stand-in app module: its entry records that it ran, with what, on the engine object.
// With "--call-at-quit" it sends a message to the runner as the event loop ends, and, when
// that message's reply comes, another one: an app whose continuation calls the runner again.
// With "--busy" its first turn of the event loop keeps the window's thread busy for 30 s,
// after writing "busy" to its standard output. With "--tray" it sets the tray's menu, Show
// and Quit (role Quit), and a listener that writes "clicked <id>" and, for Quit, ends the
// event loop with 0 as the app's quit does.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QObject>
#include <QVariant>
#include <QStringList>

#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/tray.h"

#include <cstdio>

namespace {

void callAgainOnReply(velmor::engine::Engine* engine)
{
    engine->appMessenger().send("velmor.test/at-quit", QByteArray("call"), [engine](const QByteArray&) {
        engine->appMessenger().send("velmor.test/at-quit", QByteArray("again"), nullptr);
    });
}

class QuitListener final : public velmor::engine::plugins::TrayEventListener {
public:
    void onTrayMenuItemClick(int id) override
    {
        std::printf("clicked %d\n", id);
        std::fflush(stdout);
        if (id == kQuitId)
            QCoreApplication::exit(0);
    }
    static constexpr int kQuitId = 2;
};

void setUpTray(velmor::engine::Engine* engine)
{
    using velmor::engine::plugins::TrayMenuItem;
    auto* tray = engine->registry().plugin<velmor::engine::plugins::Tray>();
    if (!tray)
        return;
    tray->addListener(std::make_shared<QuitListener>());
    // The tray's operations finish without suspending; the tasks are done when they return.
    (void)tray->setContextMenu({TrayMenuItem{1, TrayMenuItem::Kind::Normal, QStringLiteral("Show"), true},
                                TrayMenuItem{QuitListener::kQuitId, TrayMenuItem::Kind::Normal, QStringLiteral("Quit"),
                                             true, TrayMenuItem::Role::Quit}});
}

} // namespace

extern "C" __attribute__((visibility("default"))) int velmor_app_main(velmor::engine::Engine* engine, int argc,
                                                                        char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    engine->setProperty("moduleArguments", arguments);
    engine->setProperty("pluginsAtEntry", static_cast<int>(engine->registry().pluginNames().size()));
    if (arguments.contains(QStringLiteral("--call-at-quit")))
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, engine,
                         [engine] { callAgainOnReply(engine); });
    if (arguments.contains(QStringLiteral("--tray")))
        setUpTray(engine);
    if (arguments.contains(QStringLiteral("--busy"))) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            std::printf("busy\n");
            std::fflush(stdout);
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < 30000) {
            }
        });
    }
    return arguments.contains(QStringLiteral("--fail")) ? 3 : 0;
}
