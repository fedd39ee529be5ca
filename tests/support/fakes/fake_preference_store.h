// An in-memory preference store for tests, with switchable write failures.
#pragma once

#include "velmor/engine/plugins/preference_store.h"

#include <map>

namespace velmor::app::fakes {

class FakePreferenceStore final : public engine::plugins::PreferenceStore {
public:
    [[nodiscard]] std::optional<Value> value(const QString& key) const override;
    [[nodiscard]] bool containsKey(const QString& key) const override;
    [[nodiscard]] QStringList keys() const override;

    QCoro::Task<bool> setValue(QString key, Value value) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<bool> reload() override;

    // While set, writes and removals fail and change nothing.
    void setFailWrites(bool fail) { m_failWrites = fail; }
    [[nodiscard]] int reloads() const { return m_reloads; }
    [[nodiscard]] int writes() const { return m_writes; }
    // What a reload brings back from "disk" (the values as they are by default).
    void setOnDisk(std::map<QString, Value> values) { m_onDisk = std::move(values); }

private:
    std::map<QString, Value> m_values;
    std::optional<std::map<QString, Value>> m_onDisk;
    bool m_failWrites = false;
    int m_reloads = 0;
    int m_writes = 0;
};

} // namespace velmor::app::fakes
