// The ad store: records taken per language and placement, the audience filter, the pick
// with its precache, and the overlay ads opened once their picture is cached.
#include "tests/content/ads_fixture.h"

#include "app/foundation/transport/api_hosts.h"
#include "platform/disk_image_cache.h"
#include "standins/service/content_proxy_endpoints.h"
#include "tests/support/service/standin_harness.h"

#include "app/foundation/async/spawn.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the fixture; it gives these tests a suite of their own over the shared cache,
// clock and configuration members.
class AdStoreTest : public AdsTest {};

// Lets a test see whether a spawned task has ended. The flag is written through a plain pointer,
// so the bool must outlive the task; it stays false if the task ends by an exception.
QCoro::Task<void> awaitThenFlag(QCoro::Task<void> task, bool* finished)
{
    // The task is taken by value and so lives in this coroutine's frame while it is awaited; a
    // reference could dangle once the caller's temporary is gone.
    co_await std::move(task);
    *finished = true;
}

// Derives the picture's address from a name, so the expected cache entries can be written by ad
// title.
QString image(const char* name)
{
    return QStringLiteral("https://cdn.example/%1.png").arg(QString::fromLatin1(name));
}

// The weight is written as text, which the normalising turns into an integer. The title also names
// the picture, which ties a precached address to its ad.
Json imageAd(const char* title, int weight)
{
    return Json{{"title", title}, {"field_type", "image"}, {"field_frequency", std::to_string(weight)},
                {"field_remote_media", toUtf8String(image(title))}};
}

TEST_F(AdStoreTest, TheRotationWalksTheWeightsAndPrecachesTheChosenAndTheNextAd)
{
    addAd(QStringLiteral("connect"), imageAd("A", 2));
    addAd(QStringLiteral("connect"), imageAd("B", 1));
    addAd(QStringLiteral("connect"), imageAd("C", 3));
    QStringList titles;
    for (int shown = 0; shown <= 6; ++shown) {
        // The count is set by hand because a pick does not advance it; `recordShown` does that
        // when an ad opens.
        AdStore::instance().shownCount[QStringLiteral("connect")] = shown;
        const auto ad = pickPlacementAd(QStringLiteral("connect"));
        ASSERT_TRUE(ad);
        titles << adText(*ad->record, "title");
    }
    EXPECT_EQ(titles, (QStringList{"A", "A", "B", "C", "C", "C", "A"}));

    // The weights 2, 1 and 3 add up to 6. Count 1 is A's last turn, so B is fetched too; count 5
    // is C's last, so A follows; at count 0 the next turn is A's again and one picture is enough;
    // 13 leaves 1 and behaves like count 1.
    const struct {
        qint64 shown;
        QStringList precached;
    } cases[] = {{1, {image("A"), image("B")}}, {5, {image("C"), image("A")}}, {0, {image("A")}}, {13, {image("A"), image("B")}}};
    for (const auto& c : cases) {
        // The picks of the loop above precache as well, so the list is emptied before each case.
        m_cache.precached.clear();
        AdStore::instance().shownCount[QStringLiteral("connect")] = c.shown;
        ASSERT_TRUE(pickPlacementAd(QStringLiteral("connect")));
        settle();
        EXPECT_EQ(m_cache.precached, c.precached) << c.shown;
    }
    // Picking changes no count.
    EXPECT_EQ(AdStore::instance().shown(QStringLiteral("connect")), 13);
}

TEST_F(AdStoreTest, AnOpenAdBlocksThePickUnlessForcedAndTheForcedPickStillPrecaches)
{
    addAd(QStringLiteral("connect"), imageAd("A", 1));
    // One call raises both counters: the open count, which blocks further picks, and the shown
    // count, which drives the rotation.
    AdStore::instance().recordShown(QStringLiteral("connect"));
    EXPECT_TRUE(isAdShowing(QStringLiteral("connect")));
    EXPECT_EQ(AdStore::instance().shown(QStringLiteral("connect")), 1);
    // The block comes before any precaching, as the empty list below shows.
    EXPECT_FALSE(pickPlacementAd(QStringLiteral("connect")));
    settle();
    EXPECT_TRUE(m_cache.precached.isEmpty());
    // The second argument passes over the open check. With a single ad of weight 1 the chosen and
    // the next ad are the same, so one picture is fetched.
    const auto forced = pickPlacementAd(QStringLiteral("connect"), true);
    ASSERT_TRUE(forced);
    settle();
    EXPECT_EQ(m_cache.precached, QStringList{image("A")});
    AdStore::instance().recordClosed(QStringLiteral("connect"));
    // This second close has no open ad to match. It must leave the open count at 0, as a negative
    // count would let a later open ad go unnoticed.
    AdStore::instance().recordClosed(QStringLiteral("connect"));
    EXPECT_EQ(AdStore::instance().open(QStringLiteral("connect")), 0) << "never below zero";
    EXPECT_EQ(AdStore::instance().shown(QStringLiteral("connect")), 1);
}

