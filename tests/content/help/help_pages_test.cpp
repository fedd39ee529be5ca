// The help screens on the app's router, joined through their install function: the
// questions page against the stand-in's records (opened questions, the empty page's
// refresh, the help-site button and the link buttons), the contact grid and the help menu
// over configured lists, and the backup-domain dialog saving its card, read back with a
// real QR reader. The views are checked offscreen.
#include "app/content/model/help/faq.h"
#include "app/content/screens/help/backup_domain.h"
#include "app/content/screens/help/faq_page.h"
#include "app/content/screens/help/help_menu_pages.h"
#include "app/content/screens/help/help_screens_install.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/shell_views_install.h"
#include "app/shell/views/snack_bar.h"
#include "standins/service/web_content_endpoints.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fakes/fake_platform_info.h"
#include "tests/support/page_view.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "velmor/engine/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using standins::WebContentEndpoints;

// Grouping by first appearance gives group 0 "Nodes" with records 1 and 3, and group 1
// "Connecting" with record 2; the item names below, such as faq_title_1_0, use these positions.
// Record 2 has both a body and app content, and three links of which the middle one has no title.
const char* const kRecords = R"([
    {"nid": "1", "title": "How do I pick a node?", "field_category": "Nodes", "body": "<p>Open the list.</p>"},
    {"nid": "2", "title": "Why does the <b>tunnel</b> drop?", "field_category": "Connecting",
     "body": "<p>body</p>", "field_app_content": "<p>Try the other mode.</p>",
     "field_links": "{\"uri\": \"https://help.example/modes\", \"title\": \"Modes\"}, {\"uri\": \"https://help.example/x\", \"title\": \"\"}, {\"uri\": \"https://help.example/regions\", \"title\": \"Regions\"}"},
    {"nid": "3", "title": "Which node is fastest?", "field_category": "Nodes", "body": "<p>Fast ones.</p>"}
])";

class HelpPages : public AppRouterTest {
protected:
    HelpPages()
    {
        m_clock.advanceTo(QDateTime::currentDateTimeUtc());
        // Hosts and configuration are process-wide, so what an earlier test left is cleared before
        // the new values go in.
        ApiHosts::resetForTesting();
        RemoteConfig::resetForTesting();
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        // The client is shared through the locator, so code that asks for an ApiClient gets this
        // one, with the identity set above.
        serviceLocator().registerInstance<ApiClient>(m_client);
        const QString host = m_harness.baseUrl(m_port);
        ApiHosts::setWorkingHosts({host});
        ApiHosts::setCurrent(host);
        ApiHosts::setHostAnswered(true);

        // The fixture keeps its own pointers to both fakes, so a test can change the downloads
        // folder later or read which links were launched.
        m_platform.registry().publish<engine::plugins::Directories>(m_directories);
        m_platform.registry().publish<engine::plugins::UrlLauncher>(m_launcher);
        ServiceEnvironment environment;
        // The environment holds a plain pointer into m_platform, which is why the destructor puts
        // an empty environment in its place before the members go.
        environment.plugins = &m_platform.registry();
        setServiceEnvironment(environment);

        LocaleModel::Options options;
        options.platformLocaleName = QStringLiteral("en_US");
        m_locale = std::make_unique<LocaleModel>(std::move(options));
        setAppLocaleModel(m_locale.get());
        // The tables load asynchronously. The tests compare shown text with translations, so
        // nothing may go on before the tables are there.
        EXPECT_TRUE(processEventsUntil([this] { return m_locale->builtInTablesLoaded().isCompleted(); }));
        // The seam captures the model itself, not the fixture, and is valid only as long as
        // m_locale is.
        LocaleModel* locale = m_locale.get();
        shellSeams().translate = [locale](const QString& key, const std::optional<QString>& defaultText) {
            TranslateOptions translation;
            translation.defaultText = defaultText;
            return locale->translate(key, translation);
        };
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
            return LocaleModel::fillPlaceholders(text, args);
        };
        snackBarQueue().clear();
        // Views and screens are installed before the first navigation, so that their routes and
        // dialogs can be opened. Going to "/" puts a page underneath, to which a test returns when
        // it pops the one it opened.
        installShellViews();
        installHelpScreens();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    ~HelpPages() override
    {
        // Pending work is finished first, while the locale, the client and the hosts it may use
        // still exist.
        settle();
        snackBarQueue().clear();
        resetMenuListsForTesting();
        resetBrandStyleForTesting();
        // The app-wide pointer is cleared before the model is destroyed, so nobody can reach a
        // dead model through it.
        setAppLocaleModel(nullptr);
        m_locale.reset();
        setServiceEnvironment(ServiceEnvironment{});
        RemoteConfig::resetForTesting();
        ApiHosts::resetForTesting();
    }

