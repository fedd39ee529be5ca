// Every kind of file the client writes, on a disk that fills up under it: what was kept
// before stays as it was (never emptied or cut), no half-written replacement is left beside
// it, the writer says it failed, and once there is room again the next write goes in whole.
// The disk is full by this process's file size limit (tests/support/full_disk.h).
#include "app/foundation/files/whole_file.h"
#include "app/foundation/telemetry/log_sink.h"
#include "platform/file_preference_store.h"
#include "platform/json_file.h"
#include "platform/linux_secure_store.h"
#include "platform/local_analytics_recorder.h"
#include "tests/support/full_disk.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velmor {
namespace {
// Its own names: the test files of this program are compiled together.
namespace full_disk {

using app::runTask;

using test::FullDisk;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// One kind of file: `write(n)` writes its n-th version (true when the writer says it went in);
// `file` is where it lands. Versions grow, so that a later one never fits in an earlier's room.
struct Writer {
    const char* kind;
    std::function<bool(int)> write;
    QString file;
};

std::vector<Writer> writersIn(const QString& folder, std::vector<std::shared_ptr<void>>& keep)
{
    const auto grown = [](int version) { return std::string(static_cast<std::size_t>(200 * version), 'v'); };
    std::vector<Writer> writers;

    const QString preferences = QDir(folder).filePath(QStringLiteral("preferences.json"));
    auto store = std::make_shared<platform::FilePreferenceStore>(preferences);
    keep.push_back(store);
    writers.push_back({"preferences", [store, grown](int version) {
                           return runTask(store->setValue(QStringLiteral("consent"),
                                                          QString::fromStdString(grown(version))));
                       },
                       preferences});

    // The scheduled notifications and every other JSON file of the profile go this way.
    const QString schedules = QDir(folder).filePath(QStringLiteral("scheduled_notifications.json"));
    writers.push_back({"json file", [schedules, grown](int version) {
                           const nlohmann::ordered_json value{{"7", {{"title", grown(version)}}}};
                           return platform::writeJsonFile(schedules, value, true) == platform::FileStatus::Ok;
                       },
                       schedules});

    const QString secrets = QDir(folder).filePath(QStringLiteral("secure/store.json"));
    auto secure = std::make_shared<platform::FileSecureStorage>(QStringLiteral("s"), secrets);
    keep.push_back(secure);
    writers.push_back({"secure store", [secure, grown](int version) {
                           const auto stored = runTask(secure->write(QStringLiteral("token"), QString::fromStdString(grown(version))));
                           return stored.error == engine::plugins::SecureStoreError::None;
                       },
                       secrets});

    // Saved pictures and shared copies.
    const QString picture = QDir(folder).filePath(QStringLiteral("poster.png"));
    writers.push_back({"saved file", [picture, grown](int version) {
                           return app::saveWholeFile(picture, QByteArray::fromStdString(grown(version)));
                       },
                       picture});

    // A download, written as its pieces arrive.
    const QString download = QDir(folder).filePath(QStringLiteral("installer.pkg"));
    writers.push_back({"download", [download, grown](int version) {
                           app::WholeFileWriter file(download);
                           if (!file.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                               return false;
                           const QByteArray piece = QByteArray::fromStdString(grown(version));
                           for (int i = 0; i < 8; ++i)
                               if (!file.write(piece))
                                   return false;
                           return file.commit();
                       },
                       download});
    return writers;
}

TEST(FullDisk, EveryReplacedFileKeepsItsLastWholeVersionAndTakesTheNextOnceThereIsRoom)
{
    // 0: nothing more fits anywhere; 300: a replacement fits in part, then fails.
    for (const rlim_t room : {rlim_t(0), rlim_t(300)}) {
        QTemporaryDir dir;
        std::vector<std::shared_ptr<void>> keep;
        for (const Writer& writer : writersIn(dir.path(), keep)) {
            SCOPED_TRACE(std::string(writer.kind) + ", room " + std::to_string(room));
            const QString folder = QFileInfo(writer.file).absolutePath();
            ASSERT_TRUE(writer.write(1));
            const QByteArray kept = contents(writer.file);
            const QStringList names = namesIn(folder);
            ASSERT_FALSE(kept.isEmpty());
            {
                FullDisk full(room);
                EXPECT_FALSE(writer.write(2)) << "a write that did not go in says so";
            }
            EXPECT_EQ(contents(writer.file), kept) << "the last whole version stays";
            EXPECT_EQ(namesIn(folder), names) << "no replacement is left behind";
            ASSERT_TRUE(writer.write(3));
            EXPECT_GT(contents(writer.file).size(), kept.size());
        }
    }
}

// Files appended to record by record: a record that does not fit goes in whole later (the
// analytics log keeps it for the next try) or not at all (the log), never cut in two.
TEST(FullDisk, AppendedRecordsAreWholeOrAbsent)
{
    for (const rlim_t room : {rlim_t(0), rlim_t(1500)}) {
        SCOPED_TRACE("room " + std::to_string(room));
        QTemporaryDir dir;

        const QString events = dir.filePath(QStringLiteral("analytics/events.jsonl"));
        platform::LocalAnalyticsRecorder recorder(events);
        const std::string long_(400, 'e');
        ASSERT_TRUE(runTask(recorder.logEvent("first", {})));
        const QByteArray before = contents(events);
        {
            FullDisk full(static_cast<rlim_t>(before.size()) + room);
            for (int i = 0; i < 6; ++i)
                (void)runTask(recorder.logEvent(long_, {}));
        }
        const QByteArray during = contents(events);
        EXPECT_TRUE(during.startsWith(before));
        ASSERT_TRUE(runTask(recorder.logEvent("after", {})));
        const QList<QByteArray> lines = contents(events).trimmed().split('\n');
        ASSERT_EQ(lines.size(), 8) << "each record once, the ones that waited included";
        for (const QByteArray& line : lines)
            EXPECT_FALSE(nlohmann::json::parse(line.toStdString(), nullptr, false).is_discarded()) << line.toStdString();
        EXPECT_EQ(nlohmann::json::parse(lines.back().toStdString())["name"], "after");

        const QString logPath = dir.filePath(QStringLiteral("velmor.log"));
        app::LogSink log(logPath);
        ASSERT_TRUE(log.isWriting());
        log.write(QStringLiteral("first"));
        const QByteArray logged = contents(logPath);
        {
            FullDisk full(static_cast<rlim_t>(logged.size()) + room);
            for (int i = 0; i < 6; ++i)
                log.write(QString(400, QLatin1Char('l')));
        }
        log.write(QStringLiteral("after"));
        const QByteArray all = contents(logPath);
        const QByteArray afterRecord = all.mid(all.lastIndexOf(QByteArray("\xE2\x94\x8C")));
        EXPECT_TRUE(all.startsWith(logged));
        EXPECT_TRUE(afterRecord.contains("after") && afterRecord.endsWith('\n'));
        // Whole records only: as many openings as closings, and the text between is whole.
        EXPECT_EQ(all.count("\xE2\x94\x8C"), all.count("\xE2\x94\x94"));
        for (const QByteArray& line : all.split('\n')) {
            if (line.contains(QByteArray(8, 'l'))) {
                EXPECT_TRUE(line.endsWith(QByteArray(400, 'l'))) << "a cut record";
            }
        }
    }
}

} // namespace full_disk
} // namespace
} // namespace velmor
