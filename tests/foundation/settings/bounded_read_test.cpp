// Settings and store files read under a bound: a regular file (or a resource compiled into the
// program) is read whole up to its bound; a device, a pipe or a folder is never read (and a
// pipe is opened without waiting for a writer); a file past the bound, or one that grows past
// it while read, is refused with a line that names the file and the bound.
#include "app/foundation/files/bounded_read.h"
#include "app/foundation/settings/deployment_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace velmor::app {
namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(BoundedRead, ReadsOnlyARegularFileWithinItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeBytes(dir.filePath("small"), "{}");
    writeBytes(dir.filePath("at-bound"), QByteArray(1024, 'x'));
    writeBytes(dir.filePath("past-bound"), QByteArray(1025, 'x'));
    writeBytes(dir.filePath("empty"), QByteArray());
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("small"), dir.filePath("link")));
    using Status = BoundedRead::Status;
    struct Case {
        const char* name;
        QString path;
        Status status;
        const char* reason;
    };
    const Case cases[] = {
        {"a small file", dir.filePath("small"), Status::Read, ""},
        {"a file at the bound", dir.filePath("at-bound"), Status::Read, ""},
        {"an empty file", dir.filePath("empty"), Status::Read, ""},
        {"a link to a file", dir.filePath("link"), Status::Read, ""},
        {"a file past the bound", dir.filePath("past-bound"), Status::TooLarge, "larger than 1 KiB"},
        {"a device", QStringLiteral("/dev/zero"), Status::NotAFile, "not a regular file"},
        {"a pipe nobody writes to", dir.filePath("pipe"), Status::NotAFile, "not a regular file"},
        {"a folder", dir.path(), Status::NotAFile, "not a regular file"},
        {"no file", dir.filePath("missing"), Status::Missing, "does not exist"},
        // Its size says 0; what it holds grows past the bound as it is read.
        {"a file larger than it says", QStringLiteral("/proc/self/maps"), Status::TooLarge, "larger than 1 KiB"},
        {"a resource past the bound", QStringLiteral(":/velmor/test/deployment_settings.json"), Status::TooLarge,
         "larger than 1 KiB"},
        {"no such resource", QStringLiteral(":/velmor/test/missing.json"), Status::Missing, "does not exist"},
    };
    const BoundedRead resource = readBoundedFile(QStringLiteral(":/velmor/test/deployment_settings.json"), 64 * 1024);
    ASSERT_EQ(resource.status, Status::Read) << resource.error.toStdString();
    EXPECT_TRUE(resource.bytes.startsWith('{'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedRead read = readBoundedFile(c.path, 1024);
        EXPECT_EQ(read.status, c.status);
        if (c.status == Status::Read) {
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(read.bytes, file.readAll());
            EXPECT_TRUE(read.error.isEmpty());
        } else {
            EXPECT_TRUE(read.bytes.isEmpty());
            EXPECT_TRUE(read.error.contains(c.path)) << read.error.toStdString();
            EXPECT_TRUE(read.error.contains(QString::fromLatin1(c.reason))) << read.error.toStdString();
            EXPECT_FALSE(read.error.contains('\n'));
        }
    }
}

TEST(DeploymentSettings, ADeviceAPipeOrAHugeFileNamedByTheEnvironmentIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    writeBytes(dir.filePath("huge.json"), R"({"signing": {"constant": ")" + QByteArray(10 << 20, 'f') + R"("}})");
    struct Case {
        QString path;
        const char* reason;
    };
    for (const Case& c : {Case{QStringLiteral("/dev/zero"), "not a regular file"}, Case{dir.filePath("pipe"), "not a regular file"},
                          Case{dir.filePath("huge.json"), "larger than 256 KiB"}}) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_EQ(::setenv(DeploymentSettings::kEnvironmentVariable, QFile::encodeName(c.path).constData(), 1), 0);
        try {
            (void)DeploymentSettings::load();
            ADD_FAILURE() << "read";
        } catch (const SettingsError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(c.reason)) << error.what();
        }
    }
    ::unsetenv(DeploymentSettings::kEnvironmentVariable);
}

} // namespace
} // namespace velmor::app