TEST_F(AdStoreTest, TypesOutsideTheStoredOnesAndNetworkAdsAreNotStored)
{
    // "admob" passes `isAcceptedAdType` but is still not stored, and "TEXT" shows that the case of
    // the letters counts.
    const struct {
        const char* type;
        bool stored;
    } cases[] = {{"image_media", true}, {"image", true}, {"text", true}, {"admob", false}, {"video", false}, {"TEXT", false}};
    for (const auto& c : cases) {
        // Each type starts from an empty store. The check after the loop relies on this and on the
        // last case being one that is not stored.
        AdStore::instance().resetForTesting();
        const AdRecordPtr stored = addAd(QStringLiteral("launch"), Json{{"title", "t"}, {"field_type", c.type}});
        EXPECT_EQ(stored != nullptr, c.stored) << c.type;
    }
    EXPECT_FALSE(anyAdsLoaded());
}

TEST_F(AdStoreTest, OneRecordIsSharedByEveryPlacementItIsFiledIn)
{
    // The record goes in directly, since its own barred region text has to file it under two
    // placements at once.
    AdStore::instance().takeRecord(QStringLiteral("en"),
                                   Json{{"title", "t"}, {"field_type", "text"}, {"field_region", "launch|connect"},
                                        {"field_target", "anonymous"}});
    const auto launch = pickPlacementAd(QStringLiteral("launch"));
    const auto connect = pickPlacementAd(QStringLiteral("connect"));
    ASSERT_TRUE(launch && connect);
    // This compares the pointers, not the contents: a change made through one placement, such as
    // an image ad turned into a text ad, shows in the other.
    EXPECT_EQ(launch->record, connect->record);
    EXPECT_TRUE(anyAdsLoaded());
}

TEST_F(AdStoreTest, AdsOfAnotherClassOrLanguageAreNotTheUsersAds)
{
    // The test's user is not in the vip class, so the ad is filed under the placement but filtered
    // out when the list is read.
    addAd(QStringLiteral("connect"), Json{{"title", "vip only"}, {"field_target", "vip"}});
    // Filed under a language other than the current one, which keeps it out of the list whatever
    // its target is.
    addAd(QStringLiteral("connect"), Json{{"title", "other language"}}, QStringLiteral("zh_hans"));
    EXPECT_TRUE(placementAds(QStringLiteral("connect")).empty());
    EXPECT_FALSE(pickPlacementAd(QStringLiteral("connect")));
    addAd(QStringLiteral("connect"), Json{{"title", "everyone"}});
    const auto ads = placementAds(QStringLiteral("connect"));
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_EQ(adText(*ads.front(), "title"), QStringLiteral("everyone"));
}

TEST_F(AdStoreTest, ATextAdOpensAtOnceOverTheCurrentScreen)
{
    addAd(QStringLiteral("login"), Json{{"title", "hello"}, {"body", "<p>hi</p>"}});
    // A text ad has no picture to wait for, so the task ends without the clock being moved.
    runTask(showPlacementAd(QStringLiteral("login")));
    AdViewState* ad = topOverlayAd();
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->placement(), QStringLiteral("login"));
    EXPECT_TRUE(isAdShowing(QStringLiteral("login")));
    EXPECT_EQ(AdViewState::openOverlayAdCount(), 1);
    // The placement is busy now: a second call shows nothing more.
    runTask(showPlacementAd(QStringLiteral("login")));
    EXPECT_EQ(rootOverlay().entries().size(), 1u);
    // With no display time the ad can be closed straight away. Closing removes the overlay entry
    // and gives back both the placement's open count and the overall overlay count.
    ad->dismiss();
    EXPECT_TRUE(rootOverlay().entries().empty());
    EXPECT_FALSE(isAdShowing(QStringLiteral("login")));
    EXPECT_EQ(AdViewState::openOverlayAdCount(), 0);
}

