#include "platform/platform_plugins.h"
#include "tests/support/file_mode.h"
#include "tests/support/run_task.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/analytics.h"
#include "velmor/engine/plugins/directories.h"
#include "velmor/engine/plugins/hosted_service_core.h"
#include "velmor/engine/plugins/package_info.h"
#include "velmor/engine/plugins/preference_store.h"
#include "velmor/engine/plugins/secure_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace velmor;

// The storage, analytics and identity plugins keep their places in the fixed order of the
// platform kinds, and each publishes its interface.
TEST(PlatformPlugins, RegistersTheStorageAndIdentityPluginsInTheirPlaces)
{
    // The data folder goes below a folder of the test's own.
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    engine::Engine engine;
    ASSERT_TRUE(platform::registerPlatformPlugins(engine.registry()));
    const std::vector<std::string> names = engine.registry().pluginNames();
    const std::vector<std::string> ours{platform::kAnalyticsPlugin, platform::kHostedServiceCorePlugin,
                                        platform::kSecureStorePlugin, platform::kPackageInfoPlugin,
                                        platform::kDirectoriesPlugin, platform::kPreferencesPlugin};
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        if (std::find(ours.begin(), ours.end(), name) != ours.end())
            seen.push_back(name);
    }
    EXPECT_EQ(seen, ours);

    const auto& registry = engine.registry();
    EXPECT_NE(registry.plugin<engine::plugins::AnalyticsBackend>(), nullptr);
    EXPECT_NE(registry.plugin<engine::plugins::HostedServiceCore>(), nullptr);
    EXPECT_NE(registry.plugin<engine::plugins::SecureStorePlugin>(), nullptr);
    EXPECT_NE(registry.plugin<engine::plugins::PreferenceStore>(), nullptr);
    const auto* directories = registry.plugin<engine::plugins::Directories>();
    ASSERT_NE(directories, nullptr);
    ASSERT_TRUE(directories->applicationSupport().has_value());
    EXPECT_TRUE(directories->applicationSupport()->startsWith(home.path()));
    EXPECT_TRUE(QDir(*directories->applicationSupport()).exists());
    const auto* package = registry.plugin<engine::plugins::PackageInfoProvider>();
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(package->packageInfo().version.isEmpty());
    EXPECT_FALSE(package->packageInfo().packageName.isEmpty());
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

