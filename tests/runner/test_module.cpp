// A stand-in app module: its entry records that it ran, with what, on the engine object.
#include <QObject>
#include <QVariant>
#include <QStringList>

#include "velmor/engine/engine.h"

extern "C" __attribute__((visibility("default"))) int velmor_app_main(velmor::engine::Engine* engine, int argc,
                                                                        char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    engine->setProperty("moduleArguments", arguments);
    engine->setProperty("pluginsAtEntry", static_cast<int>(engine->registry().pluginNames().size()));
    return arguments.contains(QStringLiteral("--fail")) ? 3 : 0;
}
