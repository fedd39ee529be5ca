#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace velmor::platform {

// How reading or writing a small JSON file ended.
enum class FileStatus {
    Ok,
    Missing,
    // Permission denied on the file or its folder.
    AccessDenied,
    // Unreadable, not JSON, or any other failure.
    Failed,
};

struct JsonFileRead {
    FileStatus status = FileStatus::Failed;
    nlohmann::ordered_json value;
};

// A store never holds more: the largest answer it may keep (32 MiB) sealed and encoded.
inline constexpr qint64 kMaxJsonFileBytes = qint64{128} << 20;

// The bytes of the last file read through it and the value they parsed to, so that a file
// read again unchanged is not parsed again: a store whose values are read one by one reads
// its whole file each time, and parsing is most of that. Exact: a byte changed in any way
// (by this process or another) is a new parse. A file larger than kMaxCachedJsonFileBytes
// is parsed at every read, as without a cache, so that odd data is not held twice for the
// process's life.
inline constexpr qint64 kMaxCachedJsonFileBytes = qint64{4} << 20;

class JsonParseCache {
public:
    void forget();

private:
    friend JsonFileRead readJsonFile(const QString& path, JsonParseCache* cache);
    QByteArray m_bytes;
    nlohmann::ordered_json m_value;
    bool m_held = false;
};

// Reads a whole JSON file. A file that exists but does not parse is Failed, and so is one that
// is not a regular file (a device, a pipe) or is larger than kMaxJsonFileBytes, which is never
// read. With a cache, bytes it holds already give the value it parsed from them.
[[nodiscard]] JsonFileRead readJsonFile(const QString& path, JsonParseCache* cache = nullptr);

// Replaces the file in one step (written beside it, then renamed over it), so a crash at
// any moment leaves either the old file or the new one. With ownerOnly the file gets mode
// 0600 before it becomes visible. Creates the folder (0700) when it is missing.
[[nodiscard]] FileStatus writeJsonFile(const QString& path, const nlohmann::ordered_json& value,
                                       bool ownerOnly);

// Removes from `folder` what a writer killed before its rename left there: the temporary
// copies of its files ("<name>.json.XXXXXX", "<name>.key.<pid>.new") unchanged for at least
// `age`, so that a write going on at this moment keeps its file. The count removed.
int removeStaleTemporaryFiles(const QString& folder, std::chrono::seconds age = std::chrono::minutes(1));

} // namespace velmor::platform
