/*
 * Chooses the app's language, keeps one key-to-text table per language and answers look-ups from
 * it. The constructor settles the start language and then spawns the reads of the built-in tables;
 * loadRemoteTranslations later lays fetched texts over them. Both paths meet in m_tables, and
 * changed() tells the views to look their texts up again. Work that waits holds a QPointer to the
 * model and tests it after the wait, since the model may be gone by then. The configuration and
 * transport hooks reach the provided model through one static pointer, which setAppLocaleModel
 * sets and the destructor clears.
 */
#include "app/foundation/l10n/locale_model.h"

#include "app/foundation/async/async_error.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"
#include "app/foundation/transport/transport_error.h"
#include "app/foundation/transport/transport_translation.h"

#include <QFile>

#include <stdexcept>
#include <utility>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Keys built at run time, which a look for literal keys in the code cannot see.
// l10n-keys: app_name_velmor, app_name_brello, en, zh_hans

const char* const kPosterImageKeys[] = {
    "gift_poster_bg_url",
    "store_credit_poster_bg_url",
    "share_poster_bg_url",
    "poster_bg_url",
};

// The path is taken by value because a coroutine can outlive its caller's string. A failed open is
// not cached, so a later call for the same path tries again.
QCoro::Task<std::optional<QByteArray>> readResourceAsset(QString path)
{
    // Assets never change while the app runs, so each is read once.
    static QHash<QString, QByteArray> cache;
    if (const auto it = cache.constFind(path); it != cache.constEnd())
        co_return *it;
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QByteArray bytes = file.readAll();
    cache.insert(path, bytes);
    co_return bytes;
}

// May give null, for instance early at start-up or in a background run, so callers test the result
// before using it.
std::shared_ptr<Preferences> preferences()
{
    return serviceLocator().getIfReady<Preferences>();
}

// The store and the code are held by value in the coroutine, which keeps both alive until the
// write has finished.
QCoro::Task<void> storeLanguage(std::shared_ptr<Preferences> store, QString code)
{
    co_await store->setString(QString::fromLatin1(LocaleModel::kLanguagePreference), std::move(code));
}

void rememberLanguage(const QString& code)
{
    if (const auto store = preferences())
        spawn(storeLanguage(store, code));
}

// The error's own message text; none when it carries none.
std::optional<QString> messageOf(const std::exception_ptr& error)
{
    // Handlers are tried in order, so the types with a message text of their own stand before
    // std::exception; after it, those deriving from it would be reported through what() instead.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const ZorvikException& e) {
        return e.message();
    } catch (const TransportError& e) {
        return e.text();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (!text.isEmpty())
            return text;
    } catch (...) {
    }
    return std::nullopt;
}

// QVariant::toString does the conversion: the number 5 becomes "5", and a value with no text form,
// such as a map, becomes an empty string.
PlaceholderValues placeholderValuesOf(const QVariantMap& args)
{
    PlaceholderValues values;
    for (auto it = args.constBegin(); it != args.constEnd(); ++it)
        values.insert(it.key(), it.value().toString());
    return values;
}

// Does not own the model. The QPointer turns null when the model is destroyed, so a hook called
// afterwards finds no model instead of a dangling pointer.
QPointer<LocaleModel>& providedModel()
{
    static QPointer<LocaleModel> model;
    return model;
}

void loadAppTranslations(const QString& language, OptionalTimeout timeout)
{
    if (LocaleModel* model = appLocaleModel())
        spawn(model->loadRemoteTranslations(language, timeout));
}

void notifyAppModel()
{
    if (LocaleModel* model = appLocaleModel())
        model->notifyListeners();
}

// With no model the last key itself is returned, the same fallback translateFirst uses when it has
// no default: the keys "a", "b" give "b".
QString translateForTransport(const QStringList& keys, const PlaceholderValues& args)
{
    if (LocaleModel* model = appLocaleModel())
        return model->translateFirst(keys, TranslateOptions{.args = args});
    return keys.isEmpty() ? QString() : keys.back();
}

