/*
 * Keeps a store's key in a file and seals or opens texts with it. storeKey tries the file first,
 * makes a key only when asked and nothing is at the path, then reads the file back, so the caller
 * holds what is on disk. sealText and unsealText share no state: the key is passed to each, and
 * they agree only on the order of nonce, ciphertext and tag.
 */
#include "platform/store_seal.h"

#include "app/foundation/files/bounded_read.h"
#include "platform/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace velmor::platform {
namespace {

constexpr QLatin1String kSealedPrefix("sealed:");
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::optional<QByteArray> readKey(const QString& path)
{
    // A key file is its bytes alone; a pipe or a device in its place is never read.
    const app::BoundedRead file = app::readBoundedFile(path, kStoreKeyBytes);
    if (!file.read() || file.bytes.size() != kStoreKeyBytes)
        return std::nullopt;
    return file.bytes;
}

// Writes a new key beside `path` and links it into place, so that a key another process
// made at the same moment is never replaced: the one in place is the one used.
bool makeKey(const QString& path)
{
    QByteArray key(kStoreKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kStoreKeyBytes) != 1)
        return false;
    const QString draft = path + QStringLiteral(".%1.new").arg(::getpid());
    const QByteArray encodedDraft = QFile::encodeName(draft);
    ::unlink(encodedDraft.constData());
    // O_EXCL refuses a name that exists, which is why a draft left under the same process id is
    // unlinked first. The mode applies from creation, so the key is at no moment readable by other
    // users.
    const int fd = ::open(encodedDraft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure, and the bytes are flushed before the file gets its final
    // name, so that name does not come to stand for a partial key.
    const bool written = ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike a rename, link fails with EEXIST when the target is there. That counts as success,
    // since storeKey then reads the key already in place.
    const bool linked = written && ::link(encodedDraft.constData(), QFile::encodeName(path).constData()) == 0;
    const bool taken = written && !linked && errno == EEXIST;
    ::unlink(encodedDraft.constData());
    return linked || taken;
}

} // namespace

std::optional<QByteArray> storeKey(const QString& path, bool create)
{
    if (std::optional<QByteArray> key = readKey(path))
        return key;
    // A file that readKey refused, say one of 10 bytes, stays as it is and gives none; replacing
    // it would lose whatever was sealed under it. The tests run in order, so without create no
    // folder is made.
    if (!create || QFileInfo::exists(path) || !makePrivatePath(QFileInfo(path).absolutePath()) || !makeKey(path))
        return std::nullopt;
    return readKey(path);
}

bool isSealed(const QString& text)
{
    return text.startsWith(kSealedPrefix);
}

QString sealText(const QByteArray& key, const QString& text)
{
    if (key.size() != kStoreKeyBytes)
        return {};
    const QByteArray plain = text.toUtf8();
    QByteArray nonce(kNonceBytes, '\0');
    // GCM must not see the same nonce twice under one key, so each call draws a new one and equal
    // texts seal differently.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1)
        return {};
    CipherContext context(EVP_CIPHER_CTX_new());
    QByteArray out(plain.size() + kTagBytes, '\0');
    int length = 0;
    int finalLength = 0;
    auto* sealed = reinterpret_cast<unsigned char*>(out.data());
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
               != 1
        || EVP_EncryptUpdate(context.get(), sealed, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                             static_cast<int>(plain.size()))
               != 1
        || EVP_EncryptFinal_ex(context.get(), sealed + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, sealed + length + finalLength) != 1)
        return {};
    // For "abc" this keeps 3 + 16 bytes; with the nonce that makes 31, or 44 base64 characters
    // after the prefix.
    out.truncate(length + finalLength + kTagBytes);
    return kSealedPrefix + QString::fromLatin1((nonce + out).toBase64());
}

std::optional<QString> unsealText(const QByteArray& key, const QString& sealed)
{
    if (key.size() != kStoreKeyBytes || !isSealed(sealed))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(sealed.mid(kSealedPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An empty text still seals to 12 + 16 = 28 bytes, so anything shorter cannot be split below.
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    const QByteArray nonce = bytes.left(kNonceBytes);
    QByteArray tag = bytes.right(kTagBytes);
    const QByteArray cipher = bytes.mid(kNonceBytes, bytes.size() - kNonceBytes - kTagBytes);
    CipherContext context(EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size() + 1, '\0');
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The tag has to be set before EVP_DecryptFinal_ex, which checks it: a wrong key or a changed
    // byte fails there, and what was already decrypted into plain is not returned.
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
               != 1
        || EVP_DecryptUpdate(context.get(), out, &length, reinterpret_cast<const unsigned char*>(cipher.constData()),
                             static_cast<int>(cipher.size()))
               != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1)
        return std::nullopt;
    plain.truncate(length + finalLength);
    return QString::fromUtf8(plain);
}

} // namespace velmor::platform
