// The questions' records read into entries, the app filter and the grouping by category,
// and their loader against the stand-in service: what a load keeps, when it asks again and
// what a failure leaves.
#include "app/content/model/help/faq.h"
#include "app/foundation/l10n/locale_model.h"
#include "standins/service/web_content_endpoints.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::WebContentEndpoints;

// The configuration applied as the service sends it, so that the content links find the web
// domain (the configured map alone does not set it).
void configureWebDomain(const char* domain)
{
    // The reset has to come first, as it would otherwise drop the domain just applied. The
    // configuration is shared by the whole process, so tests that call this reset it again at
    // their end.
    RemoteConfig::resetForTesting();
    RemoteConfig::apply(Json{{"config", {{"official_web_domain", domain}}}}, "en");
}

// The nids of each group, category by category.
std::vector<std::pair<std::string, std::vector<std::string>>> nidsByCategory(const Json& groups)
{
    // A list of pairs keeps the order in which the categories are stored, so comparing it with an
    // expected value checks the order of the groups as well as their content.
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& [category, entries] : groups.items()) {
        std::vector<std::string> nids;
        for (const Json& entry : entries)
            nids.push_back(entry.value("nid", ""));
        result.emplace_back(category, std::move(nids));
    }
    return result;
}

using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST(FaqRecords, TheAppFilterReadsTheSourcesCaseFreeAndAnEmptyListIsForEveryApp)
{
    // The whole name must match, whatever its letter case: "velmor2" is another app. A number is
    // not taken for an empty list, so 5 drops the record.
    const struct {
        Json apps;
        bool kept;
    } cases[] = {
        {nullptr, true},          {"", true},          {"|", true},           {"||", true},
        {"velmor", true},         {"VELMOR", true},    {"other|Velmor", true}, {"|velmor|", true},
        {"other", false},         {"other|brello", false}, {"velmor2", false}, {5, false},
    };
    for (const auto& c : cases) {
        Json record{{"nid", "1"}};
        // A null in the table means that the record has no such field at all, not that it holds a
        // JSON null.
        if (!c.apps.is_null())
            record["field_apps"] = c.apps;
        EXPECT_EQ(faqRecordKept(record, QStringLiteral("Velmor")), c.kept) << c.apps.dump();
    }
}

TEST(FaqRecords, TitleAndCategoryBecomeTextAndAnswersKeepTheirHtmlWithAbsoluteLinks)
{
    // The relative and "internal:" links below can only become absolute once a web domain is
    // known.
    configureWebDomain("https://www.example.com");
    const Json record = Json::parse(R"({
        "nid": "9", "extra": [1, 2],
        "title": "Why &amp; <b>how</b>?",
        "field_category": "<i>Nodes</i>",
        "body": "<p>See <a href=\"/help/nodes\">the list</a></p>",
        "field_app_content": "<a href=\"internal:faq\">here</a>"
    })");
    const FaqEntry entry = faqEntryFromRecord(record);
    // The title goes through the text reading, which drops the tags and decodes &amp;. The answers
    // below keep their tags, and only their links change: "/help/nodes" and "internal:faq" both
    // end up under the configured domain.
    EXPECT_EQ(entry["title"], "Why & how?");
    EXPECT_EQ(entry["field_category"], "Nodes");
    EXPECT_EQ(entry["body"], "<p>See <a href=\"https://www.example.com/help/nodes\">the list</a></p>");
    EXPECT_EQ(entry["field_app_content"], "<a href=\"https://www.example.com/faq\">here</a>");
    EXPECT_EQ(entry["nid"], "9");
    EXPECT_EQ(entry["extra"], Json::parse("[1, 2]")) << "other fields stay as received";
    EXPECT_TRUE(entry["field_links"].is_null());
    // The app's own content wins over the body when both are present; the body is the fallback,
    // and with neither the answer is empty.
    EXPECT_EQ(faqAnswer(entry), QStringLiteral("<a href=\"https://www.example.com/faq\">here</a>"));

    const FaqEntry bare = faqEntryFromRecord(Json{{"nid", "10"}, {"body", "<p>b</p>"}, {"field_app_content", ""}});
    EXPECT_EQ(bare["title"], "") << "an absent title is the empty text";
    EXPECT_EQ(bare["field_category"], "");
    EXPECT_EQ(faqAnswer(bare), QStringLiteral("<p>b</p>")) << "an empty app content shows the body";
    EXPECT_EQ(faqAnswer(faqEntryFromRecord(Json{{"nid", "11"}})), QString());
    // Without this the domain would remain set for whichever test runs next.
    RemoteConfig::resetForTesting();
}

