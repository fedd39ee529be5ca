#include "platform/linux_secure_store.h"
#include "platform/store_seal.h"
#include "tests/support/file_mode.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmor;
using velmor::app::runTask;
using engine::plugins::SecureStoreError;
using platform::LinuxSecureStorePlugin;

namespace {

// Forcing the file backend keeps these tests independent of whether the machine has a Secret
// Service running.
LinuxSecureStorePlugin::Config fileConfig(const QString& folder)
{
    LinuxSecureStorePlugin::Config config;
    config.fileFolder = folder;
    config.forced = LinuxSecureStorePlugin::Backend::File;
    return config;
}

} // namespace

TEST(FileSecureStore, StoresReplacesAndRemovesValues)
{
    QTemporaryDir dir;
    LinuxSecureStorePlugin plugin(fileConfig(dir.filePath(QStringLiteral("secure"))));
    EXPECT_EQ(runTask(plugin.backendName()), QStringLiteral("file"));
    auto store = plugin.open({QStringLiteral("brello_app_config_service"), true});
    EXPECT_EQ(store->storeName(), QStringLiteral("brello_app_config_service"));

    auto read = runTask(store->read(QStringLiteral("user")));
    // A key that is not there is a successful read without a value, not an error; callers have to
    // look at both.
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.value, std::nullopt);
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("one"))).ok());
    ASSERT_TRUE(runTask(store->write(QStringLiteral("deviceID"), QStringLiteral("d"))).ok());
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("two"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("user"))).value, QStringLiteral("two"));
    EXPECT_TRUE(runTask(store->remove(QStringLiteral("user"))).ok());
    // Removing an unknown key succeeds, so a caller need not check for it first.
    EXPECT_TRUE(runTask(store->remove(QStringLiteral("never"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("user"))).value, std::nullopt);
    // The other key survives the replacement and both removals, which shows that changes rewrite
    // one entry and not the whole store.
    EXPECT_EQ(runTask(store->read(QStringLiteral("deviceID"))).value, QStringLiteral("d"));

    // Stores of other names, and the default store, are separate files.
    auto other = plugin.open({QStringLiteral("zorvane_app_config_service"), true});
    auto fallback = plugin.open({});
    EXPECT_EQ(runTask(other->read(QStringLiteral("deviceID"))).value, std::nullopt);
    ASSERT_TRUE(runTask(fallback->write(QStringLiteral("SharedPreferences"), QStringLiteral("{}"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("SharedPreferences"))).value, std::nullopt);
}

TEST(FileSecureStore, KeepsItsFilesToTheUser)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    LinuxSecureStorePlugin plugin(fileConfig(folder));
    auto store = plugin.open({QStringLiteral("brello_app_config_service"), true});
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("v"))).ok());
    const QString file = QDir(folder).filePath(QStringLiteral("brello_app_config_service.json"));
    ASSERT_TRUE(QFile::exists(file));
    // The write creates both the folder and the file. The file is open to its owner alone, and
    // 0700 keeps other users from listing or entering the folder.
    EXPECT_EQ(velmor::test::fileMode(file), 0600);
    EXPECT_EQ(velmor::test::fileMode(folder), 0700);
    // A second write keeps the mode.
    ASSERT_TRUE(runTask(store->write(QStringLiteral("user"), QStringLiteral("w"))).ok());
    EXPECT_EQ(velmor::test::fileMode(file), 0600);
}

TEST(FileSecureStore, ReportsPermissionProblemsAsPathAccess)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop reads or writes";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    LinuxSecureStorePlugin plugin(fileConfig(folder));
    auto store = plugin.open({QStringLiteral("s"), true});
    ASSERT_TRUE(runTask(store->write(QStringLiteral("k"), QStringLiteral("old"))).ok());
    const QString file = QDir(folder).filePath(QStringLiteral("s.json"));
    // With no permission bits left the file exists but cannot be opened. This must be reported as
    // an access problem and not as a missing value, which would look like an empty store.
    QFile::setPermissions(file, QFileDevice::Permissions());
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).error, SecureStoreError::PathAccess);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The file is made accessible again first, so the write below can fail only because the folder
    // takes no new entries.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(runTask(store->write(QStringLiteral("k"), QStringLiteral("new"))).error, SecureStoreError::PathAccess);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The failed write left the previous value in place.
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).value, QStringLiteral("old"));
}

