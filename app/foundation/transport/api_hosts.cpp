/*
 * Keeps the list of API hosts and pages, the current host and the latest probe result per host,
 * and picks hosts from them. Saved lists come from storage, are merged with configured entries and
 * are written back; working lists start as a copy of the saved ones and then change separately.
 * Recorded probes drive both the sort order of the saved hosts and the choice of the fastest host,
 * which normally has to be in the working list. Everything lives in one process-wide registry, so
 * loading the saved lists has to come before the first read of the working lists for the loaded
 * entries to appear there.
 */
#include "app/foundation/transport/api_hosts.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_host_registry.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/tls_trust.h"

#include <algorithm>
#include <set>

namespace velmor::app {

namespace detail {

HostRegistry& hostRegistry()
{
    static HostRegistry instance;
    return instance;
}

// The copy is taken once. Later changes to savedHosts do not reach a working list that has already
// been read or set.
QStringList& mutableWorkingHosts()
{
    HostRegistry& r = hostRegistry();
    if (!r.workingHosts)
        r.workingHosts = r.savedHosts;
    return *r.workingHosts;
}

QStringList& mutableWorkingPages()
{
    HostRegistry& r = hostRegistry();
    if (!r.workingPages)
        r.workingPages = r.savedPages;
    return *r.workingPages;
}

// The pointer leads into the probes vector, so adding a record for a new host can invalidate it;
// use it at once and do not keep it.
ProbeRecord* mutableProbeRecord(const QString& host)
{
    for (ProbeRecord& record : hostRegistry().probes) {
        if (record.host == host)
            return &record;
    }
    return nullptr;
}

} // namespace detail

namespace {

using detail::hostRegistry;

// Takes the service by value so that the coroutine frame keeps it alive until the call ends, as
// nobody awaits this task.
QCoro::Task<void> setDefaultsDetached(std::shared_ptr<AnalyticsService> service, Json parameters)
{
    co_await service->setDefaultParameters(std::move(parameters));
}

QCoro::Task<void> writeDetached(std::shared_ptr<SecureStore> store, QString key, QString value)
{
    // A failed write is absorbed by the store; the list in memory stays as it is.
    (void)co_await store->write(std::move(key), std::move(value));
}

// Stores the list as the text of a JSON array, the shape listOfTexts() accepts on the next load.
// Without a ready store nothing is written and the list lives in memory only.
void writeList(const char* key, const QStringList& list)
{
    const auto store = serviceLocator().getIfReady<SecureStore>();
    if (!store)
        return;
    Json array = Json::array();
    for (const QString& entry : list)
        array.push_back(toUtf8String(entry));
    spawn(writeDetached(store, QString::fromLatin1(key), toQString(array.dump())));
}

std::optional<QString> fastestWhere(bool messageHostsOnly)
{
    const detail::HostRegistry& r = hostRegistry();
    const QStringList& working = detail::mutableWorkingHosts();
    std::optional<QString> best;
    qint64 bestDuration = 0;
    for (const ProbeRecord& record : r.probes) {
        if (!working.contains(record.host) || record.status != ProbeRecord::Status::Answered || !record.durationMs)
            continue;
        if (messageHostsOnly && record.protocol != QLatin1String(kMessageHostKind))
            continue;
        // The strict comparison lets the earlier record win a tie: with 120, 80 and 80 ms, the
        // first host at 80 is returned.
        if (!best || *record.durationMs < bestDuration) {
            best = record.host;
            bestDuration = *record.durationMs;
        }
    }
    return best;
}

// The entries of a saved value read from storage: a non-empty list, each element as text.
std::optional<QStringList> listOfTexts(const std::optional<Json>& value)
{
    // An empty array counts as no value, so a stored empty list cannot wipe the saved list in
    // memory.
    if (!value || !value->is_array() || value->empty())
        return std::nullopt;
    QStringList list;
    for (const Json& element : *value)
        list.append(textForm(element));
    return list;
}

// `configured` split by "|" in front of `saved`, each entry once; none when that holds
// exactly the entries of `saved` already.
std::optional<QStringList> mergedList(const QString& configured, const QStringList& saved)
{
    // Configured "b|c" in front of saved a, b gives b, c, a: configured entries lead, and the
    // repeated b is dropped.
    QStringList merged;
    std::set<QString> seen;
    const auto add = [&](const QString& entry) {
        if (seen.insert(entry).second)
            merged.append(entry);
    };
    for (const QString& entry : configured.split(QLatin1Char('|')))
        add(entry);
    for (const QString& entry : saved)
        add(entry);
    const std::set<QString> savedSet(saved.begin(), saved.end());
    // Sets are compared, so order is ignored: configured "b|a" with saved a, b returns none and
    // the saved order stays.
    if (seen == savedSet)
        return std::nullopt;
    return merged;
}

QCoro::Task<std::optional<Json>> readSaved(std::shared_ptr<SecureStore> store, QString key)
{
    if (!store)
        co_return std::nullopt;
    co_return co_await store->readJson(std::move(key));
}

} // namespace

// A host starting with "http", which covers "https" too, has the API version as its kind; so does
// an empty host, before one is chosen. Any other text is a message host.
QString ApiHosts::kindOf(const QString& host)
{
    if (host.isEmpty() || host.startsWith(QLatin1String("http")))
        return hostRegistry().apiVersion;
    return QString::fromLatin1(kMessageHostKind);
}

const QString& ApiHosts::currentHost()
{
    return hostRegistry().currentHost;
}

QString ApiHosts::apiKind()
{
    // Derived on every read, so it can never lag behind the host or the version.
    return kindOf(hostRegistry().currentHost).toLower();
}

void ApiHosts::setCurrent(const QString& host)
{
    detail::HostRegistry& r = hostRegistry();
    // Setting the same host again stops here, so the analytics event marks real changes only.
    if (r.currentHost == host)
        return;
    r.currentHost = host;
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>()) {
        spawn(logEventDetached(analytics, QStringLiteral("chosen_domain"), Json{{"host", toUtf8String(host)}}));
        spawn(setDefaultsDetached(analytics, Json{{"host", toUtf8String(host)}}));
    }
    globalStatus().merge(Json{{"chosen_domain", toUtf8String(host)}});
}

