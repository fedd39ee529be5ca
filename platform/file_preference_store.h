#pragma once

#include <map>

#include <QString>

#include "velmor/engine/plugins/preference_store.h"

namespace velmor::platform {

// Preferences in one JSON file: a JSON object whose members keep their value's type
// (true/false, integers, reals written with a point, texts, arrays of texts). Every
// write replaces the whole file atomically, so a crash leaves the old or the new file.
class FilePreferenceStore final : public engine::plugins::PreferenceStore {
public:
    // Reads the file at once; a missing or unreadable file starts empty. A file that is not
    // a JSON object is moved aside to "<path>.damaged" first.
    explicit FilePreferenceStore(QString filePath);

    [[nodiscard]] std::optional<Value> value(const QString& key) const override;
    [[nodiscard]] bool containsKey(const QString& key) const override;
    [[nodiscard]] QStringList keys() const override;

    QCoro::Task<bool> setValue(QString key, Value value) override;
    QCoro::Task<bool> remove(QString key) override;
    QCoro::Task<bool> reload() override;

    [[nodiscard]] const QString& filePath() const { return m_filePath; }

private:
    [[nodiscard]] bool load();
    [[nodiscard]] bool save(const std::map<QString, Value>& values) const;

    QString m_filePath;
    std::map<QString, Value> m_values;
    // A damaged file that could not be moved aside; writes fail rather than replace it.
    bool m_damagedInPlace = false;
};

} // namespace velmor::platform
