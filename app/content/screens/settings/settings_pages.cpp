/*
 * Feeds the settings, language and country pages and the country picker sheet: each state object
 * turns the models' current values into texts and maps for its QML view. The three pages keep no
 * copy of a setting; they read through SettingsDependencies, which prefers a given model to the
 * running app's. A model's notification is passed on as the page's changed signal, after which the
 * view reads its properties again. Taps come back as an index, a code or a switch value and end in
 * an opened route or a written model. The picker instead fixes its names when built and returns
 * its answer through the navigator.
 */
#include "app/content/screens/settings/settings_pages.h"

#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/connection/screens/nodes_page_state.h"
#include "app/content/screens/tours/tour_show.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/models/country_table.h"
#include "app/foundation/services/service_locator.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

#include <QCollator>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <array>

namespace velmor::app {
namespace {

const QUrl kSettingsView(QStringLiteral("qrc:/Velmor/ContentScreens/settings/qml/SettingsPage.qml"));
const QUrl kLanguagesView(QStringLiteral("qrc:/Velmor/ContentScreens/settings/qml/LanguagesPage.qml"));
const QUrl kCountryView(QStringLiteral("qrc:/Velmor/ContentScreens/settings/qml/CountryPage.qml"));
const QUrl kPickerView(QStringLiteral("qrc:/Velmor/ContentScreens/settings/qml/CountryPickerSheet.qml"));

// The languages of the app, in the page's order.
const std::array<const char*, 2> kLanguages = {LocaleModel::kEnglish, LocaleModel::kChinese};

// Space above the picker sheet: the desktop window has no top inset, so the margin alone.
constexpr double kSheetTopSpace = 40.0;

// Without a language model the key itself becomes the text, so callers may pass a null pointer on
// unchecked.
QString translated(const LocaleModel* locale, const QString& key)
{
    return locale ? locale->translate(key) : key;
}

// Without a model the last key is the text, so `keys` must never be empty. With kCountryRowKeys
// and no model the row reads "menu_country".
QString firstTranslated(const LocaleModel* locale, const QStringList& keys)
{
    return locale ? locale->translateFirst(keys) : keys.last();
}

// l10n-keys: setting_title setting_routing_mode menu_language menu_country
// l10n-keys: device_list not_applicable languages_title country_title country_set_automatically
// l10n-keys: country_fetch_failed country_vpn_connected search_label en zh_hans
const QStringList kLanguageRowKeys = {QStringLiteral("setting_language"), QStringLiteral("menu_language")};
const QStringList kCountryRowKeys = {QStringLiteral("setting_country"), QStringLiteral("menu_country")};

// The locale whose rules order the picker's names. Every language but Chinese sorts by English
// rules, so a language added to kLanguages may need a case here.
QLocale collationLocale(const QString& language)
{
    return language == QLatin1String(LocaleModel::kChinese) ? QLocale(QLocale::Chinese, QLocale::China)
                                                             : QLocale(QLocale::English);
}

// A missing key and a value that is not a string both give a null string, so the caller needs a
// single isEmpty() check.
QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// Builds one row map. The subtitle colour decides two entries: an invalid QColor() also sets
// "dimmed", a valid one clears it. The route travels in the map because open() reads it back from
// there.
QVariantMap row(const char* name, QString title, QString subtitle, QColor subtitleColor, const char* route)
{
    return {{QStringLiteral("objectName"), QString::fromLatin1(name)},
            {QStringLiteral("title"), std::move(title)},
            {QStringLiteral("subtitle"), std::move(subtitle)},
            {QStringLiteral("subtitleColor"), subtitleColor},
            {QStringLiteral("dimmed"), !subtitleColor.isValid()},
            {QStringLiteral("route"), QString::fromLatin1(route)}};
}

// The language model's and the controller's notifications redraw `state`.
template<class State>
void followModels(State* state, const SettingsDependencies& dependencies, bool withController)
{
    // A template because each page class declares its own changed signal and connect() needs the
    // address of that very one. A model that does not exist is skipped, leaving the page without
    // that source of redraws.
    if (LocaleModel* locale = dependencies.localeModel())
        state->addListener(QObject::connect(locale, &LocaleModel::changed, state, &State::changed));
    // The controller is followed only on request; the settings page asks for it in start(), as its
    // routing-mode row is drawn from the controller.
    if (ConnectionController* controller = dependencies.connection(); controller && withController)
        state->addListener(QObject::connect(controller, &ConnectionController::changed, state, &State::changed));
}

} // namespace

bool countrySettingHidden(const QString& countryCode)
{
    // Nothing is kept between calls: the configuration is asked each time, so the row's visibility
    // follows the value at the next draw.
    return countryListNames(RemoteConfig::value(QStringLiteral("country_setting_hidden")).value_or(QString()),
                            countryCode);
}

QString currentCountryName(const LocaleModel* locale, CountrySelection& countries)
{
    // Without a model the country is still named, in English, while the fallback for an unknown
    // country is then the bare key "not_applicable".
    const QString language = locale ? locale->language() : QString::fromLatin1(LocaleModel::kEnglish);
    return knownCountryName(countries.effectiveCountry(), language)
        .value_or(translated(locale, QStringLiteral("not_applicable")));
}

QString routingModeTitle(const LocaleModel* locale, const ConnectionController& controller)
{
    const QString mode = controller.modeName();
    // Held in a local so that `entry`, an iterator into the table, stays valid while it is read.
    const Json table = controller.routingModeTable();
    // The mode name is the starting point and only a non-empty key replaces it. A mode
    // "global_tun" without a table entry gives "global_tun_mode"; a mode whose entry carries the
    // key "split_proxy" gives "split_proxy_mode", whatever the mode itself is called.
    QString base = mode;
    if (const auto entry = table.find(mode.toStdString()); entry != table.end()) {
        const QString key = textOf(*entry, "default_translation_key");
        if (!key.isEmpty())
            base = key;
    }
    // l10n-keys: global_tun_mode global_proxy_mode global_net_ext_mode split_proxy_mode split_net_ext_mode
    // l10n-keys: split_proxy_domain_included_mode split_proxy_domain_excluded_mode
    // l10n-keys: split_net_ext_domain_included_mode split_net_ext_domain_excluded_mode
    return translated(locale, base + QStringLiteral("_mode"));
}

// Only "split" is tested; "global" and any other scope, an empty one included, share the second
// colour. QColor::fromRgb ignores the alpha byte, so these six-digit values come out opaque.
QColor routingScopeColor(const QString& scope)
{
    const bool brello = currentBrandStyle().isBrello();
    if (scope == QLatin1String("split"))
        return QColor::fromRgb(brello ? 0xEB363Au : 0x0EBA6Cu);
    return QColor::fromRgb(brello ? 0xF8B500u : 0xF76525u);
}

// May still be null when neither source has a model; the text helpers above accept that.
LocaleModel* SettingsDependencies::localeModel() const
{
    return locale ? locale : appLocaleModel();
}

// A borrowed pointer that callers check before use. The settings page leaves out the routing-mode
// row when it is null.
ConnectionController* SettingsDependencies::connection() const
{
    return controller ? controller : serviceLocator().get<ConnectionController>().get();
}

CountrySelection& SettingsDependencies::countrySelection() const
{
    // The free function needs its namespace here: the unqualified name would find this method and
    // call itself without end. The result is a reference, so callers have no null case to handle.
    return countries ? *countries : velmor::app::countrySelection();
}

// ---------------------------------------------------------------- settings

SettingsPageState::SettingsPageState(NavigationContext context, SettingsDependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(dependencies)
{
    // Only the language model is followed from here on; the controller is added by start(), which
    // the builder has to call.
    followModels(this, m_dependencies, false);
}

void SettingsPageState::start()
{
    // Runs detached: the page neither waits for the tour nor uses a result of it.
    spawn(showTourForPage(QStringLiteral("setting")));
    // Listening does not wait for the tours: they may never load (no content service), and
    // the rows must follow a mode change all the same.
    followModels(this, m_dependencies, true);
}

QString SettingsPageState::title() const
{
    return translated(m_dependencies.localeModel(), QStringLiteral("setting_title"));
}

// Builds the rows afresh from the models on each read. Two of the four are conditional, so an
// index has no fixed meaning: without a controller the language row is 0 instead of 1, and with
// the country row hidden the devices row moves up by one.
QVariantList SettingsPageState::rows() const
{
    const LocaleModel* locale = m_dependencies.localeModel();
    QVariantList rows;
    if (const ConnectionController* controller = m_dependencies.connection()) {
        rows << row("setting_routing_mode_row", translated(locale, QStringLiteral("setting_routing_mode")),
                    routingModeTitle(locale, *controller), routingScopeColor(controller->routingScope()),
                    "routingMode");
    }
    const QString language = locale ? locale->language() : QString::fromLatin1(LocaleModel::kEnglish);
    rows << row("setting_language_row", firstTranslated(locale, kLanguageRowKeys),
                translated(locale, language), QColor(), "languages");
    CountrySelection& countries = m_dependencies.countrySelection();
    // Judged by the effective country, the same value the row's subtitle is named from, so a
    // change of country can also remove the row.
    if (!countrySettingHidden(countries.effectiveCountry())) {
        rows << row("setting_country_row", firstTranslated(locale, kCountryRowKeys),
                    currentCountryName(locale, countries), QColor(), "country");
    }
    QVariantMap devices = row("setting_devices_row", translated(locale, QStringLiteral("device_list")), QString(),
                              QColor(), "unbind");
    // row() has set this to true because no colour was given. The devices row has no subtitle to
    // dim, so the flag is put back by hand.
    devices.insert(QStringLiteral("dimmed"), false);
    rows << devices;
    return rows;
}

void SettingsPageState::open(int index)
{
    // The list is built again and the tap resolved by position, so the route comes from the rows
    // as they are now, not from a fixed table. An index outside them is ignored, as happens when a
    // row has gone since the view was drawn.
    const QVariantList all = rows();
    if (index < 0 || index >= all.size())
        return;
    openRoute(all.at(index).toMap().value(QStringLiteral("route")).toString(), m_context);
}

// ---------------------------------------------------------------- languages

LanguagesPageState::LanguagesPageState(NavigationContext context, SettingsDependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(dependencies)
{
    followModels(this, m_dependencies, false);
}

QString LanguagesPageState::title() const
{
    return translated(m_dependencies.localeModel(), QStringLiteral("languages_title"));
}

// One card for each entry of kLanguages in the same order; choose() relies on that, since it uses
// the card's index directly on the array.
QVariantList LanguagesPageState::cards() const
{
    const LocaleModel* locale = m_dependencies.localeModel();
    const QColor primary = buildThemeData(currentBrandStyle()).colorScheme.primary;
    const QColor text = currentBrandStyle().foregroundColor();
    QVariantList cards;
    for (const char* code : kLanguages) {
        const QString language = QString::fromLatin1(code);
        TranslateOptions options;
        // Asks for the translation in the card's own language rather than the current one, so each
        // name can be read by those who speak it.
        options.language = language;
        // Without a model no card is current, and the labels fall back to the bare codes.
        const bool current = locale && locale->language() == language;
        cards << QVariantMap{{QStringLiteral("objectName"), QStringLiteral("language_card_") + language},
                             {QStringLiteral("code"), language},
                             {QStringLiteral("label"), locale ? locale->translate(language, options) : language},
                             {QStringLiteral("current"), current},
                             {QStringLiteral("color"), current ? primary : text}};
    }
    return cards;
}

void LanguagesPageState::choose(int index)
{
    LocaleModel* locale = m_dependencies.localeModel();
    // The size is cast to int so that the comparison is signed; the negative test must come before
    // the cast to size_t below, which would turn -1 into a huge index.
    if (!locale || index < 0 || index >= static_cast<int>(kLanguages.size()))
        return;
    onLanguageSwitched(*locale, QString::fromLatin1(kLanguages[static_cast<std::size_t>(index)]));
}

// ---------------------------------------------------------------- country

CountryPageState::CountryPageState(NavigationContext context, SettingsDependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(dependencies)
{
    followModels(this, m_dependencies, false);
}

QString CountryPageState::text(const char* key) const
{
    return translated(m_dependencies.localeModel(), QString::fromLatin1(key));
}

QString CountryPageState::title() const
{
    return text("country_title");
}

QString CountryPageState::automaticLabel() const
{
    return text("country_set_automatically");
}

bool CountryPageState::automatic() const
{
    return m_dependencies.countrySelection().autoCountry();
}

// Uses the same key list as the country row of the settings page, so both show the same title.
QString CountryPageState::countryTitle() const
{
    return firstTranslated(m_dependencies.localeModel(), kCountryRowKeys);
}

QString CountryPageState::countryName() const
{
    return currentCountryName(m_dependencies.localeModel(), m_dependencies.countrySelection());
}

void CountryPageState::setAutomatic(bool value)
{
    CountrySelection& countries = m_dependencies.countrySelection();
    // Turning detection off needs no network, so it is allowed while tunneled too and skips the
    // checks below.
    if (!value) {
        countries.setCountryAutomatic(false);
        emit changed();
        return;
    }
    ConnectionController* controller = m_dependencies.connection();
    if (controller && controller->tunneled()) {
        // Detection would see the tunnel's address: the switch stays off.
        spawn(refuseWhileTunneled(m_context, text("country_fetch_failed"), text("country_vpn_connected")));
        // The stored value has not changed, but the signal makes the view read `automatic` again,
        // so a switch already moved by the tap can return to its real position.
        emit changed();
        return;
    }
    countries.setCountryAutomatic(true);
    // A country already detected is taken over at once. Otherwise a lookup is started and not
    // awaited, so the signal below goes out before its answer. Without a controller only the
    // automatic flag is set.
    const QString detected = countries.detectedCountry();
    if (!detected.isEmpty())
        countries.setManualCountry(detected);
    else if (controller)
        spawn(controller->lookUpPublicIp());
    emit changed();
}

// Static, with its texts passed in by value: the dialog may outlast the page, and the coroutine
// touches no member of it.
QCoro::Task<void> CountryPageState::refuseWhileTunneled(NavigationContext context, QString title, QString message)
{
    MessageDialogOptions options;
    options.topImage = DialogView::noticeIcon();
    options.title = std::move(title);
    options.message = std::move(message);
    auto shown = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(shown);
}

void CountryPageState::tapCountry()
{
    // Checked here as well as in the view, since the method can be invoked while the country
    // follows detection. pickCountry() itself does not repeat the check.
    if (!countryTappable())
        return;
    spawn(pickCountry());
}

QCoro::Task<void> CountryPageState::pickCountry()
{
    // Taken before the first suspension. The page can close while the sheet is open, and the flag
    // is then the only thing that may be looked at on resuming.
    AliveFlag alive = aliveFlag();
    Router* router = dialogRouterFor(m_context);
    if (!router)
        co_return;
    const LocaleModel* locale = m_dependencies.localeModel();
    Router::DialogBuilder builder = [locale](const NavigationContext& dialog) {
        return buildCountryPickerSheet(dialog, locale);
    };
    auto shown = router->showDialog(std::move(builder));
    const RouteValue answer = co_await std::move(shown);
    // Points into `answer`, which therefore has to stay a local until the code has been used. The
    // picker's pick() answers with a code and its close() with an empty RouteValue; an answer
    // without text leaves the country as it was.
    const QString* code = answer.text();
    if (!alive || !code)
        co_return;
    m_dependencies.countrySelection().setManualCountry(*code);
    emit changed();
}

// ---------------------------------------------------------------- picker

CountryPickerState::CountryPickerState(NavigationContext dialog, const LocaleModel* locale, QObject* parent)
    : ScreenState(parent)
    , m_dialog(std::move(dialog))
    , m_searchLabel(translated(locale, QStringLiteral("search_label")))
{
    // The language is read once. The search label, the names and their order stay as built for the
    // life of the sheet, which is why the label is a constant property.
    const QString language = locale ? locale->language() : QString::fromLatin1(LocaleModel::kEnglish);
    for (const Country& country : countryTable())
        m_entries.push_back({country.alpha2Code, countryDisplayName(country.alpha2Code, language)});
    // Sorted once, by the rules of the language the names are in; countries() only filters, so its
    // results keep this order.
    QCollator collator(collationLocale(language));
    std::sort(m_entries.begin(), m_entries.end(),
              [&collator](const Entry& a, const Entry& b) { return collator.compare(a.name, b.name) < 0; });
}

// An unchanged text emits nothing, which keeps a text field bound both ways from setting off
// itself. The text is stored untrimmed, so the field keeps the spaces that were typed.
void CountryPickerState::setSearch(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit searchChanged();
}

QVariantList CountryPickerState::countries() const
{
    // Trimmed for the comparison only; a search of nothing but spaces therefore shows the whole
    // list.
    const QString needle = m_search.trimmed();
    QVariantList shown;
    for (const Entry& entry : m_entries) {
        // A name matches on any part, a code only as a whole, both without regard to case. With
        // English names "de" finds Germany by its code DE and Sweden by the letters inside its
        // name, while "d" does not match the code DE.
        if (!needle.isEmpty() && !entry.name.contains(needle, Qt::CaseInsensitive)
            && entry.code.compare(needle, Qt::CaseInsensitive) != 0)
            continue;
        shown << QVariantMap{{QStringLiteral("objectName"), QStringLiteral("country_picker_") + entry.code},
                             {QStringLiteral("code"), entry.code},
                             {QStringLiteral("name"), entry.name}};
    }
    return shown;
}

double CountryPickerState::topInset() const
{
    return kSheetTopSpace;
}

void CountryPickerState::pick(const QString& code)
{
    // Popping the sheet with the code is what resumes pickCountry(); the picker never writes the
    // country itself. Without a navigator the tap does nothing.
    if (auto* navigator = m_dialog.navigator())
        navigator->pop(RouteValue(code));
}

void CountryPickerState::close()
{
    if (auto* navigator = m_dialog.navigator())
        navigator->pop(RouteValue());
}

// ---------------------------------------------------------------- pages

RoutePage buildSettingsPage(const NavigationContext& context, SettingsDependencies dependencies)
{
    RoutePage page;
    page.view = kSettingsView;
    auto state = std::make_unique<SettingsPageState>(context, dependencies);
    // Required: the constructor follows the language model alone, so without this call the rows
    // would not be redrawn when the controller changes and the tour would not start.
    state->start();
    page.state = std::move(state);
    return page;
}

RoutePage buildLanguagesPage(const NavigationContext& context, SettingsDependencies dependencies)
{
    RoutePage page;
    page.view = kLanguagesView;
    page.state = std::make_unique<LanguagesPageState>(context, dependencies);
    return page;
}

RoutePage buildCountryPage(const NavigationContext& context, SettingsDependencies dependencies)
{
    RoutePage page;
    page.view = kCountryView;
    page.state = std::make_unique<CountryPageState>(context, dependencies);
    return page;
}

RoutePage buildCountryPickerSheet(const NavigationContext& dialog, const LocaleModel* locale)
{
    RoutePage page;
    page.view = kPickerView;
    page.state = std::make_unique<CountryPickerState>(dialog, locale);
    return page;
}

void installSettingsPages()
{
    RoutePageBuilders& builders = routePageBuilders();
    // Wrapped in lambdas because a default argument is not part of a function's type: the builders
    // are called with a context only, and the defaulted dependencies stand for the running app's
    // models.
    builders.setting = [](const NavigationContext& context) { return buildSettingsPage(context); };
    builders.languages = [](const NavigationContext& context) { return buildLanguagesPage(context); };
    builders.country = [](const NavigationContext& context) { return buildCountryPage(context); };
}

} // namespace velmor::app
