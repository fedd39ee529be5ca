// The app module's one exported symbol: the runner resolves it by name and calls it.
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

#include "app/main/app_main.h"
#include "velmor/engine/module_loader.h"

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

extern "C" __attribute__((visibility("default"))) int velmor_app_main(velmor::engine::Engine* engine, int argc,
                                                                        char** argv)
{
    static_assert(std::is_same_v<decltype(&velmor_app_main), velmor::engine::AppEntry>);
    if (!engine)
        return 1;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return velmor::app::main(*engine, arguments);
}
