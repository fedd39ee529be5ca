// The app's QML module, linked statically into the store screens' test program: imported
// once for the whole program.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)
