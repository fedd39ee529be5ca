#pragma once
// The local settings: the settings page (route "setting") with a row each for the routing
// mode, the language, the country and the devices, each showing the value in force and
// opening the page that changes it; the language page (route "languages"); the country page
// (route "country") with its detection switch and the country picker sheet. Every text is
// read when drawn, so a language or country change renames the rows at once.
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <vector>

namespace velmor::app {

class ConnectionController;
class CountrySelection;
class LocaleModel;

// Whether the configuration's "country_setting_hidden" ("ALL", or codes joined by "|", any
// case) hides the settings page's country row for `countryCode`.
[[nodiscard]] bool countrySettingHidden(const QString& countryCode);
// The current country's name in the model's language; "not_applicable" without one.
[[nodiscard]] QString currentCountryName(const LocaleModel* locale, CountrySelection& countries);
// The title of a routing mode: base + "_mode" translated, base the table entry's
// "default_translation_key" when it has one, else the mode name.
[[nodiscard]] QString routingModeTitle(const LocaleModel* locale, const ConnectionController& controller);
// The colour of the routing-mode line for a scope ("global" or "split") under the current
// brand style.
[[nodiscard]] QColor routingScopeColor(const QString& scope);

// What the three pages read; empty members are the running app's.
struct SettingsDependencies {
    LocaleModel* locale = nullptr;
    ConnectionController* controller = nullptr;
    CountrySelection* countries = nullptr;

    [[nodiscard]] LocaleModel* localeModel() const;
    [[nodiscard]] ConnectionController* connection() const;
    [[nodiscard]] CountrySelection& countrySelection() const;
};

class SettingsPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // One map a row, in order: {objectName, title, subtitle, subtitleColor (may be
    // invalid: the dimmed text colour), dimmed, route}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    SettingsPageState(NavigationContext context, SettingsDependencies dependencies, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsPageState)

    // Starts the "setting" tour and follows the language model and the controller until
    // the page closes.
    void start();

    [[nodiscard]] QString title() const;
    [[nodiscard]] QVariantList rows() const;
    // A tap on row `index`: opens its route.
    Q_INVOKABLE void open(int index);

signals:
    void changed();

private:
    NavigationContext m_context;
    SettingsDependencies m_dependencies;
};

class LanguagesPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // {objectName, code, label, current, color} per language, "en" first.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)

public:
    LanguagesPageState(NavigationContext context, SettingsDependencies dependencies, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LanguagesPageState)

    [[nodiscard]] QString title() const;
    [[nodiscard]] QVariantList cards() const;
    // A tap on card `index`: the language switch; the page stays.
    Q_INVOKABLE void choose(int index);

signals:
    void changed();

private:
    NavigationContext m_context;
    SettingsDependencies m_dependencies;
};

class CountryPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString automaticLabel READ automaticLabel NOTIFY changed)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(QString countryTitle READ countryTitle NOTIFY changed)
    Q_PROPERTY(QString countryName READ countryName NOTIFY changed)
    // Only while the country is picked by hand: the arrow and the tap.
    Q_PROPERTY(bool countryTappable READ countryTappable NOTIFY changed)

public:
    CountryPageState(NavigationContext context, SettingsDependencies dependencies, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(CountryPageState)

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString automaticLabel() const;
    [[nodiscard]] bool automatic() const;
    [[nodiscard]] QString countryTitle() const;
    [[nodiscard]] QString countryName() const;
    [[nodiscard]] bool countryTappable() const { return !automatic(); }

    // The switch turned: off at once; on refused with a dialog while tunneled, else
    // detection again (the detected country, or a lookup when there is none).
    Q_INVOKABLE void setAutomatic(bool value);
    // A tap on the country row: the picker, then the picked country; nothing while the
    // country follows detection.
    Q_INVOKABLE void tapCountry();
    QCoro::Task<void> pickCountry();

signals:
    void changed();

private:
    static QCoro::Task<void> refuseWhileTunneled(NavigationContext context, QString title, QString message);
    [[nodiscard]] QString text(const char* key) const;

    NavigationContext m_context;
    SettingsDependencies m_dependencies;
};

// The picker sheet: every country of the table named in the current language, narrowed by
// the search text; a pick closes the sheet with the country's code.
class CountryPickerState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString searchLabel READ searchLabel CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // {objectName, code, name} per country shown, by name.
    Q_PROPERTY(QVariantList countries READ countries NOTIFY searchChanged)
    // Space kept free above the sheet.
    Q_PROPERTY(double topInset READ topInset CONSTANT)

public:
    CountryPickerState(NavigationContext dialog, const LocaleModel* locale, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(CountryPickerState)

    [[nodiscard]] QString searchLabel() const { return m_searchLabel; }
    [[nodiscard]] const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    [[nodiscard]] QVariantList countries() const;
    [[nodiscard]] double topInset() const;
    Q_INVOKABLE void pick(const QString& code);
    Q_INVOKABLE void close();

signals:
    void searchChanged();

private:
    struct Entry {
        QString code;
        QString name;
    };
    NavigationContext m_dialog;
    QString m_searchLabel;
    QString m_search;
    std::vector<Entry> m_entries;
};

// The route table's pages, and the picker sheet's.
[[nodiscard]] RoutePage buildSettingsPage(const NavigationContext& context, SettingsDependencies dependencies = {});
[[nodiscard]] RoutePage buildLanguagesPage(const NavigationContext& context, SettingsDependencies dependencies = {});
[[nodiscard]] RoutePage buildCountryPage(const NavigationContext& context, SettingsDependencies dependencies = {});
[[nodiscard]] RoutePage buildCountryPickerSheet(const NavigationContext& dialog, const LocaleModel* locale);

// Sets the route table's builders of "setting", "languages" and "country".
void installSettingsPages();

} // namespace velmor::app
