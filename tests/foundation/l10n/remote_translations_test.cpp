// Translations fetched from the stand-in service: once per language and again when the
// service announces newer ones, merged over the built-in tables whichever arrives first,
// failures handed to the account, and the loads that the configuration starts.
#include "l10n_test_fixture.h"

#include "tests/support/service/standin_harness.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::FixedReply;
using standins::Scenario;

// Lets the model fetch translations over HTTP from a service started for each test, whose tables
// are files in a temporary folder. The fixture writes those files, starts the service and points
// the API hosts at it, all before a test asks for anything. A fetch merges its reply over the
// model's tables, marks the model ready and clears its in-flight mark. The tests read the result
// from look-ups and from the requests that the service recorded.
const QByteArray kBuiltIn = R"({"second":"Second","built_in_only":"Built in","hello":"Hello"})";

class RemoteTranslations : public LocaleTest {
protected:
    RemoteTranslations()
    {
        connectLocale(*m_client);
        // Opening a file for writing does not create its folder, so the folder has to exist before
        // serve() is used.
        EXPECT_TRUE(QDir(m_fixtures.path()).mkpath(QStringLiteral("translations")));
        serve(QStringLiteral("en"), R"({"second":"Remote second","remote_only":"Remote"})");
        serve(QStringLiteral("zh_hans"), R"({"second":"远程"})");
        m_port = m_harness.listen();
        // The port is known only once the harness listens, so the hosts are set after that and
        // before any load.
        ApiHosts::setWorkingHosts({m_harness.baseUrl(m_port)});
        ApiHosts::setCurrent(m_harness.baseUrl(m_port));
        ApiHosts::setHostAnswered(true);
    }

    // May be called again while the service runs, to change what the next fetch receives.
    // Truncating keeps the rest of a longer earlier table out of the file.
    void serve(const QString& language, const char* table)
    {
        QFile file(QDir(m_fixtures.path()).filePath(QStringLiteral("translations/") + language + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(table);
    }

    // Static because it is used in the initialiser of m_harness, before the fixture object is
    // complete.
    static standins::StandinService::Options fixtureOptions(const QTemporaryDir& folder)
    {
        standins::StandinService::Options options;
        options.fixturesDir = folder.path().toStdString();
        return options;
    }

    // Runs one fetch to its end. Without a language the model asks for its current one.
    void load(LocaleModel& model, std::optional<QString> language = std::nullopt)
    {
        runTask(model.loadRemoteTranslations(std::move(language)), 15s);
    }

    [[nodiscard]] std::vector<standins::RecordedRequest> received() const
    {
        return m_harness.service().requests(m_port);
    }

    // The order of these members matters: the harness takes the folder's path when it is built,
    // and the folder is removed only after the harness is gone.
    QTemporaryDir m_fixtures;
    test::StandinHarness m_harness{fixtureOptions(m_fixtures)};
    int m_port = 0;
};

TEST_F(RemoteTranslations, AsksOncePerLanguageAndAgainWhenTheServiceAnnouncesNewerOnes)
{
    const auto model = modelWith(kBuiltIn, std::nullopt);
    QSignalSpy changed(model.get(), &LocaleModel::changed);
    // The built-in tables alone do not make the model ready. That takes the end of the first
    // fetch.
    ASSERT_FALSE(model->ready().isCompleted());

    load(*model);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].path, "/api/v3/translations");
    EXPECT_EQ(Json::parse(received()[0].body)["lang"], "en");
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("Remote second"));
    EXPECT_EQ(model->translate(QStringLiteral("remote_only")), QStringLiteral("Remote"));
    EXPECT_EQ(model->translate(QStringLiteral("built_in_only")), QStringLiteral("Built in"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m_titles.isEmpty());
    EXPECT_TRUE(model->ready().isCompleted());
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("translation")));

    load(*model);
    EXPECT_EQ(received().size(), 1u) << "fetched already, and the service announced nothing newer";

    serve(QStringLiteral("en"), R"({"second":"Newer second"})");
    Json times = Json::object();
    // One minute ahead of the clock, so the announced time is certainly later than the fetch just
    // made. An announcement older than that fetch would not cause another one.
    times["translation"] = QDateTime::currentMSecsSinceEpoch() + 60'000;
    m_client->updateServerTimes(times);
    load(*model);
    EXPECT_EQ(received().size(), 2u);
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("Newer second"));
    EXPECT_EQ(model->translate(QStringLiteral("remote_only")), QStringLiteral("Remote")) << "merged, not replaced";

    // Fetches are remembered by language: the two made for English do not stand in for Chinese.
    load(*model, QStringLiteral("zh_hans"));
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(Json::parse(received()[2].body)["lang"], "zh_hans");
    EXPECT_EQ(model->translate(QStringLiteral("second"), {.language = QStringLiteral("zh_hans")}), QStringLiteral("远程"));
}

