// Probing, racing, the failover run and its host report.
#include "app/foundation/transport/api_hosts.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_host_registry.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_paths.h"
#include "app/foundation/transport/needle_pages.h"
#include "app/foundation/transport/transport_translation.h"

#include <QCoreApplication>
#include <QSet>

#include <stdexcept>

namespace velmor::app {
namespace {

using detail::hostRegistry;

// The "mark" key alone separates a host's answer from a failure. The failure records that probe()
// builds are copied from answers without it, so they fail this test wherever it is repeated.
[[nodiscard]] bool isValidAnswer(const Json& answer)
{
    return answer.is_object() && answer.contains("mark");
}

// What one race shares between the answer handlers of its probes.
struct RaceState {
    ApiHosts::WinnerCallback onWinner;
    bool keepCurrent = false;
    // False makes an answer count only while no host has answered yet, in this race or another
    // one.
    bool acceptAfterAnswer = true;
    // Length of the host list; the handler compares list positions with it to recognise the last
    // host.
    qsizetype size = 0;
    // Empty while the race is undecided; once set, later answers are ignored.
    QString winner;
    // With message hosts preferred: the first host of another kind that answered.
    std::optional<QString> fallback;
    // Probes that have not ended yet; raceEntry counts it down and settles the race at zero.
    qsizetype pending = 0;
    // Ends the probes still running once the winner is known.
    std::shared_ptr<RequestStop> stop = std::make_shared<RequestStop>();
};

// Makes the race's winner count: saved unless the current host is to be kept, then the
// caller goes on.
void announceWinner(RaceState& race)
{
    // Posted: an answer or failure already waiting in the event queue still counts (a
    // failure goes into the host report); what has not come by then is stopped.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [stop = race.stop] { stop->stop(); }, Qt::QueuedConnection);
    // By now the winner is already the current host, so the current host is what gets saved. With
    // keepCurrent the saved list stays untouched, while the callback below still runs.
    if (!race.keepCurrent) {
        QStringList& saved = hostRegistry().savedHosts;
        if (!saved.contains(ApiHosts::currentHost())) {
            saved.append(ApiHosts::currentHost());
            ApiHosts::storeHostList(saved);
        }
    }
    if (race.onWinner)
        race.onWinner();
}

void handleRaceAnswer(const std::shared_ptr<RaceState>& race, qsizetype position, const QString& host,
                      const Json& answer)
{
    // The callback is also given failure records, hence the test. The first decision stands: an
    // answer arriving after it changes neither the winner nor the current host.
    if (!race->winner.isEmpty() || !isValidAnswer(answer))
        return;
    if (!race->acceptAfterAnswer && ApiHosts::hostAnswered())
        return;
    // Example with message hosts preferred and the list A, B, C, all of another kind: B answers
    // first and becomes the fallback, but the race stays open. If C then answers, B wins because C
    // is last in the list; if C fails, raceEntry makes B the winner after the last probe.
    if (ApiHosts::preferMessageHosts()) {
        if (ApiHosts::kindOf(host) == QLatin1String(kMessageHostKind))
            race->winner = host;
        else if (!race->fallback)
            race->fallback = host;
    } else {
        race->winner = host;
    }
    if (!race->winner.isEmpty()) {
        ApiHosts::setCurrent(race->winner);
    } else if (position == race->size - 1) {
        // The last host of the list settles the race: the first HTTP host that answered.
        race->winner = race->fallback ? *race->fallback : host;
        ApiHosts::setCurrent(race->winner);
    }
    // The race may still be open here. A host that answered is better than none, so it serves as
    // the current host until the race is settled.
    if (ApiHosts::currentHost().isEmpty())
        ApiHosts::setCurrent(host);
    // Set even without a winner: from here on new probes and page reads use the default time
    // limit, and races that do not accept late answers ignore theirs.
    ApiHosts::setHostAnswered(true);
    ApiHosts::updateTestHubFlag();
    if (!race->winner.isEmpty())
        announceWinner(*race);
}

// One probe of a race. When the last probe of the race has ended and only a fallback
// answered (message-transport hosts preferred, none of them answered, and the last host
// did not answer), the fallback wins: otherwise the caller would wait for a winner that
// never comes.
PendingProbe raceEntry(PendingProbe probe, std::shared_ptr<RaceState> race)
{
    // The probe runs its answer callback before it returns, so the race state already includes
    // this host's answer when the count goes down.
    std::optional<Json> result = co_await probe;
    if (--race->pending == 0 && race->winner.isEmpty() && race->fallback) {
        race->winner = *race->fallback;
        ApiHosts::setCurrent(race->winner);
        ApiHosts::updateTestHubFlag();
        announceWinner(*race);
    }
    co_return result;
}

// A host list of the host report: each element as text, empty texts and repeats dropped.
QStringList reportedList(const Json& data, const char* key)
{
    QStringList list;
    if (!data.is_object())
        return list;
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array())
        return list;
    for (const Json& element : *it) {
        // Null is turned into an empty text first, so that the test below drops it.
        const QString text = element.is_null() ? QString() : textForm(element);
        if (!text.isEmpty() && !list.contains(text))
            list.append(text);
    }
    return list;
}

// Gives one entry per record in the same order; a record without a host yields an empty text.
QStringList hostsOf(const std::vector<Json>& failures)
{
    QStringList hosts;
    for (const Json& record : failures)
        hosts.append(textOfKey(record, "host").value_or(QString()));
    return hosts;
}

// Runs in the background after a failover that found nothing. The host is taken by value because
// the coroutine outlives its caller's variables. A valid answer makes it the current host but does
// not add it to the saved list.
QCoro::Task<void> overrideHostProbe(QString host)
{
    (void)co_await ApiHosts::probe(
        host,
        [host](const Json& answer) {
            if (!isValidAnswer(answer))
                return;
            ApiHosts::setCurrent(host);
            ApiHosts::setHostAnswered(true);
            ApiHosts::updateTestHubFlag();
        },
        std::nullopt);
}

QCoro::Task<void> scheduledAdoption(QStringList reported, bool keepCurrent, FailureRecords failures)
{
    // Runs after the step that scheduled it has finished.
    co_await delay(std::chrono::milliseconds(0));
    co_await ApiHosts::adoptReportedHosts(std::move(reported), keepCurrent, std::move(failures));
}

// Reports the failures of the run and takes over the host and page lists of the reply. Exceptions
// from the report pass through to failover, which logs them and keeps the host it has found.
QCoro::Task<void> reportAndRefresh(bool keepCurrent, FailureRecords failures)
{
    Json body = ApiHosts::hostReportBody(*failures);
    if (hostSeams().reportToken) {
        if (const std::optional<QString> token = hostSeams().reportToken(); token && !token->isEmpty())
            body["token"] = toUtf8String(*token);
    }
    std::shared_ptr<ApiClient> client = hostSeams().apiClient();
    if (!client)
        throw std::runtime_error("no API client for the host report");
    const Json data = co_await ApiHosts::reportHubFailures(std::move(client), std::move(body));
    const QStringList hubs = reportedList(data, "hub");
    const QStringList pages = reportedList(data, "needle");

    detail::HostRegistry& r = hostRegistry();
    // An empty or missing page list leaves the stored pages as they are; a filled one replaces
    // them completely. The host list below follows the same rule.
    if (!pages.isEmpty()) {
        r.workingPages = pages;
        r.savedPages = pages;
        ApiHosts::storePageList(r.savedPages);
    }
    if (hubs.isEmpty())
        co_return;
    r.workingHosts = hubs;
    ApiHosts::updateTestHubFlag();
    // Only when the current host is not known and may be replaced is another one chosen: first the
    // fastest host, then, if message hosts are preferred and the choice is of another kind, the
    // fastest message host. When neither exists the current host stays.
    if (!ApiHosts::currentHostKnown() && !keepCurrent) {
        if (const std::optional<QString> fastest = ApiHosts::fastestHost()) {
            ApiHosts::setCurrent(*fastest);
            ApiHosts::updateTestHubFlag();
        }
        if (ApiHosts::preferMessageHosts() && ApiHosts::apiKind() != QLatin1String(kMessageHostKind)) {
            if (const std::optional<QString> fastest = ApiHosts::fastestMessageHost()) {
                ApiHosts::setCurrent(*fastest);
                ApiHosts::updateTestHubFlag();
            }
        }
    }
    // Asked again because the block above may have moved the current host.
    if (ApiHosts::currentHostKnown() || keepCurrent) {
        r.savedHosts = *r.workingHosts;
        ApiHosts::storeHostList(r.savedHosts);
        co_return;
    }
    // None of the reported hosts is known to work yet: keep the current one beside them
    // and try them in the background.
    r.currentHostKnown = true;
    // With A and B reported and X current, the working and saved lists become A, B, X, while the
    // background attempt receives just A and B. X drops out again in adoptReportedHosts once A or
    // B has become the current host.
    r.workingHosts->append(r.currentHost);
    r.savedHosts = *r.workingHosts;
    ApiHosts::storeHostList(r.savedHosts);
    spawn(scheduledAdoption(hubs, keepCurrent, failures));
}

// Waits in list order, not in order of arrival, so the records follow the host list. A probe
// without a result (stopped, or its callback threw) adds nothing and is therefore not reported as
// a failed host.
QCoro::Task<void> awaitFailures(std::vector<PendingProbe> probes, FailureRecords failures)
{
    for (PendingProbe& probe : probes) {
        const std::optional<Json> result = co_await probe;
        if (result && !isValidAnswer(*result))
            failures->push_back(*result);
    }
}

// Reads one page and races the hosts it names. Several of these run interleaved and share `seen`
// and `collected`; each starts a race of its own, without waiting for its probes.
QCoro::Task<void> pageRace(QString url, ApiHosts::WinnerCallback onWinner, bool keepCurrent,
                           std::shared_ptr<QStringList> seen, ApiHosts::Timeout timeout,
                           std::shared_ptr<std::vector<PendingProbe>> collected)
{
    const QStringList hosts = co_await ApiHosts::fetchNeedleHosts(url, timeout);
    QStringList fresh;
    for (const QString& host : hosts) {
        if (!seen->contains(host) && !fresh.contains(host))
            fresh.append(host);
    }
    // Checked after the page has been read: meanwhile a host from another page may have answered,
    // and then no further race is needed.
    if (fresh.isEmpty() || ApiHosts::hostAnswered())
        co_return;
    // No suspension lies between the duplicate check and this line, so two pages naming the same
    // host cannot both probe it.
    seen->append(fresh);
    detail::mutableWorkingHosts().append(fresh);
    // Races of different pages have separate states and share just the global answered flag.
    // Passing false makes them heed it, so a later page's race does not replace the host found by
    // an earlier one.
    for (PendingProbe& probe : ApiHosts::raceProbes(onWinner, keepCurrent, fresh, false, timeout))
        collected->push_back(std::move(probe));
}

// The repeating timer ends itself here once a host has answered. It works on the caller's handle
// through a pointer, so that handle must stay in place as long as the timer runs.
void startupRetryTick(TimerHandle* holder)
{
    if (ApiHosts::hostAnswered()) {
        holder->cancel();
        return;
    }
    spawn(hostSeams().runStartupOnceSilent());
}

} // namespace