const QString& ApiHosts::apiVersion()
{
    return hostRegistry().apiVersion;
}

void ApiHosts::setApiVersion(const QString& version)
{
    hostRegistry().apiVersion = version.toLower();
}

// Checks the given host, or the current one when none is given, against the working list and
// stores the result for currentHostKnown(). The override host is sent as "test_hub" only when the
// checked host is not in the list; otherwise the parameter is sent as null.
void ApiHosts::updateTestHubFlag(const std::optional<QString>& host)
{
    const QString checked = host ? *host : currentHost();
    const bool known = workingHosts().contains(checked);
    hostRegistry().currentHostKnown = known;
    Json testHub = nullptr;
    if (!known) {
        // Calling an empty std::function throws, so the hook is tested before the call.
        const std::optional<QString> overrideHost =
            hostSeams().overrideHost ? hostSeams().overrideHost() : std::nullopt;
        if (overrideHost)
            testHub = toUtf8String(*overrideHost);
    }
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(setDefaultsDetached(analytics, Json{{"test_hub", std::move(testHub)}}));
}

bool ApiHosts::currentHostKnown()
{
    return hostRegistry().currentHostKnown;
}

const QStringList& ApiHosts::workingHosts()
{
    return detail::mutableWorkingHosts();
}

// Marks the working list as set, even when it is empty; later reads then return it and no longer
// copy the saved list.
void ApiHosts::setWorkingHosts(QStringList hosts)
{
    hostRegistry().workingHosts = std::move(hosts);
}

const QStringList& ApiHosts::savedHosts()
{
    return hostRegistry().savedHosts;
}

// Changes memory only; storeHostList() is what writes to storage.
void ApiHosts::setSavedHosts(QStringList hosts)
{
    hostRegistry().savedHosts = std::move(hosts);
}

const QStringList& ApiHosts::workingPages()
{
    return detail::mutableWorkingPages();
}

void ApiHosts::setWorkingPages(QStringList pages)
{
    hostRegistry().workingPages = std::move(pages);
}

const QStringList& ApiHosts::savedPages()
{
    return hostRegistry().savedPages;
}

void ApiHosts::setSavedPages(QStringList pages)
{
    hostRegistry().savedPages = std::move(pages);
}

