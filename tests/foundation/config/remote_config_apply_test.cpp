// Installing a configuration reply: the value map, the settings derived from it, the update
// block, the popular sites, the loads it starts and the refresh schedule.
#include "config_test_fixture.h"

#include "app/foundation/text/date_time.h"
#include "tests/support/virtual_clock.h"

#include <stdexcept>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Stands in for the loadAds hook; the result says whether the ads changed, and the arguments are
// not used.
QCoro::Task<bool> adsChanged(OptionalTimeout, QString)
{
    co_return true;
}

QCoro::Task<bool> adsUnchanged(OptionalTimeout, QString)
{
    co_return false;
}

// Adds the common way of applying a plain value map. The schedule tests derive from it as well, so
// their replies take the same path.
class RemoteConfigApply : public ConfigTest {
protected:
    // Applies {"status": "ok", "config": <config>} for "en".
    void applyConfig(const Json& config)
    {
        Json reply = Json::object();
        reply["status"] = "ok";
        reply["config"] = config;
        // The task for notifications is not asked for, so the return value is empty and can be
        // dropped.
        RemoteConfig::apply(reply, QStringLiteral("en"));
    }
};

// The reply is the input as received, and values is the complete map expected afterwards, with the
// language key included.
struct MapCase {
    const char* name;
    const char* reply;
    const char* values;
};

TEST_F(RemoteConfigApply, InstallsTheValuesOfEitherReplyShape)
{
    // Values are turned into texts, except null, which stays null. A nested object becomes "{x:
    // 1}", which is not JSON. In the last row the parsed value holds a backslash followed by n,
    // and this pair becomes a real line break while "&nbsp;" becomes a blank. The language is
    // added under currentLang after the reply's own keys, even when the reply has no values at
    // all.
    const MapCase cases[] = {
        {"current shape", R"({"config":{"b":"2","a":"1"}})", R"({"b":"2","a":"1","currentLang":"zh_hans"})"},
        {"legacy shape", R"({"const":{"kv":{"k":"v"},"update":{}}})", R"({"k":"v","currentLang":"zh_hans"})"},
        {"both: the current one wins", R"({"config":{"new":"1"},"const":{"kv":{"old":"1"}}})",
         R"({"new":"1","currentLang":"zh_hans"})"},
        {"neither", R"({"status":"ok"})", R"({"currentLang":"zh_hans"})"},
        {"texts of other values, null kept", R"({"config":{"n":5,"r":2.5,"t":true,"z":null,"o":{"x":1}}})",
         R"({"n":"5","r":"2.5","t":"true","z":null,"o":"{x: 1}","currentLang":"zh_hans"})"},
        {"line breaks and blanks", R"({"config":{"msg":"a\\nb&nbsp;c"}})", R"({"msg":"a\nb c","currentLang":"zh_hans"})"},
    };
    for (const MapCase& c : cases) {
        // There is no reset between the cases: each call must replace the whole map, so a key left
        // from the case before would fail the comparison.
        RemoteConfig::setConfigMap(parse(c.reply), QStringLiteral("zh_hans"));
        // Comparing the dumps also checks the order of the keys, which Json keeps as they were
        // inserted.
        EXPECT_EQ(RemoteConfig::values().dump(), parse(c.values).dump()) << c.name;
    }
    // Without a language the app context's is taken.
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    RemoteConfig::setConfigMap(parse(R"({"config":{}})"));
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("currentLang")), QStringLiteral("zh_hans"));
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("absent")), std::nullopt);
}

// The defaults here are what an empty configuration must produce, so a case with {} as its
// expectation says that nothing moved away from them.
struct Derived {
    bool reviewMode = false;
    const char* routingModes = R"({"split_app":false,"split_domain":"fixed"})";
    bool regionMasking = false;
    const char* startPage = "login";
    bool coupons = false;
    const char* webDomain = "";
    qint64 popupLimit = 3;
};

struct DerivedCase {
    const char* name;
    // Applied first (null: nothing), then `config`.
    const char* before;
    // The configuration under test. When `before` is set, this one is applied on top of it without
    // a reset between the two.
    const char* config;
    Derived expected;
};

