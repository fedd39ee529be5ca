/*
 * Fetches the remote configuration for the current language, keeps it and spreads it over the rest
 * of the app. load() asks the client whether a reload is due, fetch() gets a reply from the server
 * or the stored copy, and apply() turns it into the one State that the accessors read, then starts
 * the dependent loaders through the config seams. Near its end apply() calls scheduleRefresh(),
 * which arms a single-shot timer whose tick calls load() again. The state has no lock, so its
 * readers and writers must share one thread.
 */
#include "app/foundation/config/remote_config.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/config/feature_switch.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/wildcard.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"

#include <limits>
#include <stdexcept>

namespace velmor::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

// These modes hold until a reply brings a "routing_modes" object, which replaces the whole map
// instead of being merged into it.
Json defaultRoutingModes()
{
    Json modes = Json::object();
    modes["split_app"] = false;
    modes["split_domain"] = "fixed";
    return modes;
}

Json initialUpdateInfo()
{
    Json info = Json::object();
    info["isUpdating"] = false;
    return info;
}

// What apply() leaves behind for the accessors. Routing modes, region masking, the anonymous start
// page and the popular sites keep their last value when a reply has no usable entry for them;
// review mode, coupons, the web domain and the popup limit are worked out afresh each time and
// fall back to their defaults.
struct State {
    Json values = Json::object();
    // The last reply per language code, so that load() can apply it again without a request.
    std::map<QString, Json> replies;
    Json updateInfo = initialUpdateInfo();
    bool reviewMode = false;
    Json routingModes = defaultRoutingModes();
    bool regionMasking = false;
    QString anonymousStartPage = QStringLiteral("login");
    bool couponsEnabled = false;
    QString officialWebDomain;
    qint64 popupDisplayLimit = RemoteConfig::kDefaultPopupDisplayLimit;
    Json popularSites = RemoteConfig::builtInPopularSites();
    // Zero is no accepted configured interval, so the first one that arrives counts as a change in
    // scheduleRefresh() and starts the beat.
    int refreshMinutes = 0;
    TimerHandle refreshTimer;
    // The refresh keeps the beat of a 60-second tick that began here (monotonic time), but
    // wakes only at the tick at which a reload is due; none: not started.
    std::optional<milliseconds> tickOrigin;
};

// A reference from here stays valid across resetForTesting(), which assigns into the same object.
State& state()
{
    static State s;
    return s;
}

// Absent and malformed text both give none; a caller that must tell them apart checks the raw
// value first.
std::optional<Json> decodeJson(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return parseJsonOrNone(toUtf8String(*text));
}

// The value of the first key of a channel-pattern map that matches the channel.
std::optional<Json> firstChannelMatch(const QString& key)
{
    const std::optional<QString> raw = RemoteConfig::value(key);
    const std::optional<Json> decoded = raw ? decodeJson(raw) : std::optional<Json>(Json::object());
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const QString channel = appIdentity().channel;
    // When more than one pattern fits the channel, the one the map yields first wins, not the most
    // specific. The entry may itself be JSON null, which is still a match, and the caller has to
    // handle it.
    for (const auto& [pattern, entry] : decoded->items()) {
        if (wildcardMatch(toQString(pattern), channel))
            return entry;
    }
    return std::nullopt;
}

// The update block: "app_update", else the "update" of "const". A block that is there
// but no map is malformed.
Json updateBlockOf(const Json& reply)
{
    const Json* block = nullptr;
    // A null "app_update" counts as absent and lets the older place be tried. Any other non-map
    // value is taken as the block and refused below, without a look at "const".
    if (const auto it = reply.find("app_update"); it != reply.end() && !it->is_null()) {
        block = &*it;
    } else if (const auto legacy = reply.find("const"); legacy != reply.end() && legacy->is_object()) {
        if (const auto update = legacy->find("update"); update != legacy->end() && !update->is_null())
            block = &*update;
    }
    if (!block)
        return Json::object();
    // applyAndWait() catches this and returns it as a ConfigLoadFailure.
    if (!block->is_object())
        throw std::invalid_argument("configuration: the update block is not a map");
    return *block;
}

