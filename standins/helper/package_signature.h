#pragma once
// What makes a package genuine to the privileged helper: the vendor's signature, checked by the
// helper itself with a public key that only root can change.
//
// A signed package is the Debian package as built, with one archive member more at its end,
// "_velmor.sig": an OpenSSL signature (SHA-256, RSA or EC) over every byte before that member,
// as `openssl dgst -sha256 -sign <key>` makes it (packaging/sign-package appends it). dpkg
// ignores members after the data member, so the signed file still installs by hand; the
// helper installs only the bytes the signature covers.
//
// The key is a PEM public key file. The installed helper takes it only from kUpdateKeyPath,
// which the package installs; a helper run by a test from the build may be given another. Either
// way the file, and every folder above it, must belong to root or to the helper's own user and
// be writable by nobody else (a folder others may write to must keep their entries apart with
// the sticky bit), so that no other user can put a key of their own in its place.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>

#include <openssl/evp.h>

namespace velmor::standins {

inline constexpr const char* kUpdateKeyPath = "/usr/share/velmor/update-signing-key.pem";
inline constexpr const char* kSignatureMember = "_velmor.sig";
// A package larger than this is not copied (the helper's folder is on root's file system).
inline constexpr std::int64_t kMaxPackageBytes = std::int64_t{512} << 20;
inline constexpr std::int64_t kMaxSignatureBytes = 4096;
inline constexpr std::int64_t kMaxKeyFileBytes = 16 * 1024;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, KeyFree>;

// The key in the PEM file at `path`, after the ownership checks above; an RSA key must have at
// least 2048 bits, and no other kind than RSA and EC is taken. The error says why not.
[[nodiscard]] std::variant<PublicKey, QString> loadUpdateKey(const QString& path);

struct PackageSignature {
    std::int64_t signedBytes = 0; // the package's length without the signature member
    QByteArray signature;
};

// The signature member at the end of the open archive `fd` of `size` bytes. The file must be
// an ar archive whose last member, and only that one, is the signature, ending at the file's
// end.
[[nodiscard]] std::variant<PackageSignature, QString> readPackageSignature(int fd, std::int64_t size);

// Whether `signature` is `key`'s over the first `length` bytes of `fd`.
[[nodiscard]] bool signatureHolds(int fd, std::int64_t length, const QByteArray& signature, EVP_PKEY* key);

// Checks the package in `fd` (the helper's own copy) against `key` and, when it holds, cuts the
// file to the bytes the signature covers. Empty when the package is genuine; the reason else.
[[nodiscard]] QString verifyPackage(int fd, EVP_PKEY* key);

} // namespace velmor::standins
