#include "platform/standard_directories.h"

#include <QDir>
#include <QStandardPaths>

namespace velmor::platform {

namespace {

std::optional<QString> existingFolder(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return std::nullopt;
    return QDir(path).absolutePath();
}

} // namespace

std::optional<QString> StandardDirectories::applicationSupport() const
{
    if (!m_root.isEmpty())
        return existingFolder(QDir(m_root).filePath(QStringLiteral("data")));
    return existingFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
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
