#pragma once
// What the client writes is its user's alone: files 0600, folders 0700.
#include <QFile>
#include <QString>

namespace velmor::platform {

inline constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes every missing folder of `path` with mode 0700; folders that exist keep their mode.
// True when the folder exists afterwards.
[[nodiscard]] bool makePrivatePath(const QString& path);

// True when `path` is a folder (not a link) of this user, open to nobody else, that this user
// may write, and no folder above it lets another user move it aside: each is this user's or
// root's, and one that others may write to has the sticky bit. A folder that passes keeps
// what is written there to its user.
[[nodiscard]] bool isPrivateFolder(const QString& path);

// Opens `file` (creating it 0600) and brings a file left by an older run down to 0600.
[[nodiscard]] bool openOwnerOnly(QFile& file, QIODevice::OpenMode mode);

} // namespace velmor::platform
