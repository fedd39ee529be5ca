// Runs the secure store against a real Secret Service. Started by run_with_secret_service.sh
// inside its own D-Bus session with an unlocked keyring; on its own it skips.
#include "app/foundation/storage/secure_store.h"
#include "platform/linux_secure_store.h"
#include "tests/support/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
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

namespace {

// A stand-in Secret Service on its own connection to the private session bus.
class StandInSecretService final : public QDBusVirtualObject {
public:
    enum class Mode { NeverAnswers, Refuses, NoDefaultKeyring };

    explicit StandInSecretService(Mode mode)
        : m_mode(mode), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in-secrets")))
    {
        m_registered = m_bus.isConnected()
                       && m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)
                       && m_bus.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
    ~StandInSecretService() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-secrets"));
    }

    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] const QStringList& calls() const { return m_calls; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        m_calls.append(message.member());
        switch (m_mode) {
        case Mode::NeverAnswers:
            return true;
        case Mode::Refuses:
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("refused")));
            return true;
        case Mode::NoDefaultKeyring:
            if (message.member() == QLatin1String("ReadAlias"))
                connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))));
            else
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"),
                                                         QStringLiteral("no such collection")));
            return true;
        }
        return false;
    }

private:
    Mode m_mode;
    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_calls;
};

class UnusableSecretService : public ::testing::TestWithParam<StandInSecretService::Mode> {};

} // namespace

// Whatever the Secret Service does short of working, the start-up waits at most the probe's
// time-out, the files serve the run without a prompt being asked for, and nothing is lost.
TEST_P(UnusableSecretService, TheFilesServeTheRunWithinTheProbeTimeOut)
{
    if (qEnvironmentVariableIsEmpty("VELMOR_PRIVATE_SESSION_BUS"))
        GTEST_SKIP() << "no private session bus: run through run_with_secret_service.sh --no-keyring";
    EXPECT_LE(LinuxSecureStorePlugin::Config{}.probeTimeout, std::chrono::seconds(2));
    StandInSecretService service(GetParam());
    ASSERT_TRUE(service.registered());

    QTemporaryDir dir;
    LinuxSecureStorePlugin::Config config;
    config.fileFolder = dir.filePath(QStringLiteral("secure"));
    config.probeTimeout = std::chrono::milliseconds(400);
    LinuxSecureStorePlugin plugin(config);
    SecureStore store(plugin.open(secureStoreOptions(QStringLiteral("velmor-test"))), AppCipher(kKey));

    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(runTask(store.write(QStringLiteral("nodes"), QStringLiteral("[\"n-1\"]")), std::chrono::seconds(10)));
    EXPECT_LT(waited.elapsed(), 1500) << "the first write waited past the probe's time-out";
    EXPECT_EQ(runTask(plugin.backendName()), QStringLiteral("file"));
    ASSERT_TRUE(runTask(store.write(QStringLiteral("regionData"), QStringLiteral("{}")), std::chrono::seconds(10)));
    EXPECT_EQ(runTask(store.read(QStringLiteral("nodes")), std::chrono::seconds(10)), QStringLiteral("[\"n-1\"]"));
    EXPECT_EQ(runTask(store.read(QStringLiteral("regionData")), std::chrono::seconds(10)), QStringLiteral("{}"));
    EXPECT_LT(waited.elapsed(), 3000);
    EXPECT_TRUE(QFile::exists(QDir(config.fileFolder).filePath(QStringLiteral("velmor-test_app_config_service.json"))));
    // Only the probe's question reached the service: nothing that could open a prompt.
    EXPECT_EQ(service.calls(), QStringList{QStringLiteral("ReadAlias")});
}

INSTANTIATE_TEST_SUITE_P(Modes, UnusableSecretService,
                         ::testing::Values(StandInSecretService::Mode::NeverAnswers, StandInSecretService::Mode::Refuses,
                                           StandInSecretService::Mode::NoDefaultKeyring));