// Replaces the site list only after every entry has been checked, so a single entry that is not an
// object leaves the previous list in place.
void applyPopularSites()
{
    const std::optional<QString> raw = RemoteConfig::value(QStringLiteral("split_routing_popular_sites"));
    if (!raw)
        return;
    std::optional<Json> sites = decodeJson(raw);
    bool wellFormed = sites && sites->is_array();
    if (wellFormed) {
        for (const Json& site : *sites)
            wellFormed = wellFormed && site.is_object();
    }
    if (!wellFormed) {
        logDebug(LogMessage(QStringLiteral("split_routing_popular_sites is not a list of sites: ") + *raw));
        return;
    }
    // This refers to the list in the state, so the logos must be carried over before the new list
    // is moved into its place at the end.
    const Json& previous = state().popularSites;
    // Logos belong to the running app, not to the reply: they are carried over by site name, and a
    // logo the reply brings is overwritten. If the old list has "Google" with logo "g.png" and the
    // new one has "Google" and "Maps", the first keeps "g.png" and the second gets an empty text.
    for (Json& site : *sites) {
        Json logo = "";
        const QString name = site.contains("name") ? textForm(site["name"]) : QString();
        for (const Json& old : previous) {
            if (old.is_object() && old.contains("name") && textForm(old["name"]) == name) {
                logo = old.contains("logo") ? old["logo"] : Json("");
                break;
            }
        }
        site["logo"] = logo.is_null() ? Json("") : logo;
    }
    state().popularSites = std::move(*sites);
}

// The language is taken by value because this coroutine is spawned and can outlive the frame that
// passed it.
QCoro::Task<void> loadAdsThenNotify(OptionalTimeout timeout, QString language)
{
    const bool changed = co_await configSeams().loadAds(timeout, language);
    if (changed)
        configSeams().notifyLocaleListeners();
}

// Like the three coroutines after it, this one owns its service through a shared_ptr and its data
// by value, since it is spawned and may still run after the caller has returned.
QCoro::Task<void> storeReply(std::shared_ptr<SecureStore> store, QString text)
{
    co_await store->write(QString::fromLatin1(RemoteConfig::kStoredReplyKey), std::move(text));
}

QCoro::Task<void> storeNextReload(std::shared_ptr<Preferences> preferences, QString text)
{
    co_await preferences->setString(QString::fromLatin1(RemoteConfig::kNextReloadKey), std::move(text));
}

QCoro::Task<void> applySessionTimeout(std::shared_ptr<AnalyticsService> analytics, Json values)
{
    co_await analytics->applySessionTimeout(std::move(values));
}

QCoro::Task<void> applyRemoteLogSettings(std::shared_ptr<RemoteLogService> remoteLog, Json values)
{
    co_await remoteLog->applySettings(std::move(values));
}

// Declared early because refreshTick() and armRefreshTimer() lead to each other.
void armRefreshTimer();

// One beat of the refresh. It does not decide itself whether to reload: it passes the interval as
// the maximum age and load() checks it against the fetch marker.
QCoro::Task<void> refreshTick()
{
    RemoteConfig::LoadOptions options;
    options.maxAge = minutes(RemoteConfig::refreshMinutes());
    // The failure is the caller's to report; the timer simply tries again next tick.
    std::exception_ptr failure;
    try {
        co_await RemoteConfig::load(options);
    } catch (...) {
        failure = std::current_exception();
    }
    // The timer is single-shot, so without this the beat would end after one tick. It runs before
    // the rethrow so that a failure cannot skip it, and a timer that apply() armed meanwhile is
    // cancelled there first.
    armRefreshTimer();
    if (failure)
        std::rethrow_exception(failure);
}

// When the configuration of the current language goes stale, in microseconds since the
// epoch: the last fetch plus the interval. None when a tick would reload at once (nothing
// fetched yet) or could not tell (no client): the next tick decides. A fetch in flight
// changes nothing: when it succeeds its apply arms the timer again, and a tick that
// meets it does nothing and arms the next one.
std::optional<qint64> refreshDueMicroseconds()
{
    const auto client = serviceLocator().getIfReady<ApiClient>();
    const QString marker = QString::fromLatin1(RemoteConfig::kMarker);
    if (!client)
        return std::nullopt;
    const std::optional<DateTime> fetched = client->fetchMarkers().marker(marker, appLanguage());
    if (!fetched)
        return std::nullopt;
    // The cast makes the product 64 bits wide: 60 minutes are already 3,600,000,000 microseconds,
    // more than a 32-bit int holds.
    return fetched->microsecondsSinceEpoch() + qint64(RemoteConfig::refreshMinutes()) * 60 * 1000 * 1000;
}

