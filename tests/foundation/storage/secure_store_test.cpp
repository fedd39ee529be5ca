#include "app/foundation/storage/secure_store.h"
#include "tests/foundation/storage/storage_test_keys.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace velmor::app;
using storage_test::kKey;
using storage_test::kOtherKey;
using velmor::engine::plugins::SecureStoreError;
using fakes::FakeSecureStorePlugin;
using Operation = FakeSecureStorePlugin::Operation;

namespace {

const QString kStoreName = QStringLiteral("brello_app_config_service");

class SecureStoreTest : public ::testing::Test {
protected:
    SecureStoreTest() : m_store(SecureStore::open(&m_plugin, secureStoreOptions(QStringLiteral("brello")), AppCipher(kKey))) {}

    FakeSecureStorePlugin::Values& stored() { return m_plugin.values(kStoreName); }

    FakeSecureStorePlugin m_plugin;
    std::shared_ptr<SecureStore> m_store;
};

} // namespace

TEST(SecureStoreOptions, NameTheStoreAfterTheAppId)
{
    EXPECT_EQ(secureStoreOptions(QStringLiteral("brello")).storeName, kStoreName);
    EXPECT_EQ(secureStoreOptions(QStringLiteral("zorvane")).storeName, QStringLiteral("zorvane_app_config_service"));
    EXPECT_TRUE(secureStoreOptions(QStringLiteral("brello")).thisDeviceOnly);
}

TEST_F(SecureStoreTest, StoresValuesEncryptedAndReadsThemBack)
{
    EXPECT_EQ(m_store->storeName(), kStoreName);
    ASSERT_TRUE(runTask(m_store->write(QStringLiteral("user"), QStringLiteral("{\"token\":\"t-1\"}"))));
    const QString onDisk = stored().at(QStringLiteral("user"));
    EXPECT_FALSE(onDisk.contains(QStringLiteral("t-1")));
    EXPECT_EQ(AppCipher(kKey).decryptText(onDisk), QStringLiteral("{\"token\":\"t-1\"}"));
    EXPECT_EQ(runTask(m_store->read(QStringLiteral("user"))), QStringLiteral("{\"token\":\"t-1\"}"));
    EXPECT_EQ(runTask(m_store->read(QStringLiteral("absent"))), std::nullopt);

    const auto json = runTask(m_store->readJson(QStringLiteral("user")));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["token"], "t-1");
}

TEST_F(SecureStoreTest, WritingNothingRemovesTheKey)
{
    ASSERT_TRUE(runTask(m_store->write(QStringLiteral("deviceID"), QStringLiteral("d-1"))));
    EXPECT_TRUE(runTask(m_store->write(QStringLiteral("deviceID"), std::nullopt)));
    EXPECT_EQ(stored().count(QStringLiteral("deviceID")), 0u);
    EXPECT_EQ(runTask(m_store->read(QStringLiteral("deviceID"))), std::nullopt);
}

// A new value replaces the old in one write: nothing is deleted first, so a failure keeps
// the old value readable.
TEST_F(SecureStoreTest, AFailedWriteKeepsTheOldValue)
{
    ASSERT_TRUE(runTask(m_store->write(QStringLiteral("user"), QStringLiteral("old"))));
    m_plugin.failAlways(Operation::Write, SecureStoreError::Platform);
    EXPECT_FALSE(runTask(m_store->write(QStringLiteral("user"), QStringLiteral("new"))));
    EXPECT_EQ(m_plugin.calls(Operation::Remove), 0);
    EXPECT_EQ(runTask(m_store->read(QStringLiteral("user"))), QStringLiteral("old"));
}

// A value that cannot be encrypted is a failed write, never the removal of the key.
TEST_F(SecureStoreTest, AFailedEncryptionChangesNothing)
{
    ASSERT_TRUE(runTask(m_store->write(QStringLiteral("user"), QStringLiteral("old"))));
    const QString before = stored().at(QStringLiteral("user"));
    SecureStore broken(m_store->storage(), AppCipher(QStringLiteral("not a key")));
    EXPECT_FALSE(runTask(broken.write(QStringLiteral("user"), QStringLiteral("new"))));
    EXPECT_EQ(m_plugin.calls(Operation::Remove), 0);
    EXPECT_EQ(m_plugin.calls(Operation::Write), 1);
    EXPECT_EQ(stored().at(QStringLiteral("user")), before);
}

