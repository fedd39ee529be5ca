// The settings, language and country pages on the app's router with the built-in tables,
// a controller in helper mode and a country selection over fresh preferences; the public-IP
// lookup goes to the stand-in's echo and country services through a scripted STUN peer.
// The views are checked offscreen.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/content/screens/settings/settings_pages.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/models/country_table.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/open_route.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/message_dialog.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/page_view.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/udp/udp_responder.h"
#include "velmor/engine/engine.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Runs page states, and the QML views drawn from them, against real preference, locale, country
// and connection objects, so a tap is followed to what it leaves behind: the stored text, the
// status values, the analytics events and the rows on screen. A test first calls start() with a
// stored country text, then either opens a route and wraps its state in a PageView, or builds a
// state directly when no view is needed. Pages reach the locale, the selection and the
// configuration through process-wide hooks, which the fixture sets up and clears again around each
// test.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// A STUN Binding success answer to `request` mapping 198.51.100.23, which the stand-in's
// country service places in DE.
QList<QByteArray> mapsTheStandinAddress(const QByteArray& request)
{
    // Bytes 8 to 19 of a STUN header are the transaction ID; they are copied from the request
    // because a client matches an answer to its request by them. The length 0x000c covers the one
    // attribute, 4 bytes of header and 8 of value. Its address is XORed with the magic cookie:
    // 0xe721c055 ^ 0x2112a442 = 0xc6336417, which is 198.51.100.23.
    return {QByteArray::fromHex("0101000c2112a442") + request.mid(8, 12)
            + QByteArray::fromHex("00200008" "0001" "329a" "e721c055")};
}