// Moves each setting in Derived away from its default. For the channel "seo" the masking pattern
// "s*" matches first and gives true, and the start page is "home" rather than the "store" of the
// catch-all.
const char* const kEverythingSet = R"({
    "app_review_switch": "{\"status\":1,\"macos\":\"all\"}",
    "routing_modes": "{\"split_domain\":\"dynamic\",\"split_app\":true}",
    "node_region_masking": "{\"s*\":true,\"*\":false}",
    "anonymous_start_page": "{\"seo\":\"home\",\"*\":\"store\"}",
    "enable_coupon": "on",
    "official_web_domain": "velmor.example",
    "popup_display_limit": "5"})";

TEST_F(RemoteConfigApply, DerivesTheSettingsFromTheValues)
{
    // Malformed input has two outcomes. Settings held as JSON, namely routing modes, masking and
    // start page, keep their earlier values, while the plain ones return to their defaults, so a
    // limit of "five" gives 3 even after a 5. A start page map without a match for "seo" also
    // counts as nothing new. Patterns are tried in the order written: "partner" fails, "s?o"
    // matches with "0", and the "1" of the catch-all is not reached. The pattern "se" does not
    // match "seo", as the whole channel must fit.
    const DerivedCase cases[] = {
        {"an empty configuration gives the defaults", nullptr, "{}", {}},
        {"every key set", nullptr, kEverythingSet,
         {true, R"({"split_domain":"dynamic","split_app":true})", true, "home", true, "velmor.example", 5}},
        {"malformed values keep what the JSON keys held",
         kEverythingSet,
         R"({"routing_modes":"{bad","node_region_masking":"[true]","anonymous_start_page":"{\"partner\":\"x\"}",
             "popup_display_limit":"five"})",
         {false, R"({"split_domain":"dynamic","split_app":true})", true, "home", false, "", 3}},
        {"a start page of null means the log-in page", nullptr, R"({"anonymous_start_page":"{\"*\":null}"})",
         {false, Derived{}.routingModes, false, "login", false, "", 3}},
        {"the first matching pattern decides", nullptr,
         R"({"node_region_masking":"{\"partner\":true,\"s?o\":\"0\",\"*\":\"1\"}"})", {}},
        {"a pattern must match the whole channel", nullptr, R"({"node_region_masking":"{\"se\":true}"})", {}},
        {"a review switch that is off", nullptr, R"({"app_review_switch":"{\"status\":0,\"macos\":\"all\"}"})", {}},
        {"a limit with a blank is no integer", nullptr, R"({"popup_display_limit":" 7"})", {}},
        {"a negative limit is an integer", nullptr, R"({"popup_display_limit":"-1"})",
         {false, Derived{}.routingModes, false, "login", false, "", -1}},
    };
    for (const DerivedCase& c : cases) {
        // Needed because the JSON settings survive a later apply; without it the values of one
        // case would leak into the next.
        RemoteConfig::resetForTesting();
        if (c.before)
            applyConfig(parse(c.before));
        applyConfig(parse(c.config));
        EXPECT_EQ(RemoteConfig::reviewMode(), c.expected.reviewMode) << c.name;
        // Compared as dumps, so the order of the modes must survive too.
        EXPECT_EQ(RemoteConfig::routingModes().dump(), parse(c.expected.routingModes).dump()) << c.name;
        EXPECT_EQ(RemoteConfig::regionMasking(), c.expected.regionMasking) << c.name;
        EXPECT_EQ(RemoteConfig::anonymousStartPage(), QString::fromLatin1(c.expected.startPage)) << c.name;
        EXPECT_EQ(RemoteConfig::couponsEnabled(), c.expected.coupons) << c.name;
        EXPECT_EQ(RemoteConfig::officialWebDomain(), QString::fromLatin1(c.expected.webDomain)) << c.name;
        EXPECT_EQ(RemoteConfig::popupDisplayLimit(), c.expected.popupLimit) << c.name;
    }
}

TEST_F(RemoteConfigApply, SetsTheApiVersionAndFallsBackToThree)
{
    // The version is stored in lower case, hence "get".
    applyConfig(parse(R"({"api_version":"GET"})"));
    EXPECT_EQ(ApiHosts::apiVersion(), QStringLiteral("get"));
    // A reply without the key goes back to "3" and does not keep the "get" from before.
    applyConfig(parse("{}"));
    EXPECT_EQ(ApiHosts::apiVersion(), QStringLiteral("3"));
}