// One single-shot timer for the first tick of the beat at which the configuration is
// stale (a tick reloads when the last fetch plus the interval lies before it), so the same
// reloads happen as with a tick every 60 seconds, without the idle wake-ups in between.
void armRefreshTimer()
{
    State& s = state();
    // Without an origin the beat was never started, as in a headless run, and scheduleRefresh()
    // may still call this.
    if (!s.tickOrigin)
        return;
    const qint64 tickMs = milliseconds(RemoteConfig::kRefreshTick).count();
    const qint64 nowMonotonic = clock().elapsed().count();
    const qint64 origin = s.tickOrigin->count();
    // The first tick strictly after now. With 60,000 ms ticks, an origin of 10,000 and a present
    // of 135,000, 125,000 / 60,000 is 2, so tick 3 is chosen; it falls at 190,000, which is 55,000
    // ms away.
    qint64 tick = (nowMonotonic - origin) / tickMs + 1;
    if (const std::optional<qint64> due = refreshDueMicroseconds()) {
        // The beat runs on monotonic time but the fetch marker is wall-clock time, so the tick is
        // translated before the two are compared.
        const qint64 wallAtTickUs = (clock().nowMs() + origin + tick * tickMs - nowMonotonic) * 1000;
        // Skips ahead to the first tick strictly after the due time. If the due time lies 100 s
        // past this tick, 100 / 60 gives 1, plus 1 makes two ticks more, 120 s later. A tick
        // exactly at the due time moves on by one.
        if (wallAtTickUs <= *due)
            tick += (*due - wallAtTickUs) / (tickMs * 1000) + 1;
    }
    // Cancelled first, so repeated arming leaves one pending tick.
    s.refreshTimer.cancel();
    s.refreshTimer =
        clock().singleShot(milliseconds(origin + tick * tickMs - nowMonotonic), [] { spawn(refreshTick()); });
}

// Runs when the client calls its reloadConfigByServerTimes hook. It sets no maximum age and asks
// for the staleness check to use the server times, which apply() passes on from "last_modified".
QCoro::Task<void> reloadByServerTimes()
{
    RemoteConfig::LoadOptions options;
    options.useServerTimes = true;
    co_await RemoteConfig::load(options);
}

} // namespace

QString configValueText(const Json& value)
{
    QString text = textForm(value);
    // The search text is a backslash followed by the letter n, two characters that are turned into
    // one real line break.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return text;
}

// The map behind this reference is replaced by the next setConfigMap(), so a caller must copy an
// entry that it needs after a co_await.
const Json& RemoteConfig::values()
{
    return state().values;
}

std::optional<QString> RemoteConfig::value(const QString& key)
{
    const Json& values = state().values;
    const auto it = values.find(toUtf8String(key));
    // setConfigMap() stores texts and nulls; a null entry reads as absent here, which is what
    // makes the defaults in apply() take effect for it.
    if (it == values.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string&>());
}

std::optional<Json> RemoteConfig::jsonValue(const QString& key)
{
    return decodeJson(value(key));
}

const std::map<QString, Json>& RemoteConfig::replies()
{
    return state().replies;
}

std::optional<Json> RemoteConfig::reply(const QString& language)
{
    const auto it = state().replies.find(language);
    if (it == state().replies.end())
        return std::nullopt;
    return it->second;
}

void RemoteConfig::rememberReply(const QString& language, Json reply)
{
    state().replies[language] = std::move(reply);
}

const Json& RemoteConfig::updateInfo() { return state().updateInfo; }
void RemoteConfig::setUpdating(bool updating) { state().updateInfo["isUpdating"] = updating; }
bool RemoteConfig::reviewMode() { return state().reviewMode; }
const Json& RemoteConfig::routingModes() { return state().routingModes; }
bool RemoteConfig::regionMasking() { return state().regionMasking; }
const QString& RemoteConfig::anonymousStartPage() { return state().anonymousStartPage; }
bool RemoteConfig::couponsEnabled() { return state().couponsEnabled; }
const QString& RemoteConfig::officialWebDomain() { return state().officialWebDomain; }
qint64 RemoteConfig::popupDisplayLimit() { return state().popupDisplayLimit; }
const Json& RemoteConfig::popularSites() { return state().popularSites; }
int RemoteConfig::refreshMinutes() { return state().refreshMinutes; }