TEST(FileSecureStore, SetsADamagedStoreAsideInsteadOfRefusingEveryWrite)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    // No store has run yet, so the folder has to be made by hand before the damaged file can be
    // put in it.
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("s.json"));
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"k\": \"trunc");
    }
    LinuxSecureStorePlugin plugin(fileConfig(folder));
    auto store = plugin.open({QStringLiteral("s"), true});
    const auto read = runTask(store->read(QStringLiteral("k")));
    // Damaged content is reported as a platform error, distinct from the path access error for
    // permissions and from a plain missing key.
    EXPECT_EQ(read.error, SecureStoreError::Platform);
    // The damage does not block the store for good: the write starts a new file, and the old bytes
    // remain under the .damaged name.
    ASSERT_TRUE(runTask(store->write(QStringLiteral("k"), QStringLiteral("fresh"))).ok());
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).value, QStringLiteral("fresh"));
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".damaged")));
}

// A store reads its whole file for every value but parses it again only when its bytes
// changed: whatever changed them (another store of the same file, an edit in place that keeps
// the size and the inode, a damaged or a missing file) is what the next read sees.
TEST(FileSecureStore, ReadsWhatTheFileHoldsNowWhoeverChangedIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("secure/s.json"));
    // Both stores use the same file and so the same key file beside it, which lets each of them
    // read what the other sealed.
    platform::FileSecureStorage store(QStringLiteral("s"), file);
    platform::FileSecureStorage other(QStringLiteral("s"), file);
    const auto valueOf = [&store] { return runTask(store.read(QStringLiteral("k"))).value; };
    const auto bytes = [&file] {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    // Written over the file where it lies: the same inode, and here the same size.
    const auto overwriteInPlace = [&file](const QByteArray& text) {
        // The assertions return from this lambda only, so a failed edit is recorded but the test
        // body goes on.
        QFile edited(file);
        ASSERT_TRUE(edited.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(edited.write(text), text.size());
    };

    ASSERT_TRUE(runTask(store.write(QStringLiteral("k"), QStringLiteral("one"))).ok());
    EXPECT_EQ(valueOf(), QStringLiteral("one"));
    const QByteArray holdingOne = bytes();
    ASSERT_TRUE(runTask(other.write(QStringLiteral("k"), QStringLiteral("two"))).ok());
    EXPECT_EQ(valueOf(), QStringLiteral("two"));
    const QByteArray holdingTwo = bytes();
    // A precondition for the edits below: with equal sizes, neither the size nor the inode tells
    // that the content changed, so the store has to compare the bytes themselves.
    ASSERT_EQ(holdingOne.size(), holdingTwo.size());

    overwriteInPlace(holdingOne);
    // The older bytes are back under the same key, so the earlier value must be read, not the
    // "two" parsed last.
    EXPECT_EQ(valueOf(), QStringLiteral("one"));
    // Half of the text is no longer valid JSON. The read has to fail and not answer from what was
    // parsed before.
    overwriteInPlace(holdingOne.left(holdingOne.size() / 2));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))).error, SecureStoreError::Platform);
    overwriteInPlace(holdingTwo);
    // A failed read does not stick: once the content is whole again, the value is too.
    EXPECT_EQ(valueOf(), QStringLiteral("two"));
    ASSERT_TRUE(QFile::remove(file));
    // A deleted file means an empty store, even though this instance has read values from it.
    EXPECT_EQ(valueOf(), std::nullopt);
}

