#include "app/foundation/telemetry/log_sink.h"
#include "app/foundation/telemetry/loggers.h"
#include "tests/support/log_lines.h"
#include "tests/support/virtual_time_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmor::app;
using velmor::test::logMessageLines;

namespace {

const QString kTop = QStringLiteral("┌───────────────────────────────────────────────────────────────────────────────────────────────────────────────────────");
const QString kMiddle = QStringLiteral("├┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄┄");
const QString kBottom = QStringLiteral("└───────────────────────────────────────────────────────────────────────────────────────────────────────────────────────");

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}


class LoggersTest : public VirtualTimeTest {
protected:
    LoggersTest()
    {
        resetLoggingForTesting();
        // The debug logger writes only in development builds; these tests cover both loggers
        // whatever the build type.
        setDevelopmentBuild(true);
        setLogFolder(m_dir.path());
    }
    ~LoggersTest() override
    {
        resetLoggingForTesting();
        setDevelopmentBuild(true);
    }

    QString logPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("logs.txt")); }

    QTemporaryDir m_dir;
};

} // namespace

TEST(LogRecord, FramesAMessageLineByLine)
{
    EXPECT_EQ(kTop.size(), 120);
    EXPECT_EQ(kMiddle.size(), 120);
    EXPECT_EQ(kBottom.size(), 120);
    const QString record = formatLogRecord(QTime(9, 5, 7, 42), std::chrono::microseconds(3723000456LL),
                                           QStringLiteral("first\nsecond"));
    const QString expected = kTop + QStringLiteral("\n")
                             + QStringLiteral("│ 09:05:07.042 (+1:02:03.000456)\n") + kMiddle + QStringLiteral("\n")
                             + QStringLiteral("│ 🐛 first\n") + QStringLiteral("│ 🐛 second\n") + kBottom
                             + QStringLiteral("\n");
    EXPECT_EQ(record, expected);
    EXPECT_EQ(record.split(QLatin1Char('\n')).size(), 7); // six lines and the final break
}

TEST(LogRecord, WritesTheTimeAndTheTimeSinceStart)
{
    const struct {
        QTime time;
        qint64 micros;
        const char* line;
    } cases[] = {
        {QTime(0, 0, 0, 0), 0, "│ 00:00:00.000 (+0:00:00.000000)"},
        {QTime(23, 59, 59, 999), 59'999'999, "│ 23:59:59.999 (+0:00:59.999999)"},
        {QTime(12, 0, 1, 5), 36'000'000'000LL + 61'000'001, "│ 12:00:01.005 (+10:01:01.000001)"},
        {QTime(1, 2, 3, 4), -5, "│ 01:02:03.004 (+0:00:00.000000)"},
    };
    for (const auto& c : cases) {
        const QStringList lines = formatLogRecord(c.time, std::chrono::microseconds(c.micros), QString()).split('\n');
        EXPECT_EQ(lines.at(1), QString::fromUtf8(c.line));
        // An empty message still has its one line.
        EXPECT_EQ(lines.at(3), QStringLiteral("│ 🐛 "));
    }
}

TEST(LogRecord, WritesMapsAndListsAsIndentedJson)
{
    EXPECT_EQ(logMessageText(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(logMessageText(Json("text")), QStringLiteral("text"));
    EXPECT_EQ(logMessageText(Json::parse(R"({"b":1,"a":[true,null],"é":"ü"})")),
              QStringLiteral("{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ],\n  \"é\": \"ü\"\n}"));
    EXPECT_EQ(logMessageText(Json::array()), QStringLiteral("[]"));
    EXPECT_EQ(logMessageText(Json(2.5)), QStringLiteral("2.5"));
    EXPECT_EQ(logMessageText(Json(57.0)), QStringLiteral("57.0"));
    EXPECT_EQ(logMessageText(Json(nullptr)), QStringLiteral("null"));
}

// Both loggers write through one sink: the file is emptied once, and their records
// follow each other whole, in call order.
TEST_F(LoggersTest, TheTwoLoggersShareOneFileEmptiedAtCreation)
{
    {
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last run\n");
    }
    logProduction("dropped: no logger yet");
    createLoggers();
    ASSERT_TRUE(hasProductionLogger() && hasDebugLogger());
    logProduction("----------PROD LOGS----------");
    logDebug("----------DEBUG LOGS----------");
    m_clock.advance(std::chrono::milliseconds(1500));
    logProduction(Json::parse(R"({"step":"SDpgc"})"));
    logDebug("two\nlines");
    // Creating them again (a second registration) neither empties nor duplicates.
    createLoggers();
    logProduction("RSc");

    const QString log = readAll(logPath());
    EXPECT_FALSE(log.contains(QStringLiteral("last run")));
    EXPECT_EQ(logMessageLines(log), (QStringList{"----------PROD LOGS----------", "----------DEBUG LOGS----------", "{",
                                              "  \"step\": \"SDpgc\"", "}", "two", "lines", "RSc"}));
    EXPECT_EQ(log.count(kTop), 5);
    EXPECT_EQ(log.count(kBottom), 5);
    EXPECT_TRUE(log.contains(QStringLiteral(" (+0:00:01.500000)\n")));
    EXPECT_TRUE(log.startsWith(kTop + QStringLiteral("\n│ ")));
    EXPECT_TRUE(log.endsWith(kBottom + QStringLiteral("\n")));
    // The log names hosts and addresses: the user's alone, also when a run left it open.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(logPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
}

// A service answer goes in on one line, redacted and cut at the bound; a long message of
// any kind is cut the same way.
TEST_F(LoggersTest, AResponseIsCompactRedactedAndCut)
{
    createLoggers();
    Json deep = Json::object({{"token", "t-secret"}, {"mark", 1}});
    for (int level = 0; level < 500; ++level)
        deep = Json::object({{"n", std::move(deep)}});
    logDebug(QStringLiteral("host response ") + responseLogText(deep));
    logDebug(QString(kMaxLogMessageChars + 10, QLatin1Char('x')));

    const QStringList lines = logMessageLines(readAll(logPath()));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("host response {\"n\":{\"n\":")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("t-secret")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"mark\":1")));
    EXPECT_EQ(lines[1], QString(kMaxLogMessageChars, QLatin1Char('x'))
                            + QStringLiteral(" \u2026 (cut, %1 characters in all)").arg(kMaxLogMessageChars + 10));

    Json wide = Json::array();
    for (int i = 0; i < 20000; ++i)
        wide.push_back(i);
    const QString cut = responseLogText(wide);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("[0,1,2,")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral(" characters in all)")));
    EXPECT_LE(cut.size(), kMaxLogMessageChars + 40);
}

