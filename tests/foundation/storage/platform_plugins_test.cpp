#include "platform/platform_plugins.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/plugins/analytics.h"
#include "velmor/engine/plugins/directories.h"
#include "velmor/engine/plugins/hosted_service_core.h"
#include "velmor/engine/plugins/package_info.h"
#include "velmor/engine/plugins/preference_store.h"
#include "velmor/engine/plugins/secure_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    platform::registerPlatformPlugins(engine.registry());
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