QCoro::Task<void> logLanguageSwitch(std::shared_ptr<AnalyticsService> analytics, QString code)
{
    Json parameters = Json::object();
    parameters["type"] = toUtf8String(code);
    co_await analytics->logEvent(QStringLiteral("lang_code_switch"), std::move(parameters));
}

QCoro::Task<void> setAnalyticsLanguage(std::shared_ptr<AnalyticsService> analytics, QString code)
{
    Json parameters = Json::object();
    parameters["lang_code"] = toUtf8String(code);
    co_await analytics->setDefaultParameters(std::move(parameters));
}

} // namespace

LocaleModel::LocaleModel(QObject* parent)
    : LocaleModel(Options{}, parent)
{
}

LocaleModel::LocaleModel(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    if (!m_options.loadBuiltIn)
        m_options.loadBuiltIn = readResourceAsset;

    const AppIdentityView identity = appIdentity();
    // Skips duplicates but keeps the order, which matters because appName takes the first key that
    // has a text. A source "a|b" gives the keys for "a|b", "a", "b", velmor and brello; a source
    // "velmor" gives just velmor and brello.
    const auto addNameKey = [this](const QString& key) {
        if (!m_appNameKeys.contains(key))
            m_appNameKeys.append(key);
    };
    addNameKey(QStringLiteral("app_name_") + identity.source);
    for (const QString& part : identity.source.split(u'|'))
        addNameKey(QStringLiteral("app_name_") + part);
    addNameKey(QStringLiteral("app_name_velmor"));
    addNameKey(QStringLiteral("app_name_brello"));

    const auto store = preferences();
    const std::optional<QString> stored = store ? store->getString(QString::fromLatin1(kLanguagePreference))
                                                : std::nullopt;
    // The override wins over the stored choice. If the winner is not supported, the platform
    // locale decides, not the other value: override "fr" with stored "zh_hans" on an "en_GB"
    // system starts in "en".
    const std::optional<QString> startOverride = configSeams().startLanguageOverride();
    const std::optional<QString> chosen = startOverride ? startOverride : stored;
    const QString start = chosen && isSupportedLanguage(*chosen)
        ? *chosen
        : languageForPlatformLocale(m_options.platformLocaleName.value_or(QLocale::system().name()));

    setLanguage(start);
    // With neither a stored choice nor an override nothing is written, so the next start follows
    // the platform locale again. A stored value that lost is replaced by the language really used.
    if ((stored && *stored != start) || (!stored && startOverride))
        rememberLanguage(start);
    configSeams().setLanguage(start);

    // Comes last because it reads m_language to decide which tables are needed now, and hands on
    // the loader set at the top.
    startBuiltInLoads();
}

LocaleModel::~LocaleModel()
{
    // QObject's own destructor clears the QPointer, and that runs after this body, so the
    // comparison still holds here. A model that was never provided leaves the hooks of the
    // provided one alone.
    if (providedModel() == this)
        setAppLocaleModel(nullptr);
}

bool LocaleModel::isSupportedLanguage(const QString& code)
{
    return code == QLatin1String(kEnglish) || code == QLatin1String(kChinese);
}

QString LocaleModel::languageForPlatformLocale(const QString& localeName)
{
    // "zh_CN" splits into "zh" and "CN", and just the first part counts. An empty name gives an
    // empty first part and so ends up as English.
    const QStringList parts = localeName.split(u'_');
    const QString language = parts.value(0).toLower();
    if (language == u"zh") {
        // Only the Simplified table exists, so every Chinese locale reads it.
        return QString::fromLatin1(kChinese);
    }
    return QString::fromLatin1(kEnglish);
}

std::optional<QString> LocaleModel::builtInProductName(const QString& language)
{
    if (language == QLatin1String(kEnglish))
        return QStringLiteral("VelmorVPN");
    if (language == QLatin1String(kChinese))
        return QStringLiteral("Velmor加速器");
    return std::nullopt;
}

QString LocaleModel::builtInTablePath(const QString& language)
{
    return QStringLiteral("lib/l10n/") + language + QStringLiteral(".json");
}

QList<QLocale> LocaleModel::supportedLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory)};
}

// --- look-ups

QString LocaleModel::translate(const QString& key) const
{
    return translate(key, TranslateOptions{});
}