    // Each call starts from an empty configuration, so a value from one table row cannot carry
    // over into the next. The values are wrapped in "config", as in the service's own answer.
    static void configure(Json values)
    {
        RemoteConfig::resetForTesting();
        RemoteConfig::setConfigMap(Json{{"config", std::move(values)}});
    }
    void setRecords(const char* json)
    {
        m_harness.service().endpointModule<WebContentEndpoints>()->setRecords("faq", "en", Json::parse(json));
    }
    // Counts requests to the content path over the whole test, so expected numbers are running
    // totals.
    [[nodiscard]] std::size_t faqRequests() const
    {
        std::size_t n = 0;
        for (const auto& request : m_harness.service().requests(m_port))
            n += request.path == WebContentEndpoints::kPath ? 1 : 0;
        return n;
    }

    // Returns the state of the page now on top, or null when there is no page or its state is of
    // another class. A route that failed to open therefore shows up as null and not as a wrong
    // cast.
    template<class State>
    State* open(const char* route, Json extra = Json::object())
    {
        OpenRouteOptions options;
        // An empty object is not passed on, so the page is opened with no extra at all.
        if (!extra.empty())
            options.extra = RouteValue::fromJson(extra);
        openRoute(QString::fromLatin1(route), pageContext(), std::move(options));
        settle();
        return router().currentPage() ? qobject_cast<State*>(router().currentPage()->pageState()) : nullptr;
    }
    FaqPageState* openFaq(Json extra = Json::object())
    {
        FaqPageState* state = open<FaqPageState>("faq", std::move(extra));
        // An EXPECT with a null check, because googletest's ASSERT macros can only be used in
        // functions that return void. Callers assert on the result themselves.
        EXPECT_NE(state, nullptr);
        if (state) {
            // The page loads its questions after opening, so its groups are final only when
            // loading is over.
            EXPECT_TRUE(processEventsUntil([state] { return !state->loading(); }));
        }
        return state;
    }
    // The "expanded" flag of each question, group by group.
    static std::vector<std::vector<bool>> expanded(const FaqPageState& state)
    {
        std::vector<std::vector<bool>> flags;
        for (const QVariant& group : state.groups()) {
            std::vector<bool> row;
            for (const QVariant& entry : group.toMap().value(QStringLiteral("entries")).toList())
                row.push_back(entry.toMap().value(QStringLiteral("expanded")).toBool());
            flags.push_back(row);
        }
        return flags;
    }
    // Translates into the model's current language whatever the name says, so it gives English
    // only as long as a test has not switched.
    [[nodiscard]] QString en(const char* key) const { return m_locale->translate(QString::fromLatin1(key)); }
    [[nodiscard]] QString savedFile() const
    {
        return QDir(m_downloads.path()).filePath(QString::fromLatin1(kBackupDomainFileName));
    }
    // Returns the code's content, or empty text when the picture holds none. With --raw the reader
    // prints the bare content without its type, and trimming removes the line end. Tests look for
    // zbarimg before calling this.
    [[nodiscard]] static QString decodeQr(const QString& file)
    {
        QProcess reader;
        reader.start(QStandardPaths::findExecutable(QStringLiteral("zbarimg")), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        EXPECT_TRUE(reader.waitForFinished(30000));
        return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    }

    // Called while m_harness is being initialised, so it is static and uses no member.
    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        options.timestampWindow = std::chrono::hours(24 * 7);
        return options;
    }