// Checks one host and keeps its probe record. The result is the valid answer, or a failure record
// with "host" and whatever the answer held, or nothing when the probe was stopped or the callback
// threw. The callback receives failure records too and has to test what it gets.
PendingProbe ApiHosts::probe(QString host, AnswerCallback callback, Timeout timeout, std::shared_ptr<RequestStop> stop)
{
    detail::HostRegistry& r = hostRegistry();
    // A newer probe of the same host may take over the record during the wait. The number lets
    // this probe see whether the record is still its own before it writes its duration there.
    const quint64 probeId = ++r.nextProbeId;
    const Stopwatch stopwatch;
    recordProbe({host, clock().nowMs(), std::nullopt, ProbeRecord::Status::Running,
                 kindOf(host) == QLatin1String(kMessageHostKind) ? QString::fromLatin1(kMessageHostKind)
                                                             : QStringLiteral("http"),
                 probeId});
    // The caller's limit applies only while no host has answered; after that the default limit is
    // used.
    const std::chrono::milliseconds limit = timeout && !hostAnswered() ? *timeout : r.defaultProbeTimeout;

    Json answer;
    try {
        std::shared_ptr<ApiClient> client = hostSeams().apiClient();
        if (!client)
            throw std::runtime_error("no API client");
        answer = co_await client->ping(limit, host, stop);
        if (!hostSeams().tunneled()) {
            const std::optional<QString> country =
                answer.is_object() && answer.contains("country_code") && answer["country_code"].is_string()
                    ? textOfKey(answer, "country_code")
                    : std::nullopt;
            if (country && !country->isEmpty())
                hostSeams().setDetectedCountry(*country);
        }
    } catch (const ApiException& error) {
        // Keeps the service's error map, from which the host report and failureClass take code and
        // message. The handlers below leave an empty object, which ends up as a record with just
        // "host".
        answer = Json{{"error", error.error() ? *error.error() : Json::object()}};
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("Probe of %1 failed: %2").arg(host, QString::fromUtf8(error.what())));
        answer = Json::object();
    } catch (...) {
        logDebug(QStringLiteral("Probe of %1 failed").arg(host));
        answer = Json::object();
    }

    // A valid answer that made it through before the stop took effect is still handled normally
    // below.
    if (stop && stop->stopped() && !isValidAnswer(answer)) {
        // Stopped: neither an answer nor a failure of the host.
        if (ProbeRecord* record = detail::mutableProbeRecord(host); record && record->probeId == probeId)
            record->status = ProbeRecord::Status::Failed;
        co_return std::nullopt;
    }
    try {
        // Looked up only after the wait, since the records may have changed while the request was
        // running.
        ProbeRecord* record = detail::mutableProbeRecord(host);
        if (record && record->probeId == probeId) {
            record->durationMs = stopwatch.elapsed().count();
            // Provisional: it is corrected to Failed below when the answer turns out not to be
            // valid.
            record->status = ProbeRecord::Status::Answered;
        }
        logDebug(host + QStringLiteral(" response ") + responseLogText(answer));
        if (!isValidAnswer(answer)) {
            Json failure = Json{{"host", toUtf8String(host)}};
            if (answer.is_object()) {
                for (const auto& [key, value] : answer.items())
                    failure[key] = value;
            }
            // failureClass leaves out records whose error has no message, so a default text is
            // filled in to let the failure appear in the aggregated errors.
            if (auto error = failure.find("error"); error != failure.end() && error->is_object()
                                                    && !error->contains("message"))
                (*error)["message"] = toUtf8String(translate(QStringLiteral("error_9500")));
            if (record)
                record->status = ProbeRecord::Status::Failed;
            answer = std::move(failure);
        }
        // Called inside the try block: a callback that throws costs this probe its result but does
        // not disturb the others.
        if (callback)
            callback(answer);
        co_return answer;
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("Probe of %1: %2").arg(host, QString::fromUtf8(error.what())));
    } catch (...) {
        logDebug(QStringLiteral("Probe of %1: unknown failure").arg(host));
    }
    co_return std::nullopt;
}

