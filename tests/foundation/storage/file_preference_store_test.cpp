/*
 * Exercises the preference store through real files in a temporary directory. The tests write
 * through one store instance, then check the result by parsing the file directly or by opening
 * another instance on the same path, so an answer from memory cannot hide a bad file. They cover
 * value types, removal and reloading, failed writes, values that JSON cannot hold, damaged
 * content, a pipe in the file's place and a writer process killed while it writes. Store changes
 * are tasks that runTask drives to their result, while value, keys and containsKey answer
 * directly.
 */
#include "platform/file_preference_store.h"
#include "tests/support/run_task.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmor;
using velmor::app::runTask;
using Value = engine::plugins::PreferenceStore::Value;

namespace {

// Parses the file apart from the store. A file that cannot be opened gives a JSON null and broken
// text gives a discarded value, since exceptions are turned off in parse; neither is an object nor
// equals the objects expected here.
nlohmann::json readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

} // namespace

TEST(FilePreferenceStore, KeepsEachValueWithItsTypeAcrossInstances)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // The pairs are chosen to be easily confused: 3, 3.0 and "3" must come back as three different
    // types. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through a real
    // would return 9007199254740992.
    const std::pair<QString, Value> values[] = {
        {QStringLiteral("flag"), Value(true)},
        {QStringLiteral("count"), Value(qint64(3))},
        {QStringLiteral("big"), Value(qint64(9007199254740993LL))},
        {QStringLiteral("whole real"), Value(3.0)},
        {QStringLiteral("real"), Value(0.1)},
        {QStringLiteral("text"), Value(QStringLiteral("3"))},
        {QStringLiteral("ünïcode"), Value(QStringLiteral("名前 \"quoted\"\n"))},
        {QStringLiteral("list"), Value(QStringList{"a", "", "c"})},
        {QStringLiteral("empty list"), Value(QStringList{})},
    };
    {
        // This instance is gone before the next one opens, so the values compared below can only
        // come from the file.
        platform::FilePreferenceStore store(path);
        for (const auto& [key, value] : values)
            ASSERT_TRUE(runTask(store.setValue(key, value))) << key.toStdString();
    }
    platform::FilePreferenceStore reopened(path);
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(reopened.value(key).has_value());
        // The index is the variant's type. Checking it separately makes a failure say whether the
        // type or the content was lost.
        EXPECT_EQ(reopened.value(key)->index(), value.index());
        EXPECT_EQ(*reopened.value(key), value);
    }
    EXPECT_EQ(reopened.keys().size(), qsizetype(std::size(values)));
}

TEST(FilePreferenceStore, RemovesAndReloads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    platform::FilePreferenceStore store(path);
    ASSERT_TRUE(runTask(store.setValue(QStringLiteral("a"), Value(true))));
    ASSERT_TRUE(runTask(store.setValue(QStringLiteral("b"), Value(false))));
    EXPECT_TRUE(runTask(store.remove(QStringLiteral("a"))));
    // Removing a key that was never stored counts as success.
    EXPECT_TRUE(runTask(store.remove(QStringLiteral("never"))));
    EXPECT_FALSE(store.containsKey(QStringLiteral("a")));
    EXPECT_EQ(readFile(path), nlohmann::json::parse(R"({"b":false})"));

    platform::FilePreferenceStore other(path);
    ASSERT_TRUE(runTask(other.setValue(QStringLiteral("c"), Value(QStringLiteral("x")))));
    // Another instance's write is not noticed by itself; this store keeps answering from what it
    // last loaded until reload is called.
    EXPECT_FALSE(store.containsKey(QStringLiteral("c")));
    EXPECT_TRUE(runTask(store.reload()));
    EXPECT_TRUE(store.containsKey(QStringLiteral("c")));
}

TEST(FilePreferenceStore, AFailedWriteChangesNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop writes";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("preferences.json"));
    platform::FilePreferenceStore store(path);
    ASSERT_TRUE(runTask(store.setValue(QStringLiteral("a"), Value(qint64(1)))));
    // Without write permission on the folder nothing can be created or renamed in it, although the
    // file itself stays writable. The two failures below therefore depend on the store needing a
    // new entry beside the file.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(runTask(store.setValue(QStringLiteral("a"), Value(qint64(2)))));
    EXPECT_FALSE(runTask(store.remove(QStringLiteral("a"))));
    // A refused change must not show in memory either, or the store would disagree with its file
    // until the next reload.
    EXPECT_EQ(store.value(QStringLiteral("a")), Value(qint64(1)));
    // Permission to write is given back so that the temporary directory can delete its contents.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readFile(path), nlohmann::json::parse(R"({"a":1})"));
}

TEST(FilePreferenceStore, RefusesRealsThatJsonCannotHold)
{
    QTemporaryDir dir;
    platform::FilePreferenceStore store(dir.filePath(QStringLiteral("preferences.json")));
    // JSON has no notation for NaN, and the library would write null in its place, so the store
    // has to refuse the value before it reaches the file.
    EXPECT_FALSE(runTask(store.setValue(QStringLiteral("nan"), Value(std::nan("")))));
    EXPECT_FALSE(store.containsKey(QStringLiteral("nan")));
}

