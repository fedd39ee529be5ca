// The deployment settings the start-up builds the services from: the app key and the
// analytics options, their checks, and the environment made of them.
#include "app/foundation/services/analytics_options.h"
#include "app/main/register_services.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/main/app_main.h"
#include "velmor/engine/engine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmor::app;

// An app key of 44 characters must decode to 32 bytes: base64 turns 30 bytes into 40 characters
// and the last 2 bytes into 3 characters plus one "=". Checking both numbers catches a key of the
// right length whose characters do not decode.
TEST(StartupSettings, TheCompiledInAppKeyAndAnalyticsOptionsHaveTheirForms)
{
    const DeploymentSettings settings = DeploymentSettings::compiledDefault();
    const QString& key = settings.appKey();
    ASSERT_EQ(key.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(key.toLatin1()).size(), 32);

    const auto& options = settings.analyticsOptions();
    // A fatal check, since the lines below index entries 0 to 2.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].bundleId, QStringLiteral("com.zorvane.mac"));
    EXPECT_EQ(options[1].bundleId, QStringLiteral("com.zorvane.macos"));
    EXPECT_EQ(options[2].bundleId, QStringLiteral("com.brellonet.app"));
    // The group captures the 12 digits after "1:". The loop compares them with the entry's own
    // senderId, so an app id that has the right form but belongs to another sender fails.
    const QRegularExpression appId(QStringLiteral("^1:(\\d{12}):ios:[0-9a-f]{22}$"));
    for (const auto& entry : options) {
        EXPECT_EQ(entry.apiKey.size(), 39);
        EXPECT_EQ(entry.apiKey, options[0].apiKey);
        EXPECT_EQ(entry.senderId, options[0].senderId);
        EXPECT_EQ(entry.projectId, options[0].projectId);
        EXPECT_EQ(entry.storageBucket, options[0].storageBucket);
        const auto match = appId.match(entry.appId);
        ASSERT_TRUE(match.hasMatch()) << entry.appId.toStdString();
        EXPECT_EQ(match.captured(1), entry.senderId);
    }
    EXPECT_NE(options[0].appId, options[1].appId);
    EXPECT_NE(options[1].appId, options[2].appId);
}

// Each overlay breaks one setting, and the error must name the dotted path of that setting. For
// options the path includes the bundle id, which itself contains dots.
TEST(StartupSettings, ABadKeyOrOptionIsRejectedByItsNameWithoutItsValue)
{
    struct Case {
        const char* overlay;
        const char* key;
    };
    // Rows two and three vary the key that row five uses in full: one drops the closing "=", the
    // other has "_" where "8" stood, a character outside the standard base64 alphabet. Row five
    // keeps that key intact, so the error must point at the extra "iv" instead. The app_id with
    // twelve ones fits the pattern of the test above, which leaves its sender number as the reason
    // to refuse it. An unlisted bundle id is refused even with an empty object.
    const Case cases[] = {
        {R"({"encryption": {"app_key": "c2hvcnQ="}})", "encryption.app_key"},
        {R"({"encryption": {"app_key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"}})", "encryption.app_key"},
        {R"({"encryption": {"app_key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh_="}})", "encryption.app_key"},
        {R"({"encryption": {"app_key": 7}})", "encryption.app_key"},
        {R"({"encryption": {"app_key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "iv": "x"}})", "encryption.iv"},
        {R"({"analytics": {"options": {"com.zorvane.mac": {"api_key": "short"}}}})",
         "analytics.options.com.zorvane.mac.api_key"},
        {R"({"analytics": {"options": {"com.zorvane.macos": {"sender_id": "12345"}}}})",
         "analytics.options.com.zorvane.macos.sender_id"},
        {R"({"analytics": {"options": {"com.brellonet.app": {"app_id": "1:697747080731:android:660d76e74b2334b83f01e1"}}}})",
         "analytics.options.com.brellonet.app.app_id"},
        {R"({"analytics": {"options": {"com.brellonet.app": {"app_id": "1:111111111111:ios:660d76e74b2334b83f01e1"}}}})",
         "analytics.options.com.brellonet.app.app_id"},
        {R"({"analytics": {"options": {"com.zorvane.mac": {"project_id": ""}}}})",
         "analytics.options.com.zorvane.mac.project_id"},
        {R"({"analytics": {"options": {"org.example.other": {}}}})", "analytics.options.org.example.other"},
        {R"({"analytics": {"option": {}}})", "analytics.option"},
    };
    for (const auto& c : cases) {
        try {
            (void)DeploymentSettings::fromOverride(c.overlay);
            // Reached when no exception came; the failure is recorded and the loop goes on with
            // the next row.
            ADD_FAILURE() << "accepted: " << c.overlay;
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.key(), QString::fromLatin1(c.key)) << error.what();
            const std::string what = error.what();
            // These are pieces of values used in the overlays. The message may name the setting
            // but must not quote what was given for it.
            for (const char* secret : {"AAECAwQF", "697747080731", "c2hvcnQ"})
                EXPECT_EQ(what.find(secret), std::string::npos) << what;
        }
    }
}

TEST(StartupSettings, TheEnvironmentCarriesTheKeyAndTheOptionsByBundleId)
{
    velmor::engine::Engine engine;
    const DeploymentSettings settings = DeploymentSettings::compiledDefault();
    // The environment holds pointers into the engine. The engine is declared first and so
    // destroyed last, which keeps them valid for the life of this local.
    ServiceEnvironment environment = serviceEnvironmentFor(engine);
    EXPECT_EQ(environment.plugins, &engine.registry());
    EXPECT_EQ(environment.appMessenger, &engine.appMessenger());
    EXPECT_EQ(environment.appKey, settings.appKey());
    ASSERT_EQ(environment.analyticsOptions.size(), 3u);
    const AnalyticsOptions& macos = environment.analyticsOptions.at(QStringLiteral("com.zorvane.macos"));
    EXPECT_EQ(QString::fromStdString(macos.appId), settings.analyticsOptions()[1].appId);
    EXPECT_EQ(macos.bundleId, "com.zorvane.macos");
    EXPECT_EQ(QString::fromStdString(macos.messagingSenderId), settings.analyticsOptions()[1].senderId);

    // Once the environment is set, the key never reaches the log.
    QTemporaryDir dir;
    // The folder is set before the loggers are created, so that logs.txt ends up in the temporary
    // directory where it is read back below.
    resetLoggingForTesting();
    setLogFolder(dir.path());
    environment.developmentBuild = true;
    setServiceEnvironment(environment);
    createLoggers();
    // The key is logged once inside a longer message and once as the whole message, so removing it
    // must work in both positions.
    logProduction(QStringLiteral("key: ") + settings.appKey());
    logDebug(settings.appKey());
    QFile log(QDir(dir.path()).filePath(QStringLiteral("logs.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Without this check an empty log would also pass the next one, and nothing would be proved
    // about the key.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(settings.appKey().toLatin1()));
    EXPECT_TRUE(analyticsOptionsFor(QStringLiteral("com.brellonet.app")).appId
                == settings.analyticsOptions()[2].appId.toStdString());
    // Logging, the app key and the environment outlive this test, so they are put back for the
    // tests that follow in the same process.
    resetLoggingForTesting();
    setAppKey(QString());
    setServiceEnvironment(ServiceEnvironment{});
}