// Starts one probe per host and returns without waiting for them. Without a host list the working
// hosts are raced. An empty list yields no probes, and the winner callback is then not called.
std::vector<PendingProbe> ApiHosts::raceProbes(WinnerCallback onWinner, bool keepCurrent,
                                               std::optional<QStringList> hosts, bool acceptAfterAnswer,
                                               Timeout timeout)
{
    const QStringList list = hosts ? std::move(*hosts) : workingHosts();
    auto race = std::make_shared<RaceState>();
    race->onWinner = std::move(onWinner);
    race->keepCurrent = keepCurrent;
    race->acceptAfterAnswer = acceptAfterAnswer;
    // Both counts are set before the first probe starts, because a probe that ended at once would
    // otherwise count down from zero and the race could not be settled at its end.
    race->size = list.size();
    race->pending = list.size();
    std::vector<PendingProbe> probes;
    probes.reserve(static_cast<std::size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString host = list[i];
        probes.push_back(raceEntry(
            probe(host, [race, i, host](const Json& answer) { handleRaceAnswer(race, i, host, answer); }, timeout,
                  race->stop),
            race));
    }
    return probes;
}

// Searches for a host in five groups: working hosts, working pages, channel hosts, built-in hosts,
// built-in pages. A group starts only if no host counts as answered after the one before it.
// Failures are gathered over all groups, which spares failed hosts a second probe in the later
// ones.
QCoro::Task<void> ApiHosts::failover(WinnerCallback onWinner, bool keepCurrent,
                                     std::optional<std::chrono::milliseconds> minInterval, ErrorsCallback onErrors)
{
    const qint64 now = clock().nowMs();
    // With an interval of 600000 ms and a last run at 1000000, a call at 1500000 returns without
    // calling either callback; one at 1600000 runs.
    if (minInterval && lastFailoverAtMs() + minInterval->count() > now)
        co_return;
    // Stored before the first wait, so a second call with an interval is turned away while this
    // run is still busy.
    hostRegistry().lastFailoverAtMs = now;

    auto failures = std::make_shared<std::vector<Json>>();
    bool pagesTried = false;
    for (int group = 1; group <= 5; ++group) {
        // The last group passes no limit of its own, so its probes and page reads use the default
        // one.
        const Timeout timeout = group < 5 ? Timeout(hostRegistry().groupTimeout) : std::nullopt;
        QStringList candidates;
        if (group == 2)
            candidates = workingPages();
        else if (group == 3)
            candidates = channelHosts();
        else if (group == 4)
            candidates = builtInHosts();
        else if (group == 5)
            candidates = builtInPages();

        std::vector<PendingProbe> probes;
        if (candidates.isEmpty()) {
            if (!failures->empty())
                continue;
            // Reached by group 1, and by a later group without candidates as long as no failure is
            // on record. Late answers are accepted because the answered flag may still be set from
            // an earlier run; with false a periodic recheck would ignore every answer.
            probes = raceProbes(onWinner, keepCurrent, std::nullopt, true, timeout);
        } else if (group == 3 || group == 4) {
            const QStringList failed = hostsOf(*failures);
            QStringList fresh;
            for (const QString& host : candidates) {
                if (!failed.contains(host))
                    fresh.append(host);
            }
            if (fresh.isEmpty())
                continue;
            // The hosts join the working list before they are raced. If the channel hosts are A
            // and B and A has failed already, only B is added and probed.
            detail::mutableWorkingHosts().append(fresh);
            probes = raceProbes(onWinner, keepCurrent, fresh, false, timeout);
        } else {
            // Applies to group 5 after group 2 has read pages: with P1 as working page and P1, P2
            // built in, only P2 is read.
            if (pagesTried) {
                QStringList fresh;
                for (const QString& page : candidates) {
                    if (!workingPages().contains(page))
                        fresh.append(page);
                }
                if (fresh.isEmpty())
                    continue;
                candidates = fresh;
            }
            // Starts with the failed hosts, so a page that names one of them does not cause
            // another probe of it.
            auto seen = std::make_shared<QStringList>(hostsOf(*failures));
            probes = co_await racePageHosts(candidates, onWinner, keepCurrent, seen, timeout);
            pagesTried = true;
            if (probes.empty())
                continue;
        }

        co_await awaitFailures(std::move(probes), failures);
        // The flag can be left over from an earlier run. When the current host itself has failed
        // it no longer holds, and the search goes on with the next group.
        if (hostsOf(*failures).contains(currentHost()))
            setHostAnswered(false);
        if (hostAnswered()) {
            try {
                co_await reportAndRefresh(keepCurrent, failures);
            } catch (const std::exception& error) {
                logDebug(QStringLiteral("Host report failed: ") + QString::fromUtf8(error.what()));
            } catch (...) {
                logDebug("Host report failed");
            }
        }
        // Read again because the report above waits, and the flag may have changed in the
        // meantime.
        if (hostAnswered())
            break;
    }

    // Nothing answered: the first working host becomes current if there is none, so that requests
    // have a host to go to, and the override host gets a try in the background.
    if (!hostAnswered()) {
        if (currentHost().isEmpty() && !workingHosts().isEmpty())
            setCurrent(workingHosts().first());
        const std::optional<QString> overrideHost =
            hostSeams().overrideHost ? hostSeams().overrideHost() : std::nullopt;
        if (overrideHost && !overrideHost->isEmpty())
            spawn(overrideHostProbe(*overrideHost));
        logDebug("No valid host, all heartbeat failed");
    }
    // The callback also runs when a host answered but the current one is not known.
    // aggregateErrors changes messages inside the records, so it comes after the report that was
    // built from them.
    if (onErrors && (!hostAnswered() || !currentHostKnown()))
        onErrors(aggregateErrors(*failures));
}

