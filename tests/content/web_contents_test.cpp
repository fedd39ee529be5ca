// The web-contents request and the loading routine of the content loaders, against the
// stand-in service.
#include "app/content/model/web/web_contents.h"
#include "app/foundation/transport/api_exceptions.h"
#include "standins/service/web_content_endpoints.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <map>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::WebContentEndpoints;
using DataForm = WebContentEndpoints::DataForm;

class WebContents : public ConfigTest {
protected:
    // The port is known once the service listens, so listening comes before the base URL is built.
    WebContents()
    {
        m_port = m_harness.listen();
        useHost(m_harness.baseUrl(m_port));
        ApiHosts::setHostAnswered(true);
    }

    // Makes one host both the whole working list and the current one, so the tests count requests
    // to a single address.
    static void useHost(const QString& host)
    {
        ApiHosts::setWorkingHosts({host});
        ApiHosts::setCurrent(host);
    }

    // The records the stand-in holds for a type in a language ("-" form).
    [[nodiscard]] std::size_t fixtureCount(const char* type, const char* language) const
    {
        return m_harness.service().fixture("web_contents.json")[type][language].size();
    }

    WebContentEndpoints& endpoints() { return *m_harness.service().endpointModule<WebContentEndpoints>(); }
    void setKnobs(WebContentEndpoints::Knobs knobs) { endpoints().setKnobs(std::move(knobs)); }

    // Returns the bodies sent to the web-contents path, oldest first, leaving out other requests
    // on the port. The list grows over the whole test, so the counts checked against it are totals
    // and not the requests of the last step.
    [[nodiscard]] std::vector<Json> sentBodies() const
    {
        std::vector<Json> bodies;
        for (const auto& request : m_harness.service().requests(m_port)) {
            if (request.path == WebContentEndpoints::kPath)
                bodies.push_back(Json::parse(request.body));
        }
        return bodies;
    }

    // The request's own limit of 10 s is shorter than the 15 s wait around it, so a stuck request
    // ends with its own error before the wait gives up.
    Json fetch(const char* type, const char* language, OptionalTimeout timeout = 10s)
    {
        return runTask(fetchWebContents(QString::fromUtf8(type), QString::fromUtf8(language), true, timeout), 15s);
    }

    // Requests are signed at virtual time, which runs ahead of the service's clock by the
    // hours the tests skip.
    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        // The freshness test skips the most, about 30 hours (6 h 1 min and then 24 h 1 min), which
        // is well inside these seven days.
        options.timestampWindow = std::chrono::hours(24 * 7);
        return options;
    }

    // Starts at the real time so that the first signatures match the service's clock; from there
    // it moves when a test advances it.
    VirtualClock m_clock{QDateTime::currentDateTimeUtc()};
    ScopedClockOverride m_installed{m_clock};
    test::StandinHarness m_harness{serviceOptions()};
    int m_port = 0;
};

// The language goes out with "-" first. A 404 to that form leads to one more request with the "_"
// form as the caller gave it.
TEST_F(WebContents, AHyphenatedLanguageRefusedWith404IsAskedOnceMoreAsItIs)
{
    setKnobs({.notFoundForHyphenated = true});
    const Json records = fetch("ads", "zh_hans");
    ASSERT_EQ(records.size(), fixtureCount("ads", "zh-hans"));
    EXPECT_EQ(records[0]["title"], "本周更快的节点");
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["content_type"], "ads");
    EXPECT_EQ(bodies[0]["content_language"], "zh-hans");
    EXPECT_EQ(bodies[1]["content_language"], "zh_hans");

    // With the knobs back at their defaults the hyphenated form is accepted, so this fetch adds
    // one request to the two before: three in total.
    setKnobs({});
    EXPECT_EQ(fetch("tour", "zh_hans")[0]["nid"], "201");
    EXPECT_EQ(sentBodies().back()["content_language"], "zh-hans") << "answered at once, no second request";
    EXPECT_EQ(sentBodies().size(), 3u);
}

TEST_F(WebContents, OtherErrorsAreThrownAtOnce)
{
    standins::Scenario missing;
    // The same status that triggers a second request for "zh_hans" is final for "en", because "en"
    // reads the same in both forms.
    missing.fixedReply = standins::FixedReply{404, R"({"reason": "Not Found"})"};
    m_harness.service().setScenario(m_port, missing);
    EXPECT_THROW(fetch("ads", "en"), ApiException);
    EXPECT_EQ(m_harness.service().requests(m_port).size(), 1u) << "a language without \"_\" is not asked again";

    standins::Scenario failing;
    // A reply with status 200 still counts as a failure when its body carries an error object.
    failing.fixedReply = standins::FixedReply{200, R"({"error": {"message": "busy", "reason": "maintenance"}})"};
    m_harness.service().setScenario(m_port, failing);
    // Caught by hand because the reason has to be read from the exception: it is the "reason"
    // inside the error object, not the message.
    try {
        fetch("ads", "zh_hans");
        ADD_FAILURE() << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("maintenance"));
    }
}