    test::StandinHarness m_harness{serviceOptions()};
    // The members are initialised in the order written: listening needs the harness above, and the
    // fake directories below need the temporary folder's path.
    int m_port = m_harness.listen();
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    QTemporaryDir m_downloads;
    std::shared_ptr<fakes::FakeDirectories> m_directories = std::make_shared<fakes::FakeDirectories>(m_downloads.path());
    std::shared_ptr<FakeUrlLauncher> m_launcher = std::make_shared<FakeUrlLauncher>();
    engine::Engine m_platform;
    std::unique_ptr<LocaleModel> m_locale;
};

// ---------------------------------------------------------------- questions

TEST_F(HelpPages, TheRoutesTitleOpensItsQuestionsAndNoTitleClosesThemAll)
{
    setRecords(kRecords);
    // Without "contain" the whole title must match, ignoring letter case and tags, so "node" opens
    // nothing. With it a part is enough, and both questions of the first group have "node" in
    // their titles.
    const struct {
        const char* name;
        Json extra;
        std::vector<std::vector<bool>> open;
    } cases[] = {
        {"other letter case", {{"title", "HOW DO I PICK A NODE?"}}, {{true, false}, {false}}},
        {"the title as text, tags dropped", {{"title", "why does the tunnel drop?"}}, {{false, false}, {true}}},
        {"a part without contain", {{"title", "node"}}, {{false, false}, {false}}},
        {"a part with contain", {{"title", "NODE"}, {"contain", "true"}}, {{true, true}, {false}}},
        {"no title", Json::object(), {{false, false}, {false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaqPageState* state = openFaq(c.extra);
        ASSERT_NE(state, nullptr);
        // The flags are kept on the stored entries, which outlive the page, so each opening has to
        // set all of them anew. The last row proves it: the row before left two questions open,
        // and opening without a title closes them.
        EXPECT_EQ(expanded(*state), c.open);
        router().pop();
        settle();
    }
    EXPECT_EQ(faqRequests(), 1u) << "the questions are fetched once";
}

TEST_F(HelpPages, AnOpenedQuestionShowsItsAnswerAndOneButtonPerTitledLink)
{
    setRecords(kRecords);
    // The title given here opens question 0 of group 1, so its answer is visible without a tap.
    FaqPageState* state = openFaq(Json{{"title", "Why does the tunnel drop?"}});
    ASSERT_NE(state, nullptr);
    PageView view("FaqPage", state);
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("faq_loading")));
    EXPECT_FALSE(view.shown(QStringLiteral("faq_empty")));
    EXPECT_FALSE(view.shown(QStringLiteral("faq_more"))) << "no help link is configured";
    EXPECT_EQ(view.text(QStringLiteral("faq_title_1_0")), QStringLiteral("Why does the tunnel drop?"));
    EXPECT_TRUE(view.shown(QStringLiteral("faq_answer_1_0")));
    // The answer is the app content, not the "<p>body</p>" the record also has.
    EXPECT_EQ(view.item(QStringLiteral("faq_answer_html_1_0"))->property("html").toString(),
              QStringLiteral("<p>Try the other mode.</p>"));
    EXPECT_FALSE(view.shown(QStringLiteral("faq_answer_0_0")));
    EXPECT_EQ(view.text(QStringLiteral("faq_link_1_0_0")), QStringLiteral("Modes"));
    // Buttons are numbered after untitled links are left out: "Regions" is the third link of the
    // record but button 1.
    EXPECT_EQ(view.text(QStringLiteral("faq_link_1_0_1")), QStringLiteral("Regions"));
    EXPECT_EQ(view.item(QStringLiteral("faq_link_1_0_2")), nullptr) << "an untitled link has no button";

    view.click(view.item(QStringLiteral("faq_link_1_0_1")));
    settle();
    // The fake launcher records the link in place of opening a browser.
    EXPECT_EQ(m_launcher->launched, QStringList{QStringLiteral("https://help.example/regions")});
    EXPECT_EQ(m_analytics->count("launch_url_faq"), 1u);

    // A tap on a closed question opens it; the state lives on the model's entry. Only that
    // question changes: the open answer and the other questions keep their items.
    const QPointer<QQuickItem> openAnswer = view.item(QStringLiteral("faq_answer_html_1_0"));
    // A QPointer becomes null when its item is destroyed, so a view that rebuilt its list would
    // fail the comparisons below even if the new item sat at the same address.
    const QPointer<QQuickItem> otherQuestion = view.item(QStringLiteral("faq_question_0_0"));
    // Had either item not been found, both sides of those comparisons could be null and pass
    // without proving anything.
    ASSERT_TRUE(openAnswer && otherQuestion);
    view.click(view.item(QStringLiteral("faq_tile_0_1")));
    view.layOut();
    EXPECT_EQ(expanded(*state), (std::vector<std::vector<bool>>{{false, true}, {true}}));
    EXPECT_TRUE(view.shown(QStringLiteral("faq_answer_0_1")));
    // The tap is written into the locale's store itself: entry 1 of "Nodes" is the third record.
    EXPECT_EQ(faqForCurrentLanguage(*m_locale)["Nodes"][1]["expanded"], true);
    EXPECT_EQ(view.item(QStringLiteral("faq_answer_html_1_0")), openAnswer.data());
    EXPECT_EQ(view.item(QStringLiteral("faq_question_0_0")), otherQuestion.data());
    // And a second tap closes it again.
    view.click(view.item(QStringLiteral("faq_tile_0_1")));
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("faq_answer_0_1")));
    EXPECT_EQ(expanded(*state), (std::vector<std::vector<bool>>{{false, false}, {true}}));
}