// An image ad waits for its picture in the cache: as many look-ups as
// "ads_cache_attempts" says (at least one), a virtual second apart.
TEST_F(AdStoreTest, AnImageAdOpensOnlyOnceItsPictureIsCachedWithinTheAttempts)
{
    // "0" is raised to one look-up, while "x" and an absent setting give four. In the case "4", 3
    // the first two look-ups miss, the third finds the picture and the ad opens; in "1", 2 the
    // picture would come one look-up too late.
    const struct {
        Json attempts;
        int cachedAfterLookups;  // 0: never
        int lookups;
        bool shown;
    } cases[] = {
        {"1", 2, 1, false}, {"0", 2, 1, false}, {"4", 3, 3, true}, {"4", 0, 4, false}, {"x", 4, 4, true}, {Json(), 0, 4, false},
    };
    for (const auto& c : cases) {
        // The store, the cached list and the look-up count all outlive a case, so each is put back
        // before the next one.
        AdStore::instance().resetForTesting();
        m_cache.cached.clear();
        m_cache.lookups = 0;
        setConfig(c.attempts.is_null() ? Json::object() : Json{{"ads_cache_attempts", c.attempts}});
        addAd(QStringLiteral("launch"), imageAd("P", 1));
        bool finished = false;
        // The first look-up happens while the task is being spawned, before the clock moves. With
        // one attempt the task is over here and the loop below does not run.
        spawn(awaitThenFlag(showPlacementAd(QStringLiteral("launch")), &finished));
        // Six seconds are more than the longest case needs: four look-ups lie three seconds apart
        // from first to last.
        for (int second = 0; second < 6 && !finished; ++second) {
            // `lookups + 1` is the number of the look-up that the coming second triggers, so the
            // picture has to be put in place before the clock advances. For 3 this happens after
            // two misses.
            if (c.cachedAfterLookups != 0 && m_cache.lookups + 1 >= c.cachedAfterLookups)
                m_cache.cached = QStringList{image("P")};
            m_clock.advance(1s);
        }
        settle();
        EXPECT_TRUE(finished) << c.attempts.dump();
        EXPECT_EQ(m_cache.lookups, c.lookups) << c.attempts.dump();
        EXPECT_EQ(!rootOverlay().entries().empty(), c.shown) << c.attempts.dump();
        EXPECT_EQ(isAdShowing(QStringLiteral("launch")), c.shown) << "no count changes without the overlay";
        // An ad left open would still be in the overlay when the next case checks that it is
        // empty.
        rootOverlay().clear();
    }
}