TEST_F(RemoteConfigApply, KeepsTheUpdatingFlagInFrontOfTheUpdateBlock)
{
    RemoteConfig::setUpdating(true);
    // The flag is set by the app and not by the reply, so apply has to put it into the new block,
    // and as its first key.
    RemoteConfig::apply(parse(R"({"config":{},"app_update":{"version":"2.0","url":"u"}})"), QStringLiteral("en"));
    EXPECT_EQ(RemoteConfig::updateInfo().dump(), R"({"isUpdating":true,"version":"2.0","url":"u"})");

    RemoteConfig::setUpdating(false);
    // The legacy shape carries its block under const.update instead of app_update.
    RemoteConfig::apply(parse(R"({"const":{"kv":{},"update":{"version":"1.9"}}})"), QStringLiteral("en"));
    EXPECT_EQ(RemoteConfig::updateInfo().dump(), R"({"isUpdating":false,"version":"1.9"})");

    // Without an update block the old one goes: the 1.9 from the reply before is not kept and just
    // the flag remains.
    RemoteConfig::apply(parse(R"({"config":{}})"), QStringLiteral("en"));
    EXPECT_EQ(RemoteConfig::updateInfo().dump(), R"({"isUpdating":false})");
}

TEST_F(RemoteConfigApply, AMalformedUpdateBlockFailsAfterTheValuesAreInstalled)
{
    // Gives a known earlier state with coupons on, so it can be seen which parts the failing reply
    // changed.
    applyConfig(parse(kEverythingSet));
    ASSERT_TRUE(RemoteConfig::couponsEnabled());
    // The first apply has already recorded its hooks; clearing makes the later check speak of the
    // failing call alone.
    m_started.clear();
    // The block is a text where an object is expected. The exception leaves apply midway, so the
    // state is neither the old one nor the new one.
    EXPECT_THROW(RemoteConfig::apply(parse(R"({"config":{"enable_coupon":"off"},"app_update":"soon"})"),
                                     QStringLiteral("en")),
                 std::invalid_argument);
    // The values are the new ones; nothing after them was derived.
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("enable_coupon")), QStringLiteral("off"));
    // Still the setting of the first reply, although the value it is derived from now reads "off".
    EXPECT_TRUE(RemoteConfig::couponsEnabled());
    EXPECT_TRUE(m_started.isEmpty()) << m_started.join(u',').toStdString();
}

