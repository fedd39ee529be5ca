// The start-up housekeeping: the preference clean-up down to the kept keys, the purge of
// stale pending transactions, the legacy file removal and the notification check.
#include "app/startup/housekeeping.h"

#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Runs the start-up chores on test stores and temporary folders and checks what remains
// afterwards. The preference tests fill an in-memory store and compare the keys left by the
// clean-up. The transaction tests write JSON through a SecureStore, purge it and read it back,
// with ages counted in hours back from the virtual clock. The file tests use real folders and real
// permissions, while the waits between tries pass on the virtual clock and cost no real time.
constexpr qint64 kHourMs = 3600 * 1000;

// Each call makes a separate, empty store, so tests share no keys.
std::shared_ptr<Preferences> inMemoryPreferences()
{
    return std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
}

// A key listed twice would make the set smaller than the list. The second group shows that the
// match is exact: "Version" is not "version", and the empty key is not kept.
TEST(KeptPreferenceKeys, AreDistinctAndHoldTheStartUpKeys)
{
    QSet<QString> distinct;
    for (const char* key : kKeptPreferenceKeys)
        distinct.insert(QString::fromLatin1(key));
    EXPECT_EQ(distinct.size(), static_cast<qsizetype>(kKeptPreferenceKeys.size()));
    for (const char* key : {"version", "privacyPolicyAgreed", "appInstallTime", "appLaunchTime", "host", "app",
                            "globalMode", "langCode", "resetChannel", "resetSource", "poster_sender_name"})
        EXPECT_TRUE(isKeptPreferenceKey(QString::fromLatin1(key))) << key;
    for (const char* key : {"hideRouteModeTip", "hideDNSModeTip", "Version", "pendingTransactions", ""})
        EXPECT_FALSE(isKeptPreferenceKey(QString::fromLatin1(key))) << key;
}

TEST(CleanUpPreferences, KeepsEveryKeptKeyWhateverItsValueAndDropsTheRest)
{
    const auto preferences = inMemoryPreferences();
    int index = 0;
    for (const char* key : kKeptPreferenceKeys) {
        // Values of every type: the clean-up looks at keys only.
        const QString name = QString::fromLatin1(key);
        // Cycles through an empty text, false and 0. A clean-up that took such values for unset
        // would drop kept keys and fail the comparison at the end.
        switch (index++ % 3) {
        case 0:
            runTask(preferences->setString(name, QString()));
            break;
        case 1:
            runTask(preferences->setBool(name, false));
            break;
        default:
            runTask(preferences->setInt(name, 0));
            break;
        }
    }
    // Three keys outside the kept list, which the clean-up must remove.
    runTask(preferences->setBool(QStringLiteral("hideRouteModeTip"), true));
    runTask(preferences->setBool(QStringLiteral("hideDNSModeTip"), true));
    runTask(preferences->setString(QStringLiteral("oldThing"), QStringLiteral("x")));

    runTask(cleanUpPreferences(preferences));

    QSet<QString> expected;
    for (const char* key : kKeptPreferenceKeys)
        expected.insert(QString::fromLatin1(key));
    // Compares the whole set, so both a kept key that was lost and a foreign key that was left
    // fail the test.
    EXPECT_EQ(preferences->getKeys(), expected);
}

class PendingTransactions : public VirtualTimeTest {
protected:
    PendingTransactions()
    {
        // Sets a fixed present far from the epoch, so dates some 70 hours back stay positive and
        // are the same in each run.
        m_clock.advanceTo(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC));
        m_store = std::make_shared<SecureStore>(m_plugin.open(engine::plugins::SecureStoreOptions{}),
                                                AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    }

    // Writes through the same store and key that the purge uses. The assertion ends only this
    // helper, so the calling test goes on after a failed write.
    void store(const Json& value)
    {
        ASSERT_TRUE(runTask(m_clock, m_store->write(QString::fromLatin1(kPendingTransactionsKey),
                                                    QString::fromStdString(value.dump()))));
    }
    std::optional<Json> stored() { return runTask(m_clock, m_store->readJson(QString::fromLatin1(kPendingTransactionsKey))); }
    // The date is in milliseconds since the epoch. The quantity is a second field, so that a
    // changed entry would show in the comparison.
    static Json dated(qint64 ms) { return Json{{"transactionDate", ms}, {"quantity", 1}}; }

    fakes::FakeSecureStorePlugin m_plugin;
    std::shared_ptr<SecureStore> m_store;
};

// The limit is 3 times 24, or 72 hours, and includes its end: entries of 71 and exactly 72 hours
// stay and the one of 73 goes. An entry without a date or one that is no map has no age to judge
// and goes as well.
TEST_F(PendingTransactions, KeepsWhatIsYoungerThanThreeDaysAndDropsTheRest)
{
    const qint64 now = m_clock.nowMs();
    Json all = Json::object();
    all["t71"] = dated(now - 71 * kHourMs);
    all["t73"] = dated(now - 73 * kHourMs);
    all["exactly72"] = dated(now - 72 * kHourMs);
    all["undated"] = Json{{"quantity", 2}};
    all["notAMap"] = 5;
    store(all);

    runTask(m_clock, purgeStoredPendingTransactions(m_store));
    const std::optional<Json> left = stored();
    ASSERT_TRUE(left.has_value());
    // Built from the original entries, so the survivors must also be unchanged.
    Json expected = Json::object();
    expected["t71"] = all["t71"];
    expected["exactly72"] = all["exactly72"];
    EXPECT_EQ(*left, expected);
}

