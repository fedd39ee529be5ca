/*
 * Tests AES-256 in counter mode, PKCS#7 padding and the text cipher built on them. The primitives
 * are compared with published vectors and with single ECB blocks from OpenSSL, so the code under
 * test is not its own reference. The cipher's text is the base64 of a 16-byte IV, which takes 24
 * characters, followed by the base64 of the ciphertext, and the tests cut it at that point. The
 * primitives report bad input by returning no value, the cipher by returning empty text. The free
 * functions share one process-wide key, which has to be set before they are used.
 */
#include "app/foundation/storage/app_encryption.h"
#include "tests/foundation/storage/storage_test_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

using namespace velmor::app;
using storage_test::kKey;
using storage_test::kOtherKey;

namespace {

// QByteArray::fromHex skips characters that are not hex digits without an error, so a mistyped
// literal gives a shorter array.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// One AES-256 block in ECB mode, as an independent source of the counter-mode key stream.
QByteArray ecbBlock(const QByteArray& key, const QByteArray& block)
{
    // The smart pointer frees the OpenSSL context on every way out.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    // One whole block goes in and one comes out, so with padding off nothing is left over for a
    // final call.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    QByteArray out(16, '\0');
    int written = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(block.data()), 16);
    return out;
}

} // namespace

// NIST SP 800-38A, F.5.5 (CTR-AES256.Encrypt) and F.5.6 (Decrypt): the same operation.
TEST(AesCtr256, MatchesTheKnownAnswerVectors)
{
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray counter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = hex("601ec313775789a5b7a7f504bbf3d228"
                                  "f443e3ca4d62b59aca84e990cacaf5c5"
                                  "2b0930daa23de94ce87017ba2d84988d"
                                  "dfc9c58db67aada613c2dd08457941a6");
    // Counter mode XORs the data with a key stream, so the same call turns the plaintext into the
    // ciphertext and back again.
    EXPECT_EQ(aes256Ctr(key, counter, plain), cipher);
    EXPECT_EQ(aes256Ctr(key, counter, cipher), plain);
    // A partial last block uses just the key stream it needs.
    EXPECT_EQ(aes256Ctr(key, counter, plain.left(20)), cipher.left(20));
}

