/*
 * Checks Preferences in its two forms: over a platform store handed to its constructor, and, when
 * that store is null, as an in-memory map saved as one encrypted JSON text in a secure store.
 * SecureSide supplies the hooks through which Preferences reaches the secure store, and its fake
 * plugin keeps the saved text, so a second Preferences on the same SecureSide acts as the next
 * start. writeOne and expectTypedReads are shared by both forms, which must give the same typed
 * answers. In-memory tests that depend on the map loaded at construction first run events until
 * the reloaded hook has counted up.
 */
#include "app/foundation/storage/preferences.h"
#include "tests/foundation/storage/storage_test_keys.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace velmor::app;
using storage_test::kKey;
using fakes::FakePreferenceStore;
using fakes::FakeSecureStorePlugin;
using Operation = FakeSecureStorePlugin::Operation;

namespace {

// savedMap looks the plugin's values up under this name, so it must stay equal to the store name
// that results from the options in registerAppStore; otherwise the lookups find nothing and give
// null.
const QString kAppStore = QStringLiteral("brello_app_config_service");

enum class Kind { String, Bool, Int, Double, StringList };

// A key with the type it is written as: writeOne picks the setter by kind, and expectTypedReads
// expects only the getter of that kind to answer.
struct Written {
    const char* key;
    Kind kind;
};

// One key per type, as the app writes them.
const Written kWritten[] = {
    {"langCode", Kind::String}, {"globalMode", Kind::Bool}, {"routeModePopupCount", Kind::Int},
    {"zoom", Kind::Double},     {"bookmarks", Kind::StringList},
};

// Hands back the setter's task without waiting for it, so the caller has to run it and check the
// result. The values are fixed here and repeated in expectTypedReads and in the JSON text of
// KeepsTypesThroughTheSavedJson; change them together.
QCoro::Task<bool> writeOne(Preferences& preferences, const Written& w)
{
    const QString key = QString::fromLatin1(w.key);
    switch (w.kind) {
    case Kind::String:
        return preferences.setString(key, QStringLiteral("en"));
    case Kind::Bool:
        return preferences.setBool(key, false);
    case Kind::Int:
        return preferences.setInt(key, 3);
    case Kind::Double:
        return preferences.setDouble(key, 1.5);
    case Kind::StringList:
        return preferences.setStringList(key, {QStringLiteral("a"), QStringLiteral("b")});
    }
    // Reached only with a kind outside the enumeration, since the cases above return for each
    // named one; it gives the function a result on that path too.
    return preferences.setString(key, QString());
}

// Each key reads back with its own type only; every other typed read gives none.
void expectTypedReads(Preferences& preferences)
{
    for (const Written& w : kWritten) {
        SCOPED_TRACE(w.key);
        const QString key = QString::fromLatin1(w.key);
        EXPECT_EQ(preferences.getString(key).has_value(), w.kind == Kind::String);
        EXPECT_EQ(preferences.getBool(key).has_value(), w.kind == Kind::Bool);
        EXPECT_EQ(preferences.getInt(key).has_value(), w.kind == Kind::Int);
        EXPECT_EQ(preferences.getDouble(key).has_value(), w.kind == Kind::Double);
        EXPECT_EQ(preferences.getStringList(key).has_value(), w.kind == Kind::StringList);
        EXPECT_TRUE(preferences.containsKey(key));
    }
    EXPECT_EQ(preferences.getString(QStringLiteral("langCode")), QStringLiteral("en"));
    // An empty optional does not equal false, so this tells a stored false from a missing key.
    EXPECT_EQ(preferences.getBool(QStringLiteral("globalMode")), false);
    EXPECT_EQ(preferences.getInt(QStringLiteral("routeModePopupCount")), 3);
    EXPECT_EQ(preferences.getDouble(QStringLiteral("zoom")), 1.5);
    EXPECT_EQ(preferences.getStringList(QStringLiteral("bookmarks")), (QStringList{"a", "b"}));
    // Compared as a set: the order is free, but a missing or an extra key fails.
    EXPECT_EQ(preferences.getKeys(), (QSet<QString>{"langCode", "globalMode", "routeModePopupCount", "zoom", "bookmarks"}));
}

// The secure store side of a process: the app's registered store (once "registered") and
// the default-options store, both in one fake plugin.
struct SecureSide {
    FakeSecureStorePlugin plugin;
    // Null until registerAppStore runs, which is how a test plays the time before registration.
    std::shared_ptr<SecureStore> registered;
    // Counts calls of the reloaded hook; tests wait on it to learn that the load begun at
    // construction has ended.
    int reloads = 0;