// When the last entry is dropped, the key is deleted instead of an empty map being stored.
TEST_F(PendingTransactions, TheLastOneGoneDeletesTheKey)
{
    store(Json{{"old", dated(m_clock.nowMs() - 73 * kHourMs)}});
    runTask(m_clock, purgeStoredPendingTransactions(m_store));
    EXPECT_EQ(stored(), std::nullopt);
    // Reads the raw text as well, because an empty JSON result alone would not show that the key
    // itself is gone.
    const auto raw = runTask(m_clock, m_store->read(QString::fromLatin1(kPendingTransactionsKey)));
    EXPECT_EQ(raw, std::nullopt);
}

// An array has no named entries to keep, so the purge ends as it does for an empty map and removes
// the key.
TEST_F(PendingTransactions, AValueThatIsNoMapCountsAsEmpty)
{
    store(Json::array({1, 2}));
    runTask(m_clock, purgeStoredPendingTransactions(m_store));
    EXPECT_EQ(runTask(m_clock, m_store->read(QString::fromLatin1(kPendingTransactionsKey))), std::nullopt);
}

TEST_F(PendingTransactions, NothingStoredWritesNothing)
{
    // Passes the missing value and the time directly; the key must not come into being through the
    // purge.
    runTask(m_clock, purgePendingTransactions(std::nullopt, m_store, m_clock.nowMs()));
    EXPECT_EQ(runTask(m_clock, m_store->read(QString::fromLatin1(kPendingTransactionsKey))), std::nullopt);
}

class LegacyFile : public VirtualTimeTest {};

// The file is named after the app id. The support folder comes first, and the documents folder is
// used only when no support folder is given.
TEST_F(LegacyFile, IsDeletedFromTheSupportFolderElseTheDocumentsFolder)
{
    QTemporaryDir support;
    QTemporaryDir documents;
    const auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    };
    touch(QDir(support.path()).filePath(QStringLiteral("brello.json")));
    touch(QDir(documents.path()).filePath(QStringLiteral("brello.json")));
    touch(QDir(support.path()).filePath(QStringLiteral("other.json")));

    // Both folders hold the file, but only the copy in the support folder may go; the documents
    // copy and other.json stay.
    runTask(m_clock, deleteLegacyAppIdFile(QStringLiteral("brello"), support.path(),
                                           [&documents] { return std::optional<QString>(documents.path()); }));
    EXPECT_FALSE(QFile::exists(QDir(support.path()).filePath(QStringLiteral("brello.json"))));
    EXPECT_TRUE(QFile::exists(QDir(documents.path()).filePath(QStringLiteral("brello.json"))));
    EXPECT_TRUE(QFile::exists(QDir(support.path()).filePath(QStringLiteral("other.json"))));

    // Now without a support folder, so the function that names the documents folder decides and
    // the second copy goes.
    runTask(m_clock, deleteLegacyAppIdFile(QStringLiteral("brello"), std::nullopt,
                                           [&documents] { return std::optional<QString>(documents.path()); }));
    EXPECT_FALSE(QFile::exists(QDir(documents.path()).filePath(QStringLiteral("brello.json"))));

    // No file and no folder: nothing happens, nothing fails.
    runTask(m_clock, deleteLegacyAppIdFile(QStringLiteral("brello"), std::nullopt, [] { return std::optional<QString>(); }));
}

TEST_F(LegacyFile, APermissionErrorIsTriedSixTimesASecondApart)
{
    // Folder permissions do not hold the superuser back, so the deletion would succeed at once and
    // nothing would be retried.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may delete in a read-only folder";
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("brello.json"));
    {
        // The inner scope closes the file before the folder is locked.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Removing a file needs write permission on its folder, not on the file, so mode 0500 on the
    // folder makes each try fail.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0500), 0);

    auto deleting = deleteFileWithRetries(path);
    const qint64 start = m_clock.nowMs();
    runTask(m_clock, std::move(deleting));
    // Six tries have five waits of one second between them, which makes 5000 ms. The task ends
    // normally although the file is still there.
    EXPECT_EQ(m_clock.nowMs() - start, 5000);
    EXPECT_TRUE(QFile::exists(path));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
}

// The retries must notice a permission that returns between two tries.
TEST_F(LegacyFile, ReadOnlyFolderWithTheGrantComingBackDeletesOnALaterTry)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may delete in a read-only folder";
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("brello.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray dir = QFile::encodeName(folder.path());
    ASSERT_EQ(::chmod(dir.constData(), 0500), 0);
    auto deleting = deleteFileWithRetries(path);
    // Lets the first try meet the locked folder. After 2000 ms more, the permission returns while
    // tries are still left before the last one at 5000 ms.
    processPendingEvents();
    m_clock.advance(2000ms);
    ::chmod(dir.constData(), 0700);
    runTask(m_clock, std::move(deleting));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace velmor::app
