// The top sites: an item turned into a site and its categories, the filing rules of
// "featured", and the loader against the stand-in service (the app and channel rules, the
// freshness, the in-flight guard, failures, the logos' precache).
#include "tests/content/topsites/topsites_fixture.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_seams.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

ContentLinkBases fixedBases()
{
    ContentLinkBases bases;
    bases.hostBase = QStringLiteral("https://api.example");
    bases.webBase = QStringLiteral("https://www.example/");
    bases.languageTag = QStringLiteral("en");
    return bases;
}

// Lays the given fields over a complete small record, so a test names just what matters to it. A
// given null replaces the default but leaves the key in place; a test that needs a key to be
// absent erases it afterwards. Called with {} it gets a null value, which has no items, and the
// defaults come back unchanged.
Json item(Json fields)
{
    Json record{{"nid", "1"}, {"title", "Site"}, {"field_links", "https://site.example/"}};
    for (const auto& [key, value] : fields.items())
        record[key] = value;
    return record;
}

// Each call makes a new object, so two sites with equal fields are still different pointers. The
// filing test relies on this to tell which of two twins was kept.
TopSitePtr siteOf(Json fields)
{
    return std::make_shared<const TopSite>(makeTopSite(item(std::move(fields)), fixedBases()));
}

// Reads the titles in filing order, repeats included. The read throws on a title that is not text,
// which cannot happen for a missing title because makeTopSite supplies an empty one.
QStringList titlesIn(const TopSiteMap& map, const char* category)
{
    QStringList names;
    for (const TopSitePtr& site : map.sites(QString::fromLatin1(category)))
        names << toQString((*site)["title"].get<std::string>());
    return names;
}

// ---------------------------------------------------------------- records