TEST_F(HelpPages, TheHelpSiteButtonShowsOnlyForAnOpenableLink)
{
    setRecords(kRecords);
    // A link that is present is not enough: the gopher address is set, yet the button stays hidden
    // because it cannot be opened.
    const struct {
        const char* link;
        bool shown;
    } cases[] = {{"https://help.example/", true}, {"", false}, {"gopher://help.example/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        configure(Json{{"faq_link", c.link}});
        FaqPageState* state = openFaq();
        ASSERT_NE(state, nullptr);
        if (c.shown) {
            // Whether the link can be opened is found out asynchronously. The positive case can
            // wait for the button, while a hidden one has no event to wait for, so settling comes
            // before the check.
            ASSERT_TRUE(processEventsUntil([state] { return state->moreShown(); }));
        }
        settle();
        EXPECT_EQ(state->moreShown(), c.shown);
        PageView view("FaqPage", state);
        EXPECT_EQ(view.shown(QStringLiteral("faq_more")), c.shown);
        if (c.shown) {
            // The label is looked up inside the button because its name belongs to the shared
            // brand button and does not identify this one.
            EXPECT_EQ(view.text(QStringLiteral("brandButtonLabel"), view.item(QStringLiteral("faq_more"))), en("faq_more"));
            view.click(view.item(QStringLiteral("faq_more")));
            settle();
            EXPECT_EQ(m_launcher->launched.last(), QString::fromLatin1(c.link));
            EXPECT_EQ(m_analytics->count("launch_url_faq_more"), 1u);
        }
        // The page is closed before the next row changes the configuration, so each link is judged
        // by a newly opened page.
        router().pop();
        settle();
    }
}

TEST_F(HelpPages, AnEmptyPageOffersRefreshWhichAlwaysFetches)
{
    setRecords("[]");
    FaqPageState* state = openFaq();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->empty());
    PageView view("FaqPage", state);
    ASSERT_TRUE(view.shown(QStringLiteral("faq_refresh")));
    EXPECT_EQ(view.text(QStringLiteral("faq_empty_text")), en("empty_content"));
    EXPECT_EQ(faqRequests(), 1u);

    // Nothing changed on the service: refresh asks all the same.
    view.click(view.item(QStringLiteral("faq_refresh")));
    // Waits for the number of finished loads and not for loading() to be false, which could also
    // be true before the refresh has begun. The load on opening was the first, so the refresh
    // makes it 2.
    ASSERT_TRUE(processEventsUntil([state] { return state->loadsCompleted() == 2; }));
    EXPECT_EQ(faqRequests(), 2u);
    EXPECT_TRUE(state->empty());

    setRecords(kRecords);
    view.click(view.item(QStringLiteral("faq_refresh")));
    ASSERT_TRUE(processEventsUntil([state] { return state->loadsCompleted() == 3; }));
    // The items for the new groups exist only after another layout pass.
    view.layOut();
    EXPECT_EQ(faqRequests(), 3u);
    EXPECT_FALSE(state->empty());
    EXPECT_FALSE(view.shown(QStringLiteral("faq_empty")));
    EXPECT_TRUE(view.shown(QStringLiteral("faq_heading_0")));
    EXPECT_EQ(view.item(QStringLiteral("faq_heading_1"))->property("html").toString(), QStringLiteral("Connecting"));
}

