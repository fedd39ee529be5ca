/*
 * Reads a whole file into memory under a byte limit and reports the outcome as a status with
 * either the bytes or a message. Paths starting with a colon go through Qt; others are opened
 * once, checked for type and size, then read to the end or to one byte past the limit. The
 * reported size only refuses early; the count of bytes read decides. Every return after a
 * successful open closes the descriptor by hand, so a new one must too.
 */
#include "app/foundation/files/bounded_read.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::app {

// Picks the largest unit that divides the limit exactly, so nothing is rounded: 1048576 gives "1
// MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
QString byteBoundText(qint64 limit)
{
    if (limit >= (qint64{1} << 20) && limit % (qint64{1} << 20) == 0)
        return QStringLiteral("%1 MiB").arg(limit >> 20);
    if (limit >= 1024 && limit % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(limit >> 10);
    return QStringLiteral("%1 bytes").arg(limit);
}

namespace {

// A resource compiled into the program (":/..."): read through Qt, under the same bound.
BoundedRead readResource(const QString& path, qint64 limit)
{
    BoundedRead result;
    QFile file(path);
    if (!file.exists()) {
        result.status = BoundedRead::Status::Missing;
        result.error = QStringLiteral("%1 does not exist").arg(path);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = BoundedRead::Status::Unreadable;
        result.error = QStringLiteral("%1 cannot be read").arg(path);
        return result;
    }
    // The extra byte separates a resource of exactly the limit, which is accepted, from a longer
    // one.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        result.status = BoundedRead::Status::TooLarge;
        result.error = QStringLiteral("%1 is larger than %2, more than such a file ever holds")
                           .arg(path, byteBoundText(limit));
        return result;
    }
    result.status = BoundedRead::Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace

BoundedRead readBoundedFile(const QString& path, qint64 limit)
{
    if (path.startsWith(QLatin1Char(':')))
        return readResource(path, limit);
    BoundedRead result;
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a pipe would wait for its writer.
    const int fd = name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // An empty name never reaches open, so errno says nothing about it and the second test
        // makes it Missing.
        result.status = errno == ENOENT || name.isEmpty() ? BoundedRead::Status::Missing : BoundedRead::Status::Unreadable;
        result.error = result.status == BoundedRead::Status::Missing ? QStringLiteral("%1 does not exist").arg(path)
                                                                     : QStringLiteral("%1 cannot be read").arg(path);
        return result;
    }
    struct stat info{};
    // Asks the descriptor, not the path, so type and size belong to the file being read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        result.status = BoundedRead::Status::Unreadable;
        result.error = QStringLiteral("%1 cannot be read").arg(path);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        result.status = BoundedRead::Status::NotAFile;
        result.error = QStringLiteral("%1 is not a regular file (a device, a pipe or a folder is never read)").arg(path);
        return result;
    }
    const QString tooLarge = QStringLiteral("%1 is larger than %2, more than such a file ever holds")
                                 .arg(path, byteBoundText(limit));
    if (info.st_size > limit) {
        ::close(fd);
        result.status = BoundedRead::Status::TooLarge;
        result.error = tooLarge;
        return result;
    }
    // One byte past the bound tells a file that grew since.
    QByteArray bytes(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // A full buffer must grow before the next read, because a read of zero bytes would look
        // like the end of the file. With a limit of 10000 and a reported size of 100, the buffer
        // goes from 101 to 4298 to 10001 bytes; filling that ends the loop as too large.
        if (total == bytes.size()) {
            if (total > limit)
                break;
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit + 1, total * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, bytes.data() + total, static_cast<std::size_t>(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            result.status = BoundedRead::Status::Unreadable;
            result.error = QStringLiteral("%1 cannot be read").arg(path);
            return result;
        }
        if (got == 0)
            break;
        total += got;
    }
    ::close(fd);
    if (total > limit) {
        result.status = BoundedRead::Status::TooLarge;
        result.error = tooLarge;
        return result;
    }
    // Drops the uninitialized tail, which is longer if the file shrank after its size was taken.
    bytes.truncate(static_cast<qsizetype>(total));
    result.status = BoundedRead::Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace velmor::app