QCoro::Task<Json> ApiHosts::reportHubFailures(std::shared_ptr<ApiClient> client, Json body)
{
    const QString path = chooseApiPath(QStringLiteral("/api/v2/domain/report"), QStringLiteral("/api/v3/hub/report"));
    body["device_model"] = toUtf8String(hostSeams().deviceModel ? hostSeams().deviceModel() : QString());
    body["device_os_version"] = toUtf8String(hostSeams().osVersion ? hostSeams().osVersion() : QString());
    const Json failedAds = hostSeams().failedAdUnits ? hostSeams().failedAdUnits() : Json::object();
    if (failedAds.is_object() && !failedAds.empty())
        body["failed_admob_ids"] = failedAds;

    RequestOptions options;
    options.body = std::move(body);
    // Forced, so the report does not go out by the transport of the current API kind.
    options.protocol = QStringLiteral("post");
    const ReplyEnvelope reply = co_await client->request(path, std::move(options));
    if (const auto error = reply.find("error"); error != reply.end())
        throw ApiException::fromErrorMap(*error);
    const Json data = reply.contains("data") ? reply.at("data") : Json::object();
    // Any other status becomes an exception with the service's reason as its text, empty when none
    // was given.
    if (textOfKey(data, "status") == QStringLiteral("ok"))
        co_return data;
    throw std::runtime_error(toUtf8String(textOfKey(data, "reason").value_or(QString())));
}