// A language chosen while the page is open loads that language's questions, once: back in
// the first language the page shows its questions again without asking.
TEST_F(HelpPages, ALanguageChosenWhileOpenShowsItsOwnQuestions)
{
    setRecords(kRecords);
    m_harness.service().endpointModule<WebContentEndpoints>()->setRecords(
        "faq", "zh-hans", Json::parse(R"([{"nid": "9", "title": "如何选择节点？", "field_category": "节点", "body": "<p>打开列表。</p>"}])"));
    FaqPageState* state = openFaq();
    ASSERT_NE(state, nullptr);
    // Reads the titles from the state at each call, so the same lambda serves before and after a
    // change of language.
    const auto titles = [state] {
        QStringList found;
        for (const QVariant& group : state->groups()) {
            for (const QVariant& entry : group.toMap().value(QStringLiteral("entries")).toList())
                found << entry.toMap().value(QStringLiteral("title")).toString();
        }
        return found;
    };
    const QStringList english = titles();
    // Guards the comparison at the end, where an empty list would match another empty one.
    ASSERT_EQ(english.size(), 3);

    m_locale->changeLanguage(QStringLiteral("zh_hans"));
    // Checked before any event is processed, so the load must start within the language change
    // itself and the old questions are not taken for the new ones.
    EXPECT_TRUE(state->loading()) << "the page loads the new language's questions";
    ASSERT_TRUE(processEventsUntil([state] { return !state->loading(); }));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("如何选择节点？")});
    EXPECT_FALSE(state->empty());
    // One request for each language so far; the return to English below adds none, because its
    // groups are still in the store.
    EXPECT_EQ(faqRequests(), 2u);

    m_locale->changeLanguage(QStringLiteral("en"));
    ASSERT_TRUE(processEventsUntil([state] { return !state->loading(); }));
    EXPECT_EQ(titles(), english);
    EXPECT_EQ(faqRequests(), 2u) << "the questions of a language fetched before are not asked for again";
}

// ---------------------------------------------------------------- contact and help menus

TEST_F(HelpPages, TheContactGridReadsItsNumbersAndANegativeOneIsZero)
{
    // A null leaves the setting out and gives the default of 120 or 30. Text that is no number,
    // such as "wide", falls back to the same defaults, but a negative number is understood and
    // raised to 0: "-5" gives a width of 0, not 120.
    const struct {
        Json width;
        Json padding;
        double itemWidth;
        double rowSpacing;
    } cases[] = {
        {nullptr, nullptr, 120, 30}, {"-5", "12", 0, 12}, {"wide", "tall", 120, 30}, {"96.5", "-1", 96.5, 0},
    };
    // One item is enough to have contact_item_0, whose width is compared below.
    setContactMenus({normalisedMenuItem(Json{{"route", "faq"}})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width.dump());
        Json values = Json::object();
        if (!c.width.is_null())
            values["contact_menu_width"] = c.width;
        if (!c.padding.is_null())
            values["contact_menu_vertical_padding"] = c.padding;
        // The values must be configured before the page is opened, as each row checks a new page.
        configure(values);
        auto* state = open<ContactPageState>("contact");
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->itemWidth(), c.itemWidth);
        EXPECT_EQ(state->rowSpacing(), c.rowSpacing);
        PageView view("ContactPage", state);
        view.layOut();
        EXPECT_EQ(view.item(QStringLiteral("contact_item_0"))->width(), c.itemWidth);
        // A filler is 30 wider than an item, whatever the width: 96.5 gives 126.5, and a width of
        // 0 still leaves 30.
        for (int i = 0; i < ContactPageState::kFillerCount; ++i)
            EXPECT_EQ(view.item(QStringLiteral("contact_filler_%1").arg(i))->width(), c.itemWidth + 30) << i;
        // Fillers end at index 3, so raising kFillerCount above 4 would make this line fail.
        EXPECT_EQ(view.item(QStringLiteral("contact_filler_4")), nullptr);
        router().pop();
        settle();
    }
}

