// Runs the secure store against a real Secret Service. Started by run_with_secret_service.sh
// inside its own D-Bus session with an unlocked keyring; on its own it skips.
#include "app/foundation/storage/secure_store.h"
#include "platform/linux_secure_store.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::app;
using platform::LinuxSecureStorePlugin;

namespace {

const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

} // namespace

TEST(SecretServiceStore, StoresReadsAndDeletesAValue)
{
    if (qEnvironmentVariableIsEmpty("VELMOR_SECRET_SERVICE_SESSION"))
        GTEST_SKIP() << "no Secret Service session: run through run_with_secret_service.sh";
    QTemporaryDir dir;
    LinuxSecureStorePlugin::Config config;
    config.fileFolder = dir.filePath(QStringLiteral("secure"));
    LinuxSecureStorePlugin plugin(config);
    ASSERT_EQ(runTask(plugin.backendName(), std::chrono::seconds(20)), QStringLiteral("keychain"))
        << "the keyring daemon runs, but the probe did not reach it";

    SecureStore store(plugin.open(secureStoreOptions(QStringLiteral("velmor-test"))), AppCipher(kKey));
    const QString key = QStringLiteral("user");
    EXPECT_EQ(runTask(store.read(key), std::chrono::seconds(20)), std::nullopt);
    ASSERT_TRUE(runTask(store.write(key, QStringLiteral("{\"token\":\"t-1\"}")), std::chrono::seconds(20)));
    EXPECT_EQ(runTask(store.read(key), std::chrono::seconds(20)), QStringLiteral("{\"token\":\"t-1\"}"));
    ASSERT_TRUE(runTask(store.write(key, QStringLiteral("second")), std::chrono::seconds(20)));
    EXPECT_EQ(runTask(store.read(key), std::chrono::seconds(20)), QStringLiteral("second"));
    ASSERT_TRUE(runTask(store.write(key, std::nullopt), std::chrono::seconds(20)));
    EXPECT_EQ(runTask(store.read(key), std::chrono::seconds(20)), std::nullopt);
    // Nothing went to the file store.
    EXPECT_FALSE(QDir(config.fileFolder).exists());
}
