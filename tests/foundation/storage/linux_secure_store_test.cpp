#include "platform/linux_secure_store.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmor;
using velmor::app::runTask;
using engine::plugins::SecureStoreError;
using platform::LinuxSecureStorePlugin;

namespace {

LinuxSecureStorePlugin::Config fileConfig(const QString& folder)
{
    LinuxSecureStorePlugin::Config config;
    config.fileFolder = folder;
    config.forced = LinuxSecureStorePlugin::Backend::File;
    return config;
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

} // namespace

TEST(FileSecureStore, StoresReplacesAndRemovesValues)
{
    QTemporaryDir dir;
    LinuxSecureStorePlugin plugin(fileConfig(dir.filePath(QStringLiteral("secure"))));
    EXPECT_EQ(runTask(plugin.backendName()), QStringLiteral("file"));
    auto store = plugin.open({QStringLiteral("brello_app_config_service"), true});
    EXPECT_EQ(store->storeName(), QStringLiteral("brello_app_config_service"));

    auto read = runTask(store->read(QStringLiteral("user")));
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.value, std::nullopt);
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("one"))).ok());
    ASSERT_TRUE(runTask(store->write(QStringLiteral("deviceID"), QStringLiteral("d"))).ok());
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("two"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("user"))).value, QStringLiteral("two"));
    EXPECT_TRUE(runTask(store->remove(QStringLiteral("user"))).ok());
    EXPECT_TRUE(runTask(store->remove(QStringLiteral("never"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("user"))).value, std::nullopt);
    EXPECT_EQ(runTask(store->read(QStringLiteral("deviceID"))).value, QStringLiteral("d"));

    // Stores of other names, and the default store, are separate files.
    auto other = plugin.open({QStringLiteral("zorvane_app_config_service"), true});
    auto fallback = plugin.open({});
    EXPECT_EQ(runTask(other->read(QStringLiteral("deviceID"))).value, std::nullopt);
    ASSERT_TRUE(runTask(fallback->write(QStringLiteral("SharedPreferences"), QStringLiteral("{}"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("SharedPreferences"))).value, std::nullopt);
}

TEST(FileSecureStore, KeepsItsFilesToTheUser)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    LinuxSecureStorePlugin plugin(fileConfig(folder));
    auto store = plugin.open({QStringLiteral("brello_app_config_service"), true});
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("v"))).ok());
    const QString file = QDir(folder).filePath(QStringLiteral("brello_app_config_service.json"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    // A second write keeps the mode.
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("w"))).ok());
    EXPECT_EQ(modeOf(file), 0600);
}

TEST(FileSecureStore, ReportsPermissionProblemsAsPathAccess)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop reads or writes";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    LinuxSecureStorePlugin plugin(fileConfig(folder));
    auto store = plugin.open({QStringLiteral("s"), true});
    ASSERT_TRUE(runTask(store->write(QStringLiteral("k"), QStringLiteral("old"))).ok());
    const QString file = QDir(folder).filePath(QStringLiteral("s.json"));
    QFile::setPermissions(file, QFileDevice::Permissions());
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).error, SecureStoreError::PathAccess);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(runTask(store->write(QStringLiteral("k"), QStringLiteral("new"))).error, SecureStoreError::PathAccess);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).value, QStringLiteral("old"));
}

TEST(FileSecureStore, SetsADamagedStoreAsideInsteadOfRefusingEveryWrite)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("s.json"));
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"k\": \"trunc");
    }
    LinuxSecureStorePlugin plugin(fileConfig(folder));
    auto store = plugin.open({QStringLiteral("s"), true});
    const auto read = runTask(store->read(QStringLiteral("k")));
    EXPECT_EQ(read.error, SecureStoreError::Platform);
    ASSERT_TRUE(runTask(store->write(QStringLiteral("k"), QStringLiteral("fresh"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).value, QStringLiteral("fresh"));
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".damaged")));
}

TEST(FileSecureStore, NamesFilesOnlyWithSafeCharacters)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"brello_app_config_service", "brello_app_config_service"},
        {"../../etc/passwd", "etcpasswd"},
        {".hidden", "hidden"},
        {"a b/c\\d", "abcd"},
        {"名前", "store"},
        {"", "store"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::safeStoreFileName(QString::fromUtf8(c.name)), QString::fromLatin1(c.file)) << c.name;
}

// Without a session bus, the probe falls back to files at once, and the choice is kept.
TEST(SecureStoreProbe, FallsBackToFilesWithoutASecretService)
{
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmor-test-bus");
    QTemporaryDir dir;
    LinuxSecureStorePlugin::Config config;
    config.fileFolder = dir.filePath(QStringLiteral("secure"));
    config.probeTimeout = std::chrono::milliseconds(3000);
    LinuxSecureStorePlugin plugin(config);
    auto store = plugin.open({QStringLiteral("s"), true});
    ASSERT_TRUE(runTask(store->write(QStringLiteral("k"), QStringLiteral("v")), std::chrono::seconds(10)).ok());
    EXPECT_EQ(runTask(plugin.backendName()), QStringLiteral("file"));
    EXPECT_TRUE(QFile::exists(QDir(config.fileFolder).filePath(QStringLiteral("s.json"))));
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).value, QStringLiteral("v"));
    if (previous.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}
