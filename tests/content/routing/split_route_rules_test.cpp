// The rule lists as the editor changes them: what a typed text adds, which names count as
// taken, popular sites in and out, removals, logos that find their entry by name, and the
// rows shown of entries of any shape.
#include "app/content/model/routing/split_route_rules.h"

#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// Builds a rule entry. The aliasURL key is set even when empty, while matchType is left out unless
// given, so rule("default") is {"name": "default", "aliasURL": []}. The row tests rely on that gap
// to check the match type shown for an entry that stores none.
Json rule(const char* name, Json aliases = Json::array(), const char* matchType = nullptr)
{
    Json entry = Json::object();
    entry["name"] = name;
    entry["aliasURL"] = std::move(aliases);
    if (matchType)
        entry["matchType"] = matchType;
    return entry;
}

// Keeps the list's order, so comparing the result with a QStringList checks the positions as well
// as the names.
QStringList namesOf(const Json& list)
{
    QStringList names;
    for (const Json& entry : list)
        names << ruleName(entry);
    return names;
}

TEST(SplitRouteRules, TypedTextsNameTheirRule)
{
    // Only a text with an http or https scheme is cut down to its lower-cased host. Without one,
    // just the surrounding white space goes: "Example.COM" keeps its case, "example.com/path" its
    // path, and "mail:someone" stays whole although it has a colon.
    const struct {
        const char* input;
        const char* name;
    } cases[] = {
        {"  https://News.Example.org/world/today?x=1  ", "news.example.org"},
        {"http://example.com", "example.com"},
        {"Example.COM", "Example.COM"},
        {" \t example.net\n", "example.net"},
        {"example.com/path", "example.com/path"},
        {"mail:someone", "mail:someone"},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typedRuleName(QString::fromUtf8(c.input)), QString::fromUtf8(c.name)) << c.input;
}

TEST(SplitRouteRules, ACustomRuleGoesFirstUnlessItsNameIsTakenInAnyCase)
{
    const Json list = Json::array({rule("Example.com", Json::array({"Example.com"})), rule("default")});

    // The link is trimmed and reduced to "shop.test" before it is added, so the new entry stands
    // at index 0 under that name and "Example.com" moves to index 1.
    const CustomRuleResult added = withCustomRule(list, QStringLiteral(" https://Shop.test/a "), QStringLiteral("wildcard"));
    ASSERT_EQ(added.outcome, RuleAddition::Added);
    EXPECT_EQ(namesOf(added.list), (QStringList{QStringLiteral("shop.test"), QStringLiteral("Example.com"),
                                                QStringLiteral("default")}));
    // Comparing the whole object shows that the name is also the only alias, and fails on an
    // additional key too.
    EXPECT_EQ(added.list[0], rule("shop.test", Json::array({"shop.test"}), "wildcard"));

    // "Default" shows that the default entry's name is taken like any other. A refusal hands the
    // list back unchanged next to its outcome.
    for (const char* taken : {"example.com", "EXAMPLE.COM", "Default"}) {
        const CustomRuleResult refused = withCustomRule(list, QString::fromLatin1(taken), QStringLiteral("contains"));
        EXPECT_EQ(refused.outcome, RuleAddition::Duplicate) << taken;
        EXPECT_EQ(refused.list, list) << taken;
    }
    EXPECT_EQ(withCustomRule(list, QStringLiteral("  "), QStringLiteral("contains")).outcome, RuleAddition::Empty);
    // A mode without a list (or with something else) starts one.
    const CustomRuleResult first = withCustomRule(Json("garbage"), QStringLiteral("a.test"), QStringLiteral("equals"));
    // The JSON string is dropped, not kept as a first entry, so the size is 1 and not 2.
    ASSERT_EQ(first.outcome, RuleAddition::Added);
    EXPECT_EQ(first.list.size(), 1u);
}