TEST(FaqRecords, TheLinkTextIsWrappedInBracketsAndEachTitledObjectGivesAButton)
{
    configureWebDomain("https://www.example.com");
    const struct {
        const char* name;
        // A raw string here makes a JSON string, not an object: the service sends the links as
        // text, objects separated by commas with no brackets around them. Only the "not text" row
        // is parsed into a real list, and such a field is not accepted.
        Json value;
        std::vector<FaqLink> buttons;
        bool list;
    } cases[] = {
        {"two objects", R"({"uri": "internal:a", "title": "A &amp; B"}, {"uri": "/b", "title": "<b>B</b>"})",
         {{QStringLiteral("A & B"), QStringLiteral("https://www.example.com/a")},
          {QStringLiteral("B"), QStringLiteral("https://www.example.com/b")}},
         true},
        {"one object", R"({"uri": "contact", "title": "Contact"})", {{QStringLiteral("Contact"), QStringLiteral("contact")}}, true},
        {"untitled and foreign elements", R"({"uri": "x"}, 7, {"uri": "y", "title": ""}, {"uri": "z", "title": null})", {}, true},
        {"a title read as text", R"({"uri": "z", "title": 3})", {{QStringLiteral("3"), QStringLiteral("z")}}, true},
        {"empty text", "", {}, false},
        {"not text", Json::parse(R"([{"uri": "x", "title": "X"}])"), {}, false},
        {"undecodable", R"({"uri": "x", "title": "X"},)", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FaqEntry entry = faqEntryFromRecord(Json{{"nid", "1"}, {"field_links", c.value}});
        // Buttons and list are checked apart because a decoded list may give no button, as the row
        // of untitled and foreign elements shows. In the "undecodable" row the trailing comma
        // leaves "[{...},]" after wrapping, which is not valid JSON, so the field stays text. A
        // uri such as "contact" is passed on unchanged.
        EXPECT_EQ(faqLinks(entry), c.buttons);
        EXPECT_EQ(entry["field_links"].is_array(), c.list);
    }
    // What cannot be decoded stays as it came; empty text and other kinds become null.
    EXPECT_EQ(faqEntryFromRecord(Json{{"field_links", "{oops"}})["field_links"], "{oops");
    EXPECT_TRUE(faqEntryFromRecord(Json{{"field_links", ""}})["field_links"].is_null());
    EXPECT_TRUE(faqEntryFromRecord(Json{{"field_links", 12}})["field_links"].is_null());
    RemoteConfig::resetForTesting();
}

TEST(FaqRecords, RecordsOfOneCategoryFormOneGroupAtTheFirstOnesPlace)
{
    const Json records = Json::parse(R"([
        {"nid": "1", "field_category": "A"},
        {"nid": "2", "field_category": "<b>B</b>"},
        {"nid": "3", "field_category": "A", "field_apps": "other"},
        {"nid": "4", "field_category": "A"},
        {"nid": "5"},
        7,
        {"nid": "6", "field_category": "B", "field_apps": "|"}
    ])");
    // Categories are compared after their tags are dropped, so "<b>B</b>" and "B" share a group.
    // Record 3 belongs to another app, and the bare 7 is passed over without ending the list,
    // since record 6 after it still counts. The unnamed group stands last, at the place of record
    // 5; sorting by name would put it first.
    EXPECT_EQ(nidsByCategory(faqGroupsOf(records, QStringLiteral("velmor"))),
              (Groups{{"A", {"1", "4"}}, {"B", {"2", "6"}}, {"", {"5"}}}));
}

// The loader against the stand-in, with records the test sets.
class FaqLoad : public ConfigTest {
protected:
    FaqLoad()
    {
        // The port is known only once the harness listens, and the host address the client is
        // pointed to is built from it.
        m_port = m_harness.listen();
        const QString host = m_harness.baseUrl(m_port);
        ApiHosts::setWorkingHosts({host});
        ApiHosts::setCurrent(host);
        ApiHosts::setHostAnswered(true);
        LocaleModel::Options options;
        // An English platform locale makes "en" the current language, the one setRecords fills.
        options.platformLocaleName = QStringLiteral("en_US");
        m_locale = std::make_unique<LocaleModel>(std::move(options));
        // The app filter compares field_apps with this source, so records for "velmor" are kept
        // and those for "other" are dropped.
        m_identity.source = QStringLiteral("velmor");
    }

    WebContentEndpoints& endpoints() { return *m_harness.service().endpointModule<WebContentEndpoints>(); }
    void setRecords(const char* json) { endpoints().setRecords("faq", "en", Json::parse(json)); }
    // Counts the content requests since the fixture was built, leaving out other paths. The
    // numbers expected in a test therefore add up from one load to the next.
    [[nodiscard]] std::size_t requests() const
    {
        std::size_t n = 0;
        for (const auto& request : m_harness.service().requests(m_port))
            n += request.path == WebContentEndpoints::kPath ? 1 : 0;
        return n;
    }
    void load(bool force = false) { runTask(loadFaq(*m_locale, force), 15s); }
    [[nodiscard]] Groups groups() const { return nidsByCategory(faqForCurrentLanguage(*m_locale)); }

