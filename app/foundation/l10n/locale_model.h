#pragma once
// The current language and its translation tables. Every user-visible text is a
// translation key looked up here at run time, with its placeholders filled in. Two
// languages exist, "en" and "zh_hans"; each has a built-in table shipped with the app
// ("lib/l10n/<code>.json" in the app's resources) over which the translations fetched from
// the service are merged, fetched texts winning whichever arrives first.
//
// One model is provided to the view tree (setAppLocaleModel); it notifies changed() when
// the language or a table changes, so views rebind.
#include "app/foundation/async/completer.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/l10n/top_site_map.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/placeholders.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class ApiClient;

// Key to text, and language code to such a table.
using TranslationTable = QHash<QString, QString>;
using TranslationTables = QHash<QString, TranslationTable>;

struct TranslateOptions {
    // Returned as it is (placeholders unfilled) when the key has no text.
    std::optional<QString> defaultText = std::nullopt;
    // Looked up instead of the model's tables (a catalogue's own name table, say).
    const TranslationTables* table = nullptr;
    // Placeholder values over the built-in ones.
    PlaceholderValues args = {};
    // Instead of the current language (not used by translateFirst).
    std::optional<QString> language = std::nullopt;
};

class LocaleModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleModel)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString appName READ appName NOTIFY changed)

public:
    static constexpr const char* kEnglish = "en";
    static constexpr const char* kChinese = "zh_hans";
    // Preference key of the chosen language.
    static constexpr const char* kLanguagePreference = "langCode";
    // Fetch marker of the remote translations.
    static constexpr const char* kMarker = "translation";

    struct Options {
        // Reads a built-in table by its asset path ("lib/l10n/en.json"); none when it cannot
        // be read. Default: the app's resources.
        std::function<QCoro::Task<std::optional<QByteArray>>(QString path)> loadBuiltIn;
        // The platform's locale name ("zh_CN", "en_GB"). Default: the system locale's.
        std::optional<QString> platformLocaleName;
        // Reads only the built-in tables of English and the start language at once; the
        // others wait for loadOtherBuiltInTables (or a change to their language).
        bool otherTablesLater = false;
    };

    explicit LocaleModel(QObject* parent = nullptr);
    explicit LocaleModel(Options options, QObject* parent = nullptr);
    ~LocaleModel() override;

    [[nodiscard]] static bool isSupportedLanguage(const QString& code);
    // The start language for a platform locale name: Chinese in any region gives
    // "zh_hans", anything else "en".
    [[nodiscard]] static QString languageForPlatformLocale(const QString& localeName);
    // "VelmorVPN" and "Velmor加速器"; none for other languages.
    [[nodiscard]] static std::optional<QString> builtInProductName(const QString& language);
    // Where the built-in table of a language lives among the app's assets.
    [[nodiscard]] static QString builtInTablePath(const QString& language);

    [[nodiscard]] const QString& language() const { return m_language; }
    [[nodiscard]] const TranslationTables& tables() const { return m_tables; }
    [[nodiscard]] const QStringList& appNameKeys() const { return m_appNameKeys; }
    [[nodiscard]] static QList<QLocale> supportedLocales();
    // Completed by the first run of loadRemoteTranslations, fetched or not.
    [[nodiscard]] const Completer<void>& ready() const { return m_ready; }
    // Completes once every built-in table was read (or failed to be).
    [[nodiscard]] const Completer<void>& builtInTablesLoaded() const { return m_builtInLoaded; }

    // --- look-ups
    Q_INVOKABLE QString translate(const QString& key) const;
    Q_INVOKABLE QString translate(const QString& key, const QVariantMap& args) const;
    [[nodiscard]] QString translate(const QString& key, const TranslateOptions& options) const;
    // The first key that the current language's table (or `options.table`) holds,
    // translated; none holds one: the default, else the last key ("" for no keys).
    Q_INVOKABLE QString translateFirst(const QStringList& keys) const;
    [[nodiscard]] QString translateFirst(const QStringList& keys, const TranslateOptions& options) const;
    // The product name: the first of appNameKeys that has a text, else the built-in name of
    // the language, else the translation of "app_name".
    [[nodiscard]] QString appName() const;

    // --- placeholders
    // The built-in values: app, source, clipboardSource, channel, platform, device,
    // osVersion, lang, bundleID, version, build, officialWeb, token, name, uid.
    [[nodiscard]] static PlaceholderValues builtInPlaceholderValues();
    // Fills "{{name}}" placeholders with the caller's values over the built-in ones.
    [[nodiscard]] static QString fillPlaceholders(const QString& text, const PlaceholderValues& args = {});
    [[nodiscard]] static std::optional<QString> fillPlaceholders(const std::optional<QString>& text,
                                                                 const PlaceholderValues& args = {});

    // --- language
    // Sets the model's language and the analytics and status copies of it.
    void setLanguage(const QString& code);
    // Reads the built-in tables held back by Options::otherTablesLater; once.
    void loadOtherBuiltInTables();
    // The language picker's action; refuses the current or an unknown code silently.
    void changeLanguage(const QString& code, std::function<void(const QString& code)> onChanged = {});

    // --- tables
    // Merges a built-in file: entries the table already holds (fetched earlier) win. A file
    // that is no JSON object of texts is dropped. None counts as an empty object.
    void mergeTranslations(const QString& language, const std::optional<QByteArray>& fileBytes);
    // Fetches the service's translations once per language (and again when the service
    // announces newer ones) and puts them over the table. Never fails.
    QCoro::Task<void> loadRemoteTranslations(std::optional<QString> language = std::nullopt,
                                             OptionalTimeout timeout = std::nullopt);
    // Hands an error that says the session is gone to the account; otherwise `onError`.
    void handleError(std::exception_ptr error, std::function<void(std::exception_ptr)> onError = {});

    // Rebinds the views (the loads that follow a configuration call it too).
    void notifyListeners() { emit changed(); }

    // --- frequently asked questions (loaded by the content room's loadFaq)
    // Per language: category to the list of its entries (JSON objects), categories in the
    // order of their first appearance. Kept in memory only.
    [[nodiscard]] const QHash<QString, Json>& faqByLanguage() const { return m_faqByLanguage; }
    [[nodiscard]] QHash<QString, Json>& faqByLanguage() { return m_faqByLanguage; }

    // --- top sites, per language (the content room's loadTopSites fills them)
    // The current language's categories; an empty map when nothing was loaded for it.
    [[nodiscard]] const TopSiteMap& topSites() const
    {
        static const TopSiteMap none;
        const auto it = m_topSites.constFind(m_language);
        return it == m_topSites.constEnd() ? none : *it;
    }
    // The map of a language, made empty when missing.
    [[nodiscard]] TopSiteMap& topSitesOf(const QString& language) { return m_topSites[language]; }