// Builds four arrays that belong together by index. For A with raw text "refused", type "E1" and
// code "7400", and B without an error map, they are [A, B], ["refused", null], ["E1", null] and
// ["7400", null]. Leaving out a null would shift later entries to the wrong host.
Json ApiHosts::hostReportBody(const std::vector<Json>& failures)
{
    Json invalid = Json::array();
    Json messages = Json::array();
    Json types = Json::array();
    Json codes = Json::array();
    for (const Json& record : failures) {
        invalid.push_back(toUtf8String(textOfKey(record, "host").value_or(QString())));
        // Each key is checked before it is read, since the subscript operator of a constant JSON
        // object requires the key to exist.
        const Json* error = record.is_object() && record.contains("error") && record["error"].is_object()
                                ? &record["error"]
                                : nullptr;
        const Json* raw = error && error->contains("raw") && !(*error)["raw"].is_null() ? &(*error)["raw"] : nullptr;
        if (raw) {
            messages.push_back(toUtf8String(textForm(*raw)));
            // The type the failure was mapped with; a text's first word is not its type
            // ("Invalid argument(s): ..." is an ArgumentError).
            const std::optional<QString> type = textOfKey(*error, "raw_type");
            types.push_back(type && !type->isEmpty() ? Json(toUtf8String(*type)) : Json(nullptr));
        } else {
            messages.push_back(nullptr);
            types.push_back(nullptr);
        }
        if (error && error->contains("error_code") && !(*error)["error_code"].is_null())
            codes.push_back(toUtf8String(textForm((*error)["error_code"])));
        else
            codes.push_back(nullptr);
    }
    Json body = Json::object();
    body["hub_invalid"] = std::move(invalid);
    body["msg"] = std::move(messages);
    body["error_type"] = std::move(types);
    body["error_code"] = std::move(codes);
    return body;
}