// Negative puts a first. The higher status value wins, and a host without a record counts as
// status 0. Within the same nonzero status the shorter duration leads: 80 ms against 120 ms gives
// -1.
int ApiHosts::compareByProbe(const QString& a, const QString& b)
{
    const ProbeRecord* first = probeRecord(a);
    const ProbeRecord* second = probeRecord(b);
    const int statusA = first ? static_cast<int>(first->status) : 0;
    const int statusB = second ? static_cast<int>(second->status) : 0;
    if (statusA != statusB)
        return statusB - statusA;
    // Two hosts at status 0 tie whatever their durations, which leaves their order to the stable
    // sort.
    if (statusA == 0)
        return 0;
    // A missing duration counts as 0 and so sorts ahead of any positive one.
    const qint64 durationA = first && first->durationMs ? *first->durationMs : 0;
    const qint64 durationB = second && second->durationMs ? *second->durationMs : 0;
    return durationA < durationB ? -1 : (durationA > durationB ? 1 : 0);
}

// Sorts the caller's list in place and returns the same list. Stability matters: hosts that tie,
// such as those not probed yet, keep the order they were given.
QStringList& ApiHosts::sortByProbe(QStringList& hosts)
{
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const QString& a, const QString& b) { return compareByProbe(a, b) < 0; });
    return hosts;
}

// The caller's list is reordered as well, so memory and storage hold the same order.
void ApiHosts::storeHostList(QStringList& hosts)
{
    sortByProbe(hosts);
    writeList(kHostListKey, hosts);
}

void ApiHosts::storePageList(const QStringList& pages)
{
    writeList(kPageListKey, pages);
}

QCoro::Task<void> ApiHosts::loadSavedHostLists()
{
    const auto store = serviceLocator().getIfReady<SecureStore>();
    // Both reads run at once.
    QCoro::Task<std::optional<Json>> hostsRead = readSaved(store, QString::fromLatin1(kHostListKey));
    QCoro::Task<std::optional<Json>> pagesRead = readSaved(store, QString::fromLatin1(kPageListKey));
    std::optional<Json> hosts = co_await hostsRead;
    std::optional<Json> pages = co_await pagesRead;

    // Turns the preference list into a JSON array so that listOfTexts() can handle both sources
    // alike.
    const auto fromPreferences = [](const char* key) -> std::optional<Json> {
        const auto preferences = serviceLocator().getIfReady<Preferences>();
        if (!preferences)
            return std::nullopt;
        const std::optional<QStringList> list = preferences->getStringList(QString::fromLatin1(key));
        if (!list)
            return std::nullopt;
        Json array = Json::array();
        for (const QString& entry : *list)
            array.push_back(toUtf8String(entry));
        return array;
    };
    // Preferences are consulted only when the secure store gave no value at all. A stored value of
    // the wrong shape does not fall back to them; it is dropped below and the list in memory
    // stays.
    if (!hosts)
        hosts = fromPreferences(kHostListKey);
    if (!pages)
        pages = fromPreferences(kPageListKey);
    if (std::optional<QStringList> list = listOfTexts(hosts))
        hostRegistry().savedHosts = std::move(*list);
    if (std::optional<QStringList> list = listOfTexts(pages))
        hostRegistry().savedPages = std::move(*list);
}

// Handles the two lists independently; a missing or empty value leaves its list alone. Storage is
// written only when the merge brings in a new entry.
void ApiHosts::applyConfigLists(const std::optional<QString>& hubDomains, const std::optional<QString>& hubNeedles)
{
    detail::HostRegistry& r = hostRegistry();
    if (hubDomains && !hubDomains->isEmpty()) {
        if (std::optional<QStringList> merged = mergedList(*hubDomains, r.savedHosts)) {
            r.savedHosts = std::move(*merged);
            storeHostList(r.savedHosts);
        }
    }
    if (hubNeedles && !hubNeedles->isEmpty()) {
        if (std::optional<QStringList> merged = mergedList(*hubNeedles, r.savedPages)) {
            r.savedPages = std::move(*merged);
            storePageList(r.savedPages);
        }
    }
}

QCoro::Task<void> ApiHosts::applyConfigLists()
{
    const auto& read = hostSeams().remoteConfigValue;
    applyConfigLists(read(QStringLiteral("hub_domains")), read(QStringLiteral("hub_needles")));
    // Nothing here suspends; the co_return is what makes this function a coroutine.
    co_return;
}

bool ApiHosts::hostAnswered()
{
    return hostRegistry().hostAnswered;
}

void ApiHosts::setHostAnswered(bool answered)
{
    hostRegistry().hostAnswered = answered;
}

bool ApiHosts::preferMessageHosts()
{
    return hostRegistry().preferMessageHosts;
}

void ApiHosts::setPreferMessageHosts()
{
    hostRegistry().preferMessageHosts = true;
}