TEST_F(RemoteConfigApply, CarriesSiteLogosOverByName)
{
    // Before a configuration is applied the list is the built-in one.
    EXPECT_EQ(RemoteConfig::popularSites(), RemoteConfig::builtInPopularSites());
    ASSERT_EQ(RemoteConfig::popularSites().size(), 3u);
    EXPECT_EQ(RemoteConfig::popularSites()[0]["matchType"], "contains");

    // A logo fetched for a site stays with its name; a logo the service sends does not count.
    RemoteConfig::setPopularSiteLogo(1, QStringLiteral("yt.png"));
    // The list has three sites, so index 7 is out of range and the call must change nothing.
    RemoteConfig::setPopularSiteLogo(7, QStringLiteral("nowhere.png"));
    // "B" has no fetched logo, so the "stale" sent with it is replaced by an empty text. YouTube
    // keeps "yt.png" from the list before, although the reply gives it new alias addresses and no
    // logo.
    applyConfig(parse(
        R"({"split_routing_popular_sites":"[{\"name\":\"B\",\"logo\":\"stale\"},{\"name\":\"YouTube\",\"aliasURL\":[\"yt.example\"]}]"})"));
    EXPECT_EQ(RemoteConfig::popularSites().dump(),
              R"([{"name":"B","logo":""},{"name":"YouTube","aliasURL":["yt.example"],"logo":"yt.png"}])");

    const Json kept = RemoteConfig::popularSites();
    // Three ways to be unusable: broken JSON, an object in place of the list, and a list with a
    // number among its sites. The last shows that one bad entry rejects the whole list and does
    // not just drop that entry.
    for (const char* malformed : {R"({"split_routing_popular_sites":"[{\"name\":"})",
                                  R"({"split_routing_popular_sites":"{\"name\":\"A\"}"})",
                                  R"({"split_routing_popular_sites":"[{\"name\":\"A\"},3]"})"}) {
        applyConfig(parse(malformed));
        EXPECT_EQ(RemoteConfig::popularSites(), kept) << malformed;
    }
    // An absent key leaves the list too.
    applyConfig(parse("{}"));
    EXPECT_EQ(RemoteConfig::popularSites(), kept);
}

TEST_F(RemoteConfigApply, StartsTheFollowingLoadsOnlyWithAViewAndAHost)
{
    const Json config = parse(R"({"hub_domains":"a.example|b.example"})");
    applyConfig(config);
    // The seams are at their defaults and no host has answered, so the language-dependent loads
    // and the locale notice are absent while the rest still runs.
    EXPECT_EQ(m_started, (QStringList{QStringLiteral("splitCapabilities"), QStringLiteral("internetTest"),
                                      QStringLiteral("menus"), QStringLiteral("hosts:a.example|b.example/-"),
                                      QStringLiteral("clearAdUnits")}));

    bool hasView = true;
    // Holds a reference, so changing the variable further down changes the answer without
    // installing the hook again.
    configSeams().hasViewContext = [&hasView] { return hasView; };
    m_started.clear();
    applyConfig(config);
    EXPECT_FALSE(m_started.contains(QStringLiteral("translations:en"))) << "no host has answered yet";

    ApiHosts::setHostAnswered(true);
    m_started.clear();
    // Now both conditions hold. The language passed to apply is the one the loads receive, and an
    // empty configuration gives "hosts:-/-" since neither list is present. The comparison fixes
    // the order of the calls as well as their presence.
    RemoteConfig::apply(parse(R"({"config":{}})"), QStringLiteral("zh_hans"));
    EXPECT_EQ(m_started,
              (QStringList{QStringLiteral("splitCapabilities"), QStringLiteral("internetTest"), QStringLiteral("menus"),
                           QStringLiteral("inAppMessages:zh_hans"), QStringLiteral("translations:zh_hans"),
                           QStringLiteral("regions:zh_hans"), QStringLiteral("tours:zh_hans"), QStringLiteral("notify"),
                           QStringLiteral("hosts:-/-"), QStringLiteral("clearAdUnits")}));

    // The other half of the condition: a host has answered, but there is no view.
    hasView = false;
    m_started.clear();
    applyConfig(config);
    EXPECT_FALSE(m_started.contains(QStringLiteral("notify")));
}

// The apply step notifies once by itself when there is a view and a host. Ads that changed cause a
// second notice, and unchanged ads leave the count at one.
TEST_F(RemoteConfigApply, NotifiesTheLanguageModelWhenTheAdsChanged)
{
    configSeams().hasViewContext = [] { return true; };
    ApiHosts::setHostAnswered(true);
    for (const bool changed : {false, true}) {
        configSeams().loadAds = changed ? adsChanged : adsUnchanged;
        m_started.clear();
        applyConfig(parse("{}"));
        // The ads hook is a coroutine, so the notice that depends on its result may come through
        // the event loop after apply has returned.
        processPendingEvents();
        EXPECT_EQ(m_started.count(QStringLiteral("notify")), changed ? 2 : 1) << changed;
    }
}

TEST_F(RemoteConfigApply, HandsTheNotificationTaskToACallerThatWaits)
{
    // Keeps the scheduling open until the test completes it, so starting and finishing can be
    // checked separately.
    Completer<void> scheduled;
    bool started = false;
    configSeams().scheduleConfiguredNotifications = [&]() -> QCoro::Task<void> {
        started = true;
        return scheduled.future();
    };
    std::optional<QCoro::Task<void>> task =
        RemoteConfig::apply(parse(R"({"config":{}})"), QStringLiteral("en"), /*awaitNotifications=*/true);
    // An ASSERT, because the task is dereferenced below.
    ASSERT_TRUE(task.has_value());
    // Checked before the completer is completed: the hook must have been called inside apply, not
    // when the returned task is awaited.
    EXPECT_TRUE(started);
    scheduled.complete();
    runTask(std::move(*task));

    started = false;
    // Without the flag the caller gets no task, yet the hook is called all the same. The completer
    // is already done here, so this second run has nothing left to wait for.
    EXPECT_FALSE(RemoteConfig::apply(parse(R"({"config":{}})"), QStringLiteral("en")).has_value());
    EXPECT_TRUE(started) << "the scheduling starts either way";
}

// Puts a virtual clock under the refresh timer. Relying on the reset in ConfigTest's destructor
// would be too late, since a base destructor runs after the members here are gone.
class RemoteConfigSchedule : public RemoteConfigApply {
protected:
    // The refresh timer lives on the virtual clock: it goes before the clock does.
    ~RemoteConfigSchedule() override { RemoteConfig::resetForTesting(); }

    VirtualClock m_clock{QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)};
    // Declared after the clock, so the override is removed before the clock it points to is
    // destroyed.
    ScopedClockOverride m_installed{m_clock};
};

TEST_F(RemoteConfigSchedule, ReadsTheIntervalWithItsFallback)
{
    struct Case {
        const char* value;
        int minutes;
    };
    // Zero and negative numbers fall back to 15 minutes, and so do texts that are no plain
    // integer, such as " 2" with its blank. 3000000000 is above the 32-bit limit of 2147483647 and
    // the last number is beyond 64 bits; both must give the fallback and not a wrapped value.
    for (const Case& c : {Case{"0", 15}, Case{"-4", 15}, Case{"x", 15}, Case{" 2", 15}, Case{nullptr, 15},
                          Case{"2", 2}, Case{"45", 45}, Case{"3000000000", 15}, Case{"99999999999999999999", 15}}) {
        // Starts from no timer and no interval, so the values read below come from this case
        // alone.
        RemoteConfig::resetForTesting();
        Json config = Json::object();
        if (c.value)
            config["config_update_interval"] = c.value;
        applyConfig(config);
        EXPECT_EQ(RemoteConfig::refreshMinutes(), c.minutes) << (c.value ? c.value : "absent");
        EXPECT_TRUE(RemoteConfig::refreshTimerActive());
    }
}

// The stored time is the base plus the interval less three minutes. An interval of 2 gives the
// base minus one minute, and 20 gives the base plus 17. The base is the last fetch for the current
// language, or the present moment if there is none.
TEST_F(RemoteConfigSchedule, WritesTheNextReloadFromTheLastFetch)
{
    ApiHosts::setHostAnswered(true);
    m_client->markFetched(QStringLiteral("config"), QString(), false, QStringLiteral("en"));
    const DateTime fetched = *m_client->fetchMarkers().marker(QStringLiteral("config"), QStringLiteral("en"));
    // Moves now ten minutes away from the fetch; without this the two possible bases would give
    // the same text.
    m_clock.advance(10min);

    applyConfig(parse(R"({"config_update_interval":"2"})"));
    // Lets the pending write of the preference finish before the text is read.
    processPendingEvents();
    EXPECT_EQ(m_preferences->getString(QStringLiteral("nextConfig")),
              localDateTimeText(*fetched.addMicroseconds(-60'000'000)));

    // Without a fetch of the current language, from now.
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    // The reply is still applied for "en", which does have a fetch marker. The current language is
    // zh_hans and has none, so the lookup must follow the current language and not that of the
    // reply.
    applyConfig(parse(R"({"config_update_interval":"20"})"));
    processPendingEvents();
    const DateTime now = *DateTime::fromMillisecondsSinceEpoch(m_clock.nowMs(), false);
    EXPECT_EQ(m_preferences->getString(QStringLiteral("nextConfig")),
              localDateTimeText(*now.addMicroseconds(17LL * 60'000'000)));
}

// The first firing is due after 60 seconds for intervals of both 5 and 6 minutes, so the time left
// tells whether a timer was restarted: after 20 seconds a running one shows 40 and a fresh one 60.
TEST_F(RemoteConfigSchedule, RestartsTheTimerOnlyWhenTheIntervalChanges)
{
    applyConfig(parse(R"({"config_update_interval":"5"})"));
    ASSERT_EQ(m_clock.timeUntilNextTimer(), 60s);
    m_clock.advance(20s);
    applyConfig(parse(R"({"config_update_interval":"5"})"));
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 40s) << "same interval: the running timer goes on";
    applyConfig(parse(R"({"config_update_interval":"6"})"));
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 60s) << "new interval: a fresh timer";
    // The old timer must be stopped on a restart, or two would be active.
    EXPECT_EQ(m_clock.activeTimerCount(), 1u);
}

TEST_F(RemoteConfigSchedule, StartsNoTimerInABackgroundRun)
{
    // Only the timer depends on this hook; the interval is still read from the configuration and
    // reported.
    configSeams().runningHeadless = [] { return true; };
    applyConfig(parse(R"({"config_update_interval":"5"})"));
    EXPECT_EQ(RemoteConfig::refreshMinutes(), 5);
    EXPECT_FALSE(RemoteConfig::refreshTimerActive());
}

} // namespace
} // namespace velmor::app