QString LocaleModel::translate(const QString& key, const QVariantMap& args) const
{
    return translate(key, TranslateOptions{.args = placeholderValuesOf(args)});
}

QString LocaleModel::translate(const QString& key, const TranslateOptions& options) const
{
    // Both are references into the options or the model, so a look-up copies no table.
    const QString& language = options.language ? *options.language : m_language;
    const TranslationTables& tables = options.table ? *options.table : m_tables;
    if (const auto table = tables.constFind(language); table != tables.constEnd()) {
        // An entry with empty text counts as found and is returned empty; the default and the key
        // serve only when the entry is absent.
        if (const auto entry = table->constFind(key); entry != table->constEnd())
            return fillPlaceholders(*entry, options.args);
    }
    if (options.defaultText)
        return *options.defaultText;
    // The key stands in for the missing text and has its placeholders filled too, unlike the
    // default above.
    return fillPlaceholders(key, options.args);
}

QString LocaleModel::translateFirst(const QStringList& keys) const
{
    return translateFirst(keys, TranslateOptions{});
}

QString LocaleModel::translateFirst(const QStringList& keys, const TranslateOptions& options) const
{
    const TranslationTables& tables = options.table ? *options.table : m_tables;
    const auto table = tables.constFind(m_language);
    if (table != tables.constEnd()) {
        for (const QString& key : keys) {
            if (table->contains(key)) {
                TranslateOptions inCurrent = options;
                // The key was found in the current language's table, so translate must look there
                // too. A language left in the options would send it to another table, where the
                // key may be absent.
                inCurrent.language.reset();
                return translate(key, inCurrent);
            }
        }
    }
    if (options.defaultText)
        return *options.defaultText;
    return keys.isEmpty() ? QString() : keys.back();
}

QString LocaleModel::appName() const
{
    // setLanguage accepts codes it does not know, so a language without a built-in name can occur;
    // "app_name" is translated just for that case.
    const std::optional<QString> builtIn = builtInProductName(m_language);
    return translateFirst(m_appNameKeys,
                          TranslateOptions{.defaultText = builtIn ? *builtIn : translate(QStringLiteral("app_name"))});
}

// --- placeholders

PlaceholderValues LocaleModel::builtInPlaceholderValues()
{
    // Built afresh for each fill, so a sign-in or a language change shows in the next text. Signed
    // out, token, name and uid are empty strings, which leaves their placeholders blank.
    const AppIdentityView identity = appIdentity();
    const std::optional<SignedInUserView> user = configSeams().signedInUser();
    return {
        {QStringLiteral("app"), identity.appId},
        {QStringLiteral("source"), QStringLiteral("velmor")},
        {QStringLiteral("clipboardSource"), identity.source},
        {QStringLiteral("channel"), identity.channel},
        {QStringLiteral("platform"), QStringLiteral("macos")},
        {QStringLiteral("device"), identity.deviceId},
        {QStringLiteral("osVersion"), identity.osVersion},
        {QStringLiteral("lang"), appLanguage()},
        {QStringLiteral("bundleID"), identity.bundleId},
        {QStringLiteral("version"), identity.version},
        {QStringLiteral("build"), identity.build},
        {QStringLiteral("officialWeb"), RemoteConfig::officialWebDomain()},
        {QStringLiteral("token"), user ? user->token : QString()},
        {QStringLiteral("name"), user ? user->name : QString()},
        {QStringLiteral("uid"), user ? user->uid : QString()},
    };
}

QString LocaleModel::fillPlaceholders(const QString& text, const PlaceholderValues& args)
{
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    return velmor::app::fillPlaceholders(text, builtInPlaceholderValues(), args);
}

std::optional<QString> LocaleModel::fillPlaceholders(const std::optional<QString>& text,
                                                     const PlaceholderValues& args)
{
    if (!text)
        return std::nullopt;
    return fillPlaceholders(*text, args);
}

// --- language

