// The stand-in service's tours: loaded per screen with their pictures on the host's content
// proxy; a screen shows its tour once, the finish goes on to the next page's tour, and
// after a restart (a new store over the same preference file, a new client) neither shows
// again until the seen list is removed; every seed user sees the home screen's ad and tour,
// and every picture they name is served.
#include "tests/content/tours/tours_fixture.h"

#include "app/account/model/user.h"
#include "app/content/model/ads/ad_store.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/transport/api_hosts.h"
#include "platform/disk_image_cache.h"
#include "platform/file_preference_store.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class TourStandinTest : public ToursTest {
protected:
    TourStandinTest()
    {
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts({m_base});
        ApiHosts::setCurrent(m_base);
        ApiHosts::setHostAnswered(true);
        rootOverlay().setShown(true);
    }
    ~TourStandinTest() override
    {
        rootOverlay().setShown(false);
        ApiHosts::resetForTesting();
    }

    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        options.timestampWindow = std::chrono::hours(24 * 365 * 10);
        return options;
    }

    // What a start of the app sets up again: the preferences over the file, a client.
    void start()
    {
        auto preferences =
            std::make_shared<Preferences>(std::make_shared<platform::FilePreferenceStore>(m_folder.filePath("prefs.json")),
                                          Preferences::Hooks{});
        serviceLocator().registerInstance<Preferences>(preferences);
        auto client = std::make_shared<ApiClient>();
        client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        serviceLocator().registerInstance<ApiClient>(client);
        TourStore::instance().resetForTesting();
        rootOverlay().clear();
        router().go(QStringLiteral("/"));
        settle();
    }
    void show(const char* screen)
    {
        spawn(showTourForPage(QString::fromLatin1(screen)));
        settle();
    }

    test::StandinHarness m_harness{serviceOptions()};
    QString m_base = m_harness.baseUrl(m_harness.listen());
    QTemporaryDir m_folder;
};

TEST_F(TourStandinTest, AScreenShowsItsTourOnceAndNotAgainAfterARestart)
{
    start();
    // The home page asks before the tours are there: it waits for the load.
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    EXPECT_TRUE(runTask(loadTours(10s), 15s));
    settle();
    TourOverlayState* home = topTour();
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->stepCount(), 2);
    const QString proxy = m_base + QStringLiteral("/proxy/web-content/plain/");
    EXPECT_EQ(home->tourSteps()[0].media, proxy + QStringLiteral("tour-home-360x640.png"));
    EXPECT_EQ(home->tourSteps()[1].fit, QStringLiteral("contain"));
    EXPECT_DOUBLE_EQ(home->shadeOpacity(), 0.7);
    // The load precached every unseen tour's pictures, the shared one for each of its tours.
    EXPECT_GE(m_cache.precached.count(proxy + QStringLiteral("tour-connect-360x640.png")), 2);
    EXPECT_FALSE(m_cache.precached.contains(proxy + QStringLiteral("tour-account-360x640.png")))
        << "the account tour is not for signed-out users";

    home->next();
    EXPECT_EQ(home->nextLabel(), QStringLiteral("See the nodes"));
    home->next();
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/nodes"));
    show("nodes");
    TourOverlayState* nodes = topTour();
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes->tourSteps()[0].media, proxy + QStringLiteral("tour-connect-360x640.png"));
    EXPECT_EQ(nodes->tourSteps()[0].controls.bottom.value_or(-1), 40.0);
    nodes->skip();
    settle();
    show("nodes");
    EXPECT_EQ(tourEntries(), 0);

    start();
    EXPECT_TRUE(runTask(loadTours(10s), 15s));
    settle();
    show("home");
    EXPECT_EQ(tourEntries(), 0);
    router().go(QStringLiteral("/nodes"));
    settle();
    show("nodes");
    EXPECT_EQ(tourEntries(), 0);

    // Without the seen list every tour shows again.
    ASSERT_TRUE(runTask(serviceLocator().get<Preferences>()->remove(QString::fromLatin1(kSeenToursKey))));
    show("nodes");
    EXPECT_EQ(tourEntries(), 1);
}

TEST_F(TourStandinTest, EverySeedUserSeesTheHomeAdsAndTourAndTheirPicturesAreServed)
{
    start();
    ASSERT_TRUE(runTask(loadTours(10s), 15s));
    ASSERT_TRUE(runTask(loadAds(10s), 15s));

    // The users a profile can be seeded with, as the status refresh would install them: each
    // class is in the audience of the home page's footer ad, its launch ad, the ad after a
    // connect and its tour.
    QFile file(QString::fromUtf8(test::paths::usersFixture()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json users = parseJsonOrNone(file.readAll().toStdString()).value_or(Json());
    ASSERT_TRUE(users.contains("users"));
    QStringList classes;
    for (const Json& record : users["users"]) {
        const std::string kind = record.value("kind", std::string());
        Json data{{"status", "ok"}, {"token", record.value("token", Json::object())},
                  {"user", record.value("user", Json::object())}};
        m_user->setSession(User::fromResponse(data));
        classes << m_user->userClass();
        for (const char* placement : {"home_footer", "launch", "connect"})
            EXPECT_FALSE(placementAds(QString::fromLatin1(placement)).empty()) << kind << ": " << qPrintable(m_user->userClass()) << " " << placement;
        EXPECT_FALSE(unseenPageTours(QStringLiteral("home")).empty()) << kind << ": " << qPrintable(m_user->userClass());
    }
    EXPECT_TRUE(classes.contains(QStringLiteral("regular"))) << qPrintable(classes.join(QLatin1Char(' ')));

    // Every picture of the ads and the tours comes from the stand-in's own media route.
    QStringList pictures;
    for (const auto& [placement, ads] : AdStore::instance().adsByLanguage[QStringLiteral("en")]) {
        for (const AdRecordPtr& ad : ads) {
            if (ad->contains("field_remote_media") && (*ad)["field_remote_media"].is_string())
                pictures << toQString((*ad)["field_remote_media"].get<std::string>());
        }
    }
    for (const auto& [screen, tours] : TourStore::instance().toursByLanguage[QStringLiteral("en")]) {
        for (const TourRecordPtr& tour : tours) {
            for (const Json& media : tour->value("field_medias", Json::array()))
                pictures << toQString(media.get<std::string>());
        }
    }
    pictures.removeDuplicates();
    ASSERT_GE(pictures.size(), 5);
    platform::DiskImageCache cache(m_folder.filePath(QStringLiteral("images")));
    static const QRegularExpression size(QStringLiteral("-(\\d+)x(\\d+)\\.png$"));
    for (const QString& picture : pictures) {
        const auto image = runTask(cache.load(picture, {}), 15s);
        ASSERT_NE(image, nullptr) << qPrintable(picture);
        const QRegularExpressionMatch named = size.match(picture);
        ASSERT_TRUE(named.hasMatch()) << qPrintable(picture);
        EXPECT_EQ(image->size(), QSize(named.captured(1).toInt(), named.captured(2).toInt())) << qPrintable(picture);
    }
}

} // namespace
} // namespace velmor::app::testing