void RemoteConfig::setPopularSiteLogo(std::size_t index, const QString& logo)
{
    Json& sites = state().popularSites;
    // The list may have been replaced by a shorter one since the caller picked the index, so an
    // index past the end is ignored.
    if (index < sites.size() && sites[index].is_object())
        sites[index]["logo"] = toUtf8String(logo);
}
// Does not arm the timer again. The new number counts from the next tick or arming on, and
// scheduleRefresh() compares the configured interval with it.
void RemoteConfig::setRefreshMinutes(int minutes) { state().refreshMinutes = minutes; }

// The entries have no "logo" key; applyPopularSites() reads that as an empty logo.
Json RemoteConfig::builtInPopularSites()
{
    const auto site = [](const char* name, std::initializer_list<const char*> hosts) {
        Json entry = Json::object();
        entry["name"] = name;
        Json aliases = Json::array();
        for (const char* host : hosts)
            aliases.push_back(host);
        entry["aliasURL"] = std::move(aliases);
        entry["matchType"] = "contains";
        return entry;
    };
    Json sites = Json::array();
    sites.push_back(site("Google", {"google.com", "google.com.hk", "gstatic.com"}));
    sites.push_back(site("YouTube", {"youtube.com", "ytimg.com"}));
    sites.push_back(site("Facebook", {"facebook.com", "fbcdn.net"}));
    return sites;
}

// Replaces all values at once, so a key that the new reply lacks becomes absent. A "config" that
// is not an object is passed over in favour of "const"."kv"; with neither, the map holds just
// "currentLang".
void RemoteConfig::setConfigMap(const Json& reply, const std::optional<QString>& language)
{
    const Json* source = nullptr;
    if (reply.is_object()) {
        const auto config = reply.find("config");
        const auto legacy = reply.find("const");
        if (config != reply.end() && config->is_object()) {
            source = &*config;
        } else if (legacy != reply.end() && legacy->is_object()) {
            if (const auto kv = legacy->find("kv"); kv != legacy->end() && kv->is_object())
                source = &*kv;
        }
    }
    Json values = Json::object();
    if (source) {
        for (const auto& [key, entry] : source->items())
            values[key] = entry.is_null() ? Json() : Json(toUtf8String(configValueText(entry)));
    }
    // Written after the loop, so it wins over an entry of the same name in the reply.
    values["currentLang"] = toUtf8String(language.value_or(appLanguage()));
    state().values = std::move(values);
}