// Each store seals its values under a key of its own (0600, beside it): the file shows no
// value, and a copy of it in another profile reads nothing. A value an older run wrote
// unsealed still reads, and is sealed in the file from then on.
TEST(FileSecureStore, SealsValuesUnderAKeyOfItsOwnAndSealsWhatAnOlderRunLeft)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("secure"));
    // Gives the text as it lies on disk, still sealed. An unreadable file gives an empty string,
    // which would also pass the checks that something is absent; the reads through the store are
    // what prove the value is there.
    const auto fileText = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    platform::FileSecureStorage store(QStringLiteral("s"), QDir(folder).filePath(QStringLiteral("s.json")));
    ASSERT_TRUE(runTask(store.write(QStringLiteral("user"), QStringLiteral("session-text"))).ok());
    EXPECT_EQ(runTask(store.read(QStringLiteral("user"))).value, QStringLiteral("session-text"));
    EXPECT_FALSE(fileText(store.filePath()).contains(QLatin1String("session-text")));
    EXPECT_EQ(store.keyPath(), QDir(folder).filePath(QStringLiteral("s.key")));
    EXPECT_EQ(velmor::test::fileMode(store.keyPath()), 0600U);
    EXPECT_EQ(QFileInfo(store.keyPath()).size(), platform::kStoreKeyBytes);

    // Copied to another profile, which has a key of its own by then.
    const QString otherFolder = dir.filePath(QStringLiteral("other"));
    platform::FileSecureStorage other(QStringLiteral("s"), QDir(otherFolder).filePath(QStringLiteral("s.json")));
    // This write makes the second store create its own key, so the copied file below meets a key
    // that did not seal it.
    ASSERT_TRUE(runTask(other.write(QStringLiteral("deviceID"), QStringLiteral("d"))).ok());
    EXPECT_NE(fileText(other.keyPath()), fileText(store.keyPath()));
    // QFile::copy does not overwrite an existing file, so the target has to go first. Only the
    // data file is copied, the key stays behind.
    ASSERT_TRUE(QFile::remove(other.filePath()));
    ASSERT_TRUE(QFile::copy(store.filePath(), other.filePath()));
    const auto copied = runTask(other.read(QStringLiteral("user")));
    // A value that cannot be unsealed reads as absent and not as an error, so a copied profile
    // acts as if nothing had been stored.
    EXPECT_TRUE(copied.ok());
    EXPECT_EQ(copied.value, std::nullopt);

    // What an older run wrote, before stores had keys.
    const QString olderFolder = dir.filePath(QStringLiteral("older"));
    ASSERT_TRUE(QDir().mkpath(olderFolder));
    {
        QFile older(QDir(olderFolder).filePath(QStringLiteral("s.json")));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        // Plain text stands for a value without a seal, and null is the mark of a removed key. No
        // key file exists in this folder yet.
        older.write(R"({"user": "written-under-the-shipped-key", "node": null})");
    }
    platform::FileSecureStorage upgraded(QStringLiteral("s"), QDir(olderFolder).filePath(QStringLiteral("s.json")));
    // This read does two things: it returns the unsealed value and rewrites the file with that
    // value sealed, as the next check of the file text shows.
    EXPECT_EQ(runTask(upgraded.read(QStringLiteral("user"))).value, QStringLiteral("written-under-the-shipped-key"));
    EXPECT_FALSE(fileText(upgraded.filePath()).contains(QLatin1String("written-under-the-shipped-key")));
    // Removal marks stay a plain null through the rewrite. If one were sealed or dropped, the key
    // would no longer count as removed.
    EXPECT_TRUE(fileText(upgraded.filePath()).contains(QRegularExpression(QStringLiteral("\"node\":\\s*null"))));
    // The second read goes through the sealed form and must give the same text.
    EXPECT_EQ(runTask(upgraded.read(QStringLiteral("user"))).value, QStringLiteral("written-under-the-shipped-key"));
    // entry tells a removed key from one that was never there, a difference read does not show,
    // since it has no value in either case.
    EXPECT_EQ(upgraded.entry(QStringLiteral("node")).kind, platform::FileSecureStorage::Entry::Kind::Removed);
}

TEST(FileSecureStore, NamesFilesOnlyWithSafeCharacters)
{
    // Characters outside the accepted set are dropped, not replaced: "../../etc/passwd" loses its
    // dots and slashes and becomes "etcpasswd", so a name cannot lead out of the folder. When
    // nothing is left, as with "名前" or an empty name, the result is "store".
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"brello_app_config_service", "brello_app_config_service"},
        {"../../etc/passwd", "etcpasswd"},
        {".hidden", "hidden"},
        {"a b/c\\d", "abcd"},
        {"名前", "store"},
        {"", "store"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::safeStoreFileName(QString::fromUtf8(c.name)), QString::fromLatin1(c.file)) << c.name;
}