TEST_F(HelpPages, ADisabledContactCannotBeTappedAndAnActiveOneOpensItsRoute)
{
    // The three items cover a route marked invalid, one without the mark and one marked valid.
    // Only the second has a title of its own, so the third shows the translation for its route.
    setContactMenus({normalisedMenuItem(Json{{"route", "about"}, {"valid_route", false}}),
                     normalisedMenuItem(Json{{"route", "setting"}, {"title", "Write to us"}}),
                     normalisedMenuItem(Json{{"route", "faq"}, {"valid_route", true}, {"color", "0xFF112233"}})});
    auto* state = open<ContactPageState>("contact");
    ASSERT_NE(state, nullptr);
    PageView view("ContactPage", state);
    view.layOut();
    EXPECT_FALSE(view.item(QStringLiteral("contact_about"))->isEnabled());
    EXPECT_TRUE(view.item(QStringLiteral("contact_setting"))->isEnabled()) << "without valid_route an item is active";
    EXPECT_EQ(view.text(QStringLiteral("contact_title_1")), QStringLiteral("Write to us")) << "shown as written";
    EXPECT_EQ(view.text(QStringLiteral("contact_title_2")), en("menu_faq"));
    EXPECT_EQ(view.item(QStringLiteral("contact_title_2"))->property("font").value<QFont>().pixelSize(), 16);
    // The configured colour is read as alpha, red, green, blue: FF is full opacity, followed by
    // 11, 22 and 33.
    EXPECT_EQ(view.item(QStringLiteral("contact_frame_2"))->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor::fromRgba(0xFF112233u));

    view.click(view.item(QStringLiteral("contact_about")));
    // The click above is stopped by the disabled item in the view. Calling tap directly goes past
    // the view, so the state has to refuse the item by itself as well.
    state->tap(0);
    settle();
    EXPECT_EQ(qobject_cast<ContactPageState*>(router().currentPage()->pageState()), state) << "the disabled item did nothing";

    view.click(view.item(QStringLiteral("contact_faq")));
    settle();
    EXPECT_NE(qobject_cast<FaqPageState*>(router().currentPage()->pageState()), nullptr);
}

TEST_F(HelpPages, TheContactButtonsAreRoundOrRoundedSquaresByBrandStyle)
{
    setContactMenus({normalisedMenuItem(Json{{"route", "faq"}})});
    for (const bool brello : {false, true}) {
        SCOPED_TRACE(brello);
        // The style is process-wide and set before the page opens; the fixture's destructor resets
        // it.
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        auto* state = open<ContactPageState>("contact");
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->buttonStyle(), brello ? QStringLiteral("roundedSquare") : QStringLiteral("round"));
        PageView view("ContactPage", state);
        view.layOut();
        QQuickItem* frame = view.item(QStringLiteral("contact_frame_0"));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width(), 75);
        // A frame 75 wide is a circle when its radius is 37.5. The comparison must be true for the
        // round style and false for the other, so one line covers both.
        EXPECT_EQ(frame->property("radius").toDouble() == 75.0 / 2, !brello);
        router().pop();
        settle();
    }
}

