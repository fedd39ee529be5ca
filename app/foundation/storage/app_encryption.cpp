/*
 * Encrypts and decrypts texts with AES-256-CTR through OpenSSL. Encryption turns a text into
 * UTF-8, pads it if asked, runs the cipher and joins the base64 of IV and ciphertext; decryption
 * undoes these steps in reverse order. A failing step ends the call with an empty text, so callers
 * see no reason for the failure. The free functions at the end work on one process-wide cipher,
 * which gives empty texts until setAppKey has stored a valid key.
 */
#include "app/foundation/storage/app_encryption.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace velmor::app {

namespace {

constexpr int kBlockSize = 16;
// Base64 writes 16 bytes as 24 characters, the last two being "=", so the IV part has a fixed
// length and needs no separator.
constexpr qsizetype kIvTextLength = 24;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Without the abort option Qt skips characters outside the alphabet, and a damaged text would
// decode to other bytes instead of failing.
std::optional<QByteArray> strictBase64(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// Checks for ASCII only; the base64 alphabet itself is checked by strictBase64. It has to run
// first, because toLatin1 cannot represent every QChar.
bool isLatin1Base64(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// The static starts with an empty key. setAppKey assigns to it without a lock, so that call
// belongs before any use from another thread.
AppCipher& processCipher()
{
    static AppCipher cipher;
    return cipher;
}

} // namespace

std::optional<QByteArray> aes256Ctr(const QByteArray& key, const QByteArray& iv, const QByteArray& data)
{
    if (key.size() != 32 || iv.size() != kBlockSize)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, keyBytes, ivBytes) != 1)
        return std::nullopt;
    // Counter mode gives as many bytes as it takes; the extra block is room that EVP_EncryptUpdate
    // may ask for in general, and the truncate below cuts it off.
    QByteArray out(data.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptUpdate(context.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<int>(data.size()))
        != 1)
        return std::nullopt;
    if (EVP_EncryptFinal_ex(context.get(), outBytes + written, &finalWritten) != 1)
        return std::nullopt;
    out.truncate(written + finalWritten);
    return out;
}

// Always adds 1 to 16 bytes, each holding the count: 3 bytes get 13 bytes of value 13, and 16
// bytes get a whole further block, so the last byte can always be read as the count.
QByteArray pkcs7Pad(const QByteArray& data)
{
    const int pad = kBlockSize - static_cast<int>(data.size() % kBlockSize);
    QByteArray out = data;
    out.append(pad, static_cast<char>(pad));
    return out;
}

std::optional<QByteArray> pkcs7Unpad(const QByteArray& data)
{
    if (data.isEmpty() || data.size() % kBlockSize != 0)
        return std::nullopt;
    // Read as unsigned, since a byte from 0x80 up would be negative where char is signed.
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > kBlockSize)
        return std::nullopt;
    for (qsizetype i = data.size() - pad; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data.at(i)) != pad)
            return std::nullopt;
    }
    return data.left(data.size() - pad);
}

// The length alone does not prove the key: 44 base64 characters can hold 31, 32 or 33 bytes,
// depending on the "=" at the end. On any mismatch m_key stays empty and isValid() is false.
AppCipher::AppCipher(const QString& base64Key)
{
    if (base64Key.size() != 44 || !isLatin1Base64(base64Key))
        return;
    auto key = strictBase64(base64Key);
    if (key && key->size() == 32)
        m_key = std::move(*key);
}

QString AppCipher::encryptText(const QString& text, CipherPadding padding) const
{
    if (!isValid())
        return {};
    // The key stream depends only on key and IV, so two texts under the same IV would share it. If
    // no random bytes can be had, nothing is encrypted.
    QByteArray iv(kBlockSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kBlockSize) != 1)
        return {};
    return encryptTextWithIv(text, iv, padding);
}

QString AppCipher::encryptTextWithIv(const QString& text, const QByteArray& iv, CipherPadding padding) const
{
    if (!isValid())
        return {};
    QByteArray plain = text.toUtf8();
    if (padding == CipherPadding::Pkcs7)
        plain = pkcs7Pad(plain);
    const auto cipherText = aes256Ctr(m_key, iv, plain);
    if (!cipherText)
        return {};
    // The two parts are encoded separately, so the IV part keeps its 24 characters. "abc" with
    // Pkcs7 becomes 16 bytes and 24 + 24 = 48 characters; with None it is 3 bytes and 24 + 4 = 28.
    return QString::fromLatin1(iv.toBase64() + cipherText->toBase64());
}

QString AppCipher::decryptText(const QString& text, CipherPadding padding) const
{
    if (!isValid() || text.size() < kIvTextLength || !isLatin1Base64(text))
        return {};
    // Each part is decoded by itself, because the "=" that ends the IV part would be an error in
    // the middle of one strict decode.
    const auto iv = strictBase64(text.left(kIvTextLength));
    const auto cipherText = strictBase64(text.mid(kIvTextLength));
    if (!iv || iv->size() != kBlockSize || !cipherText)
        return {};
    auto plain = aes256Ctr(m_key, *iv, *cipherText);
    if (!plain)
        return {};
    if (padding == CipherPadding::Pkcs7) {
        plain = pkcs7Unpad(*plain);
        if (!plain)
            return {};
    }
    return QString::fromUtf8(*plain);
}

void setAppKey(const QString& base64Key)
{
    processCipher() = AppCipher(base64Key);
}

const AppCipher& appCipher()
{
    return processCipher();
}

QString encryptText(const QString& text)
{
    return appCipher().encryptText(text);
}

QString decryptText(const QString& text, CipherPadding padding)
{
    return appCipher().decryptText(text, padding);
}

} // namespace velmor::app