TEST(FilePreferenceStore, StartsEmptyOnADamagedFileAndSkipsForeignValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Cut off in the middle of "true". The inner scope closes the file, so the bytes are on
        // disk before the store looks.
        file.write("{\"a\": tru");
    }
    platform::FilePreferenceStore damaged(path);
    EXPECT_TRUE(damaged.keys().isEmpty());
    // The damaged file is kept aside before anything replaces it, and stays there.
    const QString aside = path + QStringLiteral(".damaged");
    // Compares raw bytes, because the damaged text cannot be parsed. A missing file gives an empty
    // array, which differs from each content expected below.
    const auto contentOf = [](const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    EXPECT_EQ(contentOf(aside), QByteArray("{\"a\": tru"));
    ASSERT_TRUE(runTask(damaged.setValue(QStringLiteral("b"), Value(true))));
    EXPECT_EQ(readFile(path), nlohmann::json::parse(R"({"b":true})"));
    EXPECT_EQ(contentOf(aside), QByteArray("{\"a\": tru"));
    // JSON that is no object cannot be read back either; a later damage replaces the copy.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[1, 2]");
    }
    EXPECT_FALSE(runTask(damaged.reload()));
    EXPECT_EQ(contentOf(aside), QByteArray("[1, 2]"));
    // The file was moved and not copied: after the failed reload nothing is left at the original
    // path.
    EXPECT_FALSE(QFile::exists(path));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"ok": 1, "null": null, "map": {"x": 1}, "mixed": ["a", 1]})");
    }
    platform::FilePreferenceStore foreign(path);
    // The object itself is valid, so only entries with no matching value type are dropped: the
    // null, the nested map and the list mixing text with a number. The rest still loads.
    EXPECT_EQ(foreign.keys(), QStringList{QStringLiteral("ok")});
}

// A pipe or a device where the file should be is never read: the store starts empty at once
// (the pipe is put aside like a damaged file), and writes a file of its own again.
TEST(FilePreferenceStore, APipeInTheFilesPlaceIsNeverWaitedOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // Opening a pipe for reading normally blocks until someone opens the other end. Nobody does
    // here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    platform::FilePreferenceStore store(path);
    EXPECT_TRUE(store.keys().isEmpty());
    ASSERT_TRUE(runTask(store.setValue(QStringLiteral("b"), Value(true))));
    EXPECT_EQ(readFile(path), nlohmann::json::parse(R"({"b":true})"));
}

// A writer killed at any moment leaves the file as it was before a write or after it:
// complete JSON whose two values belong to neighbouring writes.
TEST(FilePreferenceStore, AKilledWriterNeverLeavesATornFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QString writer = QString::fromUtf8(velmor::test::paths::preferenceWriterProgram());
    ASSERT_TRUE(QFile::exists(writer)) << writer.toStdString();
    qint64 lastCounter = 0;
    // The rounds share one path, so each writer after the first starts on the file its killed
    // predecessor left.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess process;
        process.start(writer, {path});
        ASSERT_TRUE(process.waitForStarted(5000));
        // The first output is the signal that writing has begun; a kill before that would test
        // nothing.
        ASSERT_TRUE(process.waitForReadyRead(10000)) << "the writer never said it was writing";
        // A random pause of 1 to 59 ms lets the kill land at different points of a write.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        process.kill();
        // The process must be gone before the file is read, or it could still change it.
        ASSERT_TRUE(process.waitForFinished(5000));

        const nlohmann::json file = readFile(path);
        ASSERT_TRUE(file.is_object()) << "torn or unreadable file";
        ASSERT_TRUE(file["counter"].is_number_integer());
        ASSERT_TRUE(file["payload"].is_string());
        const qint64 counter = file["counter"].get<qint64>();
        const std::string payload = file["payload"].get<std::string>();
        // The payload names the write it belongs to at both ends: a cut-off payload fails.
        const std::string mark = std::to_string(counter) + ":";
        // Counter and payload are stored by separate writes. With counter 7, a payload framed by
        // "7:" belongs to the same step, and one framed by "6:" means the kill fell between the
        // two.
        const std::string previous = std::to_string(counter - 1) + ":";
        // The size check rejects a payload that is just "7:", where one mark would pass as both
        // ends. The prefix test comes first, so the subtraction below it cannot go under zero.
        const bool own = payload.rfind(mark, 0) == 0 && payload.size() > mark.size()
                         && payload.compare(payload.size() - mark.size(), mark.size(), mark) == 0;
        const bool older = payload.rfind(previous, 0) == 0
                           && payload.compare(payload.size() - previous.size(), previous.size(), previous) == 0;
        EXPECT_TRUE(own || older) << "payload does not match counter " << counter;
        // Equal is allowed, as a writer may die before its next counter lands; a smaller one would
        // mean that a finished write was lost.
        EXPECT_GE(counter, lastCounter);
        lastCounter = counter;
        // The store itself reads it back whole.
        platform::FilePreferenceStore store(path);
        EXPECT_EQ(store.value(QStringLiteral("counter")), Value(counter));
    }
}
