#pragma once

#include <optional>
#include <variant>

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace velmor::engine::plugins {

// The platform's preference store: plain typed values kept on disk. A value is read back
// with the type it was written with. Reads answer from memory; each write is on disk when
// its task completes (true) or has changed nothing (false).
class PreferenceStore {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.PreferenceStore";

    using Value = std::variant<bool, qint64, double, QString, QStringList>;

    virtual ~PreferenceStore() = default;

    [[nodiscard]] virtual std::optional<Value> value(const QString& key) const = 0;
    [[nodiscard]] virtual bool containsKey(const QString& key) const = 0;
    [[nodiscard]] virtual QStringList keys() const = 0;

    virtual QCoro::Task<bool> setValue(QString key, Value value) = 0;
    // Removing an absent key succeeds.
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Reads the store again from disk, dropping what memory held.
    virtual QCoro::Task<bool> reload() = 0;
};

} // namespace velmor::engine::plugins
