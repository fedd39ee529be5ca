// The tour store: records filed per screen, a screen's unseen tours merged into one
// description, the audience, and the seen list in the preference "tours".
#include "tests/content/tours/tours_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

class TourStoreTest : public ToursTest {};

TEST_F(TourStoreTest, TwoUnseenToursMergeTheirMediasConfigsAndTheLaterLabel)
{
    take(tour("1", "/plain/a.png|/plain/shared.png", "home|nodes",
              Json{{"field_next_step_label", "First"}, {"field_extra_config", R"({"fit":"fill"})"}, {"title", "one"}}));
    take(tour("2", "/plain/shared.png", "home",
              Json{{"field_next_step_label", "Second"}, {"field_extra_config", R"({"fit":"none"})"}}));
    const Json description = tourForPage(QStringLiteral("home"));
    // Every entry is handed to the image cache while the root navigator is mounted.
    settle();
    EXPECT_EQ(m_cache.precached.size(), 3);
    EXPECT_EQ(description["nids"], Json::array({"1", "2"}));
    ASSERT_EQ(description["medias"].size(), 3u);
    // A media two tours share is listed for each.
    EXPECT_EQ(description["medias"][1], description["medias"][2]);
    EXPECT_EQ(description["configIndexList"], Json::array({0, 0, 1}));
    EXPECT_EQ(description["configs"], Json::array({Json{{"fit", "fill"}}, Json{{"fit", "none"}}}));
    EXPECT_EQ(description["field_next_step_label"], "Second");
    EXPECT_EQ(description["title"], "one");
    EXPECT_FALSE(description.contains("field_medias"));
    EXPECT_TRUE(pageHasTour(QStringLiteral("nodes")));
    EXPECT_FALSE(pageHasTour(QStringLiteral("store")));
}

TEST_F(TourStoreTest, ATourForAdminsAloneIsForNobodyAndTheRulesDropRecords)
{
    take(tour("1", "/plain/a.png", "home", Json{{"field_target", "admin"}}));
    take(tour("2", "/plain/b.png", "home", Json{{"field_target", "vip"}}));
    take(tour("3", "/plain/c.png", "home", Json{{"field_apps", "com.other.app"}}));
    take(tour("", "/plain/d.png"));
    take(tour("5", "|", "account"));
    EXPECT_TRUE(unseenPageTours(QStringLiteral("home")).empty());
    EXPECT_EQ(TourStore::instance().toursByLanguage[QStringLiteral("en")][QStringLiteral("home")].size(), 2u);
    // A record whose medias are only separators is filed, but gives no tour to show.
    EXPECT_EQ(unseenPageTours(QStringLiteral("account")).size(), 1u);
    EXPECT_FALSE(pageHasTour(QStringLiteral("account")));
}

TEST_F(TourStoreTest, OneRecordFiledUnderTwoScreensIsOneSharedRecordSeenPerScreen)
{
    take(tour("9", "/plain/a.png", "home|account"));
    auto& screens = TourStore::instance().toursByLanguage[QStringLiteral("en")];
    ASSERT_EQ(screens[QStringLiteral("home")].size(), 1u);
    EXPECT_EQ(screens[QStringLiteral("home")][0], screens[QStringLiteral("account")][0]);
    runTask(markToursSeen(QStringLiteral("home"), tourForPage(QStringLiteral("home"))));
    EXPECT_FALSE(pageHasTour(QStringLiteral("home")));
    EXPECT_TRUE(pageHasTour(QStringLiteral("account")));
    // Another language keeps its own store.
    EXPECT_TRUE(TourStore::instance().toursByLanguage[QStringLiteral("zh_hans")].empty());
}

TEST_F(TourStoreTest, AnUnreadableSeenListCountsAsEmptyAndIsOverwrittenWithAnObject)
{
    take(tour("1", "/plain/a.png"));
    for (const char* stored : {R"(["1"])", "{broken", "\"1\"", R"({"home": "1"})"}) {
        setSeenText(QString::fromLatin1(stored));
        EXPECT_EQ(unseenPageTours(QStringLiteral("home")).size(), 1u) << stored;
        runTask(markToursSeen(QStringLiteral("home"), tourForPage(QStringLiteral("home"))));
        EXPECT_EQ(parseJsonOrNone(toUtf8String(seenText())), (Json{{"home", Json::array({"1"})}})) << stored;
        EXPECT_TRUE(unseenPageTours(QStringLiteral("home")).empty()) << stored;
    }
}

TEST_F(TourStoreTest, MarkingSeenKeepsOtherScreensAndAddsEachIdOnceInOrder)
{
    setSeenText(QStringLiteral(R"({"nodes":["4"],"home":[3,"1"]})"));
    take(tour("1", "/plain/a.png"));
    take(tour("2", "/plain/b.png"));
    take(tour("3", "/plain/c.png"));
    // The seen id 3 was stored as a number: the tour "3" is a different id.
    EXPECT_EQ(tourForPage(QStringLiteral("home"))["nids"], Json::array({"2", "3"}));
    runTask(markToursSeen(QStringLiteral("home"), Json{{"nids", Json::array({"2", "1", "2"})}}));
    EXPECT_EQ(parseJsonOrNone(toUtf8String(seenText())),
              (Json{{"nodes", Json::array({"4"})}, {"home", Json::array({3, "1", "2"})}}));
    // A description without ids writes nothing.
    setSeenText(QStringLiteral("{broken"));
    runTask(markToursSeen(QStringLiteral("home"), Json{{"nids", Json::array()}}));
    runTask(markToursSeen(QStringLiteral("home"), Json{{"nids", "1"}}));
    EXPECT_EQ(seenText(), QStringLiteral("{broken"));
}

TEST_F(TourStoreTest, TheLoadersCompletionSignalsReadyOnceAndPrecachesEveryUnseenTour)
{
    take(tour("1", "/plain/a.png|/plain/b.png"));
    take(tour("2", "/plain/c.png", "nodes"));
    setSeenText(QStringLiteral(R"({"nodes":["2"]})"));
    const auto loader = toursLoader();
    EXPECT_EQ(loader->key, QStringLiteral("tour"));
    EXPECT_EQ(loader->contentType, QStringLiteral("tour"));
    EXPECT_EQ(loader->ageLimit, std::chrono::milliseconds(std::chrono::hours(24)));
    EXPECT_FALSE(TourStore::instance().toursReady.isCompleted());
    loader->complete();
    settle();
    EXPECT_TRUE(TourStore::instance().toursReady.isCompleted());
    ASSERT_EQ(m_cache.precached.size(), 2);
    EXPECT_TRUE(m_cache.precached[0].endsWith(QStringLiteral("/plain/a.png"))) << m_cache.precached[0].toStdString();
    EXPECT_TRUE(m_cache.precached[1].endsWith(QStringLiteral("/plain/b.png")));
    loader->complete();
    EXPECT_TRUE(TourStore::instance().toursReady.isCompleted());
    loader->clearStore(QStringLiteral("en"));
    EXPECT_FALSE(pageHasTour(QStringLiteral("home")));
}

} // namespace
} // namespace velmor::app::testing
