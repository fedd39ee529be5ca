// A stand-in app module: its entry records that it ran, with what, on the engine object.
// With "--call-at-quit" it sends a message to the runner as the event loop ends, and, when
// that message's reply comes, another one: an app whose continuation calls the runner again.
// With "--busy" its first turn of the event loop keeps the window's thread busy for 30 s,
// after writing "busy" to its standard output.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QObject>
#include <QVariant>
#include <QStringList>

#include "velmor/engine/engine.h"

#include <cstdio>

namespace {

void callAgainOnReply(velmor::engine::Engine* engine)
{
    engine->appMessenger().send("velmor.test/at-quit", QByteArray("call"), [engine](const QByteArray&) {
        engine->appMessenger().send("velmor.test/at-quit", QByteArray("again"), nullptr);
    });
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