void LocaleModel::setLanguage(const QString& code)
{
    const auto analytics = serviceLocator().getIfReady<AnalyticsService>();
    // An unchanged code is skipped only once analytics holds a language. m_language starts as
    // "en", so without this test a first call with "en" would return before telling analytics and
    // the global status. changed() is not emitted here; that is left to the caller.
    const bool analyticsKnowsIt = analytics && analytics->defaultParameters().contains("lang_code");
    if (code == m_language && analyticsKnowsIt)
        return;
    m_language = code;
    if (analytics)
        spawn(setAnalyticsLanguage(analytics, code));
    Json status = Json::object();
    status["lang_code"] = toUtf8String(code);
    globalStatus().merge(status);
}

void LocaleModel::changeLanguage(const QString& code, std::function<void(const QString& code)> onChanged)
{
    if (code == m_language || !isSupportedLanguage(code))
        return;
    // Started before the switch, because a QCoro task runs at once up to its first real wait: the
    // resource reader has no such wait, so the new table is in place when the title and the tray
    // menu are rebuilt below.
    loadOtherBuiltInTables();
    setLanguage(code);
    configSeams().setLanguage(code);
    rememberLanguage(code);
    localeSeams().updateWindowTitle(*this);
    localeSeams().updateTrayMenu(*this);
    if (onChanged)
        onChanged(code);

    // The configuration of the new language, when one was fetched, applies at once; the
    // reload below brings it up to date.
    if (const std::optional<Json> reply = RemoteConfig::reply(code))
        RemoteConfig::setConfigMap(*reply, code);
    // Emitted after the language and any cached configuration are in place, so a view that reads
    // both while rebinding sees them agree.
    emit changed();

    spawn(loadRemoteTranslations(code));
    spawn(reloadConfigThenNotify(QPointer<LocaleModel>(this)));
    configSeams().loadNodeRegions(code, std::nullopt);
}

// Static and given a QPointer, because the model may be destroyed while the configuration loads;
// the load then still finishes and just the signal is dropped.
QCoro::Task<void> LocaleModel::reloadConfigThenNotify(QPointer<LocaleModel> self)
{
    RemoteConfig::LoadOptions options;
    options.maxAge = std::chrono::minutes(1);
    options.reapplyCached = true;
    co_await RemoteConfig::load(options);
    if (self)
        emit self->changed();
}

// --- tables

void LocaleModel::startBuiltInLoads()
{
    const QStringList all{QString::fromLatin1(kEnglish), QString::fromLatin1(kChinese)};
    if (!m_options.otherTablesLater) {
        spawn(loadBuiltInTables(QPointer<LocaleModel>(this), m_options.loadBuiltIn, all, m_builtInLoaded));
        return;
    }
    // What the first page needs: the start language's texts (and English, the app's first
    // language, read as before); the other tables are read once the page is up.
    QStringList now;
    for (const QString& language : all) {
        if (language == QLatin1String(kEnglish) || language == m_language)
            now.append(language);
        else
            m_laterTables.append(language);
    }
    // m_builtInLoaded may complete only after the last table. Starting in "zh_hans" both tables
    // are read now and it is passed on; starting in "en" the Chinese one is held back, so this run
    // gets a throwaway completer and loadOtherBuiltInTables completes the real one.
    spawn(loadBuiltInTables(QPointer<LocaleModel>(this), m_options.loadBuiltIn, now,
                            m_laterTables.isEmpty() ? m_builtInLoaded : Completer<void>()));
}

void LocaleModel::loadOtherBuiltInTables()
{
    if (m_laterTables.isEmpty())
        return;
    // The exchange empties the list as it hands it over, so a second call returns above and
    // neither reads the tables nor completes m_builtInLoaded again.
    spawn(loadBuiltInTables(QPointer<LocaleModel>(this), m_options.loadBuiltIn, std::exchange(m_laterTables, {}),
                            m_builtInLoaded));
}

QCoro::Task<void> LocaleModel::loadBuiltInTables(QPointer<LocaleModel> self,
                                                 std::function<QCoro::Task<std::optional<QByteArray>>(QString)> loader,
                                                 QStringList languages, Completer<void> done)
{
    for (const QString& language : languages) {
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await loader(builtInTablePath(language));
        } catch (...) {
            // An unreadable file is ignored like a missing one.
            bytes.reset();
        }
        // The model went away during the read. The loop ends, but the completer below is still
        // completed, so nobody waiting on it is left hanging.
        if (!self)
            break;
        if (bytes)
            self->mergeTranslations(language, bytes);
    }
    done.complete();
}