TEST_F(HelpPages, AnEmptyHelpSectionAddsNeitherAGroupNorAGap)
{
    // Two of the four sections are empty. The shown groups are numbered without them, so the
    // "about" row of the third section is row 0 of group 1.
    setHelpMenus({{normalisedMenuItem(Json{{"route", "faq"}})},
                  {},
                  {normalisedMenuItem(Json{{"route", "about"}, {"valid_route", false}}),
                   normalisedMenuItem(Json{{"route", "contact"}})},
                  {}});
    configure(Json{{"menu_font_scale", "1.5"}});
    auto* state = open<HelpMenuPageState>("helpMenu");
    ASSERT_NE(state, nullptr);
    // Asserted because the next lines index into the groups.
    ASSERT_EQ(state->menuGroups().size(), 2u);
    EXPECT_EQ(state->menuGroups()[0].spaceBefore, 0);
    // The gap belongs to the group after it: the first group has none, and the empty section
    // between the two does not widen the 10 in front of the second.
    EXPECT_EQ(state->menuGroups()[1].spaceBefore, 10);
    EXPECT_EQ(state->fontScale(), 1.5);

    PageView view("HelpMenuPage", state);
    view.layOut();
    EXPECT_NE(view.item(QStringLiteral("help_section_1")), nullptr);
    EXPECT_EQ(view.item(QStringLiteral("help_section_2")), nullptr);
    EXPECT_EQ(view.item(QStringLiteral("help_gap_1"))->height(), 10);
    EXPECT_FALSE(view.item(QStringLiteral("menu_about"))->property("enabled").toBool());
    EXPECT_EQ(view.item(QStringLiteral("menu_faq"))->property("fontScale").toDouble(), 1.5);

    // Taps the disabled "about" row through the state, past the view, which must leave the same
    // page on top.
    state->tapRow(1, 0);
    settle();
    EXPECT_EQ(qobject_cast<HelpMenuPageState*>(router().currentPage()->pageState()), state) << "disabled: nothing";
    view.click(view.item(QStringLiteral("menu_faq")));
    settle();
    EXPECT_NE(qobject_cast<FaqPageState*>(router().currentPage()->pageState()), nullptr);
}

// ---------------------------------------------------------------- backup domain

class BackupDomain : public HelpPages {
protected:
    // Opens the dialog through its action route, in a view of its own.
    std::unique_ptr<PageView> openDialog()
    {
        // The route is an action: it puts up a dialog and not a page, so the state is taken from
        // the top dialog instead of the router's current page.
        openRoute(QStringLiteral("backupDomain"), pageContext());
        settle();
        auto* dialog = topDialogState<MessageDialogState>();
        EXPECT_NE(dialog, nullptr);
        auto view = std::make_unique<PageView>("MessageDialog", dialog);
        view->layOut();
        return view;
    }
    // Presses save (or, for a card taller than the window, asks its state) and waits for the
    // dialog to close.
    void save(PageView& view, bool press = true)
    {
        QQuickItem* button = view.item(QStringLiteral("backupDomainSave"));
        // An ASSERT here ends only this function, not the calling test, which goes on with its own
        // checks.
        ASSERT_NE(button, nullptr);
        if (press) {
            view.click(button);
        } else {
            // The card's view holds its state: look for it among the button's ancestors.
            BackupDomainState* backup = nullptr;
            // The climb begins at the button and looks only at the direct children of each
            // ancestor, so it stops at the nearest item that owns a backup state.
            for (QQuickItem* item = button; item && !backup; item = item->parentItem())
                backup = item->findChild<BackupDomainState*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(backup, nullptr);
            backup->save();
        }
        // The dialog closes after a failed save too, so this wait marks the end of the attempt and
        // says nothing about its success.
        ASSERT_TRUE(processEventsUntil([this] { return dialogCount() == 0; }));
        settle();
    }
};