std::optional<QCoro::Task<void>> RemoteConfig::apply(const Json& reply, const QString& language,
                                                     bool awaitNotifications, OptionalTimeout timeout)
{
    // setConfigMap() has to come first, because the steps after it read the new configuration
    // through value() and jsonValue().
    State& s = state();
    ConfigSeams& seams = configSeams();

    // 1-2: the values, then the update block with the run-time flag kept in front.
    setConfigMap(reply, language);
    const Json block = reply.is_object() ? updateBlockOf(reply) : Json::object();
    // Built anew so that keys of the previous update block do not linger; the flag is copied over
    // because setUpdating() sets it at run time.
    Json info = Json::object();
    const auto wasUpdating = s.updateInfo.find("isUpdating");
    info["isUpdating"] = wasUpdating != s.updateInfo.end() && wasUpdating->is_boolean() ? *wasUpdating : Json(false);
    for (const auto& [key, entry] : block.items())
        info[key] = entry;
    s.updateInfo = std::move(info);

    // 3-4
    ApiHosts::setApiVersion(value(QStringLiteral("api_version")).value_or(QStringLiteral("3")).toLower());
    s.reviewMode = isFeatureEnabledHere(QStringLiteral("app_review_switch"));

    // 5-6
    if (const std::optional<Json> modes = jsonValue(QStringLiteral("routing_modes")); modes && modes->is_object())
        s.routingModes = *modes;
    // Called even if this reply had no routing modes, and after the assignment, since the hook
    // works from routingModes().
    seams.loadSplitCapabilities();

    // 7-8
    if (const std::optional<Json> masking = firstChannelMatch(QStringLiteral("node_region_masking")))
        s.regionMasking = isTruthy(*masking);
    if (const std::optional<Json> page = firstChannelMatch(QStringLiteral("anonymous_start_page")))
        s.anonymousStartPage = page->is_null() ? QStringLiteral("login") : textForm(*page);

    // 9
    s.couponsEnabled = isTruthy(value(QStringLiteral("enable_coupon")));
    s.officialWebDomain = value(QStringLiteral("official_web_domain")).value_or(QString());
    // A limit that is absent or no integer gives the default, not the limit of the previous
    // configuration.
    const std::optional<QString> limit = value(QStringLiteral("popup_display_limit"));
    const std::optional<qint64> parsedLimit = limit ? parseInteger(*limit) : std::nullopt;
    s.popupDisplayLimit = parsedLimit.value_or(kDefaultPopupDisplayLimit);

    // 10
    applyPopularSites();

    // 11
    seams.loadInternetTestConfig();
    // The service gets its own copy of the values, so a later apply() cannot change them while it
    // is still working.
    if (const auto remoteLog = serviceLocator().getIfReady<RemoteLogService>())
        spawn(applyRemoteLogSettings(remoteLog, s.values));
    seams.loadRemoteMenus();

    // 12
    const auto client = serviceLocator().getIfReady<ApiClient>();
    // A reply without "last_modified" leaves the client's server times as they are.
    if (client && reply.is_object()) {
        if (const auto times = reply.find("last_modified"); times != reply.end())
            client->updateServerTimes(*times, /*clear=*/true);
    }

    // 13: loads that follow a new configuration, only with a view and a host to ask.
    if (seams.hasViewContext() && ApiHosts::hostAnswered()) {
        seams.fetchInAppMessages(language, timeout);
        seams.loadRemoteTranslations(language, timeout);
        // Not awaited: the listeners are notified below in any case, and a second time when the
        // ads arrive and differ.
        spawn(loadAdsThenNotify(timeout, language));
        seams.loadNodeRegions(language, timeout);
        seams.loadTours(timeout, language);
        seams.notifyLocaleListeners();
    }

    // 14-16
    seams.mergeHostLists(value(QStringLiteral("hub_domains")), value(QStringLiteral("hub_needles")));
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(applySessionTimeout(analytics, s.values));
    // Needs the new values for the interval, and the fetch marker that fetchAndApply() set before
    // it called apply().
    scheduleRefresh();

    // 17-18
    QCoro::Task<void> notifications = seams.scheduleConfiguredNotifications();
    seams.clearFailedAdUnits();
    // A QCoro task starts when it is created, so scheduling has already begun. The flag only
    // decides whether the caller receives the task to wait for or it is left to run detached.
    if (awaitNotifications)
        return std::optional<QCoro::Task<void>>(std::move(notifications));
    spawn(std::move(notifications));
    return std::nullopt;
}

void RemoteConfig::scheduleRefresh()
{
    // Reads the interval from the current values: "30" gives 30 minutes, while "0" or an absent
    // entry gives the default.
    State& s = state();
    const std::optional<QString> configured = value(QStringLiteral("config_update_interval"));
    const std::optional<qint64> parsed = configured ? parseInteger(*configured) : std::nullopt;
    // An interval that does not fit the setting counts as no integer.
    const int interval = parsed && *parsed >= 1 && *parsed <= std::numeric_limits<int>::max()
        ? static_cast<int>(*parsed)
        : kDefaultRefreshMinutes;
    // A changed interval starts a new beat from now; an unchanged one keeps the old beat. The
    // number is stored before the start because arming computes the due time from it.
    if (interval != s.refreshMinutes) {
        s.refreshMinutes = interval;
        startConfigRefreshTimer();
    } else {
        // A reload moved the next due time.
        armRefreshTimer();
    }

    const auto client = serviceLocator().getIfReady<ApiClient>();
    std::optional<DateTime> fetched;
    if (client)
        fetched = client->fetchMarkers().marker(QString::fromLatin1(kMarker), appLanguage());
    // Without a fetch marker the present stands in for the last fetch.
    const DateTime base = fetched.value_or(
        DateTime::fromMillisecondsSinceEpoch(clock().nowMs(), /*utc=*/false).value_or(DateTime()));
    // Three minutes short of the interval: a fetch at 12:00 with an interval of 30 stores 12:27.
    // The timer does not read this time; it works from the marker.
    const std::optional<DateTime> next = base.addMicroseconds(qint64(interval - 3) * 60 * 1000 * 1000);
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    if (next && preferences)
        spawn(storeNextReload(preferences, localDateTimeText(next->toLocal())));
}

