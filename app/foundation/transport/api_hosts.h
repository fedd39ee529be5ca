#pragma once
// The process-wide registry of API hosts: the current host and its API kind, the working
// and saved host and fallback page lists, the probe records, the "a host answered" and
// "the current host is known" flags, and the once-only preference for message-transport
// hosts; and the probing, racing, host report and failover that fill it in.
//
// Every service call reads the current host and its kind at the moment it is built, so no
// call works until a failover run (or a caller) has set a current host. Lists are plain
// texts compared exactly; a race always iterates its own copy of a list, so lists may be
// replaced while races run. Runs are not serialised: the last write wins.
// Everything runs on the user-interface thread.
#include "app/foundation/text/json.h"
#include "app/foundation/time/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class ApiClient;
class RequestStop;

// The kind of a message-transport host (any other kind is spoken to over HTTP).
inline constexpr const char* kMessageHostKind = "zorvik";

// The last probe of one host.
struct ProbeRecord {
    enum class Status { Running = 0, Answered = 1, Failed = -1 };

    QString host;
    qint64 startMs = 0; // wall time of the probe's start, ms since the epoch
    std::optional<qint64> durationMs; // none until the probe ended
    Status status = Status::Running;
    QString protocol; // "zorvik" for a message-transport host, else "http"
    // Tells two probes of one host apart even when they start in the same millisecond.
    quint64 probeId = 0;
};

// A probe that has been started: its answer map or failure record, or none after an
// internal failure. Already running; awaiting it is optional.
using PendingProbe = QCoro::Task<std::optional<Json>>;
// The failure records of one failover run, shared with the background steps it schedules.
using FailureRecords = std::shared_ptr<std::vector<Json>>;

class ApiHosts {
public:
    using WinnerCallback = std::function<void()>;
    using AnswerCallback = std::function<void(const Json& answer)>;
    using ErrorsCallback = std::function<void(std::vector<Json> representatives)>;
    using Timeout = std::optional<std::chrono::milliseconds>;

    // Probes get this when none is given, and always once a host has answered.
    static constexpr std::chrono::milliseconds kDefaultProbeTimeout{60000};
    // Groups 1 to 4 of a failover run; the last group uses the default.
    static constexpr std::chrono::milliseconds kGroupTimeout{30000};
    // recheckIfDue without a usable "domain_check_period".
    static constexpr std::chrono::minutes kDefaultCheckPeriod{2};
    static constexpr std::chrono::seconds kStartupRetryPeriod{60};
    // Secure-store keys of the saved lists.
    static constexpr const char* kHostListKey = "hostList";
    static constexpr const char* kPageListKey = "needleList";
    // The preference holding an administrator's override host.
    static constexpr const char* kOverrideHostKey = "host";

    ApiHosts() = delete;

    // ---- the current host and its kind

    // The kind rule: an empty host or one that begins with "http" is spoken to by the
    // configured API version; any other text is a message-transport address ("zorvik").
    [[nodiscard]] static QString kindOf(const QString& host);
    [[nodiscard]] static QString kindOf() { return kindOf(currentHost()); }

    [[nodiscard]] static const QString& currentHost();
    // The kind of the current host, lower-case.
    [[nodiscard]] static QString apiKind();
    // Makes `host` current (a no-op when it already is), recomputes the kind and announces
    // the host to analytics ("chosen_domain", default parameter "host") and GlobalStatus.
    static void setCurrent(const QString& host);

    // The configured API version ("3" until the configuration says otherwise), lower-cased
    // when set; the kind follows it.
    [[nodiscard]] static const QString& apiVersion();
    static void setApiVersion(const QString& version);

    // Whether `host` (default: the current host) is in the working list; sets the analytics
    // default parameter "test_hub" (none when known, else the override host preference).
    static void updateTestHubFlag(const std::optional<QString>& host = std::nullopt);
    // False: the current host is a test hub (not a known host). True before the first
    // computation.
    [[nodiscard]] static bool currentHostKnown();

    // ---- lists