TEST_F(LoggersTest, TheDebugLoggerWritesOnlyInDevelopmentBuilds)
{
    setDevelopmentBuild(false);
    createLoggers();
    logProduction("----------PROD LOGS----------");
    logDebug("----------DEBUG LOGS----------");
    logDebug("detail");
    logProduction("Iarc");
    EXPECT_EQ(logMessageLines(readAll(logPath())), (QStringList{"----------PROD LOGS----------", "Iarc"}));
}

TEST_F(LoggersTest, WithoutAFolderNothingIsWrittenAndNothingFails)
{
    resetLoggingForTesting();
    createLoggers();
    logProduction("nowhere");
    logDebug(Json::parse(R"({"a":1})"));
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(LoggersTest, AnUnwritableFileDropsRecordsQuietly)
{
    resetLoggingForTesting();
    setLogFolder(QDir(m_dir.path()).filePath(QStringLiteral("missing/folder")));
    createLoggers();
    logProduction("dropped");
    EXPECT_FALSE(QFile::exists(*logFilePath()));
}

// Secrets never reach the file, whichever form they are logged in.
TEST_F(LoggersTest, RedactsSecretsAtTheOneWriter)
{
    addLogSecret(QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
    createLoggers();
    addLogSecret(QStringLiteral("session-token-value"));
    logProduction(Json::parse(R"({"uid":"42","token":"tk-1","devices":[{"device_token":"dt-1","name":"mac"}]})"));
    logDebug(QStringLiteral("POST /api/v3/login body: {\"username\":\"u\",\"password\":\"hunter2\"} took 2 s"));
    logProduction(QStringLiteral("key loaded: AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= ok"));
    logProduction(QStringLiteral("header Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig"));
    logProduction(QStringLiteral("reply carried session-token-value again"));
    const QString log = readAll(logPath());
    for (const char* secret : {"tk-1", "dt-1", "hunter2", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "eyJhbGciOiJIUzI1NiJ9",
                               "session-token-value"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
    for (const char* kept : {"\"uid\": \"42\"", "\"name\": \"mac\"", "took 2 s", "key loaded:", "again"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(kept))) << kept;
}
