#pragma once
// Files read from outside the program (settings, stores): read under a bound, and only when
// they are regular files. A device (/dev/zero), a pipe or a socket is never read, and is opened
// without waiting for a writer; a file over the bound is refused before it is read, and one that
// grows while it is read is cut off at the bound and refused. So no file named in the
// environment or planted in a data folder can make a reader hang or take the memory.
//
// Settings and store files are read through `readBoundedFile`
// (`app/foundation/files/bounded_read.h`): only a regular file is read (a device, a pipe or a
// folder is refused, and a pipe is opened without waiting for a writer), and only up to a bound,
// checked before the read and again while it runs: 256 KiB for `VELMOR_CONFIG` and
// `VELMOR_RUNNER_CONFIG`, 128 MiB for a store. A refused settings file gives one line naming the
// file and the reason; the runner then goes on with its built-in helper settings.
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