TEST_F(BackupDomain, WithoutAConfiguredAddressTheBuiltInOneIsSavedAsAReadableCode)
{
    // The saved picture can only be judged by a real reader, so the test is skipped where that
    // program is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    const QString builtIn = hostSeams().settings().officialAddress();
    // An unreadable picture decodes to empty text, which would pass as a match if the built-in
    // address were empty too.
    ASSERT_FALSE(builtIn.isEmpty());
    auto view = openDialog();
    EXPECT_TRUE(view->shown(QStringLiteral("backupDomainQr")));
    EXPECT_FALSE(view->shown(QStringLiteral("backupDomainAddressText")));
    EXPECT_EQ(view->text(QStringLiteral("backupDomainHeading")), en("backup_domain"));
    EXPECT_EQ(view->text(QStringLiteral("backupDomainDescription")), en("backup_domain_desc"));
    EXPECT_EQ(view->text(QStringLiteral("backupDomainAppName")), m_locale->appName());
    EXPECT_LE(view->item(QStringLiteral("backupDomainQr"))->height(), 187);
    save(*view);
    ASSERT_TRUE(QFile::exists(savedFile()));
    // Reading the file back proves that the saved card holds a scannable code and not just that a
    // file was written.
    EXPECT_EQ(decodeQr(savedFile()), builtIn);
    EXPECT_EQ(snackBarQueue().text(),
              m_locale->translate(QStringLiteral("backup_domain_qr_saved"),
                                  TranslateOptions{.args = {{QStringLiteral("file"), QStringLiteral("velmor_backup_qr_code.png")}}}));
    EXPECT_EQ(snackBarQueue().maxLines(), 4);
    EXPECT_EQ(m_analytics->count("save_backup_domain"), 1u);
}

TEST_F(BackupDomain, ASecondSaveReplacesTheFileAndNamesTheSameOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    // The second address differs from the first, so decoding it shows that the old file was really
    // overwritten and not kept.
    for (const char* address : {"https://one.example/", "https://two.example/backup"}) {
        SCOPED_TRACE(address);
        configure(Json{{"backup_domain", address}});
        snackBarQueue().clear();
        auto view = openDialog();
        save(*view);
        EXPECT_EQ(decodeQr(savedFile()), QString::fromLatin1(address));
        EXPECT_TRUE(snackBarQueue().text().contains(QStringLiteral("velmor_backup_qr_code.png")));
    }
    // The folder holds exactly one file after two saves; a numbered copy beside it would fail
    // here.
    EXPECT_EQ(QDir(m_downloads.path()).entryList(QDir::Files), QStringList{QStringLiteral("velmor_backup_qr_code.png")});
    EXPECT_EQ(m_analytics->count("save_backup_domain"), 2u);
}

TEST_F(BackupDomain, AnAddressTooLongForACodeIsShownAndSavedAsText)
{
    // The address has 23 + 3000 = 3023 characters. A QR code holds at most 2953 bytes, and
    // lower-case letters need that byte form, so no code can be made.
    const QString tooLong = QStringLiteral("https://backup.example/") + QString(3000, QLatin1Char('a'));
    configure(Json{{"backup_domain", toUtf8String(tooLong)}});
    auto view = openDialog();
    EXPECT_FALSE(view->shown(QStringLiteral("backupDomainQr")));
    ASSERT_TRUE(view->shown(QStringLiteral("backupDomainAddressText")));
    EXPECT_EQ(view->text(QStringLiteral("backupDomainAddressText")), tooLong);
    // The long text makes the card taller than the window, which puts the button out of reach of a
    // click, so the state is asked to save.
    save(*view, /*press=*/false);
    ASSERT_TRUE(QFile::exists(savedFile()));
    // The file must still load as a picture, since the address is drawn into it as text.
    EXPECT_FALSE(QImage(savedFile()).isNull());
    // Only this last check needs the reader, so the rest of the test also runs without it.
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        EXPECT_EQ(decodeQr(savedFile()), QString()) << "no code in the picture";
    }
}

TEST_F(BackupDomain, WithoutADownloadsFolderTheFailureIsShownAndTheDialogCloses)
{
    *m_directories = fakes::FakeDirectories(std::nullopt);
    // The fake was changed in place above, so the registry already hands out the version without a
    // folder and nothing has to be published again.
    auto view = openDialog();
    save(*view);
    EXPECT_EQ(snackBarQueue().text(), en("image_save_fail_msg"));
    // The temporary folder still exists, so an empty listing shows that the save did not fall back
    // to the earlier path.
    EXPECT_TRUE(QDir(m_downloads.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(m_analytics->count("save_backup_domain"), 1u) << "recorded whether or not the save succeeds";
}

} // namespace
} // namespace velmor::app::testing
