/*
 * Finds the data, documents, downloads and temporary folders, from QStandardPaths or, when a root
 * was given, as fixed subfolders of it. Each answer goes through existingFolder, so a folder that
 * cannot be prepared comes back as nullopt. Nothing is cached: a call does the work on disk again.
 */
#include "platform/standard_directories.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace velmor::platform {

namespace {

// Gives the absolute path, so a relative root does not leave callers with a path that depends on
// the working directory.
std::optional<QString> existingFolder(const QString& path)
{
    if (!makePrivatePath(path))
        return std::nullopt;
    return QDir(path).absolutePath();
}

} // namespace

// With the root /tmp/run the answer is /tmp/run/data. The mode is changed only on a folder this
// user owns, since chmod on someone else's is refused.
std::optional<QString> StandardDirectories::applicationSupport() const
{
    const std::optional<QString> folder =
        existingFolder(m_root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                        : QDir(m_root).filePath(QStringLiteral("data")));
    // The app's own folder holds its logs, analytics and preferences; one made by an older
    // run with an open mode is closed now.
    if (folder && QFileInfo(*folder).ownerId() == ::getuid())
        QFile::setPermissions(*folder, kOwnerOnlyFolder);
    return folder;
}

std::optional<QString> StandardDirectories::documents() const
{
    if (!m_root.isEmpty())
        return existingFolder(QDir(m_root).filePath(QStringLiteral("documents")));
    return existingFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::optional<QString> StandardDirectories::downloads() const
{
    if (!m_root.isEmpty())
        return existingFolder(QDir(m_root).filePath(QStringLiteral("downloads")));
    return existingFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

std::optional<QString> StandardDirectories::temporary() const
{
    if (!m_root.isEmpty())
        return existingFolder(QDir(m_root).filePath(QStringLiteral("tmp")));
    return existingFolder(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

} // namespace velmor::platform
