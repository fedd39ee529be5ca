#include "platform/json_file.h"

#include "app/foundation/files/bounded_read.h"
#include "app/foundation/files/whole_file.h"
#include "app/foundation/text/bounded_json.h"
#include "platform/private_files.h"

#include <cerrno>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>

namespace velmor::platform {

namespace {

// Qt reports open failures without the reason; ask the file system whether it was a
// permission problem. A replacement is written beside the file, so writing needs the
// folder as well as the file.
bool deniedAccess(const QString& path, int mode)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int folderMode = mode == W_OK ? (W_OK | X_OK) : X_OK;
    if (::access(folder.constData(), folderMode) != 0 && errno == EACCES)
        return true;
    return ::access(file.constData(), F_OK) == 0 && ::access(file.constData(), mode) != 0 && errno == EACCES;
}

} // namespace

void JsonParseCache::forget()
{
    m_bytes.clear();
    m_value = nullptr;
    m_held = false;
}

JsonFileRead readJsonFile(const QString& path, JsonParseCache* cache)
{
    JsonFileRead result;
    // Never whole from a device or a pipe planted in its place, nor past the bound.
    const app::BoundedRead file = app::readBoundedFile(path, kMaxJsonFileBytes);
    if (file.status == app::BoundedRead::Status::Missing) {
        result.status = FileStatus::Missing;
        return result;
    }
    if (!file.read()) {
        result.status = file.status == app::BoundedRead::Status::Unreadable && deniedAccess(path, R_OK)
            ? FileStatus::AccessDenied
            : FileStatus::Failed;
        return result;
    }
    const QByteArray& bytes = file.bytes;
    if (cache && cache->m_held && cache->m_bytes == bytes) {
        result.status = FileStatus::Ok;
        result.value = cache->m_value;
        return result;
    }
    std::optional<nlohmann::ordered_json> value =
        app::parseJsonOrNone(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    result.status = value ? FileStatus::Ok : FileStatus::Failed;
    result.value = value ? std::move(*value) : nullptr;
    if (cache) {
        cache->forget();
        if (value && bytes.size() <= kMaxCachedJsonFileBytes) {
            cache->m_bytes = bytes;
            cache->m_value = result.value;
            cache->m_held = true;
        }
    }
    return result;
}

FileStatus writeJsonFile(const QString& path, const nlohmann::ordered_json& value, bool ownerOnly)
{
    const QFileInfo info(path);
    if (!makePrivatePath(info.absolutePath()))
        return deniedAccess(path, W_OK) ? FileStatus::AccessDenied : FileStatus::Failed;
    std::string text;
    try {
        text = value.dump(1, '\t');
    } catch (const nlohmann::json::exception&) {
        return FileStatus::Failed;
    }
    text.push_back('\n');
    // Written whole beside the file and renamed over it only once every byte is on disk: a full
    // disk leaves the file as it was, never an empty or a cut one.
    app::WholeFileWriter file(path);
    const std::optional<QFileDevice::Permissions> permissions =
        ownerOnly ? std::optional(QFileDevice::ReadOwner | QFileDevice::WriteOwner) : std::nullopt;
    if (!file.open(permissions))
        return deniedAccess(path, W_OK) ? FileStatus::AccessDenied : FileStatus::Failed;
    if (!file.write(text) || !file.commit())
        return deniedAccess(path, W_OK) ? FileStatus::AccessDenied : FileStatus::Failed;
    return FileStatus::Ok;
}

int removeStaleTemporaryFiles(const QString& folder, std::chrono::seconds age)
{
    static const QRegularExpression temporary(QStringLiteral(R"(^.+(\.json\.[A-Za-z0-9]{6}|\.key\.[0-9]+\.new)$)"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-age.count());
    int removed = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        if (temporary.match(info.fileName()).hasMatch() && info.lastModified().toUTC() <= before
            && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace velmor::platform