TEST_F(RemoteTranslations, FetchedTextsWinOverABuiltInFileThatArrivesLater)
{
    GatedTables files;
    LocaleModel::Options options;
    options.platformLocaleName = QStringLiteral("en_US");
    options.loadBuiltIn = files.loader();
    LocaleModel model(options);

    // Both built-in files are still held back, so the fetched table is merged first.
    load(model);
    EXPECT_EQ(model.translate(QStringLiteral("second")), QStringLiteral("Remote second"));
    EXPECT_EQ(model.translate(QStringLiteral("built_in_only")), QStringLiteral("built_in_only"));

    // The late file only fills gaps. "second" exists in both and keeps the fetched text, while
    // "built_in_only" and "hello" are added from the file.
    files.release(QStringLiteral("en"), kBuiltIn);
    files.release(QStringLiteral("zh_hans"), std::nullopt);
    EXPECT_EQ(model.translate(QStringLiteral("second")), QStringLiteral("Remote second"));
    EXPECT_EQ(model.translate(QStringLiteral("built_in_only")), QStringLiteral("Built in"));
    EXPECT_EQ(model.translate(QStringLiteral("hello")), QStringLiteral("Hello"));
}

TEST_F(RemoteTranslations, AFailedFetchStillMakesTheModelReadyAndReportsAGoneSession)
{
    const auto model = modelWith(kBuiltIn, std::nullopt);
    Scenario failing;
    // The HTTP status is 200, so the failure can only be told from the error object in the body.
    failing.fixedReply = FixedReply{200, R"({"error":{"message":"invalid token","reason":"session"}})"};
    m_harness.service().setScenario(m_port, failing);
    // A gone session is reported only where a view exists. Without this the count below would stay
    // at zero.
    configSeams().hasViewContext = [] { return true; };

    load(*model);
    EXPECT_TRUE(model->ready().isCompleted());
    EXPECT_EQ(m_invalidSessions, 1);
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("Second")) << "the table stays as it was";
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("translation")));

    // A default scenario brings back the normal replies from the fixture files.
    m_harness.service().setScenario(m_port, Scenario{});
    load(*model);
    EXPECT_EQ(received().size(), 2u) << "a failed fetch does not count as fetched";
    EXPECT_EQ(model->translate(QStringLiteral("second")), QStringLiteral("Remote second"));
}

TEST_F(RemoteTranslations, FetchesThePosterImagesAheadOnTheFirstRunOnly)
{
    // The middle address is empty and must be skipped, not asked for. The other two keep the order
    // gift, then poster.
    RemoteConfig::setConfigMap(parse(R"({"config":{"gift_poster_bg_url":"https://img.example/gift.png",
        "store_credit_poster_bg_url":"","poster_bg_url":"https://img.example/poster.png"}})"),
                               QStringLiteral("en"));
    const auto model = modelWith(kBuiltIn, std::nullopt);
    configSeams().hasViewContext = [] { return true; };
    load(*model);
    EXPECT_EQ(m_prefetched,
              (QStringList{QStringLiteral("https://img.example/gift.png"), QStringLiteral("https://img.example/poster.png")}));
    // This is a real fetch of another language, yet it adds no image: fetching ahead belongs to
    // the first run.
    load(*model, QStringLiteral("zh_hans"));
    EXPECT_EQ(m_prefetched.size(), 2);

    // Without a view nothing is fetched ahead.
    m_prefetched.clear();
    // A new model, because the first one has already had its first run. What keeps the list empty
    // now is the missing view.
    const auto headless = modelWith(kBuiltIn, std::nullopt);
    configSeams().hasViewContext = [] { return false; };
    load(*headless);
    EXPECT_TRUE(headless->ready().isCompleted());
    EXPECT_TRUE(m_prefetched.isEmpty());
}

TEST_F(RemoteTranslations, TheLegacyKindAsksTheLegacyPath)
{
    // Set before the load, since the version decides which path is asked. The reply is merged in
    // the same way on both paths.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    const auto model = modelWith(kBuiltIn, std::nullopt);
    load(*model);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].path, "/api/all/translation");
    EXPECT_EQ(model->translate(QStringLiteral("remote_only")), QStringLiteral("Remote"));
}

TEST_F(RemoteTranslations, AnAppliedConfigurationLoadsTheAppModelsTranslations)
{
    const auto model = modelWith(kBuiltIn, std::nullopt);
    // The configuration has no model of its own to load. It reaches this one because it is
    // registered as the app's.
    setAppLocaleModel(model.get());
    configSeams().hasViewContext = [] { return true; };
    RemoteConfig::apply(parse(R"({"config":{}})"), QStringLiteral("en"));
    // apply() does not wait for the fetch that it starts, so the test runs the event loop until
    // the fetched text shows.
    EXPECT_TRUE(processEventsUntil([&model] { return model->translate(QStringLiteral("second")) == u"Remote second"; },
                                   10s));
    EXPECT_EQ(received().size(), 1u);
}

} // namespace
} // namespace velmor::app
