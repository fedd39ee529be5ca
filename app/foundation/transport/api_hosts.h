#pragma once
// The process-wide registry of API hosts, as far as the request routine reads and changes
// it: the current host and its API kind, the working host list, the probe records, the
// "a host answered" flag and the once-only preference for message-transport hosts.
//
// The registry starts empty: there is no built-in host here. Probing, racing, failover,
// saved lists and their storage fill it in from their own module; until then every request
// goes to whatever the current host is (none: the request fails with a described error).
// Everything runs on the user-interface thread.
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace velmor::app {

// The last probe of one host.
struct ProbeRecord {
    enum class Status { Running = 0, Answered = 1, Failed = -1 };

    QString host;
    qint64 startMs = 0; // wall time of the probe's start, ms since the epoch
    std::optional<qint64> durationMs; // none until the probe ended
    Status status = Status::Running;
    QString protocol; // "zorvik" for a message-transport host, else "http"
};

class ApiHosts {
public:
    ApiHosts() = delete;

    // The kind rule: an empty host or one that begins with "http" is spoken to by the
    // configured API version; any other text is a message-transport address ("zorvik").
    [[nodiscard]] static QString kindOf(const QString& host);
    [[nodiscard]] static QString kindOf() { return kindOf(currentHost()); }

    [[nodiscard]] static const QString& currentHost();
    // The kind of the current host, lower-case.
    [[nodiscard]] static QString apiKind();
    // Makes `host` current (a no-op when it already is) and recomputes the kind.
    static void setCurrent(const QString& host);

    // The configured API version ("3" until the configuration says otherwise), lower-cased
    // when set; the kind follows it.
    [[nodiscard]] static const QString& apiVersion();
    static void setApiVersion(const QString& version);

    // The hosts the client works with now.
    [[nodiscard]] static const QStringList& workingHosts();
    static void setWorkingHosts(QStringList hosts);

    // Some host answered a probe since the flag was last cleared.
    [[nodiscard]] static bool hostAnswered();
    static void setHostAnswered(bool answered);

    // Set once, at the first request time-out; never cleared.
    [[nodiscard]] static bool preferMessageHosts();
    static void setPreferMessageHosts();

    // A new probe of a host replaces its record; records keep their first insertion place.
    static void recordProbe(ProbeRecord record);
    [[nodiscard]] static const std::vector<ProbeRecord>& probeRecords();

    // The fastest answered working host, optionally among message-transport hosts only.
    [[nodiscard]] static std::optional<QString> fastestHost();
    [[nodiscard]] static std::optional<QString> fastestMessageHost();

    // Back to the state of a fresh process, for tests.
    static void resetForTesting();
};

} // namespace velmor::app