// Without a session bus, the probe falls back to files at once, and the choice is kept.
TEST(SecureStoreProbe, FallsBackToFilesWithoutASecretService)
{
    // The environment belongs to the whole process, so the address is remembered here and put back
    // at the end for the tests that follow.
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // No socket exists at this path, so connecting fails whatever desktop the test runs on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmor-test-bus");
    QTemporaryDir dir;
    // No backend is forced in this configuration, which is what makes the plugin probe.
    LinuxSecureStorePlugin::Config config;
    config.fileFolder = dir.filePath(QStringLiteral("secure"));
    config.probeTimeout = std::chrono::milliseconds(3000);
    LinuxSecureStorePlugin plugin(config);
    auto store = plugin.open({QStringLiteral("s"), true});
    // The wait of 10 seconds is longer than the probe's limit of 3, so a probe that runs to its
    // limit still ends in a result and not in a timeout of the test.
    ASSERT_TRUE(runTask(store->write(QStringLiteral("k"), QStringLiteral("v")), std::chrono::seconds(10)).ok());
    EXPECT_EQ(runTask(plugin.backendName()), QStringLiteral("file"));
    EXPECT_TRUE(QFile::exists(QDir(config.fileFolder).filePath(QStringLiteral("s.json"))));
    EXPECT_EQ(runTask(store->read(QStringLiteral("k"))).value, QStringLiteral("v"));
    // qgetenv gives an empty array for an unset variable, so empty is restored by unsetting it and
    // not by setting an empty address.
    if (previous.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

namespace {

// A Secret Service store in memory that can refuse every change or stop answering.
class FakeKeychain final : public engine::plugins::SecureStorage {
public:
    // RefusesChanges still answers reads from values and fails only write and remove. Silent fails
    // all three operations.
    enum class Mode { Works, RefusesChanges, Silent };

    explicit FakeKeychain(QString name) : m_name(std::move(name)) {}

    // Tests change the mode in the middle of a run to let the service break or recover, while the
    // values it holds stay.
    Mode mode = Mode::Works;
    std::map<QString, QString> values;
    // Counts reads, writes and removals, failed ones included, so a test can prove that the
    // service was not asked.
    int calls = 0;

    [[nodiscard]] QString storeName() const override { return m_name; }

    QCoro::Task<engine::plugins::SecureReadResult> read(QString key) override
    {
        ++calls;
        engine::plugins::SecureReadResult result;
        // Silence is reported with the same error code as a refusal; only the message sets the two
        // apart.
        if (mode == Mode::Silent) {
            result.error = SecureStoreError::Platform;
            result.message = QString::fromLatin1(platform::kKeychainNoAnswer);
        } else if (const auto it = values.find(key); it != values.end()) {
            result.value = it->second;
        }
        co_return result;
    }
    QCoro::Task<engine::plugins::SecureStoreResult> write(QString key, QString value) override
    {
        ++calls;
        // The outcome is decided before anything is touched, so a refused change leaves values as
        // they were. remove works the same way.
        engine::plugins::SecureStoreResult result = refusal();
        if (result.ok())
            values[key] = value;
        co_return result;
    }
    QCoro::Task<engine::plugins::SecureStoreResult> remove(QString key) override
    {
        ++calls;
        engine::plugins::SecureStoreResult result = refusal();
        if (result.ok())
            values.erase(key);
        co_return result;
    }

private:
    // The result write and remove share: ok when the mode is Works, otherwise a platform error
    // whose message depends on the mode.
    engine::plugins::SecureStoreResult refusal() const
    {
        engine::plugins::SecureStoreResult result;
        if (mode == Mode::RefusesChanges) {
            result.error = SecureStoreError::Platform;
            result.message = QStringLiteral("No such secret collection at path: /");
        } else if (mode == Mode::Silent) {
            result.error = SecureStoreError::Platform;
            result.message = QString::fromLatin1(platform::kKeychainNoAnswer);
        }
        return result;
    }

    QString m_name;
};

// Bundles a plugin forced onto the fake with a temporary folder for its files. Members are
// destroyed in reverse order, so the store and the plugin go before the folder they write to.
struct KeychainRig {
    QTemporaryDir dir;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>(QStringLiteral("s"));
    std::unique_ptr<LinuxSecureStorePlugin> plugin;
    std::shared_ptr<engine::plugins::SecureStorage> store;

    KeychainRig()
    {
        LinuxSecureStorePlugin::Config config;
        config.fileFolder = dir.filePath(QStringLiteral("secure"));
        config.forced = LinuxSecureStorePlugin::Backend::Keychain;
        // The fake is handed out whatever name is asked for. The lambda holds this, so the rig has
        // to stay where it was built; its QTemporaryDir member already rules out copying.
        config.keychain = [this](const QString&) { return keychain; };
        plugin = std::make_unique<LinuxSecureStorePlugin>(config);
        store = plugin->open({QStringLiteral("s"), true});
    }
    // Returns only the value, so a failed read and a missing key look alike here; a test that
    // cares about the error must ask the store directly.
    std::optional<QString> read(const char* key) { return runTask(store->read(QString::fromLatin1(key))).value; }
    bool write(const char* key, const char* value)
    {
        return runTask(store->write(QString::fromLatin1(key), QString::fromLatin1(value))).ok();
    }
    bool remove(const char* key) { return runTask(store->remove(QString::fromLatin1(key))).ok(); }
    // Reads the fallback file past the store. Key names are visible in it while values are sealed,
    // so tests search it for names and for null marks.
    QString fileText() const
    {
        QFile file(QDir(dir.filePath(QStringLiteral("secure"))).filePath(QStringLiteral("s.json")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

// A Secret Service that refuses changes (no default keyring, say): the write that it
// refused lands in the file store, which serves the rest of the run; keys the files lack
// are still read from the Secret Service, and a removal made on the files stays removed.
TEST(SecureStoreFallBack, ARefusedWriteGoesToTheFilesAndReadsLookInBoth)
{
    KeychainRig rig;
    // Both keys exist in the Secret Service beforehand, one to be overwritten through the files
    // and one to be found and then removed.
    rig.keychain->values = {{QStringLiteral("user"), QStringLiteral("old")}, {QStringLiteral("deviceID"), QStringLiteral("d-1")}};
    rig.keychain->mode = FakeKeychain::Mode::RefusesChanges;

    // The caller sees success although the service refused, because the value went to the files
    // within the same call.
    EXPECT_TRUE(rig.write("user", "new"));
    EXPECT_EQ(runTask(rig.plugin->backendName()), QStringLiteral("file"));
    EXPECT_TRUE(rig.write("nodes", "[1]"));
    // Both places now hold this key, and the newer value in the files wins over "old".
    EXPECT_EQ(rig.read("user"), QStringLiteral("new"));
    EXPECT_EQ(rig.read("nodes"), QStringLiteral("[1]"));
    EXPECT_EQ(rig.read("deviceID"), QStringLiteral("d-1")) << "stored before, still found";
    // The files never held this key, so deleting an entry would change nothing; a removal mark has
    // to be written to hide the value the service still gives out.
    EXPECT_TRUE(rig.remove("deviceID"));
    EXPECT_EQ(rig.read("deviceID"), std::nullopt) << "the older value in the Secret Service stays hidden";
    // The refused write left the service's copy alone, which is why the files have to be looked at
    // first.
    EXPECT_EQ(rig.keychain->values.at(QStringLiteral("user")), QStringLiteral("old"));
    EXPECT_EQ(velmor::test::fileMode(QDir(rig.dir.filePath(QStringLiteral("secure"))).filePath(QStringLiteral("s.json"))), 0600u);
}

// One that stops answering is not asked again in this run.
TEST(SecureStoreFallBack, ASilentSecretServiceIsNotAskedAgain)
{
    KeychainRig rig;
    rig.keychain->mode = FakeKeychain::Mode::Silent;
    EXPECT_TRUE(rig.write("hostList", "[]"));
    // The one call is the write that got no answer; its value went to the files.
    EXPECT_EQ(rig.keychain->calls, 1);
    EXPECT_EQ(rig.read("hostList"), QStringLiteral("[]"));
    // A key missing from the files would normally be looked up in the service. After silence the
    // lookup ends here without a value.
    EXPECT_EQ(rig.read("user"), std::nullopt);
    EXPECT_TRUE(rig.remove("hostList"));
    EXPECT_EQ(rig.read("hostList"), std::nullopt);
    // Three reads and a removal later the count is unchanged, so callers wait for a silent service
    // once and not at each access.
    EXPECT_EQ(rig.keychain->calls, 1);
}

// A removal made while the Secret Service is silent (or locked) stays made: the next run,
// with a working Secret Service that still holds the older value, reads nothing, and the
// removal is made there and its mark dropped.
TEST(SecureStoreFallBack, ARemovalMadeWhileTheSecretServiceIsSilentStaysMade)
{
    // Both ways of failing must leave the same mark, although a refusing service still answers
    // reads and a silent one does not.
    for (const auto mode : {FakeKeychain::Mode::Silent, FakeKeychain::Mode::RefusesChanges}) {
        KeychainRig rig;
        rig.keychain->values = {{QStringLiteral("user"), QStringLiteral("signed-out session")}};
        rig.keychain->mode = mode;
        EXPECT_TRUE(rig.remove("user"));
        EXPECT_EQ(rig.read("user"), std::nullopt);
        // The mark is on disk, not just in memory, which is what lets it outlive this plugin.
        EXPECT_TRUE(rig.fileText().contains(QRegularExpression(QStringLiteral("\"user\":\\s*null")))) << "a removal mark";

        // The next run: the Secret Service works again.
        rig.keychain->mode = FakeKeychain::Mode::Works;
        // A second plugin on the same folder and the same fake plays the next run: it shares the
        // files and the service's values but none of the first plugin's fallback state.
        LinuxSecureStorePlugin::Config config;
        config.fileFolder = rig.dir.filePath(QStringLiteral("secure"));
        config.forced = LinuxSecureStorePlugin::Backend::Keychain;
        config.keychain = [&rig](const QString&) { return rig.keychain; };
        LinuxSecureStorePlugin next(config);
        auto store = next.open({QStringLiteral("s"), true});
        EXPECT_EQ(runTask(store->read(QStringLiteral("user"))).value, std::nullopt);
        // The removal was caught up with by the time the read returned, with no further request
        // from the caller.
        EXPECT_FALSE(rig.keychain->values.contains(QStringLiteral("user")));
        // The key's name is gone from the file, so the mark itself was dropped and not just its
        // value.
        EXPECT_FALSE(rig.fileText().contains(QLatin1String("user")));
        // With the mark gone the answer rests on the service alone, which shows that the removal
        // really reached it.
        EXPECT_EQ(runTask(store->read(QStringLiteral("user"))).value, std::nullopt);
    }
}

// With a working Secret Service, what an earlier run left in the files is read first, and
// the next write of that key moves it to the Secret Service.
TEST(SecureStoreFallBack, AWorkingSecretServiceTakesOverWhatTheFilesHeld)
{
    KeychainRig rig;
    {
        // Writes the file directly at the path the rig's plugin uses for "s". The rig opened its
        // store before this file existed, so the reads below also show that the files are
        // consulted at the time of reading.
        platform::FileSecureStorage earlier(QStringLiteral("s"),
                                            QDir(rig.dir.filePath(QStringLiteral("secure"))).filePath(QStringLiteral("s.json")));
        ASSERT_TRUE(runTask(earlier.write(QStringLiteral("user"), QStringLiteral("from-files"))).ok());
        ASSERT_TRUE(runTask(earlier.markRemoved(QStringLiteral("node"))).ok());
    }
    // One key for each case: "user" has a value in both places, "node" is marked removed in the
    // files, and "regionData" is known to the service alone.
    rig.keychain->values = {{QStringLiteral("user"), QStringLiteral("older")}, {QStringLiteral("node"), QStringLiteral("n")},
                            {QStringLiteral("regionData"), QStringLiteral("r")}};
    EXPECT_EQ(rig.read("user"), QStringLiteral("from-files"));
    // The mark hides the service's "n", just as a value in the files would.
    EXPECT_EQ(rig.read("node"), std::nullopt);
    EXPECT_EQ(rig.read("regionData"), QStringLiteral("r"));
    EXPECT_TRUE(rig.write("user", "newest"));
    EXPECT_EQ(rig.keychain->values.at(QStringLiteral("user")), QStringLiteral("newest"));
    // The copy in the files has to go once the service has the new value. As files are read first,
    // a leftover "from-files" would hide "newest".
    EXPECT_FALSE(rig.fileText().contains(QLatin1String("user")));
    EXPECT_EQ(rig.read("user"), QStringLiteral("newest"));
    // Finding values in the files is no fallback: the backend stays the Secret Service as long as
    // it accepts changes.
    EXPECT_EQ(runTask(rig.plugin->backendName()), QStringLiteral("keychain"));
}