void RemoteConfig::startConfigRefreshTimer()
{
    // Returning before the origin is set keeps the beat off for good in a headless run: later
    // calls of armRefreshTimer() do nothing and refreshTimerActive() stays false.
    if (configSeams().runningHeadless())
        return;
    State& s = state();
    s.tickOrigin = clock().elapsed();
    armRefreshTimer();
}

bool RemoteConfig::refreshTimerActive()
{
    // Between a tick and the end of its reload no timer is armed; the beat still runs.
    return state().tickOrigin.has_value();
}

namespace {

// The reason a configuration answer is refused with: the one it gives, or else what is wrong
// with it, so a failed load always says why.
QString notOkReason(const std::optional<Json>& answer)
{
    if (!answer || !answer->is_object())
        return QStringLiteral("The configuration answer is not a JSON object");
    const QString given = textOfKey(*answer, "reason").value_or(QString());
    if (!given.isEmpty())
        return given;
    if (!answer->contains("status"))
        return QStringLiteral("The configuration answer has no status");
    return QStringLiteral("The configuration answer's status is not \"ok\"");
}

} // namespace

QCoro::Task<Json> RemoteConfig::fetch(std::shared_ptr<ApiClient> client, std::optional<QString> host,
                                      std::optional<bool> cacheOnError, QString requestState,
                                      OptionalTimeout timeout, QString token)
{
    Json body = Json::object();
    body["active"] = configSeams().appInForeground();
    body["token"] = toUtf8String(token);
    if (!requestState.isEmpty())
        body["state"] = toUtf8String(requestState);

    // An explicit host also decides which of the two paths is used, since hosts differ in kind;
    // otherwise the kind of the current API host counts.
    const bool viaHost = host && !host->isEmpty();
    const QString kind = viaHost ? ApiHosts::kindOf(*host) : ApiHosts::apiKind();
    QString path = chooseApiPath(QStringLiteral("/light/dispatch/v2?cmd=const"),
                                 QStringLiteral("/api/v3/configurations"), kind);
    RequestOptions options;
    options.body = std::move(body);
    options.timeout = timeout;
    if (viaHost) {
        // The path becomes a full address here, so the options must say so and name the host.
        path = *host + path;
        options.absolute = true;
        options.host = *host;
    }

    const Json envelope = co_await client->request(path, std::move(options));
    const auto error = envelope.find("error");
    // The server answered, so an answer whose status is not "ok" is thrown with its reason and the
    // stored reply is not tried.
    if (error == envelope.end()) {
        const auto data = envelope.find("data");
        if (data != envelope.end() && data->is_object() && textOfKey(*data, "status") == QStringLiteral("ok"))
            co_return *data;
        const std::optional<Json> answer = data != envelope.end() ? std::optional<Json>(*data) : std::nullopt;
        const QString reason = notOkReason(answer);
        throw ApiException(reason, reason, answer);
    }

    // Unless the caller decides, the stored reply is used only while no host has answered. It is
    // the text that storeReply() wrote after an earlier fetch, and the caller cannot tell it from
    // a fresh one.
    if (cacheOnError.value_or(!ApiHosts::hostAnswered())) {
        if (const auto store = serviceLocator().getIfReady<SecureStore>()) {
            const std::optional<Json> stored = co_await store->readJson(QString::fromLatin1(kStoredReplyKey));
            if (stored && stored->is_object())
                co_return *stored;
        }
    }
    // Reached when no stored reply was returned. It goes back to the version that apply() assumes
    // when a configuration names none.
    ApiHosts::setApiVersion(QStringLiteral("3"));
    throw ApiException::fromErrorMap(*error);
}