// Only path-access failures are tried again, up to `attempts` more times.
TEST_F(SecureStoreTest, RetriesOnlyPathAccessFailures)
{
    struct Case {
        const char* name;
        SecureStoreError error;
        int failures; // -1: every call fails
        int attempts;
        bool succeeds;
        int calls;
    };
    const Case cases[] = {
        {"path access, always", SecureStoreError::PathAccess, -1, SecureStore::kDefaultAttempts, false, 6},
        {"path access, three times", SecureStoreError::PathAccess, 3, SecureStore::kDefaultAttempts, true, 4},
        {"path access, five times", SecureStoreError::PathAccess, 5, SecureStore::kDefaultAttempts, true, 6},
        {"path access, no attempts left", SecureStoreError::PathAccess, 1, 0, false, 1},
        {"path access, two attempts", SecureStoreError::PathAccess, -1, 2, false, 3},
        {"keychain error", SecureStoreError::Platform, 1, SecureStore::kDefaultAttempts, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Operation operation : {Operation::Write, Operation::Remove, Operation::Read}) {
            FakeSecureStorePlugin plugin;
            SecureStore store(plugin.open(secureStoreOptions(QStringLiteral("brello"))), AppCipher(kKey));
            plugin.values(kStoreName)[QStringLiteral("k")] = AppCipher(kKey).encryptText(QStringLiteral("v"));
            if (c.failures < 0)
                plugin.failAlways(operation, c.error);
            else
                plugin.failNext(operation, c.error, c.failures);
            bool succeeded = false;
            if (operation == Operation::Write)
                succeeded = runTask(store.write(QStringLiteral("k"), QStringLiteral("w"), c.attempts));
            else if (operation == Operation::Remove)
                succeeded = runTask(store.write(QStringLiteral("k"), std::nullopt, c.attempts));
            else
                succeeded = runTask(store.read(QStringLiteral("k"), c.attempts)) == QStringLiteral("v");
            EXPECT_EQ(succeeded, c.succeeds) << int(operation);
            EXPECT_EQ(plugin.calls(operation), c.calls) << int(operation);
        }
    }
}

// Values written with another key, damaged or not written by this client read as the
// empty text, and as nothing through readJson.
TEST_F(SecureStoreTest, ValuesThatDoNotDecryptReadAsEmpty)
{
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QString good = AppCipher(kKey).encryptTextWithIv(QStringLiteral("{\"a\":1}"), iv);
    // Counter mode flips exactly the plaintext bits that were flipped in the ciphertext:
    // the last byte breaks the padding.
    QByteArray body = QByteArray::fromBase64(good.mid(24).toLatin1());
    body[body.size() - 1] = static_cast<char>(body.back() ^ 0x01);
    const QString garbled = good.left(24) + QString::fromLatin1(body.toBase64());
    const struct {
        const char* name;
        QString storedText;
    } cases[] = {
        {"another key", AppCipher(kOtherKey).encryptTextWithIv(QStringLiteral("{\"a\":1}"), iv)},
        {"garbled padding", garbled},
        {"shorter than an IV", QStringLiteral("abc")},
        {"plain text", QStringLiteral("{\"a\":1}")},
        {"empty", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stored()[QStringLiteral("serverConfig")] = c.storedText;
        EXPECT_EQ(runTask(m_store->read(QStringLiteral("serverConfig"))), QString());
        EXPECT_EQ(runTask(m_store->readJson(QStringLiteral("serverConfig"))), std::nullopt);
    }
}

// Damage inside the text decrypts to other text (the cipher has no integrity check); it
// is never taken for JSON it was not.
TEST_F(SecureStoreTest, DamageInsideTheTextIsNoJson)
{
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QString good = AppCipher(kKey).encryptTextWithIv(QStringLiteral("{\"a\":1}"), iv);
    QByteArray body = QByteArray::fromBase64(good.mid(24).toLatin1());
    body[0] = static_cast<char>(body.at(0) ^ 0x01); // "{" becomes "z"
    stored()[QStringLiteral("serverConfig")] = good.left(24) + QString::fromLatin1(body.toBase64());
    EXPECT_EQ(runTask(m_store->read(QStringLiteral("serverConfig"))), QStringLiteral("z\"a\":1}"));
    EXPECT_EQ(runTask(m_store->readJson(QStringLiteral("serverConfig"))), std::nullopt);
}

TEST_F(SecureStoreTest, ReadJsonGivesNothingForTextThatIsNoJson)
{
    const struct {
        const char* value;
        bool isJson;
    } cases[] = {{"not json", false}, {"{\"a\":", false}, {"null", false},
                 {"[\"a.example\",\"b.example\"]", true}, {"{\"a\":{\"b\":[1,2]}}", true}, {"42", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(runTask(m_store->write(QStringLiteral("hostList"), QString::fromUtf8(c.value))));
        const auto json = runTask(m_store->readJson(QStringLiteral("hostList")));
        EXPECT_EQ(json.has_value(), c.isJson);
        if (json) {
            EXPECT_EQ(*json, Json::parse(c.value));
        }
    }
}

TEST(SecureStoreWithoutStorage, FailsWritesAndReadsNothing)
{
    SecureStore store(nullptr, AppCipher(kKey));
    EXPECT_FALSE(runTask(store.write(QStringLiteral("k"), QStringLiteral("v"))));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
    EXPECT_EQ(runTask(store.readJson(QStringLiteral("k"))), std::nullopt);
}

// A write in flight finishes even when the store object that started it is gone (a new
// app identity replaces the registered store).
TEST(SecureStoreLifetime, AWriteOutlivesItsStoreObject)
{
    VirtualClock clock;
    ScopedClockOverride installed(clock);
    FakeSecureStorePlugin plugin;
    plugin.setDelay(std::chrono::milliseconds(10));
    auto store = SecureStore::open(&plugin, secureStoreOptions(QStringLiteral("brello")), AppCipher(kKey));
    auto pending = store->write(QStringLiteral("hostList"), QStringLiteral("[]"));
    store.reset();
    EXPECT_TRUE(runTask(clock, std::move(pending)));
    EXPECT_EQ(AppCipher(kKey).decryptText(plugin.values(kStoreName).at(QStringLiteral("hostList"))),
              QStringLiteral("[]"));
}
