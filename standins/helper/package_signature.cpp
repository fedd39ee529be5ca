/*
 * Decides whether a package file carries a valid signature by a trusted-path key, and strips that
 * signature once it holds. loadUpdateKey supplies the key; verifyPackage then has
 * readPackageSignature walk the archive to the signature member, has signatureHolds check the
 * bytes before it, and truncates the file there. Failures travel as texts: in the variant's
 * QString, or as verifyPackage's non-empty result. The file functions share one open descriptor
 * and read by offset, so they do not depend on its current position.
 */
#include "standins/helper/package_signature.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::standins {

namespace {

// Owned by root or by this process's user, and writable by nobody else (a folder others may
// write to only with the sticky bit).
bool ownedSafely(const struct stat& info, bool folder)
{
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return false;
    // Mode 0755 passes here. A folder of mode 1777 passes below through its sticky bit, while 0775
    // without that bit fails.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return folder && (info.st_mode & S_ISVTX) != 0;
}

// Reads exactly `length` bytes at `offset`.
bool readAt(int fd, std::int64_t offset, char* into, std::size_t length)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `length` bytes were read; a short read counts as a
        // failure, not as a smaller result.
        if (got <= 0)
            return false;
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// A decimal field of an archive header: digits, then blanks only.
std::int64_t decimalField(const char* field, std::size_t width)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
        // Tested before multiplying, so the value cannot overflow whatever the width. -1 marks a
        // bad field: "1234" padded with blanks gives 1234, while "12 4" and a field of blanks give
        // -1.
        if (value > (std::int64_t{1} << 40))
            return -1;
        value = value * 10 + (field[i] - '0');
    }
    if (i == 0)
        return -1;
    for (; i < width; ++i) {
        if (field[i] != ' ')
            return -1;
    }
    return value;
}

QByteArray memberName(const char* field)
{
    // The name field is 16 characters padded with blanks, and some archivers end the name with a
    // slash: "_velmor.sig/" and "_velmor.sig" both give the latter.
    QByteArray name(field, 16);
    while (name.endsWith(' '))
        name.chop(1);
    if (name.endsWith('/'))
        name.chop(1);
    return name;
}

constexpr std::size_t kHeaderBytes = 60;
constexpr int kMaxMembers = 64;

} // namespace

std::variant<PublicKey, QString> loadUpdateKey(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat info{};
    // lstat does not follow a link at the path itself, so a link fails the regular-file test
    // below.
    if (file.isEmpty() || ::lstat(file.constData(), &info) != 0)
        return QStringLiteral("no key to check updates with at %1").arg(path);
    if (!S_ISREG(info.st_mode) || !ownedSafely(info, false))
        return QStringLiteral("the key %1 is not a regular file of root's that only root may change").arg(path);
    // Every folder above it, as the file system resolves it.
    char* resolved = ::realpath(file.constData(), nullptr);
    if (!resolved)
        return QStringLiteral("no key to check updates with at %1").arg(path);
    QByteArray folder(resolved);
    std::free(resolved);
    do {
        // Cuts one component per round and checks what remains: /usr/share/velmor, /usr/share,
        // /usr, then "/". The minimum of 1 keeps the root's slash, and since realpath gives an
        // absolute path the loop always reaches it.
        folder.truncate(std::max<qsizetype>(folder.lastIndexOf('/'), 1));
        struct stat above{};
        if (::lstat(folder.constData(), &above) != 0 || !S_ISDIR(above.st_mode) || !ownedSafely(above, true))
            return QStringLiteral("the key %1 is not root's alone: others may change %2")
                .arg(path, QFile::decodeName(folder));
    } while (folder != "/");

    // The path may have changed since lstat: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO
    // from blocking the open, and the device and inode must be those of the file whose owner and
    // mode were checked.
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened{};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino
        || opened.st_size > kMaxKeyFileBytes) {
        if (fd >= 0)
            ::close(fd);
        return QStringLiteral("the key %1 could not be read").arg(path);
    }
    std::vector<char> text(static_cast<std::size_t>(opened.st_size));
    const bool read = readAt(fd, 0, text.data(), text.size());
    ::close(fd);
    if (!read)
        return QStringLiteral("the key %1 could not be read").arg(path);
    // The BIO reads from `text` without copying it, so the vector has to outlive it.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    PublicKey key(bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr);
    BIO_free(bio);
    if (!key)
        return QStringLiteral("the key %1 is not a PEM public key").arg(path);
    const int kind = EVP_PKEY_get_base_id(key.get());
    // signatureHolds feeds a SHA-256 digest piece by piece, which kinds such as Ed25519 do not
    // support.
    if (!(kind == EVP_PKEY_EC || (kind == EVP_PKEY_RSA && EVP_PKEY_get_bits(key.get()) >= 2048)))
        return QStringLiteral("the key %1 is neither an EC key nor an RSA key of 2048 bits or more").arg(path);
    return key;
}

