#pragma once

#include <QLibrary>
#include <QString>

#include "velmor/engine/export.h"

namespace velmor::engine {

class Engine;

// The one function the app module exports. It runs the app's main with the command line
// and the engine, and returns once the app has started (the runner owns the event loop);
// a non-zero result means the app could not start.
using AppEntry = int (*)(Engine* engine, int argc, char** argv);
inline constexpr const char* kAppEntrySymbol = "velmor_app_main";
inline constexpr const char* kAppModuleFileName = "libApp.so";

class VELMOR_ENGINE_EXPORT ModuleLoader {
public:
    // libApp.so in the folder of the running executable.
    [[nodiscard]] static QString defaultModulePath();

    // Loads the module and resolves its entry; on failure error() names the path and why.
    [[nodiscard]] bool load(const QString& path);
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] AppEntry entry() const { return m_entry; }

private:
    QLibrary m_library;
    AppEntry m_entry = nullptr;
    QString m_error;
};

} // namespace velmor::engine