// Tries the reported hosts that have not failed in this run, then narrows the working and saved
// lists to the reported ones. If the current host is still not among them, both lists stay as they
// are.
QCoro::Task<void> ApiHosts::adoptReportedHosts(QStringList reported, bool keepCurrent, FailureRecords failures)
{
    const QStringList failed = hostsOf(*failures);
    QStringList candidates;
    for (const QString& host : reported) {
        if (!failed.contains(host))
            candidates.append(host);
    }
    if (!candidates.isEmpty()) {
        // Late answers must be accepted: this follows a run in which a host has already answered.
        std::vector<PendingProbe> probes = raceProbes({}, keepCurrent, candidates, true, std::nullopt);
        co_await awaitFailures(std::move(probes), failures);
    }
    if (reported.contains(currentHost())) {
        detail::HostRegistry& r = hostRegistry();
        r.workingHosts = reported;
        r.savedHosts = reported;
        storeHostList(r.savedHosts);
    }
}

// Starts a failover in the background unless the last one is too recent. The period is configured
// in minutes, so "15" gives 900000 ms; a text that is no integer leaves the default.
void ApiHosts::recheckIfDue()
{
    const std::optional<QString> overrideHost = hostSeams().overrideHost ? hostSeams().overrideHost() : std::nullopt;
    const bool keepCurrent = overrideHost && *overrideHost == currentHost();
    std::chrono::milliseconds interval = kDefaultCheckPeriod;
    if (const std::optional<QString> period = hostSeams().remoteConfigValue(QStringLiteral("domain_check_period"))) {
        if (const std::optional<qint64> minutes = parseInteger(*period))
            interval = std::chrono::minutes(*minutes);
    }
    // A race makes its winner the current host even with keepCurrent, so the override host is put
    // back here.
    WinnerCallback onWinner = [keepCurrent, overrideHost] {
        if (keepCurrent && overrideHost) {
            setCurrent(*overrideHost);
            updateTestHubFlag();
        }
    };
    spawn(failover(std::move(onWinner), keepCurrent, interval, {}));
}

