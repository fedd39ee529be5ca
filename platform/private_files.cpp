#include "platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace velmor::platform {

bool makePrivatePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // The missing folders, innermost first, then made outermost first.
    QStringList missing;
    for (QString folder = absolute; !QFileInfo::exists(folder); folder = QFileInfo(folder).absolutePath()) {
        missing.prepend(folder);
        if (QFileInfo(folder).absolutePath() == folder)
            break;
    }
    for (const QString& folder : std::as_const(missing)) {
        // Another process may make it at the same moment; what counts is that it exists.
        if (!QDir().mkdir(folder, kOwnerOnlyFolder) && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(absolute).isDir();
}

bool openOwnerOnly(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode, kOwnerOnlyFile))
        return false;
    if (!file.setPermissions(kOwnerOnlyFile)) {
        file.close();
        return false;
    }
    return true;
}

} // namespace velmor::platform
