#pragma once
// The toolkit's own texts in the app's language: Qt's translation catalogues (its file
// dialog, standard buttons, input menus) from the system's Qt translations folder, installed
// for the chosen language and replaced when it changes. English is the toolkit's own
// language: it needs none. A language without a catalogue there leaves the toolkit in English.
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTranslator;

namespace velmor::app {

class ToolkitTranslations {
public:
    // `folder`: where the catalogues lie ("qtbase_zh_CN.qm" ...); default the one Qt was
    // built with (QLibraryInfo's translations path).
    explicit ToolkitTranslations(QString folder = defaultFolder());
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    [[nodiscard]] static QString defaultFolder();
    // The catalogues' names: "qtbase" (widgets and dialogs) and "qtdeclarative" (Qt Quick).
    [[nodiscard]] static const QStringList& catalogues();

    // Installs the catalogues of `locale` in place of the ones installed before; nothing is
    // done for the locale already in place. Returns how many catalogues are installed.
    int apply(const QLocale& locale);
    [[nodiscard]] int installed() const { return static_cast<int>(m_installed.size()); }

private:
    void removeAll();

    QString m_folder;
    std::optional<QString> m_localeName;
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

} // namespace velmor::app