// The stand-in's ads: every kind of record, of which the stored ones are filed per
// placement; what the user's class, the version and channel rules and the type check keep
// out never reaches a placement, and media links point at the host's content proxy.
TEST_F(AdStoreTest, TheStandInsAdsAreLoadedPerLanguageAndPlacement)
{
    standins::StandinService::Options options;
    options.timestampWindow = std::chrono::hours(24 * 365 * 10);
    test::StandinHarness harness(options);
    const int port = harness.listen();
    ApiHosts::resetForTesting();
    // The hosts must point at the harness before loading, because both the requests and the
    // rewritten picture links use them. The reset before this drops earlier state, and the one at
    // the end keeps this host from later tests.
    ApiHosts::setWorkingHosts({harness.baseUrl(port)});
    ApiHosts::setCurrent(harness.baseUrl(port));
    ApiHosts::setHostAnswered(true);
    // The lambda captures nothing and builds a new value on each call, so it stays valid however
    // long the client keeps it.
    serviceLocator().get<ApiClient>()->context().identity = [] {
        return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                   QStringLiteral("seo")};
    };

    // Set before the load so that the last check can tell a kept count from one reset to 0.
    AdStore::instance().shownCount[QStringLiteral("connect")] = 4;
    // The wait of 15 s is longer than the 10 s given to the load, which leaves the load time to
    // come to its own end.
    EXPECT_TRUE(runTask(loadAds(10s), 15s));
    // Reads through `placementAds`, so the titles are those left after the language and audience
    // filters, in stored order.
    const auto titles = [](const QString& placement) {
        QStringList found;
        for (const AdRecordPtr& ad : placementAds(placement))
            found << adText(*ad, "title");
        return found;
    };
    EXPECT_EQ(titles(QStringLiteral("connect")), (QStringList{"Connected", "More time for you"}));
    EXPECT_EQ(titles(QStringLiteral("home_footer")), QStringList{"Stay connected"}) << "the first is not for anonymous users";
    const auto launch = placementAds(QStringLiteral("launch"));
    ASSERT_EQ(launch.size(), 1u) << "the network ad is not stored";
    EXPECT_EQ(adText(*launch.front(), "field_remote_media"),
              harness.baseUrl(port) + QStringLiteral("/proxy/web-content/slow/ad-launch-360x640.png"));
    // Both extra arguments are 0, so a result of 1 has to come from the stored field.
    EXPECT_EQ(adIntegerField(*placementAds(QStringLiteral("connect")).back(), "field_frequency", 0, 0), 1);
    // The completion precached the placements' pictures.
    settle();
    EXPECT_TRUE(m_cache.precached.contains(adText(*launch.front(), "field_remote_media")));
    // False means that nothing was loaded again. The clock has not moved, so the first load still
    // counts as fresh.
    EXPECT_FALSE(runTask(loadAds(10s), 15s)) << "fresh for six hours";
    EXPECT_EQ(AdStore::instance().shown(QStringLiteral("connect")), 4) << "a load keeps the rotation";
    ApiHosts::resetForTesting();
}

// The same against the platform's disk cache and the stand-in proxy's slow picture: the
// pick's precache brings the picture while the look-ups wait.
TEST_F(AdStoreTest, TheSlowPictureOfTheRealCacheIsWaitedForOnlyWithAttemptsLeft)
{
    test::StandinHarness harness;
    const int port = harness.listen();
    QTemporaryDir folder;
    // Declared after the folder and therefore destroyed before it, so the cache does not outlive
    // its directory.
    platform::DiskImageCache cache(folder.path());
    setContentImageCache(&cache);
    for (const char* attempts : {"1", "4"}) {
        AdStore::instance().resetForTesting();
        setConfig(Json{{"ads_cache_attempts", attempts}});
        // The number of attempts is part of the name, which gives each round a picture of its own.
        // With a shared name the second round would find the first one's picture on disk.
        const std::string name = std::string("launch") + attempts;
        const QString url = harness.baseUrl(port)
            + QString::fromStdString(standins::ContentProxyEndpoints::pathOf("slow", name, 32, 10));
        addAd(QStringLiteral("launch"), Json{{"title", "slow"}, {"field_type", "image"}, {"field_remote_media", toUtf8String(url)}});
        bool finished = false;
        spawn(awaitThenFlag(showPlacementAd(QStringLiteral("launch")), &finished));
        // The single look-up misses and the task ends without an ad, yet the download begun by the
        // pick goes on. It is awaited here so that it does not run into the next round.
        if (QLatin1String(attempts) == QLatin1String("1")) {
            EXPECT_TRUE(finished) << "one look-up, nothing waits";
            EXPECT_TRUE(rootOverlay().entries().empty());
            ASSERT_TRUE(processEventsUntil([&] { return cache.isCached(url); }));
            continue;
        }
        EXPECT_FALSE(finished);
        // The download runs in real time while the virtual clock stands still, so the picture can
        // be on disk with the task still waiting for its next look-up.
        ASSERT_TRUE(processEventsUntil([&] { return cache.isCached(url); }));
        EXPECT_TRUE(rootOverlay().entries().empty()) << "the look-up waits for the clock";
        // One virtual second brings the second of the four look-ups, which now finds the picture.
        m_clock.advance(1s);
        settle();
        EXPECT_TRUE(finished);
        ASSERT_NE(topOverlayAd(), nullptr);
        EXPECT_EQ(topOverlayAd()->imageUrl(), url);
    }
    rootOverlay().clear();
    // The local cache is about to go out of scope, so the fixture's cache has to be back in place
    // first.
    setContentImageCache(&m_cache);
}

} // namespace
} // namespace velmor::app::testing