    void registerAppStore()
    {
        // The same key is used for the default store and in savedMap, so text written through one
        // cipher can be read through another.
        registered = SecureStore::open(&plugin, secureStoreOptions(QStringLiteral("brello")), AppCipher(kKey));
    }

    // The hooks capture this, so the SecureSide must outlive the Preferences that holds them; the
    // tests declare it first, which destroys it last.
    Preferences::Hooks hooks()
    {
        Preferences::Hooks h;
        // Looks at the member at the time of the call, so a store registered after Preferences was
        // built is still found.
        h.registeredSecureStore = [this] { return registered; };
        h.defaultSecureStore = [this] {
            return SecureStore::open(&plugin, velmor::engine::plugins::SecureStoreOptions{}, AppCipher(kKey));
        };
        h.reloaded = [this] { ++reloads; };
        return h;
    }

    // Reads the stored text straight from the fake plugin and decrypts it, going round
    // Preferences. Gives a null Json if no map was ever saved, which differs from the empty object
    // left after the last key is removed.
    [[nodiscard]] Json savedMap(const QString& storeName)
    {
        const auto& values = plugin.values(storeName);
        const auto it = values.find(QString::fromLatin1(Preferences::kSavedMapKey));
        if (it == values.end())
            return nullptr;
        return Json::parse(AppCipher(kKey).decryptText(it->second).toStdString());
    }
};

} // namespace

TEST(PreferencesOnPlatformStore, ReadsEveryKeyWithItsOwnType)
{
    SecureSide secure;
    auto store = std::make_shared<FakePreferenceStore>();
    Preferences preferences(store, secure.hooks());
    EXPECT_TRUE(preferences.hasPlatformStore());
    for (const Written& w : kWritten)
        EXPECT_TRUE(runTask(writeOne(preferences, w))) << w.key;
    expectTypedReads(preferences);
    // Nothing goes to the secure store while the platform store serves.
    EXPECT_EQ(secure.plugin.calls(Operation::Write), 0);
}

TEST(PreferencesOnPlatformStore, GivesAFreshCopyOfATextList)
{
    SecureSide secure;
    auto store = std::make_shared<FakePreferenceStore>();
    Preferences preferences(store, secure.hooks());
    EXPECT_EQ(preferences.getStringList(QStringLiteral("bookmarks")), std::nullopt);
    ASSERT_TRUE(runTask(preferences.setStringList(QStringLiteral("bookmarks"), {"a", "b"})));
    QStringList copy = preferences.getStringList(QStringLiteral("bookmarks")).value();
    // Changes the caller's list only; the next read must still give the two stored texts.
    copy.push_back(QStringLiteral("c"));
    EXPECT_EQ(preferences.getStringList(QStringLiteral("bookmarks")), (QStringList{"a", "b"}));
}

TEST(PreferencesOnPlatformStore, ReportsFailedWritesAndRemovals)
{
    SecureSide secure;
    auto store = std::make_shared<FakePreferenceStore>();
    Preferences preferences(store, secure.hooks());
    // Removing a key that does not exist counts as success.
    EXPECT_TRUE(runTask(preferences.remove(QStringLiteral("never-written"))));
    ASSERT_TRUE(runTask(preferences.setBool(QStringLiteral("guest"), true)));
    store->setFailWrites(true);
    EXPECT_FALSE(runTask(preferences.setBool(QStringLiteral("guest"), false)));
    EXPECT_FALSE(runTask(preferences.remove(QStringLiteral("guest"))));
    // A failed write or removal leaves the old value true in place, unlike the in-memory form,
    // which keeps the new value when its save fails.
    EXPECT_EQ(preferences.getBool(QStringLiteral("guest")), true);
}

