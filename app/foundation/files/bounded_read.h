#pragma once
// Files read from outside the program (settings, stores): read under a bound, and only when
// they are regular files. A device (/dev/zero), a pipe or a socket is never read, and is opened
// without waiting for a writer; a file over the bound is refused before it is read, and one that
// grows while it is read is cut off at the bound and refused. So no file named in the
// environment or planted in a data folder can make a reader hang or take the memory.
#include <QByteArray>
#include <QString>

namespace velmor::app {

struct BoundedRead {
    enum class Status {
        Read,
        Missing,
        Unreadable, // cannot be opened or read (no right to it, an I/O error)
        NotAFile,   // a folder, a device, a pipe, a socket
        TooLarge,
    };
    Status status = Status::Missing;
    QByteArray bytes; // the whole file, when read
    // One line that names the file and says why it was not read (the bound, when too large).
    QString error;

    [[nodiscard]] bool read() const { return status == Status::Read; }
};

// The file at `path` (links followed) when it is a regular file of at most `limit` bytes. A
// path that starts with ":" names a resource compiled into the program, read under the same
// bound.
[[nodiscard]] BoundedRead readBoundedFile(const QString& path, qint64 limit);

// "256 KiB", "32 MiB": a bound as the errors name it.
[[nodiscard]] QString byteBoundText(qint64 limit);

} // namespace velmor::app