// The counter is one 128-bit big-endian number: a carry crosses the 64-bit halves and the
// whole block wraps to zero.
TEST(AesCtr256, IncrementsTheWholeCounterBlock)
{
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // The IV is the first counter value; second and third are the counters expected for the next
    // two blocks.
    struct Case {
        const char* iv;
        const char* second;
        const char* third;
    };
    // In the first row the low half is all ones, so adding one clears it and carries into the high
    // half. The second row reaches all ones and then wraps to zero. The third carries from one
    // byte to the next.
    const Case cases[] = {
        {"0000000000000000ffffffffffffffff", "00000000000000010000000000000000", "00000000000000010000000000000001"},
        {"fffffffffffffffffffffffffffffffe", "ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
        {"000000000000000000000000000000ff", "00000000000000000000000000000100", "00000000000000000000000000000101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iv);
        // Encrypting zeros yields the bare key stream, because XOR with zero changes nothing; 48
        // bytes cover three counters. A refused call becomes an empty array and shows up as a
        // mismatch below.
        const QByteArray stream = aes256Ctr(key, hex(c.iv), QByteArray(48, '\0')).value_or(QByteArray());
        EXPECT_EQ(stream.mid(0, 16), ecbBlock(key, hex(c.iv)));
        EXPECT_EQ(stream.mid(16, 16), ecbBlock(key, hex(c.second)));
        EXPECT_EQ(stream.mid(32, 16), ecbBlock(key, hex(c.third)));
    }
}

TEST(AesCtr256, RefusesKeysAndIvsOfTheWrongSize)
{
    EXPECT_FALSE(aes256Ctr(QByteArray(31, 'k'), QByteArray(16, 'i'), "x"));
    EXPECT_FALSE(aes256Ctr(QByteArray(32, 'k'), QByteArray(15, 'i'), "x"));
    EXPECT_TRUE(aes256Ctr(QByteArray(32, 'k'), QByteArray(16, 'i'), "x"));
}

TEST(Pkcs7, PadsToWholeBlocksAndChecksThePadding)
{
    for (int length : {0, 1, 15, 16, 17, 31, 32}) {
        SCOPED_TRACE(length);
        const QByteArray data(length, 'a');
        const QByteArray padded = pkcs7Pad(data);
        // Padding adds at least one byte, so a length that is already a multiple of 16 gains a
        // whole block: 15 gives 16, but 16 gives 32. The last byte can therefore always be read as
        // the pad length.
        EXPECT_EQ(padded.size(), (length / 16 + 1) * 16);
        EXPECT_EQ(pkcs7Unpad(padded), data);
    }
    EXPECT_FALSE(pkcs7Unpad(QByteArray()));
    EXPECT_FALSE(pkcs7Unpad(QByteArray(15, '\x01')));                    // not whole blocks
    EXPECT_FALSE(pkcs7Unpad(QByteArray(16, '\x00')));                    // pad of zero
    EXPECT_FALSE(pkcs7Unpad(QByteArray(16, '\x11')));                    // pad over a block
    EXPECT_FALSE(pkcs7Unpad(QByteArray(14, 'a') + "\x01\x02"));          // pad bytes differ
    EXPECT_EQ(pkcs7Unpad(QByteArray(15, 'a') + "\x01"), QByteArray(15, 'a'));
}

// The whole text form, checked against an independent encryption of "hello world" (key
// 00..1f, IV 0f..00, PKCS#7) made with another AES implementation.
TEST(AppCipher, WritesTheIvThenTheCiphertextInBase64)
{
    const AppCipher cipher(kKey);
    ASSERT_TRUE(cipher.isValid());
    // A fixed IV makes the output repeatable, so it can be compared with a stored text. The 11
    // bytes of input take 5 bytes of padding and fill one block.
    const QString text = cipher.encryptTextWithIv(QStringLiteral("hello world"), hex("0f0e0d0c0b0a09080706050403020100"));
    EXPECT_EQ(text, QStringLiteral("Dw4NDAsKCQgHBgUEAwIBAA==GtSPVCNTOEQBxqDPj0eApA=="));
    EXPECT_EQ(cipher.decryptText(text), QStringLiteral("hello world"));
}

TEST(AppCipher, PadsStoredValuesToWholeBlocks)
{
    const AppCipher cipher(kKey);
    // The empty text: 24 characters of IV and 24 of one padding block.
    const QString empty = cipher.encryptText(QString());
    EXPECT_EQ(empty.size(), 48);
    // The two parts are decoded separately because each was encoded by itself and the first ends
    // in its own "=" signs.
    EXPECT_EQ(QByteArray::fromBase64(empty.left(24).toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(empty.mid(24).toLatin1()).size(), 16);
    EXPECT_EQ(cipher.decryptText(empty), QString());
    // UTF-8 bytes count, not characters: "é" is two bytes.
    const struct {
        QString text;
        // The size after padding, counted in bytes: 15 letters fit in 16, 16 letters need 32, and
        // eight "é" are also 16 bytes and need 32.
        int cipherBytes;
    } cases[] = {{QStringLiteral("a"), 16},
                 {QString(15, QLatin1Char('a')), 16},
                 {QString(16, QLatin1Char('a')), 32},
                 {QString(8, QChar(0xE9)), 32},
                 {QString(33, QLatin1Char('a')), 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString encrypted = cipher.encryptText(c.text);
        EXPECT_EQ(QByteArray::fromBase64(encrypted.mid(24).toLatin1()).size(), c.cipherBytes);
        EXPECT_EQ(cipher.decryptText(encrypted), c.text);
    }
}

TEST(AppCipher, UsesAFreshIvForEveryText)
{
    const AppCipher cipher(kKey);
    const QString text = QStringLiteral("{\"token\":\"abc\",\"名前\":\"ü\"}");
    const QString first = cipher.encryptText(text);
    const QString second = cipher.encryptText(text);
    EXPECT_NE(first, second);
    // The first 24 characters are the IV. A repeated IV under the same key would repeat the key
    // stream, and the XOR of two ciphertexts would then equal the XOR of their texts.
    EXPECT_NE(first.left(24), second.left(24));
    EXPECT_EQ(cipher.decryptText(first), text);
    EXPECT_EQ(cipher.decryptText(second), text);
}

TEST(AppCipher, KeepsEveryByteWithoutPadding)
{
    const AppCipher cipher(kKey);
    const QString payload = QStringLiteral("hub=a.example,b.example");
    const QString encrypted = cipher.encryptText(payload, CipherPadding::None);
    // The payload is 23 bytes and stays 23; padding would have made it 32.
    EXPECT_EQ(QByteArray::fromBase64(encrypted.mid(24).toLatin1()).size(), payload.toUtf8().size());
    EXPECT_EQ(cipher.decryptText(encrypted, CipherPadding::None), payload);
    // Read as padded, an unpadded payload whose last byte is no padding fails.
    EXPECT_EQ(cipher.decryptText(encrypted, CipherPadding::Pkcs7), QString());
}

TEST(AppCipher, GivesTheEmptyTextForWhatDoesNotDecrypt)
{
    const AppCipher cipher(kKey);
    const QByteArray iv = hex("00112233445566778899aabbccddeeff");
    const QString good = cipher.encryptTextWithIv(QStringLiteral("secret"), iv);
    // Flipping the last ciphertext bit turns the padding byte 0x0a into 0x0b.
    QByteArray body = QByteArray::fromBase64(good.mid(24).toLatin1());
    // In counter mode a flipped ciphertext bit flips just the same bit of the plaintext, so the
    // damage lands on the final padding byte alone.
    body[body.size() - 1] = static_cast<char>(body.back() ^ 0x01);
    const QString garbled = good.left(24) + QString::fromLatin1(body.toBase64());
    // Uses the same IV as the good text, so only the key differs, and the outcome is the same on
    // every run.
    const QString otherKey = AppCipher(kOtherKey).encryptTextWithIv(QStringLiteral("secret"), iv);

    const QString cases[] = {
        QString(),
        QStringLiteral("short"),
        good.left(23),
        good.left(24),              // an IV and no ciphertext
        QStringLiteral("!!!!") + good.mid(4),
        good.left(24) + QStringLiteral("###"),
        good.left(24) + QStringLiteral("é"),
        garbled,
        otherKey,
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(cipher.decryptText(text), QString());
    }
    // The undamaged text still decrypts, so the failures above come from the changes made to it.
    EXPECT_EQ(cipher.decryptText(good), QStringLiteral("secret"));
}

TEST(AppCipher, ReplacesMalformedUtf8)
{
    const AppCipher cipher(kKey);
    const QByteArray key = QByteArray::fromBase64(kKey.toLatin1());
    const QByteArray iv(16, '\x42');
    // Built from the primitives because encryptText takes a QString and could not supply the lone
    // 0xFF byte. The literal is split because "\xffb" would be read as one longer hex escape.
    const QByteArray body = aes256Ctr(key, iv, pkcs7Pad("a\xff" "b")).value_or(QByteArray());
    const QString text = QString::fromLatin1(iv.toBase64() + body.toBase64());
    EXPECT_EQ(cipher.decryptText(text), QStringLiteral("a\uFFFDb"));
}

TEST(AppCipher, AKeyOfAnotherFormFailsEveryCall)
{
    // A key is the base64 of exactly 32 bytes, which takes 44 characters. As 31 bytes also take
    // 44, the decoded size has to be checked as well as the text length.
    const QString badKeys[] = {
        QString(),
        kKey.left(43),
        kKey + QLatin1Char('A'),
        QString(44, QLatin1Char('*')),
        // 44 characters of base64, but only 31 bytes.
        QString::fromLatin1(QByteArray(31, 'k').toBase64()),
    };
    for (const QString& key : badKeys) {
        SCOPED_TRACE(key.toStdString());
        const AppCipher cipher(key);
        EXPECT_FALSE(cipher.isValid());
        EXPECT_EQ(cipher.encryptText(QStringLiteral("value")), QString());
        // The text comes from a cipher with a good key, so the empty result is due to the bad key
        // alone.
        EXPECT_EQ(cipher.decryptText(AppCipher(kKey).encryptText(QStringLiteral("value"))), QString());
    }
}

TEST(AppCipher, TheProcessKeyServesTheFreeFunctions)
{
    // The key is process-wide state that another test may have set, so it is cleared first to show
    // what happens without one.
    setAppKey(QString());
    EXPECT_EQ(encryptText(QStringLiteral("x")), QString());
    setAppKey(kKey);
    const QString text = encryptText(QStringLiteral("x"));
    EXPECT_EQ(AppCipher(kKey).decryptText(text), QStringLiteral("x"));
    EXPECT_EQ(decryptText(text), QStringLiteral("x"));
    // Clears the key again so that it does not carry over into tests that run later in the same
    // process.
    setAppKey(QString());
}
