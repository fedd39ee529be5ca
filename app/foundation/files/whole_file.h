#pragma once
// Files written whole or not at all. A replacement is written beside the file, every write is
// checked as it reaches the file system (nothing waits in a buffer whose failed flush would go
// unnoticed), the data is synced, and only then is it renamed over the file: a full disk, a
// file size limit or an I/O error leaves the old file as it was and says so.
#include <QByteArrayView>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

#include <optional>

namespace velmor::app {

class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString& path);
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Opens the replacement; given permissions are set on it before anything is written.
    [[nodiscard]] bool open(std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // False when these bytes, or any before them, did not all reach the file.
    [[nodiscard]] bool write(QByteArrayView bytes);
    // Syncs and puts the replacement in place; false (the old file kept) when anything failed.
    [[nodiscard]] bool commit();
    // Drops the replacement; the old file stays.
    void cancel();
    [[nodiscard]] bool failed() const { return m_failed; }
    // Why it failed, as the file system said.
    [[nodiscard]] QString errorString() const;

private:
    QSaveFile m_file;
    bool m_failed = false;
    QString m_error;
};

// Writes `bytes` as the whole of the file at `path`; false, the old file kept and `error` (when
// given) saying why, when anything failed.
[[nodiscard]] bool saveWholeFile(const QString& path, QByteArrayView bytes,
                                 std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                                 QString* error = nullptr);

// Appends one record to `file` (open for writing, unbuffered): all of it, or, when a write
// falls short, nothing, the file cut back to where it ended before.
[[nodiscard]] bool appendWhole(QFileDevice& file, QByteArrayView bytes);

} // namespace velmor::app