// The records can come as a real list or as a text holding one. A text is read as a list when it
// stands on one line; over several lines it yields nothing. A non-object element empties a real
// list altogether, while in a one-line text it is kept, hence the fixture's size plus one.
TEST_F(WebContents, TheDataTextShapes)
{
    struct Case {
        const char* name;
        DataForm form;
        bool nonObject;
        std::size_t records;
    };
    const std::size_t fixture = fixtureCount("faq", "en");
    ASSERT_GT(fixture, 0u);
    const Case cases[] = {
        {"content list", DataForm::Content, false, fixture},
        {"list text on one line", DataForm::OneLineText, false, fixture},
        {"list text over several lines", DataForm::SeveralLines, false, 0},
        {"one-line text with a non-object element", DataForm::OneLineText, true, fixture + 1},
        {"content list with a non-object element", DataForm::Content, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setKnobs({.dataForm = c.form, .nonObjectElement = c.nonObject});
        const Json records = fetch("faq", "en");
        ASSERT_EQ(records.size(), c.records);
        // An empty result has no first record to look at, so the rows that expect none stop at the
        // size.
        if (c.records > 0)
            EXPECT_EQ(records[0]["nid"], "301");
    }
}

TEST_F(WebContents, AMessageTransportHostMustCarryAContentList)
{
    const int messages = m_harness.service().listenMessages(0);
    // From here on the request travels as a message frame rather than over HTTP, which is why the
    // check below reads the service's messages and not sentBodies.
    useHost(QString::fromStdString(m_harness.service().messageUrl(messages)));
    EXPECT_EQ(fetch("ads", "en").size(), fixtureCount("ads", "en"));
    const auto received = m_harness.service().messages(messages);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].frame["path"], WebContentEndpoints::kPath);

    // The message transport answers with objects only; a list text in the data counts for
    // nothing there.
    const Json listText = R"([{"nid": "1"}])";
    EXPECT_TRUE(webContentRecords(listText, true).empty());
    // The flag says whether the answer came by message. The same text gives no records with true
    // and one with false; with a line break at its end it gives none even with false, as the text
    // is no longer one line.
    EXPECT_EQ(webContentRecords(listText, false).size(), 1u);
    EXPECT_EQ(webContentRecords(Json(R"([{"nid": "1"}])" "\n"), false).size(), 0u);
}

// A loader with an in-memory store per language, as the ad and tour loaders keep theirs.
struct RecordingLoader {
    // The ids of the records taken, in order of arrival, under the language's "_" form as the
    // loader passes it.
    std::map<QString, std::vector<QString>> store;
    int completions = 0;

    // The callbacks hold a pointer to this recorder, so it must outlive the loader and stay where
    // it is. The key doubles as the content type and is also the name under which the client
    // tracks a running load.
    std::shared_ptr<const WebContentLoader> loader(const char* key, std::chrono::milliseconds ageLimit)
    {
        auto made = std::make_shared<WebContentLoader>();
        made->key = QString::fromUtf8(key);
        made->contentType = made->key;
        made->ageLimit = ageLimit;
        made->clearStore = [this](const QString& language) { store[language].clear(); };
        made->takeRecord = [this](const QString& language, const Json& record) {
            // A record without "nid" is stored as an empty id. A record that is no object makes
            // value() throw, which breaks off the walk over the records; the failure test relies
            // on this.
            store[language].push_back(toQString(record.value("nid", std::string())));
        };
        made->complete = [this] { ++completions; };
        return made;
    }
};

// A load answers true when it fetched and stored, and false when the last fetch is recent enough.
// Neither side of the limit depends on real time, since the virtual clock stands still between the
// advances.
TEST_F(WebContents, FreshnessFollowsTheAgeLimitUntilTheServiceReportsUpdateTimes)
{
    struct Case {
        const char* key;
        std::chrono::milliseconds limit;
    } cases[] = {{"ads", 6h}, {"tour", 24h}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        RecordingLoader recorder;
        const auto loader = recorder.loader(c.key, c.limit);
        const auto loads = [&] { return runTask(loadWebContents(loader), 15s); };

        EXPECT_TRUE(loads());
        EXPECT_EQ(recorder.store[QStringLiteral("en")].size(), fixtureCount(c.key, "en"));
        EXPECT_EQ(recorder.completions, 1);
        // The running mark must be gone after a finished load, or later loads would be turned away
        // as if this one were still under way.
        EXPECT_FALSE(m_client->isInFlight(loader->key));
        EXPECT_FALSE(loads()) << "fresh";
        // For "ads" this is 5 h 59 min after the fetch, still fresh. The two minutes added below
        // make it 6 h 1 min, just past the limit.
        m_clock.advance(c.limit - 1min);
        EXPECT_FALSE(loads()) << "still within the age limit";
        m_clock.advance(2min);
        EXPECT_TRUE(loads()) << "past the age limit";
        EXPECT_EQ(recorder.completions, 2);
    }

}