void ApiHosts::recordProbe(ProbeRecord record)
{
    // Keeps one record per host. A new result replaces the old one in its place, so the order of
    // the records, which decides ties in the fastest-host searches, is that of each host's first
    // probe.
    if (ProbeRecord* existing = detail::mutableProbeRecord(record.host)) {
        *existing = std::move(record);
        return;
    }
    hostRegistry().probes.push_back(std::move(record));
}

const std::vector<ProbeRecord>& ApiHosts::probeRecords()
{
    return hostRegistry().probes;
}

const ProbeRecord* ApiHosts::probeRecord(const QString& host)
{
    return detail::mutableProbeRecord(host);
}

// The first read sets the time to now when none is stored, so a caller measuring the time since
// then starts from about zero, and later reads return the same value.
qint64 ApiHosts::lastFailoverAtMs()
{
    detail::HostRegistry& r = hostRegistry();
    if (!r.lastFailoverAtMs)
        r.lastFailoverAtMs = clock().nowMs();
    return *r.lastFailoverAtMs;
}

std::optional<QString> ApiHosts::fastestHost()
{
    return fastestWhere(false);
}

std::optional<QString> ApiHosts::fastestMessageHost()
{
    return fastestWhere(true);
}

std::optional<QString> ApiHosts::fastestHttpHost()
{
    detail::HostRegistry& r = hostRegistry();
    const QStringList& working = workingHosts();
    // While the cached host stays in the working list it is returned as is, even if a later probe
    // found a faster one.
    if (r.fastestHttpHostCache && working.contains(*r.fastestHttpHostCache))
        return r.fastestHttpHostCache;
    // The old cached host is the last resort, used when no HTTP host has an answered probe with a
    // duration.
    std::optional<QString> fallback = r.fastestHttpHostCache;
    r.fastestHttpHostCache.reset();
    std::optional<qint64> overallBest;
    std::optional<qint64> workingBest;
    for (const ProbeRecord& record : r.probes) {
        if (record.status != ProbeRecord::Status::Answered || !record.durationMs
            || !record.host.startsWith(QLatin1String("http")))
            continue;
        const qint64 duration = *record.durationMs;
        if (!overallBest || duration < *overallBest) {
            overallBest = duration;
            fallback = record.host;
        }
        if (working.contains(record.host) && (!workingBest || duration < *workingBest)) {
            workingBest = duration;
            r.fastestHttpHostCache = record.host;
        }
    }
    // A working host is preferred even when slower: with A at 50 ms outside the list and B at 90
    // ms inside it, B is kept. Without B the result is A, and since A is not a working host, the
    // next call searches again.
    if (!r.fastestHttpHostCache)
        r.fastestHttpHostCache = fallback;
    return r.fastestHttpHostCache;
}

QStringList ApiHosts::builtInHosts()
{
    const DeploymentSettings& settings = hostSeams().settings();
    return QStringList(settings.builtInHosts().begin(), settings.builtInHosts().end());
}

QStringList ApiHosts::builtInPages()
{
    const DeploymentSettings& settings = hostSeams().settings();
    return QStringList(settings.builtInPages().begin(), settings.builtInPages().end());
}

// Returns the hosts of the first entry whose name equals the channel, or an empty list when none
// matches.
QStringList ApiHosts::channelHosts()
{
    const QString channel = hostSeams().channel();
    for (const auto& [name, hosts] : hostSeams().settings().channelHosts()) {
        if (name == channel)
            return QStringList(hosts.begin(), hosts.end());
    }
    return {};
}

void ApiHosts::addLegacyRootCertificate()
{
    // The qualifier is needed because the member of the same name would otherwise hide the
    // namespace function.
    app::addLegacyRootCertificate(hostSeams().settings().extraRootCertificate());
}

// Not a coroutine itself: the certificate is read from the settings during the call, and the
// caller gets the task of the off-thread function to await.
QCoro::Task<void> ApiHosts::trustLegacyRootCertificate()
{
    return addLegacyRootCertificateOffThread(hostSeams().settings().extraRootCertificate());
}

// Puts back the default timeouts too, so setTimeoutsForTesting() has to come after it.
void ApiHosts::resetForTesting()
{
    hostRegistry() = detail::HostRegistry{};
}

void ApiHosts::setTimeoutsForTesting(std::chrono::milliseconds group, std::chrono::milliseconds defaultProbe)
{
    hostRegistry().groupTimeout = group;
    hostRegistry().defaultProbeTimeout = defaultProbe;
}

} // namespace velmor::app
