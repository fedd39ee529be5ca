// A profile seeded for a returning stand-in user holds this device's id as the stand-in's
// token record of the seeded session names it, so the devices page marks that session as
// this device and offers no sign-out for it.
#include "app/account/screens/devices_page_state.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/bounded_json.h"
#include "platform/linux_secure_store.h"
#include "platform/standard_directories.h"
#include "tests/support/run_task.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// A file that cannot be opened or parsed gives a null value. contains("users") is false on that,
// so the test stops at its first assertion instead of passing over an empty list.
Json usersFixture()
{
    QFile file(QString::fromUtf8(velmor::test::paths::usersFixture()));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return parseJsonOrNone(file.readAll().toStdString()).value_or(Json());
}

// Sets XDG_DATA_HOME and the client's names for the test's life, as the seed sees them.
class SeededProfile {
public:
    // The old values are taken in the initialiser list, before the body changes them. All three
    // settings belong to the whole process, so the destructor has to put them back for the tests
    // that run later.
    SeededProfile()
        : m_oldData(qgetenv("XDG_DATA_HOME"))
        , m_oldOrganisation(QCoreApplication::organizationName())
        , m_oldName(QCoreApplication::applicationName())
    {
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
        QCoreApplication::setApplicationName(QStringLiteral("VelmorVPN"));
    }
    ~SeededProfile()
    {
        qputenv("XDG_DATA_HOME", m_oldData);
        QCoreApplication::setOrganizationName(m_oldOrganisation);
        QCoreApplication::setApplicationName(m_oldName);
    }
    Q_DISABLE_COPY_MOVE(SeededProfile)

    [[nodiscard]] bool seed(const QString& kind) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path());
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(velmor::test::paths::profileSeedProgram()), {QStringLiteral("--user=") + kind});
        // waitForFinished() is false both when the program did not start and when it runs longer
        // than 60 seconds. A crash is told apart by the exit status, so true means that the seed
        // ran to its end and returned zero.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // What the client reads as its stored device id, with the client's key.
    [[nodiscard]] std::optional<QString> storedDeviceId() const
    {
        // The key is set before appCipher() is handed to the store below, since the seeded values
        // are to be read with the client's key.
        setAppKey(DeploymentSettings::load().appKey());
        platform::StandardDirectories directories;
        const QDir data(directories.applicationSupport().value_or(QString()));
        platform::LinuxSecureStorePlugin::Config config;
        config.fileFolder = data.filePath(QStringLiteral("secure_store"));
        // The store gets a pointer to this local plugin, so the plugin is declared first and
        // destroyed last. runTask() finishes the read before either of them goes.
        platform::LinuxSecureStorePlugin plugin(config);
        const auto store = SecureStore::open(&plugin, secureStoreOptions(QStringLiteral("brello")), appCipher());
        return runTask(store->read(QStringLiteral("deviceID")));
    }

private:
    QTemporaryDir m_home;
    QByteArray m_oldData;
    QString m_oldOrganisation;
    QString m_oldName;
};

TEST(SeededDevice, TheDevicesPageMarksTheSessionTheClientHolds)
{
    const Json users = usersFixture();
    ASSERT_TRUE(users.contains("users"));
    for (const char* kind : {"free", "regular", "vip"}) {
        const Json* account = nullptr;
        // The pointer refers into `users`, which is const and outlives the loop. A record without
        // a kind compares as an empty string and is passed over; with no match the pointer stays
        // null and the assertion below names the kind.
        for (const Json& record : users["users"]) {
            if (record.value("kind", std::string()) == kind)
                account = &record;
        }
        ASSERT_NE(account, nullptr) << kind;
        // Each kind gets a profile in a temporary folder of its own, so a device id left by one
        // seed cannot satisfy the check for the next.
        SeededProfile profile;
        ASSERT_TRUE(profile.seed(QString::fromLatin1(kind))) << kind;
        const std::optional<QString> deviceId = profile.storedDeviceId();
        ASSERT_TRUE(deviceId) << kind << ": the profile holds no device id";

        // The stand-in's status answer lists the account's token records as the fixture has them.
        DevicesRouteArgs args;
        args.tokens = account->value("tokens", Json::array()).get<std::vector<Json>>();
        DevicesPageState::Dependencies dependencies;
        dependencies.deviceId = [id = *deviceId] { return id; };
        DevicesPageState page(NavigationContext{}, std::move(args), std::move(dependencies));

        const Json sessionId = (*account)["token"]["id"];
        const QVariantList rows = page.rows();
        ASSERT_EQ(rows.size(), static_cast<qsizetype>((*account)["tokens"].size())) << kind;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Rows are matched to the fixture's tokens by position, so the page has to keep their
            // order. The comparison works both ways: the session's own row must be marked as
            // current, and every other row must not be.
            const bool held = (*account)["tokens"][static_cast<std::size_t>(i)]["id"] == sessionId;
            EXPECT_EQ(rows[i].toMap().value(QStringLiteral("current")).toBool(), held) << kind << " row " << i;
        }
    }
}

} // namespace
} // namespace velmor::app
