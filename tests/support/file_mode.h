// The permission bits of a file or folder, for tests of what the client writes.
#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace velmor::test {

// The mode's permission bits (with set-id and sticky), or 0 when the path cannot be read.
[[nodiscard]] inline unsigned fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace velmor::test