    // The hosts the client works with now; the first read copies the saved list.
    [[nodiscard]] static const QStringList& workingHosts();
    static void setWorkingHosts(QStringList hosts);
    // The persisted host list (secure-store key "hostList").
    [[nodiscard]] static const QStringList& savedHosts();
    static void setSavedHosts(QStringList hosts);
    // The fallback configuration pages in use; the first read copies the saved list.
    [[nodiscard]] static const QStringList& workingPages();
    static void setWorkingPages(QStringList pages);
    // The persisted page list (secure-store key "needleList").
    [[nodiscard]] static const QStringList& savedPages();
    static void setSavedPages(QStringList pages);

    // Order of saved hosts: answered first (shorter duration first), then running or
    // unprobed, then failed (shorter duration first). Negative: `a` goes first.
    [[nodiscard]] static int compareByProbe(const QString& a, const QString& b);
    // Stable sort in place by compareByProbe; gives the same list.
    static QStringList& sortByProbe(QStringList& hosts);
    // Sorts the list in place and writes it under "hostList", without waiting.
    static void storeHostList(QStringList& hosts);
    // Writes the pages, in list order, under "needleList", without waiting.
    static void storePageList(const QStringList& pages);

    // Fills the saved lists from the secure store (the preference string lists when the
    // secure copies are missing). Call before anything reads the working lists.
    static QCoro::Task<void> loadSavedHostLists();
    // Merges the configured "hub_domains" and "hub_needles" ("|"-separated; none or empty:
    // no change) in front of the saved lists, storing a list only when it changed.
    static void applyConfigLists(const std::optional<QString>& hubDomains, const std::optional<QString>& hubNeedles);
    // The same with the values of the remote configuration (through hostSeams()).
    static QCoro::Task<void> applyConfigLists();

    // ---- flags and probe records

    // Some host answered a probe since the flag was last cleared.
    [[nodiscard]] static bool hostAnswered();
    static void setHostAnswered(bool answered);

    // Set once, at the first request time-out; never cleared.
    [[nodiscard]] static bool preferMessageHosts();
    static void setPreferMessageHosts();

    // A new probe of a host replaces its record; records keep their first insertion place.
    static void recordProbe(ProbeRecord record);
    [[nodiscard]] static const std::vector<ProbeRecord>& probeRecords();
    [[nodiscard]] static const ProbeRecord* probeRecord(const QString& host);

    // Start time of the last failover run that was not skipped (ms since the epoch); set
    // to now at its first read.
    [[nodiscard]] static qint64 lastFailoverAtMs();

    // The fastest answered working host, optionally among message-transport hosts only.
    [[nodiscard]] static std::optional<QString> fastestHost();
    [[nodiscard]] static std::optional<QString> fastestMessageHost();
    // An HTTP(S) host for web content while the current host speaks the message transport;
    // keeps its cached answer while that stays a working host.
    [[nodiscard]] static std::optional<QString> fastestHttpHost();

    // ---- probing, racing, failover

    // Pings one host and records how it went. The answer (the ping's data map, or a
    // failure record {"host", "error" or the answer's entries}) goes to `callback` and is
    // the result; none after an internal failure (then the callback is not called).
    // `timeout` applies only while no host has answered; otherwise, or when none is given,
    // kDefaultProbeTimeout. A probe that `stop` ends before it has an answer gives none and
    // calls nothing.
    static PendingProbe probe(QString host, AnswerCallback callback = {}, Timeout timeout = std::nullopt,
                              std::shared_ptr<RequestStop> stop = {});

    // Probes every host at once (default: a copy of the working list) and lets the first
    // valid answer win: it becomes current, the flag "a host answered" is set and
    // `onWinner` runs. With preferMessageHosts an HTTP host is only a fallback, which wins
    // when the last host of the list answers. Once there is a winner the other probes stop
    // (after what already waits in the event queue) and give none. Gives the pending probes in list order.
    static std::vector<PendingProbe> raceProbes(WinnerCallback onWinner, bool keepCurrent,
                                                std::optional<QStringList> hosts = std::nullopt,
                                                bool acceptAfterAnswer = true, Timeout timeout = std::nullopt);