signals:
    void changed();

private:
    void startBuiltInLoads();
    static QCoro::Task<void> loadBuiltInTables(QPointer<LocaleModel> self,
                                               std::function<QCoro::Task<std::optional<QByteArray>>(QString)> loader,
                                               QStringList languages, Completer<void> done);
    static QCoro::Task<void> reloadConfigThenNotify(QPointer<LocaleModel> self);
    void afterTablesChanged(const QString& language);

    Options m_options;
    QString m_language = QString::fromLatin1(kEnglish);
    TranslationTables m_tables;
    QStringList m_appNameKeys;
    Completer<void> m_ready;
    Completer<void> m_builtInLoaded;
    // The built-in tables not read yet (Options::otherTablesLater).
    QStringList m_laterTables;
    QHash<QString, Json> m_faqByLanguage;

    // language code -> its top sites
    QHash<QString, TopSiteMap> m_topSites;
};

// The service's translations for a language: key to text. Throws ApiException for an
// error reply.
QCoro::Task<TranslationTable> fetchTranslations(std::shared_ptr<ApiClient> client, QString language,
                                                OptionalTimeout timeout = std::nullopt);

// The language picker's action: changes the language, shows "language_set" for 4 seconds
// and logs "lang_code_switch".
void onLanguageSwitched(LocaleModel& model, const QString& code);

// The model provided to the view tree. Making a model the app's routes the configuration's
// translation loads and the transport's error texts to it; null undoes that.
void setAppLocaleModel(LocaleModel* model);
[[nodiscard]] LocaleModel* appLocaleModel();
// The app's model, or, without one (a background run), a new model.
[[nodiscard]] std::shared_ptr<LocaleModel> localeModelOf();

// Wires the request routine's "lang" field to the app context's language.
void connectLocale(ApiClient& client);

} // namespace velmor::app
