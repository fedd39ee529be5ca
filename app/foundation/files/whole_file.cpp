#include "app/foundation/files/whole_file.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace velmor::app {

WholeFileWriter::WholeFileWriter(const QString& path) : m_file(path)
{
    // A replacement beside the file or nothing: never the file itself written in place.
    m_file.setDirectWriteFallback(false);
}

bool WholeFileWriter::open(std::optional<QFileDevice::Permissions> permissions)
{
    // Unbuffered: each write reaches the file system at once and reports what it could not
    // write, instead of a buffer flushed inside commit(), whose failure commit() ignores.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_failed = true;
        m_error = m_file.errorString();
        return false;
    }
    if (permissions && !m_file.setPermissions(*permissions)) {
        m_failed = true;
        m_error = m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    return true;
}

bool WholeFileWriter::write(QByteArrayView bytes)
{
    if (m_failed || !m_file.isOpen())
        return false;
    if (bytes.isEmpty())
        return true;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        m_failed = true;
        m_error = m_file.errorString();
        m_file.cancelWriting();
    }
    return !m_failed;
}

bool WholeFileWriter::commit()
{
    if (m_failed || !m_file.isOpen()) {
        cancel();
        return false;
    }
    // Some file systems report a write they could not place only when it is synced.
    if (!m_file.flush() || ::fsync(m_file.handle()) != 0) {
        m_failed = true;
        m_error = m_file.error() != QFileDevice::NoError ? m_file.errorString() : QString::fromLocal8Bit(std::strerror(errno));
        cancel();
        return false;
    }
    if (!m_file.commit()) {
        m_failed = true;
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void WholeFileWriter::cancel()
{
    if (!m_file.isOpen())
        return;
    m_file.cancelWriting();
    // Committing a cancelled file removes the replacement and closes it.
    (void)m_file.commit();
}

QString WholeFileWriter::errorString() const
{
    return m_error;
}

bool saveWholeFile(const QString& path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions,
                   QString* error)
{
    WholeFileWriter file(path);
    const bool saved = file.open(permissions) && file.write(bytes) && file.commit();
    if (!saved && error)
        *error = file.errorString();
    return saved;
}

bool appendWhole(QFileDevice& file, QByteArrayView bytes)
{
    if (!file.isOpen())
        return false;
    const qint64 before = file.size();
    if (file.write(bytes.data(), bytes.size()) == bytes.size() && file.flush())
        return true;
    // No half record stays behind for a reader to trip on.
    (void)file.resize(before);
    return false;
}

} // namespace velmor::app