TEST(PreferencesOnPlatformStore, ReloadsThePlatformStoreUnlessSkipped)
{
    SecureSide secure;
    auto store = std::make_shared<FakePreferenceStore>();
    // Puts the value behind the fake's reload, so the read at the end proves that reload() fetched
    // it.
    store->setOnDisk({{QStringLiteral("langCode"), QStringLiteral("zh_hans")}});
    Preferences preferences(store, secure.hooks());
    // Construction reloads without the re-read, and says so.
    EXPECT_EQ(store->reloads(), 0);
    EXPECT_EQ(secure.reloads, 1);
    runTask(preferences.reload());
    EXPECT_EQ(store->reloads(), 1);
    EXPECT_EQ(secure.reloads, 2);
    EXPECT_EQ(preferences.getString(QStringLiteral("langCode")), QStringLiteral("zh_hans"));
}

TEST(PreferencesInMemory, KeepsTypesThroughTheSavedJson)
{
    SecureSide secure;
    secure.registerAppStore();
    {
        Preferences preferences(nullptr, secure.hooks());
        EXPECT_FALSE(preferences.hasPlatformStore());
        for (const Written& w : kWritten)
            EXPECT_TRUE(runTask(writeOne(preferences, w))) << w.key;
        expectTypedReads(preferences);
        EXPECT_EQ(secure.savedMap(kAppStore),
                  Json::parse(R"({"langCode":"en","globalMode":false,"routeModePopupCount":3,"zoom":1.5,"bookmarks":["a","b"]})"));
    }
    // The next process: the map comes back from the secure store.
    Preferences next(nullptr, secure.hooks());
    // Waits for the load to finish before reading. The types have to be recovered from JSON alone:
    // 3 must come back as an integer and not a real, 1.5 as a real.
    runTask(next.reload());
    expectTypedReads(next);
}

TEST(PreferencesInMemory, ReadsTheSavedMapAtStartFromTheDefaultStoreBeforeRegistration)
{
    SecureSide secure;
    SecureStore defaults(secure.plugin.open({}), AppCipher(kKey));
    ASSERT_TRUE(runTask(defaults.write(QString::fromLatin1(Preferences::kSavedMapKey), QStringLiteral("{\"globalMode\":false}"))));
    // No app store is registered, so the hook for it gives null and the map has to come through
    // the default store.
    Preferences preferences(nullptr, secure.hooks());
    processEventsUntil([&] { return secure.reloads == 1; });
    EXPECT_EQ(preferences.getBool(QStringLiteral("globalMode")), false);
    EXPECT_EQ(secure.plugin.openedNames().back(), QString());
}

// Before the app's store is registered, a save fails; the value stays in memory and goes
// out with the next save that succeeds.
TEST(PreferencesInMemory, KeepsValuesInMemoryUntilASaveSucceeds)
{
    SecureSide secure;
    Preferences preferences(nullptr, secure.hooks());
    EXPECT_FALSE(runTask(preferences.setString(QStringLiteral("dnsMode"), QStringLiteral("hide"))));
    EXPECT_EQ(preferences.getString(QStringLiteral("dnsMode")), QStringLiteral("hide"));
    secure.registerAppStore();
    secure.plugin.failAlways(Operation::Write, velmor::engine::plugins::SecureStoreError::Platform);
    // Now a store is registered but its writes fail; the result is false again and the new value
    // still stays in memory.
    EXPECT_FALSE(runTask(preferences.setBool(QStringLiteral("guest"), true)));
    EXPECT_EQ(preferences.getBool(QStringLiteral("guest")), true);
    secure.plugin.failAlways(Operation::Write, velmor::engine::plugins::SecureStoreError::None);
    // A save writes the whole map, not just the changed key, so this one also carries dnsMode and
    // guest from the two failed saves.
    EXPECT_TRUE(runTask(preferences.setInt(QStringLiteral("homeNoticePopupCount"), 2)));
    EXPECT_EQ(secure.savedMap(kAppStore), Json::parse(R"({"dnsMode":"hide","guest":true,"homeNoticePopupCount":2})"));
}