void LocaleModel::mergeTranslations(const QString& language, const std::optional<QByteArray>& fileBytes)
{
    Json decoded = Json::object();
    // An empty or blank file, like a JSON null, goes on as an empty object, while malformed JSON
    // returns with the table untouched.
    if (fileBytes && !fileBytes->trimmed().isEmpty()) {
        std::optional<Json> parsed =
            parseJsonOrNone(std::string_view(fileBytes->constData(), static_cast<std::size_t>(fileBytes->size())));
        if (!parsed)
            return;
        decoded = parsed->is_null() ? Json::object() : std::move(*parsed);
    }
    if (!decoded.is_object())
        return;

    TranslationTable merged;
    for (const auto& [key, text] : decoded.items()) {
        // One value that is no text rejects the whole file: {"a":"x","b":1} adds nothing, not even
        // "a", as m_tables is written only after the loop has passed.
        if (!text.is_string())
            return;
        merged.insert(toQString(key), toQString(text.get_ref<const std::string&>()));
    }
    // Texts already in the table were fetched from the service and stay.
    const TranslationTable current = m_tables.value(language);
    // Inserting over the file's entries makes the present ones win: a file saying "Hi" for a key
    // the table holds as "Hello" leaves "Hello", and keys found only in the file are added.
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    m_tables.insert(language, merged);
    // A table of another language changes no visible text, so it is stored without a signal.
    if (language == m_language)
        afterTablesChanged(language);
}

void LocaleModel::afterTablesChanged(const QString&)
{
    localeSeams().updateWindowTitle(*this);
    localeSeams().updateTrayMenu(*this);
    emit changed();
}

