// The rules every content loader applies alike: version ranges, the app, channel and
// audience rules, and the readings of HTML text and extra configuration.
#include "app/content/model/rules/content_rules.h"
#include "app/foundation/config/config_seams.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmor::app {
namespace {

// Tables of inputs and expected results check the rules that decide whether a content record is
// kept, and the two readings that turn HTML text and extra configuration into values. Each table
// runs through one loop that prints its inputs on a mismatch, so the failing row can be found. The
// helper here turns a C string into an optional, which lets a null pointer in a table mean "no
// bound". One test puts its own identity into the process-wide config seams and resets them at its
// end; the others hand the rules what they need as arguments.
std::optional<QString> bound(const char* text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

TEST(ContentVersions, NewerIsDecidedPartByPartOnThreeIntegers)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10.0", "1.9.9", true},   {"1.9.9", "1.10.0", false}, {"2", "1.9.9", true},
        {"1.2", "1.2.0", false},     {"1.2.0", "1.2", false},    {"1.2.3.9", "1.2.3", false},
        {"1.2.1", "1.2.3-beta", true}, // a part with a suffix reads as 0
        {" 1.2.3 ", "1.2.2", true},  {"1. 2 .3", "1.2.2", true}, {"1.2.3", " 1 . 2 . 3 ", false},
        {"1.0.0", "v2.0", true},     // a leading letter makes the part 0
        {"+1.0.0", "0.9", true},     {"", "0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer) << c.a << " vs " << c.b;
}

TEST(ContentVersions, RangeTakesTheUpperBoundFirstAndBothBoundsInclusive)
{
    // The app is out of range when it is newer than max or when min is newer than it; a bound
    // equal to the app's version keeps it. A bound without digits reads as 0.0.0, which acts
    // differently on each side: "latest" as max puts 1.4.0 out, while "abc" as min excludes
    // nothing.
    struct Case {
        const char* max;
        const char* min;
        const char* app;
        bool out;
    } cases[] = {
        {"1.4.0", "1.4", "1.4.0", false},   {"1.4.0", "1.4.1", "1.4.0", true}, {nullptr, nullptr, "1.4.0", false},
        {"", "", "1.4.0", false},           {nullptr, "abc", "1.4.0", false},  {nullptr, "0.0.0", "0.0.1", false},
        {"latest", nullptr, "1.4.0", true}, {"latest", nullptr, "0.0.0", false}, {"2", nullptr, "1.9.9", false},
        {"1.3.9", "", "1.4.0", true},       {nullptr, "1.10", "1.9.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVersionOutOfRange(bound(c.max), bound(c.min), QString::fromUtf8(c.app)), c.out)
            << (c.min ? c.min : "(none)") << " .. " << (c.max ? c.max : "(none)") << " with " << c.app;
    }
}

TEST(ContentVersions, ABoundThatIsNoTextReadsInItsTextFormAndNullIsNone)
{
    const Json two = 2;
    const Json one = 1;
    const Json null = nullptr;
    // A number goes through its text form, so 2 becomes "2" and then counts as 2.0.0: 1.9.9 lies
    // under it, but above a maximum of 1. JSON null and a null pointer both mean that there is no
    // bound.
    EXPECT_EQ(versionBound(&two), QStringLiteral("2"));
    EXPECT_EQ(versionBound(&null), std::nullopt);
    EXPECT_EQ(versionBound(nullptr), std::nullopt);
    EXPECT_FALSE(isVersionOutOfRange(versionBound(&two), std::nullopt, QStringLiteral("1.9.9")));
    EXPECT_TRUE(isVersionOutOfRange(versionBound(&one), std::nullopt, QStringLiteral("1.9.9")));

    // One bound is a number and the other text, and both work in one record: 2.0.1 is above 2.0.0
    // and 1.4.9 is below 1.5.0, so only 1.9.9 is kept.
    const Json record = Json::parse(R"({"field_max_version": 2, "field_min_version": "1.5"})");
    EXPECT_TRUE(versionRuleKeeps(record, QStringLiteral("1.9.9")));
    EXPECT_FALSE(versionRuleKeeps(record, QStringLiteral("2.0.1")));
    EXPECT_FALSE(versionRuleKeeps(record, QStringLiteral("1.4.9")));
}

TEST(ContentRecordRules, AppRuleComparesLowerCasedAndIgnoresEmptyParts)
{
    // Both sides are lower-cased, so "Brello" in the list matches either spelling of the app. A
    // list of nothing but separators names no app and therefore keeps the record for every app, as
    // a missing or null field does.
    struct Case {
        const char* record;
        const char* appId;
        bool kept;
    } cases[] = {
        {R"({"field_apps": "|Brello|Other|"})", "brello", true},
        {R"({"field_apps": "|Brello|Other|"})", "Brello", true},
        {R"({"field_apps": "|Brello|Other|"})", "zorvane", false},
        {R"({"field_apps": ""})", "zorvane", true},
        {R"({"field_apps": "||"})", "zorvane", true},
        {R"({})", "zorvane", true},
        {R"({"field_apps": null})", "zorvane", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appRuleKeeps(Json::parse(c.record), QString::fromUtf8(c.appId)), c.kept) << c.record << " for " << c.appId;
}

TEST(ContentRecordRules, ChannelRuleLowerCasesPatternsButNotTheChannel)
{
    // A match excludes the record, so kept is false where a pattern fits. Since only the patterns
    // are lower-cased, "SEO*" becomes "seo*" and excludes channel "seo" but lets channel "SEO"
    // through. The star also matches nothing at all ("seo*" fits "seo"), and the question mark
    // stands for one character.
    struct Case {
        const char* patterns;
        const char* channel;
        bool kept;
    } cases[] = {
        {"seo*", "seo", false},      {"seo*", "seo_google", false}, {"seo*", "store", true},
        {"SEO*", "seo", false},      {"SEO*", "SEO", true},         {"seo*", "Seo_google", true},
        {"store|seo", "seo", false}, {"st?re", "store", false},     {"a||b|", "seo", true},
        {"", "seo", true},
    };
    for (const auto& c : cases) {
        const Json record{{"field_exclude_channels", c.patterns}};
        EXPECT_EQ(channelRuleKeeps(record, QString::fromUtf8(c.channel)), c.kept) << c.patterns << " for " << c.channel;
    }
    EXPECT_TRUE(channelRuleKeeps(Json::object(), QStringLiteral("seo")));
}

TEST(ContentRecordRules, TheThreeRulesReadTheAppContext)
{
    // contentRulesKeep takes the record alone, so the app, channel and version it compares with
    // have to come from this seam.
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.appId = QStringLiteral("brello");
        identity.channel = QStringLiteral("seo_x");
        identity.version = QStringLiteral("2.1.0");
        return identity;
    };
    // BRELLO lower-cased is the app, 2.1.0 is not below 2.1, and no channel is excluded, so the
    // record stays. Each of the next three records breaks exactly one rule, which is enough to
    // drop it.
    EXPECT_TRUE(contentRulesKeep(Json::parse(R"({"field_apps": "BRELLO", "field_min_version": "2.1"})")));
    EXPECT_FALSE(contentRulesKeep(Json::parse(R"({"field_max_version": "2.0.9"})")));
    EXPECT_FALSE(contentRulesKeep(Json::parse(R"({"field_apps": "zorvane"})")));
    EXPECT_FALSE(contentRulesKeep(Json::parse(R"({"field_exclude_channels": "seo*"})")));
    // The seams outlive the test, so a later one would still see this identity without the reset.
    // The checks above are EXPECTs, which let the test run on to this line after a failure.
    resetConfigSeams();
}

TEST(ContentAudience, AdminTokensNarrowTheClassesNamed)
{
    // An admin token grants nothing by itself: "admin" alone is not shown even to an admin,
    // because the user's class must be named too. With "admin|free" a free user must also be an
    // admin, and with "admin_exclude|free" must not be one. The field may be a JSON list instead
    // of text.
    struct Case {
        const char* target; // JSON value of field_target; null: field missing
        bool admin;
        const char* userClass;
        bool shown;
    } cases[] = {
        {R"("admin")", true, "free", false},
        {R"("admin")", false, "free", false},
        {R"("admin|free")", true, "free", true},
        {R"("admin|free")", false, "free", false},
        {R"("admin_exclude|free")", false, "free", true},
        {R"("admin_exclude|free")", true, "free", false},
        {R"("guest|free")", false, "new", false},
        {R"(["guest", "", "free"])", false, "guest", true},
        {R"("")", false, "free", false},
        {nullptr, true, "free", false},
    };
    for (const auto& c : cases) {
        Json record = Json::object();
        if (c.target)
            record["field_target"] = Json::parse(c.target);
        const QString userClass = QString::fromUtf8(c.userClass);
        // Ads and tours are held to the same table, so a change to one audience rule must be
        // matched in the other.
        EXPECT_EQ(adMatchesUser(record, c.admin, userClass), c.shown) << record.dump() << " admin " << c.admin;
        EXPECT_EQ(tourMatchesUser(record, c.admin, userClass), c.shown) << record.dump() << " admin " << c.admin;
    }
}

TEST(ContentReadings, HtmlTextIsTheBodysTextContent)
{
    // Tags vanish without leaving a separator, so two paragraphs and a line break run together as
    // "onetwothree". Character references are decoded, a no-break space stays U+00A0 instead of
    // becoming a plain space, and the title is missing because it belongs to the head.
    struct Case {
        const char* html;
        const char16_t* text;
    } cases[] = {
        {"a &amp; b &lt;c&gt; &#x4e2d;&#25991;", u"a & b <c> 中文"},
        {"<p>one</p><p>two</p><br>three", u"onetwothree"},
        {"no&nbsp;break", u"no\u00a0break"},
        {"x<!-- note -->y", u"xy"},
        {"<b>bold</b> <i>and</i>\nmore", u"bold and\nmore"},
        {"<title>head</title>body", u"body"},
        {"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlTextContent(QString::fromUtf8(c.html)), QString::fromUtf16(c.text)) << c.html;
}

TEST(ContentReadings, ExtraConfigIsAJsonObjectOrEmpty)
{
    // The field is HTML whose text content is JSON, so markup and references are resolved before
    // parsing; that is why quotes may arrive as &quot;, &#34; or &#x22; and "Go &amp; see" ends as
    // "Go & see". Valid JSON of another kind, such as a list, gives the empty object just as
    // undecodable text does.
    const Json expected = Json::parse(R"({"closable": true, "label": "Go & see"})");
    struct Case {
        const char* record;
        Json config;
    } cases[] = {
        {R"({"field_extra_config": "{\"closable\": true, \"label\": \"Go &amp; see\"}"})", expected},
        {R"({"field_extra_config": "{&quot;closable&quot;: true, &quot;label&quot;: &quot;Go &amp; see&quot;}"})",
         expected},
        {R"({"field_extra_config": "{&#34;closable&#34;: true, &#x22;label&#x22;: &#34;Go &amp; see&#34;}"})",
         expected},
        {R"({"field_extra_config": "<p>{\"closable\": true, \"label\": \"Go &amp; see\"}</p>"})", expected},
        {R"({"field_extra_config": "[1, 2]"})", Json::object()},
        {R"({"field_extra_config": "closable"})", Json::object()},
        {R"({"field_extra_config": ""})", Json::object()},
        {R"({"field_extra_config": 3})", Json::object()},
        {R"({})", Json::object()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readExtraConfig(Json::parse(c.record)), c.config) << c.record;
}

} // namespace
} // namespace velmor::app