TEST(PreferencesInMemory, TurnsASavedPlainListIntoTextsWithoutSaving)
{
    SecureSide secure;
    secure.registerAppStore();
    ASSERT_TRUE(runTask(secure.registered->write(QString::fromLatin1(Preferences::kSavedMapKey),
                                                 QStringLiteral("{\"bookmarks\":[\"a\",1,true,null]}"))));
    Preferences preferences(nullptr, secure.hooks());
    processEventsUntil([&] { return secure.reloads == 1; });
    // Taken after the load, so the write that seeded the map is not counted and the check below
    // sees only writes caused by reading.
    const int writes = secure.plugin.calls(Operation::Write);
    EXPECT_EQ(preferences.getStringList(QStringLiteral("bookmarks")), (QStringList{"a", "1", "true", "null"}));
    // The elements that were not texts, 1, true and null, are now the texts "1", "true" and "null"
    // in the map held in memory.
    EXPECT_EQ(preferences.localValues()["bookmarks"], Json::parse(R"(["a","1","true","null"])"));
    EXPECT_EQ(secure.plugin.calls(Operation::Write), writes);
    // Saving an unrelated key writes the converted list out along with it.
    ASSERT_TRUE(runTask(preferences.setBool(QStringLiteral("guest"), false)));
    EXPECT_EQ(secure.savedMap(kAppStore)["bookmarks"], Json::parse(R"(["a","1","true","null"])"));
}

TEST(PreferencesInMemory, RemovesAndSaves)
{
    SecureSide secure;
    secure.registerAppStore();
    Preferences preferences(nullptr, secure.hooks());
    EXPECT_TRUE(runTask(preferences.remove(QStringLiteral("never-written"))));
    ASSERT_TRUE(runTask(preferences.setBool(QStringLiteral("guest"), true)));
    ASSERT_TRUE(runTask(preferences.remove(QStringLiteral("guest"))));
    EXPECT_FALSE(preferences.containsKey(QStringLiteral("guest")));
    // Removing the last key saves an empty object; the saved entry itself stays.
    EXPECT_EQ(secure.savedMap(kAppStore), Json::object());
}

TEST(PreferencesInMemory, AnUnreadableSavedMapLeavesEveryKeyAbsent)
{
    // The first is not JSON at all; the other two are valid JSON but not an object, so they hold
    // no keys.
    const char* saved[] = {"not json", "[1,2]", "\"text\""};
    for (const char* text : saved) {
        SCOPED_TRACE(text);
        SecureSide secure;
        secure.registerAppStore();
        ASSERT_TRUE(runTask(secure.registered->write(QString::fromLatin1(Preferences::kSavedMapKey), QString::fromUtf8(text))));
        Preferences preferences(nullptr, secure.hooks());
        processEventsUntil([&] { return secure.reloads == 1; });
        EXPECT_TRUE(preferences.getKeys().isEmpty());
        EXPECT_EQ(preferences.getBool(QStringLiteral("globalMode")), std::nullopt);
    }
    // A store that fails to answer is no different.
    SecureSide failing;
    failing.registerAppStore();
    failing.plugin.failAlways(Operation::Read, velmor::engine::plugins::SecureStoreError::Platform);
    Preferences preferences(nullptr, failing.hooks());
    processEventsUntil([&] { return failing.reloads == 1; });
    // The reloaded hook is called even when the read fails, so whoever waits for the load is not
    // left waiting.
    EXPECT_EQ(failing.reloads, 1);
    EXPECT_TRUE(preferences.getKeys().isEmpty());
}

TEST(PreferencesInMemory, RefusesRealsThatJsonCannotHold)
{
    SecureSide secure;
    // With a store registered and its writes working, the false below can only come from the
    // value. Unlike a failed save, a refused value is not kept in memory either.
    secure.registerAppStore();
    Preferences preferences(nullptr, secure.hooks());
    EXPECT_FALSE(runTask(preferences.setDouble(QStringLiteral("zoom"), std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(preferences.containsKey(QStringLiteral("zoom")));
}