QCoro::Task<void> LocaleModel::loadRemoteTranslations(std::optional<QString> language, OptionalTimeout timeout)
{
    QPointer<LocaleModel> self(this);
    // Fixed before the wait: if the user switches language during the fetch, the reply still goes
    // into the table it was asked for.
    const QString code = language.value_or(m_language);
    const QString marker = QString::fromLatin1(kMarker);
    const auto client = serviceLocator().getIfReady<ApiClient>();

    if (client && client->isStale(marker, QString(), /*useServerTime=*/true, std::nullopt,
                                  /*notStaleWithoutServerTime=*/true, code)) {
        // Raised before the wait and lowered after it on success and failure alike. The exception
        // is kept in a variable instead of leaving the function, as otherwise the marker would
        // stay in flight.
        client->setInFlight(marker, true);
        std::exception_ptr failure;
        try {
            const TranslationTable fetched = co_await fetchTranslations(client, code, timeout);
            // Reached only when the fetch succeeded, so a failed one is not recorded as fetched.
            // It concerns the client, hence it happens even if the model is gone.
            client->markFetched(marker, QString(), false, code);
            if (self) {
                TranslationTable table = self->m_tables.value(code);
                // Here the fetched text replaces an entry with the same key, the reverse of
                // mergeTranslations; entries the service did not send stay.
                for (auto it = fetched.constBegin(); it != fetched.constEnd(); ++it)
                    table.insert(it.key(), it.value());
                self->m_tables.insert(code, table);
                localeSeams().updateWindowTitle(*self);
                localeSeams().updateTrayMenu(*self);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        client->setInFlight(marker, false);
        if (!self)
            co_return;
        if (failure)
            self->handleError(failure);
        else
            emit self->changed();
    }

    // Tested again because a slot of changed() or the session handler may have destroyed the
    // model. A run that fetched nothing or failed also gets here, and just the first one goes on.
    if (!self || self->m_ready.isCompleted())
        co_return;
    // Completed through a local copy, since code waiting on it may run now and destroy the model.
    // Nothing after this point touches self.
    Completer<void> ready = self->m_ready;
    ready.complete();
    if (configSeams().hasViewContext()) {
        for (const char* key : kPosterImageKeys) {
            const std::optional<QString> url = RemoteConfig::value(QString::fromLatin1(key));
            if (url && !url->isEmpty())
                localeSeams().prefetchImage(*url);
        }
    }
}

void LocaleModel::handleError(std::exception_ptr error, std::function<void(std::exception_ptr)> onError)
{
    std::optional<QString> message = messageOf(error);
    if (!message) {
        logDebug(LogMessage(QStringLiteral("LocaleModel error handle: ") + describeException(error)));
        message = translate(QStringLiteral("unexpected_error"));
        // The original error had no text to show, so one carrying the translated message takes its
        // place for onError; the original is in the debug log.
        error = std::make_exception_ptr(std::runtime_error(message->toStdString()));
    }
    // A case-sensitive search within the text: "invalid token: expired" matches. Without a view
    // tree such an error goes to onError like the others.
    if ((message->contains(QStringLiteral("invalid token")) || message->contains(QStringLiteral("invalid user")))
        && configSeams().hasViewContext()) {
        localeSeams().handleInvalidSession(error);
        return;
    }
    if (onError)
        onError(error);
}

// --- free functions

QCoro::Task<TranslationTable> fetchTranslations(std::shared_ptr<ApiClient> client, QString language,
                                                OptionalTimeout timeout)
{
    const QString path = chooseApiPath(QStringLiteral("/api/all/translation"), QStringLiteral("/api/v3/translations"));
    RequestOptions options;
    options.lang = language;
    options.timeout = timeout;
    const Json envelope = co_await client->request(path, std::move(options));
    // The presence of the key decides, before the data is looked at, so a reply with both fields
    // counts as an error.
    if (const auto error = envelope.find("error"); error != envelope.end())
        throw ApiException::fromErrorMap(*error);

    TranslationTable table;
    const auto data = envelope.find("data");
    if (data != envelope.end() && data->is_object()) {
        for (const auto& [key, text] : data->items()) {
            // A null is left out so that it cannot replace a built-in text. A reply without a data
            // object gives an empty table, which changes nothing when merged.
            if (!text.is_null())
                table.insert(toQString(key), textForm(text));
        }
    }
    co_return table;
}

void onLanguageSwitched(LocaleModel& model, const QString& code)
{
    QPointer<LocaleModel> guard(&model);
    // Runs inside changeLanguage after the switch, so the message appears in the new language; a
    // refused code shows none.
    model.changeLanguage(code, [guard](const QString& chosen) {
        if (!guard)
            return;
        PlaceholderValues args;
        // The language code is itself a translation key, whose text is the language's name.
        args.insert(QStringLiteral("lang"), guard->translate(chosen));
        localeSeams().showSnackBar(guard->translate(QStringLiteral("language_set"), TranslateOptions{.args = args}),
                                   std::chrono::seconds(4));
    });
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(logLanguageSwitch(analytics, code));
}

void setAppLocaleModel(LocaleModel* model)
{
    providedModel() = model;
    ConfigSeams& seams = configSeams();
    if (model) {
        // These functions look up the provided model when called and capture none, so replacing
        // the model needs no new hooks.
        seams.loadRemoteTranslations = loadAppTranslations;
        seams.notifyLocaleListeners = notifyAppModel;
        setTransportTranslator(translateForTransport);
    } else {
        // Functions that do nothing, not empty ones: calling an empty std::function would throw.
        seams.loadRemoteTranslations = [](const QString&, OptionalTimeout) {};
        seams.notifyLocaleListeners = [] {};
        setTransportTranslator({});
    }
}

LocaleModel* appLocaleModel()
{
    return providedModel().data();
}

std::shared_ptr<LocaleModel> localeModelOf()
{
    // The aliasing constructor with an empty owner gives a pointer that never deletes the model
    // and does not keep it alive, so the caller must not hold it beyond the model's life. The new
    // model below is owned by the caller and is not made the app's.
    if (LocaleModel* model = appLocaleModel())
        return std::shared_ptr<LocaleModel>(std::shared_ptr<void>(), model);
    return std::make_shared<LocaleModel>();
}

void connectLocale(ApiClient& client)
{
    // Asked at the time of use, not stored as a value, so a language change needs no second call.
    client.context().language = [] { return appLanguage(); };
}

} // namespace velmor::app
