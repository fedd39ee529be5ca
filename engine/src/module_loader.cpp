/*
 * Loads the app module as a shared library and resolves its entry function. Each load first clears
 * the entry and the error; a step that fails leaves a message and returns false, so the entry is
 * set only after a successful load.
 */
#include "velmor/engine/module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velmor::engine {

QString ModuleLoader::defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kAppModuleFileName));
}

bool ModuleLoader::load(const QString& path)
{
    m_entry = nullptr;
    m_error.clear();
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("cannot load the app module %1: no such file").arg(path);
        return false;
    }
    m_library.setFileName(path);
    if (!m_library.load()) {
        m_error = QStringLiteral("cannot load the app module %1: %2").arg(path, m_library.errorString());
        return false;
    }
    auto symbol = m_library.resolve(kAppEntrySymbol);
    if (!symbol) {
        m_error = QStringLiteral("cannot load the app module %1: it exports no %2")
                      .arg(path, QString::fromLatin1(kAppEntrySymbol));
        // A library without the entry symbol cannot be started, so its load is undone.
        m_library.unload();
        return false;
    }
    m_entry = reinterpret_cast<AppEntry>(symbol);
    return true;
}

} // namespace velmor::engine