TEST_F(WebContents, AnUpdateTimeOfTheServiceDecidesInPlaceOfTheAgeLimit)
{
    RecordingLoader recorder;
    const auto loader = recorder.loader("ads", 6h);
    // The reported change lies one minute ahead of the clock, so a fetch made now counts as older
    // than the change.
    setKnobs({.lastModified = Json{{"ads", m_clock.nowMs() + 60'000}}});
    EXPECT_TRUE(runTask(loadWebContents(loader), 15s));
    EXPECT_TRUE(runTask(loadWebContents(loader), 15s)) << "the service changed the ads after this fetch";
    m_clock.advance(2min);
    EXPECT_TRUE(runTask(loadWebContents(loader), 15s)) << "the last fetch was still older than the change";
    // The third load fetched at minute 2, after the change at minute 1. Seven more hours exceed
    // the 6 h limit, but the service's time decides, so nothing is fetched and the count stays at
    // three.
    m_clock.advance(7h);
    EXPECT_FALSE(runTask(loadWebContents(loader), 15s)) << "fetched after the change: fresh past the age limit";
    EXPECT_EQ(sentBodies().size(), 3u);
}

TEST_F(WebContents, ASecondLoadWhileOneRunsAnswersFalseAtOnce)
{
    RecordingLoader recorder;
    const auto loader = recorder.loader("ads", 6h);
    // A QCoro task starts running when it is called, so the load is under way before anyone waits
    // for it and the running mark can be checked on the next line.
    QCoro::Task<bool> first = loadWebContents(loader);
    EXPECT_TRUE(m_client->isInFlight(QStringLiteral("ads")));
    // The refused load neither waits for the first one nor sends a request; the single body and
    // the single completion below confirm it.
    EXPECT_FALSE(runTask(loadWebContents(loader), 1s));
    EXPECT_TRUE(runTask(std::move(first), 15s));
    EXPECT_EQ(sentBodies().size(), 1u);
    EXPECT_EQ(recorder.completions, 1);
}

// Two failures at different points. A failed request leaves the store and the fetch mark as they
// were. A failure while taking the records comes later, when the store has been cleared and the
// fetch marked.
TEST_F(WebContents, AFailureKeepsWhatWasStoredAndTheFetchMark)
{
    RecordingLoader recorder;
    const auto loader = recorder.loader("ads", 6h);
    // Something to lose: a store that started empty could not show that the failed request left it
    // alone.
    recorder.store[QStringLiteral("en")] = {QStringLiteral("old")};

    standins::Scenario failing;
    failing.fixedReply = standins::FixedReply{500, R"({"reason": "busy"})"};
    m_harness.service().setScenario(m_port, failing);
    EXPECT_FALSE(runTask(loadWebContents(loader), 15s));
    EXPECT_EQ(recorder.store[QStringLiteral("en")], std::vector<QString>{QStringLiteral("old")});
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("ads")));

    m_harness.service().setScenario(m_port, standins::Scenario{});
    // The one-line text form is needed here because it keeps the bad element among the records. In
    // a real list the same element would empty the result, and the walk would never reach it.
    setKnobs({.dataForm = DataForm::OneLineText, .nonObjectElement = true});
    EXPECT_FALSE(runTask(loadWebContents(loader), 15s)) << "the failed request left no mark, so this one fetched";
    std::vector<QString> before;
    const Json fixture = m_harness.service().fixture("web_contents.json");
    for (const auto& record : fixture["ads"]["en"])
        before.push_back(QString::fromStdString(record["nid"].get<std::string>()));
    EXPECT_EQ(recorder.store[QStringLiteral("en")], before)
        << "the store was replaced, and the records before the bad element (the last) stay";
    // Completion belongs to a walk that reached its end, so neither of the two failures may report
    // it.
    EXPECT_EQ(recorder.completions, 0);
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("ads")));

    setKnobs({});
    EXPECT_FALSE(runTask(loadWebContents(loader), 15s)) << "the fetch was marked before the walk failed";
    // The failed request and the one with the bad element make two. The third load found the mark
    // and sent nothing, although the replies are good again.
    EXPECT_EQ(sentBodies().size(), 2u) << "no request after the marked one";
}

// Naming a language other than the current one loads both, the named one first. Here the current
// one is "en".
TEST_F(WebContents, ALoadOfAnotherLanguageIsFollowedByTheCurrentOne)
{
    RecordingLoader recorder;
    const auto loader = recorder.loader("tour", 24h);
    EXPECT_TRUE(runTask(loadWebContents(loader, 5s, QStringLiteral("zh_hans")), 15s));
    const std::vector<QString> tourIds{QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("203"),
                                       QStringLiteral("204"), QStringLiteral("205")};
    // The store is keyed by "zh_hans" although the request below asks for "zh-hans": the hyphen is
    // for the service and does not reach the loader's callbacks.
    EXPECT_EQ(recorder.store[QStringLiteral("zh_hans")], tourIds);
    EXPECT_EQ(recorder.store[QStringLiteral("en")], tourIds);
    EXPECT_EQ(recorder.completions, 1) << "completed for the current language only";
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["content_language"], "zh-hans");
    EXPECT_EQ(bodies[1]["content_language"], "en");

    EXPECT_FALSE(runTask(loadWebContents(loader, 5s, QStringLiteral("zh_hans")), 15s)) << "both are fresh now";
}

} // namespace
} // namespace velmor::app