    // Static because it is called while the members are still being initialised.
    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        options.timestampWindow = std::chrono::hours(24 * 7);
        return options;
    }

    // The order of these members matters: the override refers to the clock, so it is built after
    // it and destroyed before it, and the harness starts with the override already in place.
    VirtualClock m_clock{QDateTime::currentDateTimeUtc()};
    ScopedClockOverride m_installed{m_clock};
    test::StandinHarness m_harness{serviceOptions()};
    int m_port = 0;
    std::unique_ptr<LocaleModel> m_locale;
};

TEST_F(FaqLoad, KeepsTheAppsGroupsAndAsksAgainOnlyWhenForcedOrAnnounced)
{
    setRecords(R"([{"nid": "1", "field_category": "A"}, {"nid": "2", "field_category": "B", "field_apps": "other"},
                   {"nid": "3", "field_category": "B", "field_apps": "velmor|x"}, {"nid": "4", "field_category": "A"}])");
    // The spy has to exist before the load, or the one change signal expected from it would be
    // missed.
    QSignalSpy notified(m_locale.get(), &LocaleModel::changed);
    load();
    EXPECT_EQ(groups(), (Groups{{"A", {"1", "4"}}, {"B", {"3"}}}));
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("faq")));

    setRecords(R"([{"nid": "5", "field_category": "C"}])");
    load();
    EXPECT_EQ(requests(), 1u) << "fetched and never announced as changed: no age limit";
    EXPECT_EQ(groups(), (Groups{{"A", {"1", "4"}}, {"B", {"3"}}}));

    load(/*force=*/true);
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(groups(), (Groups{{"C", {"5"}}})) << "a load replaces the language's whole store";

    // The service announces an update: stale again.
    m_client->updateServerTimes(Json{{"faq", QDateTime::currentMSecsSinceEpoch() + 24LL * 3600 * 1000}});
    // The time announced above is 86,400,000 ms, one day, ahead and so later than both fetches; a
    // load that is not forced then asks again. An empty list is a valid answer: it replaces the
    // old groups and leaves an empty object, not null.
    setRecords(R"([])");
    load();
    EXPECT_EQ(requests(), 3u);
    EXPECT_TRUE(groups().empty());
    EXPECT_TRUE(faqForCurrentLanguage(*m_locale).is_object());
}

TEST_F(FaqLoad, AFailureKeepsTheGroupsBuiltBeforeItAndClearsTheInFlightMark)
{
    setRecords(R"([{"nid": "1", "field_category": "A"}, {"nid": "2", "field_category": "B"}])");
    load();
    // An ASSERT, because the later check that these groups survive means nothing if they were
    // never loaded.
    ASSERT_EQ(groups(), (Groups{{"A", {"1"}}, {"B", {"2"}}}));

    // A service error: nothing is replaced.
    standins::Scenario failing;
    // The reply has status 200 and carries its error in the body, so the failure must be
    // recognised from the content.
    failing.fixedReply = standins::FixedReply{200, R"({"error": {"message": "busy", "reason": "maintenance"}})"};
    m_harness.service().setScenario(m_port, failing);
    // Forced, since an ordinary load would find the questions already fetched and send no request,
    // and the failing reply would go unused.
    load(/*force=*/true);
    EXPECT_EQ(groups(), (Groups{{"A", {"1"}}, {"B", {"2"}}}));
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("faq")));

    // A list whose last element is no record: the groups built until then stay.
    m_harness.service().setScenario(m_port, standins::Scenario{});
    setRecords(R"([{"nid": "3", "field_category": "C"}])");
    endpoints().setKnobs({.dataForm = WebContentEndpoints::DataForm::OneLineText, .nonObjectElement = true});
    load(/*force=*/true);
    // C stands alone: here the old groups A and B had already given way when the foreign element
    // was met, unlike after the service error, which left the store untouched.
    EXPECT_EQ(groups(), (Groups{{"C", {"3"}}}));
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("faq")));
}

TEST_F(FaqLoad, EachLanguageKeepsItsOwnGroups)
{
    setRecords(R"([{"nid": "1", "field_category": "A"}])");
    // The service knows the language as "zh-hans" while the locale model calls it "zh_hans", so
    // the load has to translate the code.
    endpoints().setRecords("faq", "zh-hans", Json::parse(R"([{"nid": "2", "field_category": "乙"}])"));
    load();
    m_locale->setLanguage(QStringLiteral("zh_hans"));
    // Switching the language does not load anything by itself here; the new language's store is
    // empty until the next load, and the first language's groups are still there on return.
    EXPECT_TRUE(groups().empty());
    load();
    EXPECT_EQ(groups(), (Groups{{"乙", {"2"}}}));
    m_locale->setLanguage(QStringLiteral("en"));
    EXPECT_EQ(groups(), (Groups{{"A", {"1"}}}));
}

} // namespace
} // namespace velmor::app