TEST(SplitRouteRules, PopularSitesAreAddedWholeByExactNameAndRefusedWhenTakenInAnyCase)
{
    Json google = rule("Google", Json::array({"google.com", "gstatic.com"}), "contains");
    // A key that rule() doesn't set, so the comparison with the added entry below shows that the
    // site is copied with everything it holds.
    google["desc"] = "Search";
    const Json sites = Json::array({google, rule("YouTube", Json::array({"youtube.com"}), "contains")});

    const std::optional<Json> added = withPopularSite(Json::array({rule("a.test")}), sites, QStringLiteral("Google"));
    ASSERT_TRUE(added);
    EXPECT_EQ(namesOf(*added), (QStringList{QStringLiteral("Google"), QStringLiteral("a.test")}));
    EXPECT_EQ((*added)[0], google);

    // Two comparisons are at work. The list's "youtube" blocks "YouTube" because taken names
    // ignore case, while "google" finds no site even with an empty list, because the lookup among
    // the sites is exact.
    EXPECT_FALSE(withPopularSite(Json::array({rule("youtube")}), sites, QStringLiteral("YouTube")));
    EXPECT_FALSE(withPopularSite(Json::array(), sites, QStringLiteral("google")));
    EXPECT_FALSE(withPopularSite(Json::array(), sites, QStringLiteral("Nothing")));

    // The popular rows leave out exact names only: a case twin is still offered.
    const auto rows = popularSiteRows(sites, Json::array({rule("youtube"), rule("Google")}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("YouTube"));
    // The position is the index in the full site list, where YouTube is 1, not the index among the
    // rows left, where it is 0.
    EXPECT_EQ(rows[0].position, 1);
}

TEST(SplitRouteRules, RemovalsTakeOnlyExistingPositions)
{
    const Json list = Json::array({rule("a"), rule("b"), rule("c")});
    EXPECT_EQ(namesOf(*withoutRule(list, 1)), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(namesOf(*withoutRule(list, 0)), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // One before the start, one past the end, and a value whose low 32 bits are zero: narrowed to
    // a 32-bit int, 1 << 40 would become 0 and remove the first entry.
    for (const qsizetype position : {qsizetype(-1), qsizetype(3), qsizetype(1) << 40})
        EXPECT_FALSE(withoutRule(list, position)) << position;
    EXPECT_FALSE(withoutRule(Json::object(), 0));
}

TEST(SplitRouteRules, ALogoFindsItsEntryByNameWhereverItStandsNow)
{
    // "new.test" was added first; two more entries came in front of it while its logo was
    // fetched, so its place is no longer the front.
    Json list = Json::array({rule("later.test"), rule("other.test"), rule("new.test"), rule("default")});
    // The list is edited in place, and the result tells whether an entry of that name was found.
    ASSERT_TRUE(putRuleLogo(list, QStringLiteral("new.test"), QStringLiteral("TE9HTw==")));
    EXPECT_EQ(list[2]["logo"], "TE9HTw==");
    EXPECT_FALSE(list[0].contains("logo"));
    // Removed meanwhile: nothing is written anywhere.
    const Json before = list;
    EXPECT_FALSE(putRuleLogo(list, QStringLiteral("gone.test"), QStringLiteral("TE9HTw==")));
    EXPECT_EQ(list, before);
}

TEST(SplitRouteRules, RowsShowEntriesOfAnyShape)
{
    // The number among the aliases must do no harm. This entry's desc takes precedence, so its
    // aliases don't show.
    Json described = rule("Site", Json::array({"a.test", 7, "b.test"}), "equals");
    described["desc"] = "Shown instead";
    Json withLogo = rule("Logo", Json::array({"a.test", "b.test"}));
    withLogo["logo"] = "data:image/png;base64,AAAA";
    // The aliases are a plain string here instead of an array, which gives an empty description.
    Json oddAliases = rule("Odd", Json("a.test"));
    Json badDesc = rule("BadDesc", Json::array({"x.test"}));
    // A desc that isn't text is passed over, and the description falls back to the alias "x.test".
    badDesc["desc"] = 5;
    // The last two entries aren't objects: a bare string serves as its own name, and the number 3
    // is named "3".
    const Json list = Json::array({rule("default"), described, withLogo, oddAliases, badDesc, Json("bare.test"), Json(3)});

    const auto rows = splitRuleRows(list);
    // No entry is skipped, however odd, so a row's position remains the index of its entry in the
    // list.
    ASSERT_EQ(rows.size(), list.size());
    EXPECT_TRUE(rows[0].isDefault);
    EXPECT_TRUE(rows[0].description.isEmpty());
    // The default entry stores no matchType, and its row reads "contains".
    EXPECT_EQ(rows[0].matchType, QStringLiteral("contains"));
    EXPECT_EQ(rows[1].matchType, QStringLiteral("equals"));
    EXPECT_EQ(rows[1].description, QStringLiteral("Shown instead"));
    EXPECT_EQ(rows[2].description, QStringLiteral("a.test, b.test"));
    EXPECT_EQ(rows[2].logo, QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_EQ(rows[3].description, QString());
    EXPECT_EQ(rows[4].description, QStringLiteral("x.test"));
    EXPECT_EQ(rows[5].name, QStringLiteral("bare.test"));
    EXPECT_EQ(rows[6].name, QStringLiteral("3"));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].position, static_cast<qsizetype>(i));
    EXPECT_TRUE(splitRuleRows(Json::object()).empty());
}

TEST(SplitRouteRules, TheLogoPayloadIsTheTextAfterTheLastComma)
{
    EXPECT_EQ(logoPayload(QStringLiteral("data:image/png;base64,QUJD")), QStringLiteral("QUJD"));
    // Cutting at the first comma would leave "b,QUJD". A text without a comma is the payload as it
    // stands, and one that ends in a comma has an empty payload.
    EXPECT_EQ(logoPayload(QStringLiteral("a,b,QUJD")), QStringLiteral("QUJD"));
    EXPECT_EQ(logoPayload(QStringLiteral("QUJD")), QStringLiteral("QUJD"));
    EXPECT_EQ(logoPayload(QStringLiteral("QUJD,")), QString());
}

} // namespace
} // namespace velmor::app