TEST(TopSiteRecords, TheTitleBodyLogoAndLinkAreRewrittenAndOtherFieldsCopied)
{
    const TopSite site = makeTopSite(item({{"title", "Tom &amp; <b>Jerry</b>&#33;"},
                                           {"body", R"(<p><a href="/x">x</a><img src="/plain/a-1x1.png"></p>)"},
                                           {"field_logo", "/plain/logo_a-64x64.png"},
                                           {"field_links", "/first|https://second.example/"},
                                           {"field_extra", Json::array({1, 2})}}),
                                     fixedBases());
    // Entities are decoded and tags removed: "&amp;" becomes "&", the <b> pair goes and "&#33;"
    // becomes "!".
    EXPECT_EQ(site["title"], "Tom & Jerry!");
    // Within one body the link and the image part ways: the href goes to the web base, the src to
    // the content proxy on the API host.
    EXPECT_EQ(site["body"], R"(<p><a href="https://www.example/x">x</a><img src="https://api.example/proxy/web-content/plain/a-1x1.png"></p>)");
    // Media go through the proxy whenever an API host is known.
    EXPECT_EQ(site["field_logo"], "https://api.example/proxy/web-content/plain/logo_a-64x64.png");
    // The list is cut at "|" and just its first part, "/first", is kept and completed.
    EXPECT_EQ(site["field_links"], "https://www.example/first");
    EXPECT_EQ(site["field_extra"], Json::array({1, 2}));
    EXPECT_EQ(site["nid"], "1");
}

TEST(TopSiteRecords, OnlyALinkWrittenAsTextIsKept)
{
    const struct {
        Json links;
        // No value here means the field must be absent, which is a different result from a field
        // that is present and empty.
        std::optional<const char*> kept;
    } cases[] = {
        {"https://a.example/|https://b.example/", "https://a.example/"},
        {"|https://b.example/", ""},
        {"https://a.example/", "https://a.example/"},
        {Json::array({"https://a.example/"}), std::nullopt},
        {42, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const TopSite site = makeTopSite(item({{"field_links", c.links}}), fixedBases());
        // The fallback "<absent>" turns a missing field into a readable mismatch, where reading it
        // through a const site would be an error.
        if (c.kept)
            EXPECT_EQ(site.value("field_links", "<absent>"), *c.kept) << c.links.dump();
        else
            EXPECT_FALSE(site.contains("field_links")) << c.links.dump();
    }
    // An item without a title has an empty one.
    Json untitled = item({});
    // The helper fills in a title by default, so it has to be taken out again to reach this case.
    untitled.erase("title");
    EXPECT_EQ(makeTopSite(untitled, fixedBases())["title"], "");
}

TEST(TopSiteRecords, CategoriesArePromotionThenTheWrittenNames)
{
    // Promotion is read from true, the number 1, and the texts "1", "true" and "on" in whatever
    // case the rows use; "yes" is not among them. The names are split at "|", trimmed, and dropped
    // when blank, but repeats survive: " a | |b|| a " gives a, b, a. Leaving repeats in matters
    // later, since filing acts on each of them.
    const struct {
        Json promote;
        Json category;
        QStringList expected;
    } cases[] = {
        {"TRUE", "tools", {"featured", "tools"}},
        {"1", nullptr, {"featured"}},
        {1, nullptr, {"featured"}},
        {"On", "a|b", {"featured", "a", "b"}},
        {true, nullptr, {"featured"}},
        {"yes", "a", {"a"}},
        {"0", "a", {"a"}},
        {"", "a", {"a"}},
        {nullptr, " a | |b|| a ", {"a", "b", "a"}},
        {nullptr, "News &amp; <i>TV</i>", {"News & TV"}},
        {nullptr, nullptr, {}},
        {nullptr, " | ", {}},
    };
    // A null in the table leaves the key out of the record, so these rows test a missing field and
    // not a field holding null.
    for (const auto& c : cases) {
        Json record = item({});
        if (!c.promote.is_null())
            record["promote"] = c.promote;
        if (!c.category.is_null())
            record["field_category"] = c.category;
        EXPECT_EQ(topSiteCategories(record), c.expected) << record.dump();
    }
}

TEST(TopSiteRecords, FeaturedListsOneSiteOfAKeyAndOtherCategoriesTakeEveryFiling)
{
    TopSiteMap map;
    const TopSitePtr first = siteOf({{"title", "Twin"}, {"field_links", "https://t.example/"}});
    // The second link is cut off when the site is made, so both twins end up with the same title
    // and link, and therefore the same key in "featured".
    const TopSitePtr twin = siteOf({{"title", "Twin"}, {"field_links", "https://t.example/|https://other/"}});
    fileTopSite(map, first, {"featured", "tools"});
    // "featured" turns the twin away while "news" takes it twice, once for each time it is named.
    fileTopSite(map, twin, {"featured", "news", "news"});
    // Categories stand in the order in which they were first filed, not sorted.
    EXPECT_EQ(map.categories(), (QStringList{"featured", "tools", "news"}));
    ASSERT_EQ(map.sites("featured").size(), 1u);
    // This compares pointers: the site filed first holds the place and a later twin does not
    // replace it.
    EXPECT_EQ(map.sites("featured")[0], first);
    EXPECT_EQ(map.sites("tools")[0], first) << "one object shared by its categories";
    EXPECT_EQ(map.sites("news").size(), 2u);
}

TEST(TopSiteRecords, TheFeaturedKeyIsTheTitleFollowedDirectlyByTheLink)
{
    // A site without a link whose title is another's title and link joined is the same
    // site in "featured"; both stay in their other category.
    Json noLink = item({{"title", "Ahttps://a.example/"}});
    noLink.erase("field_links");
    const TopSitePtr joined = std::make_shared<const TopSite>(makeTopSite(noLink, fixedBases()));
    TopSiteMap map;
    fileTopSite(map, siteOf({{"title", "A"}, {"field_links", "https://a.example/"}}), {"featured", "tools"});
    fileTopSite(map, joined, {"featured", "tools"});
    EXPECT_EQ(titlesIn(map, "featured"), (QStringList{"A"}));
    EXPECT_EQ(titlesIn(map, "tools"), (QStringList{"A", "Ahttps://a.example/"}));
    // Another link after the same title is another site.
    fileTopSite(map, siteOf({{"title", "A"}, {"field_links", "https://b.example/"}}), {"featured"});
    EXPECT_EQ(titlesIn(map, "featured"), (QStringList{"A", "A"}));
    // A site without a link and one whose link is empty are the same site.
    Json bare = item({{"title", "x"}});
    // A missing link adds nothing to the key and neither does an empty one, so both forms of "x"
    // share the key "x" and the second is turned away.
    bare.erase("field_links");
    fileTopSite(map, std::make_shared<const TopSite>(makeTopSite(bare, fixedBases())), {"featured"});
    fileTopSite(map, siteOf({{"title", "x"}, {"field_links", ""}}), {"featured"});
    EXPECT_EQ(titlesIn(map, "featured"), (QStringList{"A", "A", "x"}));
}

TEST(TopSiteRecords, ThePrecacheCountIsAPositiveIntegerOrNothing)
{
    // The whole text has to be a plain whole number. A leading space or a decimal part makes it
    // unreadable, and unreadable, zero and negative values all end as 0, which turns precaching
    // off.
    const struct {
        std::optional<QString> configured;
        qint64 count;
    } cases[] = {{std::nullopt, 0}, {"abc", 0}, {"0", 0}, {"2", 2}, {"-3", 0}, {" 2", 0}, {"2.0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(topSitePrecacheCount(c.configured), c.count) << c.configured.value_or("<none>").toStdString();
}

// ---------------------------------------------------------------- the loader

class TopSitesLoad : public TopSitesTest {};

TEST_F(TopSitesLoad, AnEmptyListLeavesAnEmptyMapAndNotifies)
{
    serve(Json::array({item({{"promote", "true"}})}));
    load();
    // Without this the test could pass on a map that had been empty from the start.
    ASSERT_FALSE(sites().empty());
    serve(Json::array());
    // Watching begins after the first load, so the count covers the emptying load alone.
    QSignalSpy notified(m_locale.get(), &LocaleModel::changed);
    // Force is needed because the first load has just left the list fresh, and an unforced one
    // would not fetch.
    load(true);
    EXPECT_TRUE(sites().empty());
    EXPECT_EQ(notified.count(), 1);
}

TEST_F(TopSitesLoad, TheAppRuleIgnoresCaseAndEmptyParts)
{
    // The app here is "brello". "ZORVANE|BRELLO" matches it in spite of the capitals, "zorvane"
    // alone does not, and a list made of nothing but separators names no app and so restricts
    // nothing.
    serve(Json::array({
        item({{"title", "separators"}, {"field_apps", "||"}, {"field_category", "c"}}),
        item({{"title", "capitals"}, {"field_apps", "ZORVANE|BRELLO"}, {"field_category", "c"}}),
        item({{"title", "other app"}, {"field_apps", "zorvane"}, {"field_category", "c"}}),
        item({{"title", "empty"}, {"field_apps", ""}, {"field_category", "c"}}),
    }));
    load();
    EXPECT_EQ(titles("c"), (QStringList{"separators", "capitals", "empty"}));
}

TEST_F(TopSitesLoad, ChannelPatternsAreLowerCasedAndTheChannelIsNot)
{
    // The pattern "SEO" is lowered to "seo" and so hides the channel "seo" but not "Seo", whose
    // capital stays. The star may stand for nothing, as "seo*" hides "seo" itself, yet "se" is too
    // short to match. The question mark takes one character, and in a list such as "a|b" each part
    // is a pattern of its own.
    const struct {
        const char* channel;
        const char* patterns;
        bool kept;
    } cases[] = {
        {"seo_x", "seo*", false}, {"seo", "seo*", false}, {"se", "seo*", true},   {"seo", "SEO", false},
        {"Seo", "SEO", true},     {"Seo", "seo*", true},  {"store", "s?ore", false}, {"seo", "a|b", true},
    };
    for (const auto& c : cases) {
        setIdentity(QStringLiteral("brello"), QString::fromLatin1(c.channel));
        serve(Json::array({item({{"field_exclude_channels", c.patterns}, {"field_category", "c"}})}));
        // Every round needs force, or the rounds after the first would find the list fresh and
        // test the previous records.
        load(true);
        // The one record served is the sole source of category "c", so a hidden record leaves no
        // such category at all.
        EXPECT_EQ(sites().contains("c"), c.kept) << c.patterns << " for " << c.channel;
    }
}

TEST_F(TopSitesLoad, TheStandinsSitesAreFiledInTheirOrder)
{
    // The stand-in's own records: promoted twins, repeated and blank categories, app ids in
    // capitals, channel exclusions, link lists and logos on the proxy.
    load();
    EXPECT_EQ(sites().categories(), (QStringList{"featured", "tools", "news", "video"}));
    EXPECT_EQ(titles("featured"), (QStringList{"Search", "Daily news"}));
    EXPECT_EQ(titles("tools"), (QStringList{"Search", "Daily news", "Mail", "Maps"}));
    EXPECT_EQ(titles("news"), (QStringList{"Daily news", "Search"}));
    EXPECT_EQ(titles("video"), (QStringList{"Video", "Video", "Music"}));
    // The reference points into an object the map shares, so it is read before the next load can
    // replace the map's contents.
    const TopSite& search = *sites().sites("featured")[0];
    EXPECT_EQ(search["field_links"], "https://search.example.org/");
    EXPECT_EQ(search["field_logo"], toUtf8String(m_base + "/proxy/web-content/plain/logo_search-64x64.png"));
    EXPECT_FALSE(sites().sites("tools")[3]->contains("field_links")) << "a list of links is dropped";
    // On another channel the "seo*" exclusion no longer hides its site, and Mail's "STORE*"
    // hides Mail.
    setIdentity(QStringLiteral("brello"), QStringLiteral("store_1"));
    // A change of channel does not make the list stale by itself, so the load is forced to run the
    // filing again.
    load(true);
    EXPECT_EQ(titles("featured"), (QStringList{"Search", "Daily news", "Not for this channel"}));
    EXPECT_EQ(titles("tools"), (QStringList{"Search", "Daily news", "Not for this channel", "Maps"}));
    // Another language keeps its own map.
    setIdentity(QStringLiteral("brello"), QStringLiteral("seo"));
    m_locale->setLanguage(QStringLiteral("zh_hans"));
    EXPECT_TRUE(sites().empty());
    // No force is needed: nothing has been fetched yet in this language, and the fetches made for
    // the other one do not count for it.
    load();
    EXPECT_EQ(titles("featured"), (QStringList{"搜索", "每日新闻"}));
}

TEST_F(TopSitesLoad, ALoadStartedWhileOneIsInFlightDoesNothingEvenForced)
{
    serve(Json::array({item({{"promote", "1"}})}));
    QSignalSpy notified(m_locale.get(), &LocaleModel::changed);
    // The call already starts the fetch, and the task is held here unfinished so that the second
    // load meets one in flight.
    auto first = loadTopSites(QPointer<LocaleModel>(m_locale.get()));
    load(true);
    EXPECT_EQ(notified.count(), 0) << "the second call returned at once";
    runTask(std::move(first), 15s);
    // One request in all shows that the forced call was turned away before it reached the service,
    // not merely that its result was dropped.
    EXPECT_EQ(topSitesRequests(), 1);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(titles("featured"), QStringList{"Site"});
}

TEST_F(TopSitesLoad, WithoutForceOnlyAMovedServerTimeFetchesAgain)
{
    serve(Json::array({item({{"promote", "1"}})}));
    load();
    load();
    EXPECT_EQ(topSitesRequests(), 1) << "fresh while the service reports no time";
    load(true);
    EXPECT_EQ(topSitesRequests(), 2);
    // The service reports a change after the last fetch.
    m_clock.advance(1h);
    m_client->updateServerTimes(Json{{"top_sites", m_clock.nowMs()}});
    // The next fetch is then marked at T+3601 s, after the reported time, which is why the final
    // load finds the list fresh again.
    m_clock.advance(1s);
    load();
    EXPECT_EQ(topSitesRequests(), 3);
    load();
    EXPECT_EQ(topSitesRequests(), 3);
}

TEST_F(TopSitesLoad, AFailedFetchKeepsTheCategoriesAndAFailedWalkKeepsWhatWasFiled)
{
    serve(Json::array({item({{"title", "kept"}, {"promote", "1"}})}));
    load();
    ASSERT_EQ(titles("featured"), QStringList{"kept"});

    // An error reply: nothing changes, nobody hears of it.
    standins::Scenario failing;
    failing.fixedReply = standins::FixedReply{500, R"({"error": {"code": 500, "message": "down"}})"};
    m_harness.service().setScenario(m_port, failing);
    QSignalSpy notified(m_locale.get(), &LocaleModel::changed);
    load(true);
    EXPECT_EQ(titles("featured"), QStringList{"kept"});
    EXPECT_EQ(notified.count(), 0);

    // An item that is no object ends the walk: what came before it stays.
    m_harness.service().setScenario(m_port, {});
    serve(Json::array({item({{"title", "first"}, {"promote", "1"}}), item({{"title", "second"}, {"promote", "1"}})}));
    endpoints().setKnobs({.dataForm = standins::WebContentEndpoints::DataForm::OneLineText, .nonObjectElement = true});
    load(true);
    // "kept" is gone: the new fetch did succeed and its items took over before the walk broke off.
    EXPECT_EQ(titles("featured"), (QStringList{"first", "second"}));
    endpoints().setKnobs({});
    // The fetch mark stays: without force the load is fresh.
    const int requests = topSitesRequests();
    // If the broken walk had withdrawn the mark, this unforced load would send one more request
    // than was counted above.
    load();
    EXPECT_EQ(topSitesRequests(), requests);
}

TEST_F(TopSitesLoad, AnEndedSessionGoesToTheAccount)
{
    QStringList handed;
    // The handler holds a reference to the local list, so it must be taken out before the test
    // returns; a later call would write to a list that no longer exists.
    localeSeams().handleInvalidSession = [&handed](std::exception_ptr) { handed << QStringLiteral("invalid"); };
    configSeams().hasViewContext = [] { return true; };
    standins::Scenario ended;
    // The reply itself has status 200. It is the code 401 inside the body that marks the session
    // as ended.
    ended.fixedReply = standins::FixedReply{200, R"({"error": {"code": 401, "message": "invalid token"}})"};
    m_harness.service().setScenario(m_port, ended);
    load(true);
    EXPECT_EQ(handed, QStringList{"invalid"});
    localeSeams().handleInvalidSession = {};
    configSeams().hasViewContext = {};
}

TEST_F(TopSitesLoad, TheFirstLogosOfEveryCategoryArePrecachedByTheConfiguredCount)
{
    // With a count of 2, "featured" offers a and d, and "x" offers a and b. The empty logo of d is
    // skipped, c is third in its category and stays out, and a is precached twice because each
    // category is walked on its own.
    serve(Json::array({
        item({{"title", "a"}, {"field_logo", "/plain/a-8x8.png"}, {"promote", "1"}, {"field_category", "x"}}),
        item({{"title", "b"}, {"field_logo", "/plain/b-8x8.png"}, {"field_category", "x"}}),
        item({{"title", "c"}, {"field_logo", "/plain/c-8x8.png"}, {"field_category", "x"}}),
        item({{"title", "d"}, {"field_logo", ""}, {"promote", "1"}}),
    }));
    const QString proxy = m_base + QStringLiteral("/proxy/web-content/plain/");
    const struct {
        Json configured;
        QStringList precached;
    } cases[] = {
        {Json(), {}},
        {"abc", {}},
        {"0", {}},
        {"2", {proxy + "a-8x8.png", proxy + "a-8x8.png", proxy + "b-8x8.png"}},
    };
    for (const auto& c : cases) {
        // A null row leaves the key out of the configuration, testing a count that was never set.
        setConfig(c.configured.is_null() ? Json::object() : Json{{"top_sites_precache_images", c.configured}});
        m_cache.precached.clear();
        load(true);
        // The load may be over before the images have been handed to the cache, so the remaining
        // work is let run first.
        settle();
        QStringList precached = m_cache.precached;
        // Sorting leaves the order of the requests out of the comparison; the expected lists are
        // written sorted for the same reason.
        precached.sort();
        EXPECT_EQ(precached, c.precached) << c.configured.dump();
    }
}

} // namespace
} // namespace velmor::app::testing