void ApiHosts::scheduleStartupRetry(TimerHandle& holder)
{
    // Cancelling first keeps a repeated call from leaving two timers running.
    holder.cancel();
    if (hostAnswered())
        return;
    TimerHandle* target = &holder;
    holder = clock().repeating(std::chrono::duration_cast<std::chrono::milliseconds>(kStartupRetryPeriod),
                               [target] { startupRetryTick(target); });
}

// Sorts a failure record into the class aggregateErrors counts it under; 0 means it has no error
// message to show.
int ApiHosts::failureClass(const Json& record)
{
    if (!record.is_object() || !record.contains("error") || !record["error"].is_object())
        return 0;
    const Json& error = record["error"];
    if (!error.contains("message") || error["message"].is_null())
        return 0;
    const QString code = textOfKey(error, "error_code").value_or(QString());
    if (code == QLatin1String("9408"))
        return 9408;
    // These two codes are told apart by the record's text and not by the code: "7400" with "timed
    // out" anywhere in the record gives 7408, and "7408" without those words gives 7400.
    if (code == QLatin1String("7408") || code == QLatin1String("7400"))
        return textForm(record).toLower().contains(QLatin1String("timed out")) ? 7408 : 7400;
    if (code == QLatin1String("9502"))
        return 9502;
    return 9500;
}