// Holds one set of services per test. Tests call start() before they open a page or build a state,
// since the constructor creates neither the country selection nor the controller.
class SettingsPages : public AppRouterTest {
protected:
    SettingsPages()
    {
        // The static host and configuration state is reset here and again in the destructor, so
        // neither an earlier test nor this one leaks settings into the next.
        m_clock.advanceTo(QDateTime::currentDateTimeUtc());
        ApiHosts::resetForTesting();
        RemoteConfig::resetForTesting();
        serviceLocator().registerInstance<Preferences>(m_preferences);
        LocaleModel::Options options;
        // Fixes the starting language to English whatever the machine's own locale is; the tests
        // compare with literals such as "Germany".
        options.platformLocaleName = QStringLiteral("en_US");
        m_locale = std::make_unique<LocaleModel>(std::move(options));
        setAppLocaleModel(m_locale.get());
        // Translations are compared from the first page on, so the tables have to be loaded before
        // the router moves. This is an EXPECT because GoogleTest's fatal assertions cannot be used
        // in a constructor.
        EXPECT_TRUE(processEventsUntil([this] { return m_locale->builtInTablesLoaded().isCompleted(); }));
        installSettingsPages();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    ~SettingsPages() override
    {
        // Pending work runs out while the objects it may use still exist. After that the order is
        // from user to used: the fixture lets go of the controller, which was given a plain
        // pointer to the selection, then the selection is unhooked, and the locale is unhooked
        // before it is destroyed.
        settle();
        m_controller.reset();
        setCountrySelection(nullptr);
        setAppLocaleModel(nullptr);
        m_locale.reset();
        RemoteConfig::resetForTesting();
        ApiHosts::resetForTesting();
    }

    // The selection over the preference "countryCode" holding `stored` (nothing: none), and
    // the controller, tunneled or not.
    void start(std::optional<QString> stored, bool tunneled = false)
    {
        // The controller reads the selection: it goes first.
        m_controller.reset();
        // Lets work left over from the previous controller finish before the preference and the
        // selection are replaced; tests with a table of cases call start() repeatedly.
        settle();
        // The text is written before the new selection exists, so the selection cannot read an
        // older one. With nothing passed the preference is left as it is, not removed, so "none"
        // holds only while no earlier call in the same test has stored a text.
        if (stored)
            runTask(m_preferences->setString(QStringLiteral("countryCode"), *stored));
        CountrySelection::Dependencies countries;
        countries.preferences = [this] { return m_preferences; };
        countries.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
        countries.globalStatus = [this] { return &m_status; };
        // Country changes are announced through the locale's listeners. That is why tests count
        // them with a spy on LocaleModel::changed, although the language stays the same.
        countries.notifyViews = [this] { m_locale->notifyListeners(); };
        m_countries = std::make_shared<CountrySelection>(std::move(countries));
        setCountrySelection(m_countries);

        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = m_preferences;
        dependencies.globalStatus = &m_status;
        dependencies.hasPacketTunnel = false;
        dependencies.apiClient = [this] { return m_client; };
        dependencies.remoteLog = [] { return std::shared_ptr<RemoteLogService>(); };
        // Each service has a port of its own, so a test can ask the harness which of them was
        // called. The STUN list names just the scripted peer on the loopback address, so the
        // address lookup gets a known answer.
        ConnectionController::PublicIpServices services;
        services.echoHost = m_harness.baseUrl(m_echoPort);
        services.countryHost = m_harness.baseUrl(m_countryPort);
        services.infoHost = m_harness.baseUrl(m_infoPort);
        services.builtInStunServers = {{QStringLiteral("127.0.0.1"), m_stun.port()}};
        dependencies.publicIpServices = services;
        // A plain pointer: m_countries has to outlive the controller. start() resets the
        // controller before it replaces the selection, and the members are declared in the order
        // that destroys the controller first.
        dependencies.countries = m_countries.get();
        m_controller = std::make_shared<ConnectionController>(std::move(dependencies));
        serviceLocator().registerInstance<ConnectionController>(m_controller);
        // The tunneled state is set on the finished controller, before a page is opened, so the
        // page finds the connection already up.
        if (tunneled)
            m_controller->setTunneled(true);
        settle();
    }

    template<class State>
    State* open(const char* route)
    {
        // Goes through the app's own route handling, then waits for the navigation to settle
        // before reading the current page. The cast gives null when the route led to a page with
        // another state type, so callers assert on the result before using it.
        openRoute(QString::fromLatin1(route), pageContext());
        settle();
        return qobject_cast<State*>(router().currentPage()->pageState());
    }
    // Translates into the language in force, which is English only until a test switches it.
    [[nodiscard]] QString en(const char* key) const { return m_locale->translate(QString::fromLatin1(key)); }
    [[nodiscard]] std::optional<QString> stored() const
    {
        // Reads the preference itself and not the selection, so the checks cover what was saved
        // and not merely what is held in memory.
        return m_preferences->getString(QStringLiteral("countryCode"));
    }
    // The default text tells two cases apart: a key that was never written gives "<absent>", while
    // a key written as null gives null.
    [[nodiscard]] Json statusCountry() const { return m_status.values().value("country_manual", Json("<absent>")); }

    // Returns an empty map when no row has that object name; tests use isEmpty() on the result to
    // tell a hidden row from a shown one.
    static QVariantMap rowNamed(const QVariantList& rows, const char* name)
    {
        for (const QVariant& row : rows) {
            if (row.toMap().value(QStringLiteral("objectName")).toString() == QLatin1String(name))
                return row.toMap();
        }
        return {};
    }

    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    // The harness must stay declared before the three ports, because their initializers call
    // listen() on it and members are initialized in declaration order.
    test::StandinHarness m_harness;
    int m_echoPort = m_harness.listen();
    int m_countryPort = m_harness.listen();
    int m_infoPort = m_harness.listen();
    test::UdpResponder m_stun{QHostAddress(QHostAddress::LocalHost), mapsTheStandinAddress};
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    engine::Engine m_engine;
    GlobalStatus m_status;
    std::unique_ptr<LocaleModel> m_locale;
    // Declared before the controller, so that it is destroyed after it.
    std::shared_ptr<CountrySelection> m_countries;
    std::shared_ptr<ConnectionController> m_controller;
};

// ---------------------------------------------------------------- settings page

TEST_F(SettingsPages, TheConfiguredListHidesTheCountryRow)
{
    // An absent `hidden` means the key is missing from the configuration, which is a different
    // input from an empty list, though both leave the row shown.
    struct Case {
        std::optional<const char*> hidden;
        const char* stored;
        bool shown;
    };
    // The list is split at "|" and compared with the current country without regard to case:
    // "fr|de" hides the row for DE and for FR, but not for JP. The word "all" in either case hides
    // it for everyone, even with an empty stored text.
    const Case cases[] = {
        {"ALL", "JP_auto", false},
        {"all", "", false},
        {"fr|de", "DE_auto", false},
        {"fr|de", "FR_DE", false},
        {"fr|de", "JP_auto", true},
        {"", "DE_auto", true},
        {std::nullopt, "DE_auto", true},
    };
    for (const Case& c : cases) {
        // The configuration is shared by the whole process, so each case sets or resets it;
        // otherwise the missing-key case would still see the empty list of the case before.
        if (c.hidden)
            RemoteConfig::setConfigMap(Json{{"config", {{"country_setting_hidden", *c.hidden}}}});
        else
            RemoteConfig::resetForTesting();
        start(QString::fromLatin1(c.stored));
        // Built without the router or a view: rows() alone decides which rows exist.
        SettingsPageState state(NavigationContext(), {});
        const bool shown = !rowNamed(state.rows(), "setting_country_row").isEmpty();
        EXPECT_EQ(shown, c.shown) << c.hidden.value_or("<absent>") << " " << c.stored;
        // The other rows stay whatever the list says.
        EXPECT_FALSE(rowNamed(state.rows(), "setting_devices_row").isEmpty());
        // The function behind the row is asked as well, so the rule and the page cannot drift
        // apart unnoticed.
        EXPECT_EQ(countrySettingHidden(m_countries->effectiveCountry()), !c.shown);
    }
}

// Takes each row through the same round: text, tap, the page reached, and back. The pop at the end
// is what lets the next row be tapped from the settings page again.
TEST_F(SettingsPages, TheRowsShowTheValuesInForceAndOpenTheirPages)
{
    start(QStringLiteral("DE_auto"));
    auto* state = open<SettingsPageState>("setting");
    ASSERT_NE(state, nullptr);
    PageView view("SettingsPage", state);
    EXPECT_EQ(view.text(QStringLiteral("app_bar_title")), en("setting_title"));
    struct Row {
        const char* name;
        QString title;
        QString subtitle;
        // The test page of the route, or the state of this room's page.
        const char* page;
    };
    const Row rows[] = {
        {"setting_routing_mode_row", en("setting_routing_mode"), en("global_tun_mode"), "routingMode"},
        {"setting_language_row", en("menu_language"), QStringLiteral("English"), "velmor::app::LanguagesPageState"},
        {"setting_country_row", en("menu_country"), QStringLiteral("Germany"), "velmor::app::CountryPageState"},
        {"setting_devices_row", en("device_list"), QString(), "unbind"},
    };
    for (const Row& row : rows) {
        QQuickItem* item = view.item(QString::fromLatin1(row.name));
        ASSERT_NE(item, nullptr) << row.name;
        // The title, subtitle and tap area have the same object names in each row, so they are
        // looked up inside the row's item; a search from the root could return another row's.
        EXPECT_EQ(view.text(QStringLiteral("settings_row_title"), item), row.title);
        EXPECT_EQ(view.text(QStringLiteral("settings_row_subtitle"), item), row.subtitle);
        // The devices row has an empty subtitle, and its line has to be hidden and not just blank.
        EXPECT_EQ(view.item(QStringLiteral("settings_row_subtitle"), item)->isVisible(), !row.subtitle.isEmpty());
        view.click(view.item(QStringLiteral("settings_row_tap"), item));
        settle();
        EXPECT_EQ(pageName(*router().currentPage()), QLatin1String(row.page)) << row.name;
        router().pop();
        settle();
    }
    // The language and country lines are dimmed.
    const QColor dim = currentBrandStyle().secondaryColor();
    EXPECT_EQ(view.item(QStringLiteral("settings_row_subtitle"), view.item(QStringLiteral("setting_language_row")))
                  ->property("color")
                  .value<QColor>(),
              dim);
}

// Follows a change made on another page back to the settings page: the controller is changed while
// the routing page is on top, and the row must show it after the pop without the settings page
// being opened anew.
TEST_F(SettingsPages, AModeChangeOnTheRoutingPageShowsItsTitleAndScopeColourOnReturn)
{
    start(QStringLiteral("DE_auto"));
    // Loaded before the page opens. The controller is still in global mode afterwards, as the
    // first checks of the text and colour show.
    m_controller->loadSplitCapabilities(Json{{"split_domain", "fixed"}});
    auto* state = open<SettingsPageState>("setting");
    ASSERT_NE(state, nullptr);
    PageView view("SettingsPage", state);
    // The item is looked up again at each call, so no pointer from before a redraw is used after
    // it.
    const auto line = [&view]() {
        return view.item(QStringLiteral("settings_row_subtitle"), view.item(QStringLiteral("setting_routing_mode_row")));
    };
    EXPECT_EQ(line()->property("text").toString(), en("global_tun_mode"));
    EXPECT_EQ(line()->property("color").value<QColor>(), QColor(0xF8, 0xB5, 0x00));

    // Rows are opened by index; the page name checked below confirms that index 0 is the routing
    // mode row here.
    state->open(0);
    settle();
    ASSERT_EQ(pageName(*router().currentPage()), QStringLiteral("routingMode"));
    // What the routing mode page does with a pick: the controller's setter, which notifies.
    m_controller->setGlobalMode(false);
    router().pop();
    settle();
    processPendingEvents();
    // A split mode with a default key is named by that key.
    EXPECT_EQ(line()->property("text").toString(), en("split_proxy_mode"));
    EXPECT_EQ(line()->property("color").value<QColor>(), QColor(0xEB, 0x36, 0x3A));
}

// Checks the colours per brand without opening a page, by switching the app id and rebuilding the
// style for each case.
TEST_F(SettingsPages, TheScopeColoursFollowTheBrandStyle)
{
    struct Case {
        const char* appId;
        const char* scope;
        QRgb color;
    };
    const Case cases[] = {
        {"brello", "global", 0xF8B500u},
        {"brello", "split", 0xEB363Au},
        {"zorvane", "global", 0xF76525u},
        {"zorvane", "split", 0x0EBA6Cu},
    };
    QString appId;
    // The reader holds a reference to the local appId, so it has to be cleared before the test
    // returns. Assigning appId alone is not enough: refreshBrandStyle() brings the new brand into
    // force.
    setBrandAppIdReader([&appId] { return appId; });
    for (const Case& c : cases) {
        appId = QString::fromLatin1(c.appId);
        refreshBrandStyle();
        const QColor color = routingScopeColor(QString::fromLatin1(c.scope));
        // QColor::rgb() carries the alpha in its top byte, so an opaque 0xF8B500 reads 0xFFF8B500.
        // The mask drops that byte for the comparison, and the alpha is checked by itself.
        EXPECT_EQ(color.rgb() & 0xFFFFFFu, c.color) << c.appId << " " << c.scope;
        EXPECT_EQ(color.alpha(), 255);
    }
    setBrandAppIdReader({});
    refreshBrandStyle();
}

// With nothing stored the effective country is an empty string. Both pages must turn it into the
// same "not applicable" text instead of showing an empty line.
TEST_F(SettingsPages, WithoutACountryTheRowReadsNotApplicable)
{
    start(std::nullopt);
    ASSERT_TRUE(m_countries->effectiveCountry().isEmpty());
    SettingsPageState state(NavigationContext(), {});
    EXPECT_EQ(rowNamed(state.rows(), "setting_country_row").value(QStringLiteral("subtitle")).toString(),
              en("not_applicable"));
    CountryPageState country(NavigationContext(), {});
    EXPECT_EQ(country.countryName(), en("not_applicable"));
}

// The state stays the same object through the switch, so the new texts must come from its change
// signal and from rows() translating afresh when called, not from values kept since the page was
// opened.
TEST_F(SettingsPages, ALanguageSwitchRenamesTheRows)
{
    start(QStringLiteral("DE_auto"));
    auto* state = open<SettingsPageState>("setting");
    ASSERT_NE(state, nullptr);
    QSignalSpy redrawn(state, &SettingsPageState::changed);
    onLanguageSwitched(*m_locale, QStringLiteral("zh_hans"));
    settle();
    // At least one redraw is required; how many signals a switch causes is left open.
    EXPECT_GE(redrawn.count(), 1);
    EXPECT_EQ(state->title(), QStringLiteral("设置"));
    const QVariantList rows = state->rows();
    EXPECT_EQ(rowNamed(rows, "setting_language_row").value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("简体中文"));
    EXPECT_EQ(rowNamed(rows, "setting_country_row").value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("德国"));
    EXPECT_EQ(rowNamed(rows, "setting_routing_mode_row").value(QStringLiteral("subtitle")).toString(),
              m_locale->translate(QStringLiteral("global_tun_mode")));
    // Gives the check above its meaning: were the Chinese and English texts equal, a row left in
    // English would pass it too.
    EXPECT_NE(m_locale->translate(QStringLiteral("global_tun_mode")),
              m_locale->translate(QStringLiteral("global_tun_mode"), TranslateOptions{.language = QStringLiteral("en")}));
}

// ---------------------------------------------------------------- language page

TEST_F(SettingsPages, TappingTheCurrentLanguageOnlyLogsTheSwitch)
{
    // The card of the language in force is tapped. The event is logged all the same, but the
    // locale sends no change and "langCode" stays unset, so a tap like this does not turn the
    // platform's language into a stored choice.
    start(QStringLiteral("DE_auto"));
    auto* state = open<LanguagesPageState>("languages");
    ASSERT_NE(state, nullptr);
    PageView view("LanguagesPage", state);
    QSignalSpy changed(m_locale.get(), &LocaleModel::changed);
    view.click(view.item(QStringLiteral("language_card_tap"), view.item(QStringLiteral("language_card_en"))));
    settle();
    EXPECT_EQ(m_analytics->count("lang_code_switch"), 1u);
    ASSERT_FALSE(m_analytics->events.empty());
    // The event carries the app's own language code, here "en", not the platform name "en_US".
    EXPECT_EQ(m_analytics->events.back().text("type"), std::optional<std::string>("en"));
    EXPECT_EQ(m_locale->language(), QStringLiteral("en"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(m_preferences->getString(QStringLiteral("langCode")), std::nullopt);
    EXPECT_EQ(router().currentPage()->pageState(), state) << "the page stays";
}

// Covers the three results of a real switch: texts, highlight and the saved code. The title
// changes from the English to the Chinese one, while a card's label is the language's own name and
// so must not change.
TEST_F(SettingsPages, AfterASwitchTheLabelsAndTitleAreInTheNewLanguageAndTheHighlightMoved)
{
    start(QStringLiteral("DE_auto"));
    auto* state = open<LanguagesPageState>("languages");
    ASSERT_NE(state, nullptr);
    PageView view("LanguagesPage", state);
    const QColor primary = buildThemeData(currentBrandStyle()).colorScheme.primary;
    const QColor text = currentBrandStyle().foregroundColor();
    // If the highlight colour and the plain text colour were equal, the colour checks below could
    // not show that the highlight moved.
    ASSERT_NE(primary, text);
    const auto label = [&view](const char* code) {
        return view.item(QStringLiteral("language_card_label"),
                         view.item(QStringLiteral("language_card_") + QLatin1String(code)));
    };
    EXPECT_EQ(view.text(QStringLiteral("app_bar_title")), en("languages_title"));
    EXPECT_EQ(label("en")->property("text").toString(), QStringLiteral("English"));
    EXPECT_EQ(label("zh_hans")->property("text").toString(), QStringLiteral("简体中文"));
    EXPECT_EQ(label("en")->property("color").value<QColor>(), primary);
    EXPECT_EQ(label("zh_hans")->property("color").value<QColor>(), text);

    view.click(view.item(QStringLiteral("language_card_tap"), view.item(QStringLiteral("language_card_zh_hans"))));
    settle();
    processPendingEvents();
    EXPECT_EQ(m_locale->language(), QStringLiteral("zh_hans"));
    EXPECT_EQ(view.text(QStringLiteral("app_bar_title")), QStringLiteral("语言"));
    // Each language keeps its own name; the highlight is on the new one.
    EXPECT_EQ(label("en")->property("text").toString(), QStringLiteral("English"));
    EXPECT_EQ(label("zh_hans")->property("text").toString(), QStringLiteral("简体中文"));
    EXPECT_EQ(label("en")->property("color").value<QColor>(), text);
    EXPECT_EQ(label("zh_hans")->property("color").value<QColor>(), primary);
    EXPECT_EQ(m_analytics->count("lang_code_switch"), 1u);
    EXPECT_EQ(m_preferences->getString(QStringLiteral("langCode")), QStringLiteral("zh_hans"));
}

// ---------------------------------------------------------------- country page

TEST_F(SettingsPages, WithDetectionOnTheCountryRowCannotBeTapped)
{
    // "DE_auto" starts the page with detection on and DE as the country.
    start(QStringLiteral("DE_auto"));
    auto* state = open<CountryPageState>("country");
    ASSERT_NE(state, nullptr);
    PageView view("CountryPage", state);
    EXPECT_EQ(view.text(QStringLiteral("app_bar_title")), en("country_title"));
    EXPECT_EQ(view.text(QStringLiteral("country_automatic_label")), en("country_set_automatically"));
    EXPECT_TRUE(view.item(QStringLiteral("country_automatic_switch"))->property("checked").toBool());
    QQuickItem* row = view.item(QStringLiteral("country_row"));
    EXPECT_EQ(view.text(QStringLiteral("settings_row_subtitle"), row), QStringLiteral("Germany"));
    EXPECT_FALSE(view.item(QStringLiteral("settings_row_arrow"), row)->isVisible());
    view.click(view.item(QStringLiteral("settings_row_tap"), row));
    // Calls the state directly after the tap on the view, because the refusal must also hold in
    // the state and not just in a disabled tap area.
    state->tapCountry();
    settle();
    EXPECT_EQ(dialogCount(), 0);

    // Off: the arrow shows and a tap opens the picker.
    view.click(view.item(QStringLiteral("country_automatic_switch")));
    settle();
    EXPECT_FALSE(state->automatic());
    EXPECT_TRUE(view.item(QStringLiteral("settings_row_arrow"), row)->isVisible());
    // Turning detection off keeps the country and puts the detected code where "auto" stood, so
    // "DE_auto" becomes "DE_DE". The status entry is written as null, which differs from never
    // having been written.
    EXPECT_EQ(stored(), QStringLiteral("DE_DE"));
    EXPECT_TRUE(statusCountry().is_null());
    view.click(view.item(QStringLiteral("settings_row_tap"), row));
    settle();
    EXPECT_NE(topDialogState<CountryPickerState>(), nullptr);
}

// Starts with DE as the current country and FR as the detected one. Picking DE again must close
// the sheet without touching the preference, the status, the listeners or the log; picking JP
// replaces just the first half of the text, from "DE_FR" to "JP_FR".
TEST_F(SettingsPages, PickingTheCurrentCountryChangesAndLogsNothingAnotherBecomesCurrent)
{
    start(QStringLiteral("DE_FR"));
    auto* state = open<CountryPageState>("country");
    ASSERT_NE(state, nullptr);
    QSignalSpy notified(m_locale.get(), &LocaleModel::changed);
    // Counted after the page is open, so events logged on the way there do not disturb the
    // comparison.
    const std::size_t events = m_analytics->events.size();

    state->tapCountry();
    settle();
    CountryPickerState* picker = topDialogState<CountryPickerState>();
    ASSERT_NE(picker, nullptr);
    picker->pick(QStringLiteral("DE"));
    settle();
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_EQ(stored(), QStringLiteral("DE_FR"));
    // The key was never written at all, which is stronger than a null value.
    EXPECT_EQ(statusCountry(), Json("<absent>"));
    EXPECT_EQ(notified.count(), 0);
    EXPECT_EQ(m_analytics->events.size(), events);

    state->tapCountry();
    settle();
    // The first pick closed its sheet, so the pointer has to be taken anew from the sheet opened
    // by the second tap.
    picker = topDialogState<CountryPickerState>();
    ASSERT_NE(picker, nullptr);
    picker->pick(QStringLiteral("JP"));
    settle();
    EXPECT_EQ(stored(), QStringLiteral("JP_FR"));
    EXPECT_EQ(statusCountry(), Json("JP"));
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(state->countryName(), QStringLiteral("Japan"));
}

// The stored "JP_DE" already names a detected country. Turning detection on therefore moves from
// JP to DE at once and saves "DE_auto"; the country service must get no request.
TEST_F(SettingsPages, DetectionOnWhileDisconnectedMakesTheDetectedCountryCurrentAtOnce)
{
    start(QStringLiteral("JP_DE"));
    auto* state = open<CountryPageState>("country");
    ASSERT_NE(state, nullptr);
    PageView view("CountryPage", state);
    EXPECT_FALSE(view.item(QStringLiteral("country_automatic_switch"))->property("checked").toBool());
    view.click(view.item(QStringLiteral("country_automatic_switch")));
    settle();
    EXPECT_TRUE(state->automatic());
    EXPECT_EQ(view.text(QStringLiteral("settings_row_subtitle"), view.item(QStringLiteral("country_row"))),
              QStringLiteral("Germany"));
    EXPECT_EQ(stored(), QStringLiteral("DE_auto"));
    EXPECT_EQ(statusCountry(), Json("DE"));
    EXPECT_TRUE(m_harness.service().requests(m_countryPort).empty()) << "no lookup with a detected country";
}

// Nothing follows the underscore in "JP_", so no detected country is known and turning detection
// on has to start a lookup. The scripted STUN peer supplies the address, the country service turns
// it into DE, and the stored text goes from "JP_" through "JP_auto" to "DE_auto".
TEST_F(SettingsPages, DetectionOnWithoutADetectedCountryLooksItUpAndTheRowFollows)
{
    start(QStringLiteral("JP_"));
    auto* state = open<CountryPageState>("country");
    ASSERT_NE(state, nullptr);
    PageView view("CountryPage", state);
    QQuickItem* row = view.item(QStringLiteral("country_row"));
    EXPECT_EQ(view.text(QStringLiteral("settings_row_subtitle"), row), QStringLiteral("Japan"));
    state->setAutomatic(true);
    // No events are processed between the setter and these two checks, so they see the state in
    // which the lookup is still open: JP remains the country and the status entry is null.
    EXPECT_EQ(stored(), QStringLiteral("JP_auto"));
    EXPECT_TRUE(statusCountry().is_null());
    ASSERT_TRUE(processEventsUntil([this] { return m_countries->effectiveCountry() == QLatin1String("DE"); }, 20s));
    processPendingEvents();
    EXPECT_EQ(view.text(QStringLiteral("settings_row_subtitle"), row), QStringLiteral("Germany"));
    EXPECT_EQ(stored(), QStringLiteral("DE_auto"));
    // One request is enough: the lookup must not ask the STUN server again after an answer.
    EXPECT_EQ(m_stun.received().size(), 1);
}

// With a tunnel up, turning detection on is refused even though a detected country is stored. The
// user gets a notice, and the country, the stored text and the switch stay as they were.
TEST_F(SettingsPages, DetectionOnWhileConnectedShowsTheNoticeAndTheSwitchStaysOff)
{
    start(QStringLiteral("JP_DE"), /*tunneled=*/true);
    auto* state = open<CountryPageState>("country");
    ASSERT_NE(state, nullptr);
    PageView view("CountryPage", state);
    QQuickItem* toggle = view.item(QStringLiteral("country_automatic_switch"));
    view.click(toggle);
    settle();
    processPendingEvents();
    auto* dialog = topDialogState<MessageDialogState>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), en("country_fetch_failed"));
    ASSERT_FALSE(dialog->lines().isEmpty());
    EXPECT_EQ(dialog->lines().first().toMap().value(QStringLiteral("text")).toString(), en("country_vpn_connected"));
    EXPECT_EQ(dialog->topImage().value(QStringLiteral("source")).toUrl().fileName(), QStringLiteral("DialogNoticeIcon.qml"));
    EXPECT_FALSE(state->automatic());
    // A click can flip the control by itself, so the item's own property is checked next to the
    // state's; the two must agree that detection is off.
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(stored(), QStringLiteral("JP_DE"));
    EXPECT_EQ(m_countries->effectiveCountry(), QStringLiteral("JP"));
}

// Reads each form of the text into its parts, then turns the switch and checks the text written
// back. For "DE_FR" the current code is DE and the detected one FR, and turning detection on gives
// "FR_auto".
TEST_F(SettingsPages, TheStoredTextIsTheCurrentCodeAndAutoOrTheDetectedCode)
{
    struct Case {
        const char* stored;
        bool automatic;
        const char* current;
        const char* detected;
        // The switch turned to `turnTo` (on goes to the detected country; the value in
        // force changes nothing), then the stored text.
        bool turnTo;
        const char* after;
    };
    // With "auto" the one code serves as both current and detected country. The last case sets the
    // switch to the value it already has, so "DE_" must come back unchanged.
    const Case cases[] = {
        {"DE_auto", true, "DE", "DE", false, "DE_DE"},
        {"DE_FR", false, "DE", "FR", true, "FR_auto"},
        {"DE_", false, "DE", "", false, "DE_"},
    };
    for (const Case& c : cases) {
        start(QString::fromLatin1(c.stored));
        CountryPageState state(NavigationContext(), {});
        EXPECT_EQ(state.automatic(), c.automatic) << c.stored;
        EXPECT_EQ(m_countries->effectiveCountry(), QLatin1String(c.current)) << c.stored;
        EXPECT_EQ(m_countries->detectedCountry(), QLatin1String(c.detected)) << c.stored;
        state.setAutomatic(c.turnTo);
        EXPECT_EQ(stored(), QString::fromLatin1(c.after)) << c.stored;
        // Runs while the state is still alive, so work started by the switch ends before the state
        // is destroyed and the next case begins.
        settle();
    }
}

// Needs no fixture: the language is passed in as the app's own code, so no locale model has to be
// installed.
TEST(CountryNames, ThePickersNamesAreTheLocalesInBothLanguages)
{
    struct Case {
        const char* code;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"DE", "Germany", "德国"},
        {"JP", "Japan", "日本"},
        {"US", "United States", "美国"},
        {"GB", "United Kingdom", "英国"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countryDisplayName(QString::fromLatin1(c.code), QStringLiteral("en")), QString::fromUtf8(c.english));
        // The Chinese names are UTF-8 literals, so they are read with fromUtf8; fromLatin1 would
        // turn each byte into a character of its own.
        EXPECT_EQ(countryDisplayName(QString::fromLatin1(c.code), QStringLiteral("zh_hans")),
                  QString::fromUtf8(c.chinese));
    }
}