    // Races the candidate groups in order (working hosts, working pages, the channel's
    // built-in hosts, the built-in hosts, the built-in pages) until a host answers, then
    // reports the failed hosts and adopts the service's fresh lists. `onWinner` runs at the
    // first valid answer; `onErrors` at most once, at the end of a run without an answer
    // (or when the current host is not a known one), with up to two representative failure
    // records. A run within `minInterval` of the last one returns at once.
    static QCoro::Task<void> failover(WinnerCallback onWinner = {}, bool keepCurrent = false,
                                      std::optional<std::chrono::milliseconds> minInterval = std::nullopt,
                                      ErrorsCallback onErrors = {});

    // Sends the host report; the reply's data map when its "status" is "ok". Throws
    // ApiException for an error reply and std::runtime_error (the "reason") otherwise.
    static QCoro::Task<Json> reportHubFailures(std::shared_ptr<ApiClient> client, Json body);
    // The report body of a run's failure records (without the device fields).
    [[nodiscard]] static Json hostReportBody(const std::vector<Json>& failures);

    // Background step after a host report whose list lacks the current host: races the
    // reported hosts that have not failed in the run and, when one of them ends up current,
    // adopts the reported list as working and saved list.
    static QCoro::Task<void> adoptReportedHosts(QStringList reported, bool keepCurrent, FailureRecords failures);

    // Runs the failover (not waited for) when "domain_check_period" minutes (default 2)
    // have passed since the last run.
    static void recheckIfDue();
    // (Re)starts the 60-second start-up retry in `holder` while no host has answered; each
    // tick runs the silent start-up routine (hostSeams().runStartupOnceSilent) until one
    // has. The timer refers to `holder`, which must stay in place while it runs (a member
    // of the screen's state; destroying it stops the timer).
    static void scheduleStartupRetry(TimerHandle& holder);

    // The failure class of a failure record: 9408, 7408, 7400, 9502 or 9500; 0 when the
    // record carries no error message (it is not aggregated).
    [[nodiscard]] static int failureClass(const Json& record);
    // Up to two representatives (network first), with the class counts appended to their
    // messages inside `records` itself.
    static std::vector<Json> aggregateErrors(std::vector<Json>& records);

    // ---- fallback configuration pages

    // The hosts a page carries; empty on any failure. `timeout` applies only while no host
    // has answered; otherwise, or when none is given, kDefaultProbeTimeout.
    static QCoro::Task<QStringList> fetchNeedleHosts(QString url, Timeout timeout = std::nullopt);
    // The same through `client`; fails when the page cannot be read.
    static QCoro::Task<QStringList> readNeedlePage(std::shared_ptr<ApiClient> client, QString url,
                                                   std::chrono::milliseconds timeout);
    // Reads every page at once and races each page's new hosts (not in `seen`, which
    // grows) as soon as the page arrives, unless a host has answered meanwhile. Gives the
    // probes it started, once every page read has ended.
    static QCoro::Task<std::vector<PendingProbe>> racePageHosts(QStringList urls, WinnerCallback onWinner,
                                                                bool keepCurrent,
                                                                std::shared_ptr<QStringList> seen,
                                                                Timeout timeout = std::nullopt);

    // ---- built-in values (deployment settings)

    [[nodiscard]] static QStringList builtInHosts();
    [[nodiscard]] static QStringList builtInPages();
    // The built-in hosts of the app's current channel (hostSeams().channel); empty for a
    // channel without an entry.
    [[nodiscard]] static QStringList channelHosts();

    // Trusts the deployment's extra root certificate from now on. Throws TlsTrustError when
    // the certificate cannot be added (one already trusted is not a failure).
    static void addLegacyRootCertificate();
    // The same, with the system's roots read on a worker thread when the trusted list must
    // now carry them (see addLegacyRootCertificateOffThread); throws as the above does.
    [[nodiscard]] static QCoro::Task<void> trustLegacyRootCertificate();

    // Back to the state of a fresh process, for tests.
    static void resetForTesting();
    // Shorter group and default time-outs, so that tests on loopback need not wait 30 and
    // 60 seconds for hosts that never answer; resetForTesting() restores them.
    static void setTimeoutsForTesting(std::chrono::milliseconds group, std::chrono::milliseconds defaultProbe);
};

} // namespace velmor::app
