// An in-memory secure store for tests: stores by name, each a map of key to stored text,
// with scripted failures and a count of every call.
#pragma once

#include "velmor/engine/plugins/secure_store.h"

#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace velmor::app::fakes {

class FakeSecureStorePlugin;

class FakeSecureStorage final : public engine::plugins::SecureStorage {
public:
    enum class Operation {
        Read,
        Write,
        Remove,
    };

    FakeSecureStorage(FakeSecureStorePlugin& owner, QString storeName);

    [[nodiscard]] QString storeName() const override { return m_storeName; }
    QCoro::Task<engine::plugins::SecureReadResult> read(QString key) override;
    QCoro::Task<engine::plugins::SecureStoreResult> write(QString key, QString value) override;
    QCoro::Task<engine::plugins::SecureStoreResult> remove(QString key) override;

private:
    FakeSecureStorePlugin& m_owner;
    QString m_storeName;
};

class FakeSecureStorePlugin final : public engine::plugins::SecureStorePlugin {
public:
    using Operation = FakeSecureStorage::Operation;
    using Values = std::map<QString, QString>;

    [[nodiscard]] std::shared_ptr<engine::plugins::SecureStorage>
    open(const engine::plugins::SecureStoreOptions& options) override;
    QCoro::Task<QString> backendName() override;

    // The next `count` calls of `operation` (any store) fail with `error`.
    void failNext(Operation operation, engine::plugins::SecureStoreError error, int count = 1);
    // Every later call of `operation` fails with `error` (None: stop failing).
    void failAlways(Operation operation, engine::plugins::SecureStoreError error);
    // With a delay, every call first waits that long on clock() (virtual time in tests).
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // Stored texts (encrypted as the app hands them over), by store name.
    [[nodiscard]] Values& values(const QString& storeName) { return m_stores[storeName]; }
    [[nodiscard]] int calls(Operation operation) const;
    // Names passed to open(), in order ("" for the default options).
    [[nodiscard]] const std::vector<QString>& openedNames() const { return m_opened; }

private:
    friend class FakeSecureStorage;
    struct Script {
        std::deque<engine::plugins::SecureStoreError> next;
        engine::plugins::SecureStoreError always = engine::plugins::SecureStoreError::None;
        int calls = 0;
    };
    // Counts the call and gives the error it is scripted to end with.
    engine::plugins::SecureStoreError take(Operation operation);

    std::map<QString, Values> m_stores;
    std::map<Operation, Script> m_scripts;
    std::vector<QString> m_opened;
    std::chrono::milliseconds m_delay{-1};
};

} // namespace velmor::app::fakes