// The picker is built directly on the locale model after the switch to Chinese, so its names and
// its search work on the Chinese texts.
TEST_F(SettingsPages, ThePickerListsTheTablesCountriesInTheCurrentLanguageAndNarrowsBySearch)
{
    start(QStringLiteral("DE_"));
    m_locale->changeLanguage(QStringLiteral("zh_hans"));
    settle();
    CountryPickerState picker(NavigationContext(), m_locale.get());
    EXPECT_EQ(picker.searchLabel(), m_locale->translate(QStringLiteral("search_label")));
    // Before a search the list has one entry for each country of the table.
    EXPECT_EQ(picker.countries().size(), static_cast<qsizetype>(countryTable().size()));
    picker.setSearch(QStringLiteral("德"));
    const QVariantList found = picker.countries();
    ASSERT_FALSE(found.isEmpty());
    // Other names may contain the same character, so the loop requires the match in each entry
    // found and separately that Germany is among them.
    bool germany = false;
    for (const QVariant& entry : found) {
        const QVariantMap map = entry.toMap();
        EXPECT_TRUE(map.value(QStringLiteral("name")).toString().contains(QStringLiteral("德")));
        germany = germany || (map.value(QStringLiteral("code")) == QStringLiteral("DE")
                              && map.value(QStringLiteral("name")) == QStringLiteral("德国"));
    }
    EXPECT_TRUE(germany);
    // The name "日本" has no Latin letters, so this match comes from the country code, and without
    // regard to case. It must leave that one country.
    picker.setSearch(QStringLiteral("jp"));
    ASSERT_EQ(picker.countries().size(), 1);
    EXPECT_EQ(picker.countries().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("日本"));
}

