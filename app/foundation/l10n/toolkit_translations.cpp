/*
 * Keeps the application's installed QTranslator objects matched to one locale. apply() uninstalls
 * the previous set before it loads the next, and the vector owns whatever is installed until
 * removeAll() runs.
 */
#include "app/foundation/l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmor::app {

ToolkitTranslations::ToolkitTranslations(QString folder)
    : m_folder(std::move(folder))
{
}

ToolkitTranslations::~ToolkitTranslations()
{
    removeAll();
}

QString ToolkitTranslations::defaultFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

const QStringList& ToolkitTranslations::catalogues()
{
    static const QStringList names{QStringLiteral("qtbase"), QStringLiteral("qtdeclarative")};
    return names;
}

int ToolkitTranslations::apply(const QLocale& locale)
{
    // The name is unset before the first call, so that call always goes on. A locale that had no
    // catalogues is remembered too, and asking for it again returns 0 without another search.
    if (m_localeName == locale.name())
        return installed();
    removeAll();
    m_localeName = locale.name();
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return 0;
    for (const QString& catalogue : catalogues()) {
        auto translator = std::make_unique<QTranslator>();
        // Looks for "<catalogue>_zh_CN.qm", then "_zh.qm", after the locale's UI languages.
        if (!translator->load(locale, catalogue, QStringLiteral("_"), m_folder))
            continue;
        // Ownership moves to the vector only on success; a refused translator is destroyed at the
        // end of this pass.
        if (QCoreApplication::installTranslator(translator.get()))
            m_installed.push_back(std::move(translator));
    }
    return installed();
}

void ToolkitTranslations::removeAll()
{
    for (const auto& translator : m_installed)
        QCoreApplication::removeTranslator(translator.get());
    m_installed.clear();
}

} // namespace velmor::app
