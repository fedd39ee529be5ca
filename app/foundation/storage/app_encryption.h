#pragma once
// The app's own encryption of stored values and of fallback page payloads: AES-256 in
// counter mode (the IV is the first 128-bit counter block, incremented as one big-endian
// number), a fresh random 16-byte IV per text. Encrypted text is the base64 of the IV
// (24 characters) followed by the base64 of the ciphertext.
#include <QByteArray>
#include <QString>

#include <optional>

namespace velmor::app {

enum class CipherPadding {
    // Stored values: padded to whole 16-byte blocks.
    Pkcs7,
    // Page payloads: every byte kept.
    None,
};

// Raw AES-256-CTR; the same call encrypts and decrypts. None when the key is not 32 bytes,
// the IV not 16, or the cipher fails.
[[nodiscard]] std::optional<QByteArray> aes256Ctr(const QByteArray& key, const QByteArray& iv,
                                                  const QByteArray& data);

[[nodiscard]] QByteArray pkcs7Pad(const QByteArray& data);
// None when the padding is not well formed.
[[nodiscard]] std::optional<QByteArray> pkcs7Unpad(const QByteArray& data);

// The app key and what it does. The key is given as the deployment's 44-character base64
// text of 32 bytes; any other text makes a cipher that fails every call (empty texts).
class AppCipher {
public:
    AppCipher() = default;
    explicit AppCipher(const QString& base64Key);

    [[nodiscard]] bool isValid() const { return m_key.size() == 32; }

    // The empty text on any failure.
    [[nodiscard]] QString encryptText(const QString& text, CipherPadding padding = CipherPadding::Pkcs7) const;
    // The empty text when the text does not decrypt (too short, not base64, bad padding).
    // Malformed UTF-8 in the result becomes U+FFFD.
    [[nodiscard]] QString decryptText(const QString& text, CipherPadding padding = CipherPadding::Pkcs7) const;

    // encryptText with a given IV instead of a random one: for writers of page payloads
    // and for tests that need a fixed result.
    [[nodiscard]] QString encryptTextWithIv(const QString& text, const QByteArray& iv,
                                            CipherPadding padding = CipherPadding::Pkcs7) const;

private:
    QByteArray m_key;
};

// The process-wide app key, set once at start-up from the deployment settings.
void setAppKey(const QString& base64Key);
[[nodiscard]] const AppCipher& appCipher();

// appCipher().encryptText / decryptText.
[[nodiscard]] QString encryptText(const QString& text);
[[nodiscard]] QString decryptText(const QString& text, CipherPadding padding = CipherPadding::Pkcs7);

} // namespace velmor::app