// Logs aside (their writer has its own test), what the client writes holds hosts, addresses,
// countries and ids: the data folder and every folder made on the way are 0700, and the
// preferences and the analytics record 0600, also where an older run left them open.
TEST(PlatformPlugins, WhatTheClientWritesIsTheUsersAlone)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const QString dataHome = QDir(home.path()).filePath(QStringLiteral("made/on/the/way"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    {
        engine::Engine engine;
        ASSERT_TRUE(platform::registerPlatformPlugins(engine.registry()));
        const auto& registry = engine.registry();
        const std::optional<QString> data = registry.plugin<engine::plugins::Directories>()->applicationSupport();
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(velmor::test::fileMode(*data), 0700U);
        for (QString folder = QFileInfo(*data).absolutePath(); folder.startsWith(QDir(home.path()).filePath("made"));
             folder = QFileInfo(folder).absolutePath())
            EXPECT_EQ(velmor::test::fileMode(folder), 0700U) << folder.toStdString();

        // A data folder and an analytics record an older run left readable by others.
        QFile::setPermissions(*data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                         | QFileDevice::ExeOther);
        const QString analytics = QDir(*data).filePath(QStringLiteral("analytics.jsonl"));
        {
            QFile old(analytics);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            ASSERT_TRUE(old.setPermissions(old.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        EXPECT_EQ(registry.plugin<engine::plugins::Directories>()->applicationSupport(), data);
        EXPECT_EQ(velmor::test::fileMode(*data), 0700U);

        auto* preferences = registry.plugin<engine::plugins::PreferenceStore>();
        ASSERT_TRUE(app::runTask(preferences->setValue(QStringLiteral("host"), QStringLiteral("https://h.example"))));
        EXPECT_EQ(velmor::test::fileMode(QDir(*data).filePath(QStringLiteral("preferences.json"))), 0600U);
        ASSERT_TRUE(app::runTask(registry.plugin<engine::plugins::AnalyticsBackend>()->logEvent("start", {})));
        EXPECT_EQ(velmor::test::fileMode(analytics), 0600U);
    }
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

// Without a data folder of the user's own, nothing is registered and nothing is written: not
// into the temporary folder, which others share, nor into a folder another user may move
// aside or planted first. The reason names the folder.
TEST(PlatformPlugins, WithoutAPrivateDataFolderNothingIsRegisteredOrWritten)
{
    QTemporaryDir root;
    const QDir base(root.path());
    // A data home below a plain file cannot be made, even by root.
    {
        QFile file(base.filePath(QStringLiteral("file")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder anyone may write to, without the sticky bit.
    ASSERT_TRUE(base.mkdir(QStringLiteral("open")));
    ASSERT_EQ(::chmod(QFile::encodeName(base.filePath(QStringLiteral("open"))).constData(), 0777), 0);
    // A data folder another user made first (only root can plant one in a test).
    const QString planted = base.filePath(QStringLiteral("planted"));
    bool plantedMade = false;
    if (::getuid() == 0) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(planted));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        ASSERT_TRUE(QDir().mkpath(folder));
        plantedMade = ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
    }
    std::vector<QString> dataHomes{base.filePath(QStringLiteral("file/data")),
                                   base.filePath(QStringLiteral("open/data"))};
    if (plantedMade)
        dataHomes.push_back(planted);

    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    const QByteArray previousTemp = qgetenv("TMPDIR");
    for (const QString& dataHome : dataHomes) {
        const QString temp = base.filePath(QStringLiteral("tmp-%1").arg(QFileInfo(dataHome).dir().dirName()));
        ASSERT_TRUE(base.mkpath(temp));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("TMPDIR", QFile::encodeName(temp));
        engine::Engine engine;
        QString problem;
        EXPECT_FALSE(platform::registerPlatformPlugins(engine.registry(), &problem)) << dataHome.toStdString();
        EXPECT_TRUE(engine.registry().pluginNames().empty()) << dataHome.toStdString();
        EXPECT_NE(problem.indexOf(dataHome), -1) << problem.toStdString();
        EXPECT_TRUE(QDir(temp).isEmpty()) << dataHome.toStdString();
    }
    qputenv("XDG_DATA_HOME", previousData);
    qputenv("TMPDIR", previousTemp);
    if (previousData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    if (previousTemp.isEmpty())
        qunsetenv("TMPDIR");
}

// A run killed just before a rename leaves its temporary copy; the next start removes the
// ones that have not changed for a while, in the data folder and the secure store's, and
// keeps a copy that may belong to a write going on now.
TEST(PlatformPlugins, TheStartRemovesTemporaryFilesAKilledRunLeft)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString secure = QDir(data).filePath(QStringLiteral("secure_store"));
    ASSERT_TRUE(QDir().mkpath(secure));
    const auto make = [](const QString& path, bool old) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (file.write("{}") != 2 || !file.flush())
            return false;
        return !old || file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
    };
    struct Case {
        QString path;
        bool old;
        bool stays;
    };
    const std::vector<Case> cases{
        {QDir(data).filePath(QStringLiteral("preferences.json.aB3dE9")), true, false},
        {QDir(secure).filePath(QStringLiteral("velmor_default.json.Zq81Lm")), true, false},
        {QDir(secure).filePath(QStringLiteral("velmor_default.key.4242.new")), true, false},
        {QDir(data).filePath(QStringLiteral("preferences.json.Xy12zW")), false, true},
        {QDir(data).filePath(QStringLiteral("preferences.json")), true, true},
        {QDir(secure).filePath(QStringLiteral("velmor_default.key")), true, true},
        {QDir(data).filePath(QStringLiteral("notes.txt.aB3dE9")), true, true},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(make(c.path, c.old)) << c.path.toStdString();
    {
        engine::Engine engine;
        ASSERT_TRUE(platform::registerPlatformPlugins(engine.registry()));
    }
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(c.path), c.stays) << c.path.toStdString();
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}