namespace {

// Applies a reply and waits for what the apply step hands back; failures as a value.
QCoro::Task<std::optional<ConfigLoadFailure>> applyAndWait(Json reply, QString language,
                                                           RemoteConfig::LoadOptions options)
{
    // The exception becomes a value, so load() can clear its in-flight flag in plain sequence
    // without a catch of its own.
    std::exception_ptr failure;
    try {
        std::optional<QCoro::Task<void>> notifications =
            RemoteConfig::apply(reply, language, options.awaitNotifications, options.timeout);
        if (notifications)
            co_await *notifications;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return ConfigLoadFailure{failure};
    co_return std::nullopt;
}

// Steps 2 to 5 of a due load: fetch, store, mark, keep and apply.
QCoro::Task<std::optional<ConfigLoadFailure>> fetchAndApply(std::shared_ptr<ApiClient> client, QString language,
                                                            RemoteConfig::LoadOptions options)
{
    const std::optional<SignedInUserView> user = configSeams().signedInUser();
    const QString token = user ? user->token : QString();
    Json fetched;
    std::exception_ptr failure;
    try {
        fetched = co_await RemoteConfig::fetch(client, options.host, options.cacheOnError, options.state,
                                               options.timeout, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Leaves before anything is stored or marked, so a failed fetch keeps the old reply and the
    // marker, and a later tick can try again.
    if (failure)
        co_return ConfigLoadFailure{failure};

    if (const auto store = serviceLocator().getIfReady<SecureStore>())
        spawn(storeReply(store, toQString(fetched.dump())));
    // Must precede the apply step: scheduleRefresh() reads this marker for the next due time and
    // would otherwise see the previous fetch.
    client->markFetched(QString::fromLatin1(RemoteConfig::kMarker), QString(), false, language);
    // Keeps a copy, since the next line moves the reply away.
    RemoteConfig::rememberReply(language, fetched);
    co_return co_await applyAndWait(std::move(fetched), std::move(language), std::move(options));
}

} // namespace

// load() returns its failure as a value, and it is dropped here, so the caller learns only that
// the attempt has ended.
QCoro::Task<void> RemoteConfig::refresh(std::optional<std::chrono::milliseconds> maxAge)
{
    LoadOptions options;
    options.maxAge = maxAge;
    auto loading = load(std::move(options));
    const std::optional<ConfigLoadFailure> failure = co_await std::move(loading);
    (void)failure;
}

QCoro::Task<std::optional<ConfigLoadFailure>> RemoteConfig::load(LoadOptions options)
{
    // Read once, so that the staleness check, the fetch and the marker all concern the same
    // language even if the app switches while this waits.
    const QString language = appLanguage();
    const std::shared_ptr<ApiClient> client = serviceLocator().getIfReady<ApiClient>();
    if (!client)
        co_return ConfigLoadFailure{std::make_exception_ptr(std::logic_error("configuration load without an API client"))};
    const QString marker = QString::fromLatin1(kMarker);

    const bool due = client->isStale(marker, QString(), options.useServerTimes, options.maxAge,
                                     /*notStaleWithoutServerTime=*/false, language);
    // Nothing is requested here. With reapplyCached the remembered reply is applied again; if
    // there is none for this language, the load counts as done.
    if (!due) {
        const std::optional<Json> cached = options.reapplyCached ? reply(language) : std::nullopt;
        if (!cached)
            co_return std::nullopt;
        co_return co_await applyAndWait(*cached, language, options);
    }

    // The flag covers the fetch and the apply step. Failures of both come back as a value, so the
    // line that clears it is reached for them too.
    client->setInFlight(marker, true);
    const std::optional<ConfigLoadFailure> failure = co_await fetchAndApply(client, language, options);
    client->setInFlight(marker, false);
    if (failure)
        co_return failure;
    if (appLanguage() == language)
        co_return std::nullopt;

    // The language changed while this one was fetched: the new one gets its own.
    LoadOptions again;
    // Age, server times and reapplyCached stay at their defaults, so the new language is judged by
    // its own marker. If a load began in "en" and the app switched to "de" meanwhile, the "en"
    // reply is applied and then "de" is loaded; this repeats until the language holds still during
    // a load.
    again.timeout = options.timeout;
    again.cacheOnError = options.cacheOnError;
    again.awaitNotifications = options.awaitNotifications;
    again.state = options.state;
    again.host = options.host;
    co_return co_await load(std::move(again));
}

void RemoteConfig::resetForTesting()
{
    State& s = state();
    // Cancelled before the state is replaced, so no tick of the old beat reaches the fresh state.
    // The hooks are separate and need resetConfigSeams().
    s.refreshTimer.cancel();
    s = State{};
}

void connectRemoteConfig(ApiClient& client)
{
    // The hooks capture nothing, so they see the configuration as it is when the client calls them
    // and depend on no object's lifetime.
    client.context().remoteConfigValue = [](const QString& key) { return RemoteConfig::value(key); };
    client.context().reloadConfigByServerTimes = [] { spawn(reloadByServerTimes()); };
}

} // namespace velmor::app
