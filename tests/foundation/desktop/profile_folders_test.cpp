// A run's own profile (scripts/run with VELMOR_PROFILE): the shell function that the script
// runs points the folders the platform layer gives into the profile, downloads included,
// rather than at the real ones of $HOME, and the image cache with them.
#include "platform/standard_directories.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace velmor {
namespace {

// The environment after the script library's use_profile for `profile`.
std::map<QByteArray, QByteArray> profileEnvironment(const QString& profile)
{
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral(". \"$0scripts/lib.sh\" && use_profile \"$1\" && env -0"),
                 QString::fromUtf8(test::paths::sourceRoot()), profile});
    std::map<QByteArray, QByteArray> values;
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
        ADD_FAILURE() << shell.readAllStandardError().toStdString();
        return values;
    }
    for (const QByteArray& line : shell.readAllStandardOutput().split('\0')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values[line.left(equals)] = line.mid(equals + 1);
    }
    return values;
}

class ProfileFolders : public ::testing::Test {
protected:
    ~ProfileFolders() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    void use(const std::map<QByteArray, QByteArray>& environment)
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            if (!m_saved.count(name))
                m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
            const auto it = environment.find(name);
            ASSERT_NE(it, environment.end()) << name;
            qputenv(name, it->second);
        }
    }

    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

TEST_F(ProfileFolders, TheClientsDownloadsAndDocumentsLieInTheProfile)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    use(profileEnvironment(profile.path()));
    const platform::StandardDirectories folders;
    const QDir root(profile.path());
    EXPECT_EQ(folders.downloads(), root.filePath(QStringLiteral("downloads")));
    EXPECT_EQ(folders.documents(), root.filePath(QStringLiteral("documents")));
    EXPECT_TRUE(folders.applicationSupport().value_or(QString()).startsWith(root.filePath(QStringLiteral("data"))));
    // The image cache too: a profile shares no cache with the user's own runs.
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                    .startsWith(root.filePath(QStringLiteral("cache")) + QLatin1Char('/')))
        << QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();

    // A second run keeps the profile's own choice of folders.
    QFile dirs(root.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write(QByteArray("XDG_DOWNLOAD_DIR=\"") + QFile::encodeName(root.filePath(QStringLiteral("saved"))) + "\"\n");
    dirs.close();
    use(profileEnvironment(profile.path()));
    EXPECT_EQ(folders.downloads(), root.filePath(QStringLiteral("saved")));
}

} // namespace
} // namespace velmor
