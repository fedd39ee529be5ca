// The controller's view of the user's own network: the public IP (STUN first, then the
// IP echo, country and IP-information services), the ISP behind it (the service's lookup,
// cached for a day across restarts) and the country handed to the country selection.
// Nothing here starts while the tunnel is up: the tunnel would hide the user's network.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/connection/model/ip_information.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"

#include <QPointer>
#include <QUrl>

#include <exception>
#include <stdexcept>
#include <utility>

namespace velmor::app {

namespace {

using namespace std::chrono_literals;

const QString kIpMetaCacheKey = QStringLiteral("ip_meta_cache");
// Used by publicIpChain when its caller gives no timeout; it applies to each HTTP lookup, not to
// the chain as a whole.
constexpr std::chrono::milliseconds kLookupDefaultTimeout{30000};
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

bool isWithinDay(const std::optional<qint64>& at)
{
    // A missing time counts as stale, and so does an entry exactly 24 hours old, since the
    // comparison is strict.
    return at && clock().nowMs() - *at < kDayMs;
}

QString failureText(const std::exception_ptr& error)
{
    // Rethrowing is the way to reach the type behind an exception_ptr. ApiException is caught
    // first so that its own text form is used, and the last handler covers thrown values that are
    // no std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

Json failureReply(const std::exception_ptr& error)
{
    // Gives a thrown failure the same shape as a service's error reply, so that reportIpGeoError
    // reads both in one way.
    return Json{{"error", {{"reason", toUtf8String(failureText(error))}}}};
}

} // namespace

// ---------------------------------------------------------------- state

CountrySelection& ConnectionController::countries() const
{
    return m_countries ? *m_countries : countrySelection();
}

// The current value wins; once it is cleared, the last non-empty one serves readers until a new
// lookup succeeds. The ISP and its keyword follow the same rule, each on its own.
QString ConnectionController::effectivePublicIp() const { return m_publicIp.isEmpty() ? m_lastPublicIp : m_publicIp; }

QString ConnectionController::effectiveIsp() const { return m_isp.isEmpty() ? m_lastIsp : m_isp; }

QString ConnectionController::effectiveIspKeyword() const
{
    return m_ispKeyword.isEmpty() ? m_lastIspKeyword : m_ispKeyword;
}

void ConnectionController::setPublicIp(const QString& ip)
{
    // An empty IP clears only the current value and leaves the last known one. No signal is sent
    // from here; setIsp is the one that emits changed().
    m_publicIp = ip;
    if (!ip.isEmpty())
        m_lastPublicIp = ip;
}

void ConnectionController::setIsp(const QString& isp, const QString& keyword)
{
    m_isp = isp;
    if (!isp.isEmpty())
        m_lastIsp = isp;
    m_ispKeyword = keyword;
    if (!keyword.isEmpty())
        m_lastIspKeyword = keyword;
    // Emitted after both pairs are set, so that a listener doesn't see a new ISP beside the old
    // keyword.
    emit changed();
}

void ConnectionController::clearIpState()
{
    // The last known values stay, and the effective getters fall back to them. Dropping the ISP
    // lookup doesn't strand its waiters: they hold their own copy of the completer, which
    // runIspFetch still completes.
    m_publicIp.clear();
    m_isp.clear();
    m_ispKeyword.clear();
    m_ispLookup.reset();
}

// ---------------------------------------------------------------- detection

QCoro::Task<void> ConnectionController::lookUpPublicIp(std::optional<std::chrono::milliseconds> timeout)
{
    if (m_tunneled)
        co_return;
    // A running lookup is joined, not repeated, so a second caller waits on the first caller's
    // timeout and its own is not used. The completer must be set before the spawn, because
    // runDetection starts at once and reads it.
    if (!m_publicIpLookup) {
        m_publicIpLookup = Completer<void>();
        spawn(runDetection(timeout));
    }
    // Checked again because a detection that finishes without suspending has already reset the
    // member. The copy keeps the completer alive if the member is reset or replaced during the
    // wait.
    if (m_publicIpLookup) {
        const Completer<void> pending = *m_publicIpLookup;
        co_await pending;
    }
}

QCoro::Task<void> ConnectionController::runDetection(std::optional<std::chrono::milliseconds> timeout)
{
    // Copied before the first wait: by the end the member may hold another completer, or the
    // controller may be gone. The waiters are woken in either case.
    const Completer<void> done = *m_publicIpLookup;
    const QPointer<ConnectionController> self(this);
    auto detection = detectIpAndCountry(/*retry=*/false, timeout);
    co_await std::move(detection);
    // The member is reset before the completer is completed, so a woken waiter that asks again
    // starts a new detection instead of joining the finished one.
    if (self)
        m_publicIpLookup.reset();
    Completer<void> finished = done;
    finished.complete();
}

QCoro::Task<void> ConnectionController::refreshPublicIpAfterNetworkChange()
{
    if (m_tunneled)
        co_return;
    // Unlike lookUpPublicIp, this doesn't join a running lookup but puts its own completer in
    // place, since a result begun on the old network may no longer apply. Later callers then wait
    // for this one.
    Completer<void> done;
    m_publicIpLookup = done;
    const QPointer<ConnectionController> self(this);
    auto detection = detectIpAndCountry(/*retry=*/true);
    co_await std::move(detection);
    if (self)
        m_publicIpLookup.reset();
    done.complete();
}

void ConnectionController::scheduleIpRefresh()
{
    if (m_tunneled || m_publicIpLookup)
        return;
    // The completer is set before the delay begins, so further calls during the delay return
    // early, and lookUpPublicIp and awaitIsp wait for the refresh to come.
    Completer<void> done;
    m_publicIpLookup = done;
    spawn(runScheduledIpRefresh(done));
}

QCoro::Task<void> ConnectionController::runScheduledIpRefresh(Completer<void> done)
{
    const QPointer<ConnectionController> self(this);
    auto waiting = delay(kIpRefreshDelay);
    co_await std::move(waiting);
    if (self) {
        auto refreshing = refreshPublicIpAfterNetworkChange();
        co_await std::move(refreshing);
        // The refresh resets the member itself unless the tunnel came up during the delay; then it
        // returns at once, and this reset removes the scheduled completer. Without it, later
        // lookups would join one that has already ended.
        if (self)
            m_publicIpLookup.reset();
    }
    done.complete();
}

QCoro::Task<void> ConnectionController::detectIpAndCountry(bool retry, std::optional<std::chrono::milliseconds> timeout)
{
    auto chain = publicIpChain(timeout);
    std::pair<QString, QString> found = co_await std::move(chain);
    if (retry) {
        // Retries run only while the country is missing, after waits of 2, 4 and 6 seconds, so the
        // chain runs at most four times. If the tunnel comes up during a wait, the whole result is
        // dropped, including an IP already found.
        for (int round = 1; round <= 3 && found.second.isEmpty(); ++round) {
            auto wait = delay(std::chrono::seconds(2 * round));
            co_await std::move(wait);
            if (m_tunneled)
                co_return;
            auto again = publicIpChain(timeout);
            found = co_await std::move(again);
        }
    }
    const auto& [country, ip] = found;
    // The ISP lookup is started but not awaited, so the detection can end before the ISP is known;
    // awaitIsp waits for it through m_ispLookup. An IP without a country still gets its ISP.
    if (!ip.isEmpty())
        spawn(lookUpIsp(ip));
    if (!country.isEmpty() && !m_tunneled)
        countries().setDetectedCountry(country);
}

std::vector<StunServer> ConnectionController::stunServerList() const
{
    return stunServers(remoteValue(QStringLiteral("stun_servers")), m_publicIpServices.builtInStunServers);
}

QCoro::Task<QString> ConnectionController::stunPublicIp()
{
    // The app:: prefix is needed: inside the class the plain name finds this member, which hides
    // the free function.
    auto search = app::stunPublicIp(stunServerList(), m_stunResolver);
    co_return co_await std::move(search);
}

QCoro::Task<std::pair<QString, QString>> ConnectionController::publicIpChain(
    std::optional<std::chrono::milliseconds> timeout)
{
    // Each of the three HTTP lookups is given the full limit, so the default allows them 90
    // seconds together, with the STUN search on top.
    const std::chrono::milliseconds limit = timeout.value_or(kLookupDefaultTimeout);
    auto stun = stunPublicIp();
    QString ip = co_await std::move(stun);
    if (ip.isEmpty()) {
        auto echo = ipEchoLookup(limit);
        ip = co_await std::move(echo);
    }
    // The result is a pair of country and IP, in that order. With an IP and its country known, the
    // information service isn't asked at all.
    if (!ip.isEmpty()) {
        auto lookup = countryLookup(ip, limit);
        QString country = co_await std::move(lookup);
        if (!country.isEmpty())
            co_return std::pair<QString, QString>(std::move(country), std::move(ip));
    }
    auto infoLookup = ipInfoLookup(limit);
    const Json info = co_await std::move(infoLookup);
    // An IP found by STUN or the echo is kept, and the information service then supplies only the
    // country. If that lookup failed, info is an empty object and the missing parts come back
    // empty.
    if (ip.isEmpty())
        ip = entryText(info, "ip");
    co_return std::pair<QString, QString>(entryText(info, "country"), std::move(ip));
}

QCoro::Task<Json> ConnectionController::getLookup(QString url, std::chrono::milliseconds timeout)
{
    const std::shared_ptr<ApiClient> api = m_apiClientLookup ? m_apiClientLookup() : nullptr;
    // The client is looked up for each request and may be absent; the exception becomes a reported
    // failure in lookupReply.
    if (!api)
        throw std::runtime_error("No request client");
    GetOptions options;
    options.absolute = true;
    options.sign = false;
    options.commonFields = false;
    options.timeout = timeout;
    auto reply = api->get(std::move(url), std::move(options));
    co_return co_await std::move(reply);
}

void ConnectionController::reportIpGeoError(const QString& url, const Json& reply)
{
    const std::shared_ptr<RemoteLogService> service = m_remoteLogLookup ? m_remoteLogLookup() : nullptr;
    // An event is sent only when the service reports "get_ip_geo_error" and does not report
    // "api_error"; with both on, nothing is sent here.
    if (!service || service->isReported(QStringLiteral("api_error"))
        || !service->isReported(QStringLiteral("get_ip_geo_error")))
        return;
    const auto error = reply.find("error");
    QString reason = error != reply.end() ? entryText(*error, "reason") : QString();
    if (reason.isEmpty())
        reason = QStringLiteral("Unknown reason");
    Json event = Json::object();
    event["message"] = toUtf8String(QStringLiteral("Error fetching IP geo: ") + url);
    event["reason"] = toUtf8String(reason);
    spawn(service->report(std::move(event)));
}

QCoro::Task<std::optional<Json>> ConnectionController::lookupReply(QString url, std::chrono::milliseconds timeout)
{
    Json reply;
    std::exception_ptr failure;
    // A thrown exception and a reply with an "error" entry both end as a report and nullopt, so
    // the lookups built on this need no handler for a failed request. The url is passed as a copy
    // because the report still needs it.
    try {
        auto request = getLookup(url, timeout);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || reply.contains("error")) {
        reportIpGeoError(url, failure ? failureReply(failure) : reply);
        co_return std::nullopt;
    }
    co_return reply;
}

QCoro::Task<QString> ConnectionController::ipEchoLookup(std::chrono::milliseconds timeout)
{
    const QString url = m_publicIpServices.echoHost + QLatin1Char('/');
    auto lookup = lookupReply(url, timeout);
    const std::optional<Json> answer = co_await std::move(lookup);
    if (!answer)
        co_return QString();
    const Json& reply = *answer;
    // Trimmed because the IP later serves as a cache key and is compared with m_publicIp, where a
    // trailing line break would make it a different one.
    co_return entryText(reply, "data").trimmed();
}

QCoro::Task<QString> ConnectionController::countryLookup(QString ip, std::chrono::milliseconds timeout)
{
    // A country stored within the last day saves the request; an empty one counts as not cached.
    if (const std::optional<QString> cached = cachedCountryForIp(ip); cached && !cached->isEmpty())
        co_return *cached;
    // The IP may come from an outside answer: it goes into the path encoded.
    const QString url = m_publicIpServices.countryHost + QStringLiteral("/v1/ip/country/")
                        + QString::fromLatin1(QUrl::toPercentEncoding(ip));
    auto lookup = lookupReply(url, timeout);
    const std::optional<Json> answer = co_await std::move(lookup);
    if (!answer)
        co_return QString();
    const Json& reply = *answer;
    const QString country = entryText(reply, "data").trimmed();
    // An empty answer isn't stored, so the next call asks the service again.
    if (!country.isEmpty())
        storeCountryForIp(ip, country);
    co_return country;
}

QCoro::Task<Json> ConnectionController::ipInfoLookup(std::chrono::milliseconds timeout)
{
    const QString url = m_publicIpServices.infoHost + QStringLiteral("/json");
    auto lookup = lookupReply(url, timeout);
    const std::optional<Json> answer = co_await std::move(lookup);
    if (!answer)
        co_return Json::object();
    const Json& reply = *answer;
    std::optional<IpInformation> information = readIpInformation(reply.value("data", Json()));
    if (!information) {
        reportIpGeoError(url, Json{{"error", {{"reason", "Not a JSON object"}}}});
        co_return Json::object();
    }
    // Only the metadata is moved out; the IP and the country are still read below.
    mergeGlobalStatus("ip_metadata", std::move(information->metadata));
    if (!information->ip.isEmpty() && !information->country.isEmpty())
        storeCountryForIp(information->ip, information->country);
    co_return Json{{"ip", toUtf8String(information->ip)}, {"country", toUtf8String(information->country)}};
}

// ---------------------------------------------------------------- ISP

QCoro::Task<void> ConnectionController::lookUpIsp(QString ip)
{
    if (m_tunneled)
        co_return;
    // A new IP makes the current ISP and its pending lookup obsolete. The cache is saved here
    // because storeCountryForIp may have stored this IP's country while m_publicIp still held the
    // old one, and its own save writes only the entry of m_publicIp.
    if (ip != m_publicIp) {
        clearIpState();
        saveIpMetaCache(ip);
    }
    setPublicIp(ip);
    // After a change of IP this is empty, so the wait is for an earlier lookup of the same IP. If
    // that one succeeded, the cache check below answers without a second request; if it failed, a
    // new fetch starts.
    if (m_ispLookup) {
        const Completer<void> running = *m_ispLookup;
        co_await running;
    }
    const auto entry = m_ipMeta.find(ip);
    if (entry != m_ipMeta.end() && entry->second.isp && isWithinDay(entry->second.ispAt)) {
        setIsp(*entry->second.isp, entry->second.ispKeyword.value_or(QString()));
        // An already completed completer marks the ISP as settled, so awaitIsp passes its wait at
        // once.
        Completer<void> done;
        done.complete();
        m_ispLookup = done;
        co_return;
    }
    Completer<void> done;
    m_ispLookup = done;
    spawn(runIspFetch(ip, done));
    mergeGlobalStatus("ip_metadata", Json{{"ip", toUtf8String(m_publicIp)}});
}

QCoro::Task<void> ConnectionController::runIspFetch(QString ip, Completer<void> done)
{
    auto fetch = fetchIsp(std::move(ip));
    co_await std::move(fetch);
    // Reached after a failed request too, because fetchIsp swallows its exceptions; otherwise the
    // waiters would hang.
    done.complete();
}

QCoro::Task<void> ConnectionController::fetchIsp(QString ip)
{
    try {
        auto request = requestIspLookup(ip);
        const Json data = co_await std::move(request);
        // The entry is updated in place, so a country already stored for this IP keeps its own
        // value and time.
        IpMeta& meta = m_ipMeta[ip];
        meta.isp = entryText(data, "isp");
        meta.ispKeyword = entryText(data, "isp_keyword");
        meta.ispAt = clock().nowMs();
        // The public IP may have changed during the request. The answer is then kept in memory
        // under its own IP, but neither shown as the current ISP nor saved.
        if (m_publicIp == ip) {
            setIsp(*meta.isp, *meta.ispKeyword);
            saveIpMetaCache();
        }
    } catch (...) {
        // The ISP stays as it is; the last known one still serves the readers.
    }
}

QCoro::Task<Json> ConnectionController::requestIspLookup(QString ip)
{
    const std::shared_ptr<ApiClient> api = m_apiClientLookup ? m_apiClientLookup() : nullptr;
    if (!api)
        throw std::runtime_error("No request client");
    RequestOptions options;
    options.body = Json{{"ip", toUtf8String(ip)}};
    auto request = api->request(QStringLiteral("/api/v3/isp/lookup"), std::move(options));
    const Json reply = co_await std::move(request);
    // Two kinds of refusal become an ApiException: an "error" entry in the reply, and data whose
    // "status" is anything but "ok". An "error" that is no object is replaced by an empty one
    // before it is converted.
    if (const auto error = reply.find("error"); error != reply.end())
        throw ApiException::fromErrorMap(error->is_object() ? *error : Json::object());
    Json data = reply.value("data", Json::object());
    if (entryText(data, "status") != QLatin1String("ok"))
        throw ApiException(entryText(data, "reason"), entryText(data, "reason"));
    co_return data;
}

QCoro::Task<void> ConnectionController::awaitIsp()
{
    // A caller may stop waiting before the lookups end (a bounded wait), so the controller
    // can be gone when they do.
    QPointer<ConnectionController> self(this);
    if (m_publicIpLookup) {
        const Completer<void> pending = *m_publicIpLookup;
        co_await pending;
        if (!self)
            co_return;
    }
    // Run even when an ISP is known, so that an entry older than a day is fetched again. The task
    // starts at once and normally sets m_ispLookup before the next check; with the tunnel up it
    // returns without touching it.
    if (!m_publicIp.isEmpty())
        spawn(lookUpIsp(m_publicIp));
    if (m_ispLookup) {
        const Completer<void> running = *m_ispLookup;
        co_await running;
    } else if (m_isp.isEmpty() && m_publicIp.isEmpty()) {
        // With neither an IP nor an ISP, a detection has to come first. It starts the ISP lookup
        // itself once it finds an IP, which is why m_ispLookup is checked again afterwards.
        auto detection = lookUpPublicIp();
        co_await std::move(detection);
        if (!self)
            co_return;
        if (m_ispLookup) {
            const Completer<void> running = *m_ispLookup;
            co_await running;
        }
    }
}

// ---------------------------------------------------------------- the cache

void ConnectionController::storeCountryForIp(const QString& ip, const QString& country)
{
    IpMeta& meta = m_ipMeta[ip];
    meta.country = country;
    // The country and the ISP of one IP carry separate times, so one can expire while the other is
    // still used.
    meta.countryAt = clock().nowMs();
    saveIpMetaCache();
}

std::optional<QString> ConnectionController::cachedCountryForIp(const QString& ip) const
{
    const auto entry = m_ipMeta.find(ip);
    if (entry == m_ipMeta.end() || !entry->second.country || !isWithinDay(entry->second.countryAt))
        return std::nullopt;
    return entry->second.country;
}

void ConnectionController::saveIpMetaCache(std::optional<QString> ip)
{
    // Without an argument the entry of the current public IP is saved. Nothing is written when
    // there is no IP, no entry for it or no preferences.
    const QString key = ip.value_or(m_publicIp);
    const auto entry = m_ipMeta.find(key);
    if (key.isEmpty() || entry == m_ipMeta.end() || !m_preferences)
        return;
    const IpMeta& meta = entry->second;
    Json value = Json::object();
    if (meta.isp)
        value["isp"] = toUtf8String(*meta.isp);
    if (meta.ispKeyword)
        value["isp_keyword"] = toUtf8String(*meta.ispKeyword);
    if (meta.ispAt)
        value["isp_at"] = *meta.ispAt;
    if (meta.country)
        value["country"] = toUtf8String(*meta.country);
    if (meta.countryAt)
        value["country_at"] = *meta.countryAt;
    // The stored text holds this single IP and replaces what was there; entries of other IPs live
    // only in memory until the app ends.
    Json cache = Json::object();
    cache[toUtf8String(key)] = std::move(value);
    writePreferenceString(kIpMetaCacheKey.toLatin1().constData(), toQString(cache.dump()));
}

void ConnectionController::restoreIspFromCache()
{
    const std::optional<QString> stored = readPreferenceString(kIpMetaCacheKey.toLatin1().constData());
    if (!stored)
        return;
    const std::optional<Json> cache = parseJsonOrNone(stored->toStdString());
    if (!cache || !cache->is_object())
        return;
    // Entries are loaded whatever their age, because the day limit is checked when they are used.
    // One that is no object is skipped without losing the rest.
    for (const auto& [ipText, value] : cache->items()) {
        if (!value.is_object())
            continue;
        IpMeta meta;
        const auto time = [&value](const char* key) -> std::optional<qint64> {
            const auto it = value.find(key);
            // A time that is no integer counts as absent, which makes its value stale for
            // isWithinDay.
            if (it == value.end() || !it->is_number_integer())
                return std::nullopt;
            return it->get<qint64>();
        };
        const auto text = [&value](const char* key) -> std::optional<QString> {
            if (!value.contains(key) || value[key].is_null())
                return std::nullopt;
            return textForm(value[key]);
        };
        meta.isp = text("isp");
        meta.ispKeyword = text("isp_keyword");
        meta.ispAt = time("isp_at");
        meta.country = text("country");
        meta.countryAt = time("country_at");
        const QString ip = toQString(ipText);
        m_ipMeta[ip] = meta;
        // Only the last known values are filled; m_publicIp stays as it is, so the effective
        // getters have something to show before the first detection. With several entries the last
        // one read wins.
        m_lastPublicIp = ip;
        m_lastIsp = meta.isp.value_or(QString());
        m_lastIspKeyword = meta.ispKeyword.value_or(QString());
    }
}

} // namespace velmor::app