// Runs the sheet as a user would: the search field, the narrowed list and a tap on a row, and then
// the country page beneath, which must show the pick.
TEST_F(SettingsPages, ThePickerSheetShowsTheSearchFieldAndPicksByTap)
{
    start(QStringLiteral("DE_"));
    auto* state = open<CountryPageState>("country");
    ASSERT_NE(state, nullptr);
    state->tapCountry();
    settle();
    CountryPickerState* picker = topDialogState<CountryPickerState>();
    ASSERT_NE(picker, nullptr);
    PageView view("CountryPickerSheet", picker);
    EXPECT_EQ(view.item(QStringLiteral("country_picker_search"))->property("placeholderText").toString(),
              en("search_label"));
    EXPECT_TRUE(view.shown(QStringLiteral("country_picker_search_icon")));
    // The card fills the window below the state's top inset, so its height follows the window and
    // is not a fixed number.
    EXPECT_EQ(view.item(QStringLiteral("country_picker_card"))->height(), view.window()->height() - picker->topInset());
    // Narrowing the list first leaves the Japan row within reach of the tap; the pending events
    // let the view rebuild its rows before one is looked up.
    picker->setSearch(QStringLiteral("Japan"));
    processPendingEvents();
    QQuickItem* japan = view.item(QStringLiteral("country_picker_JP"));
    ASSERT_NE(japan, nullptr);
    view.click(view.item(QStringLiteral("country_picker_tap"), japan));
    settle();
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_EQ(state->countryName(), QStringLiteral("Japan"));
    // Picking a country leaves the empty detected part empty: "DE_" becomes "JP_".
    EXPECT_EQ(stored(), QStringLiteral("JP_"));
}

} // namespace
} // namespace velmor::app::testing