// Reduces the records to at most two, one from each group of classes below. With two of 9408 and
// one each of 7400, 9502 and 9500, the first 9408 message gets "2, 74001" appended (class 7400,
// count 1) and the 9502 message "1, 95001".
std::vector<Json> ApiHosts::aggregateErrors(std::vector<Json>& records)
{
    std::map<int, std::vector<std::size_t>> classes;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (const int failure = failureClass(records[k]); failure != 0)
            classes[failure].push_back(k);
    }
    // Includes records of class 0, so one of those is enough for the counts to be appended.
    const std::size_t total = records.size();
    const auto count = [&](int failure) { return classes.contains(failure) ? classes[failure].size() : 0U; };
    const auto append = [&](std::size_t index, const QString& suffix) {
        Json& message = records[index]["error"]["message"];
        message = toUtf8String(textForm(message) + suffix);
    };
    // The representative of the first non-empty class, with its count and the counts of
    // the classes after it appended, unless it stands for every record of the run.
    const auto represent = [&](std::initializer_list<int> order, std::vector<Json>& out) {
        for (auto it = order.begin(); it != order.end(); ++it) {
            if (count(*it) == 0)
                continue;
            const std::size_t index = classes[*it].front();
            // When all records fall into one class, its first message is passed on unchanged.
            if (count(*it) != total) {
                QString suffix = QString::number(count(*it));
                for (auto later = std::next(it); later != order.end(); ++later) {
                    if (count(*later) != 0)
                        suffix += QStringLiteral(", %1%2").arg(*later).arg(count(*later));
                }
                append(index, suffix);
            }
            out.push_back(records[index]);
            return;
        }
    };
    std::vector<Json> representatives;
    represent({9408, 7408, 7400}, representatives);
    represent({9502, 9500}, representatives);
    return representatives;
}

// A page that cannot be read counts as a page without hosts, so the other pages of the group still
// get their turn. The time limit follows the same rule as in probe().
QCoro::Task<QStringList> ApiHosts::fetchNeedleHosts(QString url, Timeout timeout)
{
    const std::chrono::milliseconds limit =
        timeout && !hostAnswered() ? *timeout : hostRegistry().defaultProbeTimeout;
    std::shared_ptr<ApiClient> client = hostSeams().apiClient();
    if (!client)
        co_return QStringList();
    try {
        co_return co_await readNeedlePage(std::move(client), std::move(url), limit);
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("Fallback page failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        logDebug("Fallback page failed");
    }
    co_return QStringList();
}

// The member hides the free function of the same name, so the call has to be qualified with the
// namespace; unqualified it would find this member.
QCoro::Task<QStringList> ApiHosts::readNeedlePage(std::shared_ptr<ApiClient> client, QString url,
                                                  std::chrono::milliseconds timeout)
{
    // The pointer keeps the client alive while the page is read.
    co_return co_await app::readNeedlePage(*client, std::move(url), timeout);
}

// Starts reading all pages before waiting for the first, so a slow page does not delay the others.
// On return every page has been dealt with, but the collected probes may still be running and are
// for the caller to await.
QCoro::Task<std::vector<PendingProbe>> ApiHosts::racePageHosts(QStringList urls, WinnerCallback onWinner,
                                                               bool keepCurrent, std::shared_ptr<QStringList> seen,
                                                               Timeout timeout)
{
    auto collected = std::make_shared<std::vector<PendingProbe>>();
    std::vector<QCoro::Task<void>> reads;
    reads.reserve(static_cast<std::size_t>(urls.size()));
    for (const QString& url : urls)
        reads.push_back(pageRace(url, onWinner, keepCurrent, seen, timeout, collected));
    for (QCoro::Task<void>& read : reads)
        co_await read;
    co_return std::move(*collected);
}

} // namespace velmor::app
