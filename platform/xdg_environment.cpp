/*
 * Removes relative paths from the process's XDG variables. A pure function works out what may stay
 * of one value, and the apply step reads each listed variable, then leaves, rewrites or unsets it.
 */
#include "platform/xdg_environment.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace velmor::platform {

namespace {

constexpr const char* kSingleFolders[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                          "XDG_RUNTIME_DIR"};
constexpr const char* kFolderLists[] = {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

bool isFolderList(const QByteArray& name)
{
    for (const char* list : kFolderLists) {
        if (name == list)
            return true;
    }
    return false;
}

} // namespace

QString xdgValueKept(const QByteArray& name, const QString& value)
{
    // A single folder is kept whole or dropped whole; it is not split at colons.
    if (!isFolderList(name))
        return QDir::isAbsolutePath(value) ? value : QString();
    QStringList kept;
    // "/usr/share:data::/opt/share" becomes "/usr/share:/opt/share": the relative and the empty
    // entry go, and the order stays.
    for (const QString& entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            kept << entry;
    }
    return kept.join(QLatin1Char(':'));
}

void applyXdgBaseRule()
{
    const auto apply = [](const char* name) {
        if (!qEnvironmentVariableIsSet(name))
            return;
        const QString value = QFile::decodeName(qgetenv(name));
        const QString kept = xdgValueKept(QByteArray(name), value);
        // Unset rather than set to empty, so that readers fall back to their defaults. An
        // unchanged value is not written again.
        if (kept.isEmpty())
            qunsetenv(name);
        else if (kept != value)
            qputenv(name, QFile::encodeName(kept));
    };
    for (const char* name : kSingleFolders)
        apply(name);
    for (const char* name : kFolderLists)
        apply(name);
}

} // namespace velmor::platform
