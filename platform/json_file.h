#pragma once

#include <chrono>
#include <optional>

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

// Reads a whole JSON file. A file that exists but does not parse is Failed, and so is one that
// is not a regular file (a device, a pipe) or is larger than kMaxJsonFileBytes, which is never
// read.
[[nodiscard]] JsonFileRead readJsonFile(const QString& path);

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
