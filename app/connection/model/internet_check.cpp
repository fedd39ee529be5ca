// The internet check through the tunnel: the test-host configuration, the probes and the
// connected level they decide.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/split_routing.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"

#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

namespace velmor::app {

namespace {

// Only a JSON integer counts: a duration stored as 12.5 or "12" reads as absent, and the caller
// falls back as if it had never been measured.
std::optional<qint64> integerOfKey(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// Probe results and the entries of m_fastestTestHosts share this shape, so keepFastest() and
// checkInternet() can read either by the same two keys.
Json testHostRecord(const QString& host, qint64 durationMs)
{
    Json record = Json::object();
    record["host"] = toUtf8String(host);
    record["duration"] = durationMs;
    return record;
}

} // namespace

void ConnectionController::setTestHostGetter(TestHostGetter getter) { m_testHostGetter = std::move(getter); }

void ConnectionController::loadInternetTestConfig()
{
    // A remote value that does not decode leaves the configuration in force as it is.
    if (const std::optional<InternetTestConfig> config =
            decodeInternetTestConfig(remoteValue(QStringLiteral("internet_test_status"))))
        setInternetTestConfig(config->domains, config->enabled, config->disconnectOnFail);
    if (!isGlobalMode() && !m_tunneled)
        spawn(applySplitRules());
}

// Works in two stages: the host remembered for this node is tried alone, and only if the tunnel is
// still unverified are all the configured hosts probed. Success is recorded by probeHost() itself,
// which raises the level at the first answer; this method lowers the level or starts the
// disconnect.
QCoro::Task<void> ConnectionController::checkInternet(bool force)
{
    // The controller can be destroyed during any co_await, so members are touched after one only
    // once `self` has been tested.
    QPointer<ConnectionController> self(this);
    if (!m_internetTestEnabled) {
        if (m_tunneled) {
            setConnectedLevel(1);
            emit changed();
        }
        co_return;
    }
    // A forced check may overlap a running one, which is why the running checks are counted and
    // not merely flagged.
    if (!m_tunneled || (m_runningInternetChecks >= 1 && !force))
        co_return;
    // The early returns below happen only when the controller is gone, and exceptions are caught,
    // so a controller that lives on always reaches the matching decrement.
    ++m_runningInternetChecks;
    try {
        // The fastest host known for this node, bounded by its last duration and a grace.
        bool answered = false;
        const auto known = m_fastestTestHosts.find(toUtf8String(nodeKey()));
        if (known != m_fastestTestHosts.end() && known->is_object()) {
            const QString host = textOfKey(*known, "host").value_or(QString());
            // A remembered host that has since left the configured list is not tried.
            if (m_internetTestDomains.contains(host)) {
                const std::optional<qint64> duration = integerOfKey(*known, "duration");
                // A host last timed at 240 ms gets 240 ms plus kFastPathGrace; without a usable
                // duration kFastPathDefaultDuration takes its place.
                const std::chrono::milliseconds bound =
                    (duration ? std::chrono::milliseconds(*duration) : kFastPathDefaultDuration) + kFastPathGrace;
                // Ending in time is not enough, since a failed probe also ends, with an empty
                // record. The flag is set only by a real answer, and it is shared because the
                // probe may outlast this coroutine.
                auto flag = std::make_shared<bool>(false);
                // A probe that misses the bound runs on and may still verify the tunnel.
                auto probing = probeHost(host, [flag] { *flag = true; });
                auto racing = withTimeout(std::move(probing), bound);
                co_await std::move(racing);
                if (!self)
                    co_return;
                answered = *flag;
            }
        }
        if (!answered && isVerified()) {
            // The drop is not announced here: notifyIfStillChecking() does so later, and only if a
            // check is still running by then.
            setConnectedLevel(-1);
            spawn(notifyIfStillChecking());
        }
        if (isUnverified()) {
            std::vector<QCoro::Task<Json>> probes;
            // The loop suspends between hosts, so it walks a copy that a new configuration cannot
            // change under it.
            const QStringList hosts = m_internetTestDomains;
            for (qsizetype i = 0; i < hosts.size(); ++i) {
                // An earlier probe may have verified the tunnel during the spacing, or the tunnel
                // may have gone down; either way no further host is asked.
                if (!m_tunneled || isVerified())
                    break;
                // A QCoro task starts running when it is created, so the spacing staggers the
                // requests: three hosts start with two waits between them.
                probes.push_back(probeHost(hosts.at(i)));
                if (i + 1 < hosts.size()) {
                    co_await delay(kTestHostSpacing);
                    if (!self)
                        co_return;
                }
            }
            // Slower probes are awaited even after one has verified the tunnel, so that their
            // durations can be compared.
            auto waiting = whenAll(std::move(probes));
            const std::vector<Json> results = co_await std::move(waiting);
            if (!self)
                co_return;
            keepFastest(nodeKey(), results);
        }
    } catch (...) {
        // A probe that fails is simply not counted.
    }
    if (!self)
        co_return;
    // With two overlapping checks, the first to end reads 2, leaves 1 and decides nothing; the
    // second reads 1 and acts on the level.
    const int running = m_runningInternetChecks;
    m_runningInternetChecks = running - 1;
    // Only the check that ends last decides.
    if (running <= 1 && isUnverified()) {
        if (m_disconnectOnFail) {
            spawn(disconnectAfterFailedCheck());
        } else {
            setConnectedLevel(-1);
            emit changed();
        }
    }
}

QCoro::Task<void> ConnectionController::notifyIfStillChecking()
{
    QPointer<ConnectionController> self(this);
    co_await delay(kUnverifiedNoticeDelay);
    // Any running check counts, not just the one that started this wait. If all have ended,
    // nothing is emitted.
    if (self && m_runningInternetChecks > 0)
        emit changed();
}

// The comparison starts from the stored record, so a slower round does not displace it: with 120
// ms stored, results of 150, 90 and 100 ms leave the 90 ms host.
void ConnectionController::keepFastest(const QString& key, const std::vector<Json>& results)
{
    const std::string node = toUtf8String(key);
    std::optional<Json> best;
    QString bestHost;
    qint64 bestDuration = 0;
    if (const auto known = m_fastestTestHosts.find(node); known != m_fastestTestHosts.end() && known->is_object()) {
        bestHost = textOfKey(*known, "host").value_or(QString());
        bestDuration = integerOfKey(*known, "duration").value_or(0);
        best = testHostRecord(bestHost, bestDuration);
    }
    for (const Json& result : results) {
        // probeHost() reports failure as an empty object.
        if (!result.is_object() || result.empty())
            continue;
        const std::optional<qint64> duration = integerOfKey(result, "duration");
        if (!duration)
            continue;
        // A tie keeps the earlier host. A best without a host name or with a duration of 0 gives
        // way to the next timed result.
        if (!bestHost.isEmpty() && bestDuration > 0 && *duration >= bestDuration)
            continue;
        bestHost = textOfKey(result, "host").value_or(QString());
        bestDuration = *duration;
        best = testHostRecord(bestHost, bestDuration);
    }
    if (best)
        m_fastestTestHosts[node] = std::move(*best);
}

// Each failure, exceptions included, comes back as an empty object, so one bad host does not spoil
// the others awaited with it. The first answer raises the level here, without waiting for the
// remaining probes.
QCoro::Task<Json> ConnectionController::probeHost(QString host, std::function<void()> onAnswer)
{
    QPointer<ConnectionController> self(this);
    const std::chrono::milliseconds start = clock().elapsed();
    try {
        if (!m_testHostGetter)
            co_return Json::object();
        const std::optional<QString> proxy =
            proxyMode() ? std::optional<QString>(QLatin1String(kLocalProxyRule)) : std::nullopt;
        auto getting = m_testHostGetter(host, proxy);
        const Json envelope = co_await std::move(getting);
        if (!self)
            co_return Json::object();
        // Any HTTP answer proves the way out works, an error status included.
        const bool hasData = envelope.is_object() && envelope.contains("data");
        // A null "rawResponse" counts as absent, whereas "data" counts by its mere presence.
        const bool hasRaw = envelope.is_object() && envelope.contains("rawResponse") && !envelope["rawResponse"].is_null();
        if (!hasData && !hasRaw)
            co_return Json::object();
        Json record = testHostRecord(host, (clock().elapsed() - start).count());
        // Only the answer that ends the unverified state stores itself directly; later ones reach
        // the map through keepFastest(), if they are faster.
        if (isUnverified()) {
            setConnectedLevel(1);
            emit changed();
            m_fastestTestHosts[toUtf8String(nodeKey())] = record;
        }
        if (onAnswer)
            onAnswer();
        co_return record;
    } catch (...) {
        co_return Json::object();
    }
}

// Does no removal of its own: it reports code 0 through `endProcess`, and an empty function is
// skipped.
void ConnectionController::uninstallDriver(const std::function<void(int code)>& endProcess)
{
    if (endProcess)
        endProcess(0);
}

} // namespace velmor::app