std::variant<PackageSignature, QString> readPackageSignature(int fd, std::int64_t size)
{
    char magic[8];
    if (size < 8 || !readAt(fd, 0, magic, sizeof magic) || std::memcmp(magic, "!<arch>\n", 8) != 0)
        return QStringLiteral("the installer is not a Debian package");
    std::int64_t offset = 8;
    for (int member = 0; offset < size; ++member) {
        char header[kHeaderBytes];
        if (member >= kMaxMembers || offset + static_cast<std::int64_t>(kHeaderBytes) > size
            || !readAt(fd, offset, header, kHeaderBytes) || header[58] != '`' || header[59] != '\n')
            return QStringLiteral("the installer is not a well-formed archive");
        const std::int64_t length = decimalField(header + 48, 10);
        const std::int64_t data = offset + static_cast<std::int64_t>(kHeaderBytes);
        // Compared with the space left instead of adding first, so a large length cannot run past
        // the file.
        if (length < 0 || length > size - data)
            return QStringLiteral("the installer is not a well-formed archive");
        // Archive members start at even offsets, so an odd length is followed by one pad byte:
        // data at 68 with length 5 puts the next header at 74.
        const std::int64_t next = data + length + (length & 1);
        if (memberName(header) == kSignatureMember) {
            // For a signature header at 1000 with 71 bytes, data starts at 1060 and the file must
            // be 1132 long, pad included. Anything after it would be unsigned; a second signature
            // member fails here too, as the first is then not the last.
            if (next != size)
                return QStringLiteral("the installer's signature is not its last part");
            if (length == 0 || length > kMaxSignatureBytes)
                return QStringLiteral("the installer's signature is not one");
            PackageSignature found;
            // The offset of the signature's own header: everything before it is covered, including
            // the pad byte of the member before.
            found.signedBytes = offset;
            found.signature.resize(static_cast<qsizetype>(length));
            if (!readAt(fd, data, found.signature.data(), static_cast<std::size_t>(length)))
                return QStringLiteral("the installer could not be read");
            return found;
        }
        offset = next;
    }
    return QStringLiteral("the installer is not signed");
}

bool signatureHolds(int fd, std::int64_t length, const QByteArray& signature, EVP_PKEY* key)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    // Reading 1 MiB at a time keeps memory use flat whatever the size of the package.
    std::vector<char> chunk(std::size_t{1} << 20);
    for (std::int64_t offset = 0; offset < length;) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(chunk.size())));
        if (!readAt(fd, offset, chunk.data(), part) || EVP_DigestVerifyUpdate(context.get(), chunk.data(), part) != 1)
            return false;
        offset += static_cast<std::int64_t>(part);
    }
    // The call returns 0 for a signature that does not match and may return a negative value for
    // other errors, so the result is compared with 1 and not taken as a truth value.
    return EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                 static_cast<std::size_t>(signature.size()))
           == 1;
}

// `fd` must be open for reading and writing, and nobody else may write to the file: the result
// speaks for the bytes as they were read. A second call on the same file reports it as unsigned,
// since the first success cut the signature off.
QString verifyPackage(int fd, EVP_PKEY* key)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("the installer could not be read");
    std::variant<PackageSignature, QString> found = readPackageSignature(fd, info.st_size);
    if (const QString* problem = std::get_if<QString>(&found))
        return *problem;
    const PackageSignature& signature = std::get<PackageSignature>(found);
    const bool holds = signatureHolds(fd, signature.signedBytes, signature.signature, key);
    // A failed check leaves entries in OpenSSL's per-thread error queue, where later calls could
    // mistake them for their own.
    ERR_clear_error();
    if (!holds)
        return QStringLiteral("the installer's signature is not the vendor's");
    // Comes after the check, so a refused file keeps its full length. In the example above, 1132
    // bytes become 1000.
    if (::ftruncate(fd, static_cast<off_t>(signature.signedBytes)) != 0)
        return QStringLiteral("the installer could not be prepared");
    return QString();
}

} // namespace velmor::standins
