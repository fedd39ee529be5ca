#pragma once
// The application bundle as the runner sees it: the folder of the executable with
// "Frameworks" and "PlugIns" beside it, the information dictionary ("Info.json") and the
// string table ("Resources/Localizable.json").
#include "standins/packet-tunnel/bounded_json.h"

#include <QString>

namespace velmor::runner {

class Bundle {
public:
    // The bundle rooted at `executableDir`; files that are missing or unreadable read as empty.
    explicit Bundle(QString executableDir);

    // The bundle of the running executable.
    [[nodiscard]] static const Bundle& main();

    [[nodiscard]] const QString& executableDir() const { return m_executableDir; }
    [[nodiscard]] QString privateFrameworksPath() const;
    [[nodiscard]] QString builtInPlugInsPath() const;
    [[nodiscard]] const standins::Json& infoDictionary() const { return m_info; }
    // "CFBundleIdentifier" of the information dictionary; empty when it has none.
    [[nodiscard]] QString bundleIdentifier() const;
    // The string table's text for `key`, or `fallback` when it has none.
    [[nodiscard]] QString localizedString(const QString& key, const QString& fallback) const;

private:
    QString m_executableDir;
    standins::Json m_info;
    standins::Json m_strings;
};

} // namespace velmor::runner
