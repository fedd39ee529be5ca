/*
 * Creates and checks folders and files meant for the current user alone. makePrivatePath and
 * openOwnerOnly set owner-only modes on what they create, while isPrivateFolder only inspects:
 * first the folder itself, then each folder above it up to the root.
 */
#include "platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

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
        // The root is its own parent, so the walk must end there even if it is reported missing.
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

bool isPrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A cleaned path has no trailing slash, with which lstat would follow a link instead of seeing
    // it.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray encoded = QFile::encodeName(absolute);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || ::access(encoded.constData(), W_OK | X_OK) != 0)
        return false;
    // The folders above, as they really are, links resolved.
    const QString real = QFileInfo(absolute).canonicalFilePath();
    if (real.isEmpty())
        return false;
    for (QString folder = QFileInfo(real).absolutePath();; folder = QFileInfo(folder).absolutePath()) {
        struct stat above {};
        if (::stat(QFile::encodeName(folder).constData(), &above) != 0)
            return false;
        if (above.st_uid != ::getuid() && above.st_uid != 0)
            return false;
        // The sticky bit lets only an entry's owner, the folder's owner or root rename it: a
        // root-owned /tmp with mode 1777 passes, with 0777 it does not.
        if ((above.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (above.st_mode & S_ISVTX) == 0)
            return false;
        if (QFileInfo(folder).absolutePath() == folder)
            return true;
    }
}

bool openOwnerOnly(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode, kOwnerOnlyFile))
        return false;
    // The mode given to open applies only to a file it creates, so an existing one is changed
    // here.
    if (!file.setPermissions(kOwnerOnlyFile)) {
        file.close();
        return false;
    }
    return true;
}

} // namespace velmor::platform
