#include "app/foundation/transport/api_hosts.h"

namespace velmor::app {
namespace {

struct Registry {
    QString currentHost;
    QString apiVersion = QStringLiteral("3");
    QStringList workingHosts;
    bool hostAnswered = false;
    bool preferMessageHosts = false;
    std::vector<ProbeRecord> probes;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::optional<QString> fastestWhere(bool messageHostsOnly)
{
    const Registry& r = registry();
    std::optional<QString> best;
    qint64 bestDuration = 0;
    for (const ProbeRecord& record : r.probes) {
        if (!r.workingHosts.contains(record.host) || record.status != ProbeRecord::Status::Answered
            || !record.durationMs)
            continue;
        if (messageHostsOnly && record.protocol != QLatin1String("zorvik"))
            continue;
        if (!best || *record.durationMs < bestDuration) {
            best = record.host;
            bestDuration = *record.durationMs;
        }
    }
    return best;
}

} // namespace

QString ApiHosts::kindOf(const QString& host)
{
    if (host.isEmpty() || host.startsWith(QLatin1String("http")))
        return registry().apiVersion;
    return QStringLiteral("zorvik");
}

const QString& ApiHosts::currentHost()
{
    return registry().currentHost;
}

QString ApiHosts::apiKind()
{
    // Derived on every read, so it can never lag behind the host or the version.
    return kindOf(registry().currentHost).toLower();
}

void ApiHosts::setCurrent(const QString& host)
{
    registry().currentHost = host;
}

const QString& ApiHosts::apiVersion()
{
    return registry().apiVersion;
}

void ApiHosts::setApiVersion(const QString& version)
{
    registry().apiVersion = version.toLower();
}

const QStringList& ApiHosts::workingHosts()
{
    return registry().workingHosts;
}

void ApiHosts::setWorkingHosts(QStringList hosts)
{
    registry().workingHosts = std::move(hosts);
}

bool ApiHosts::hostAnswered()
{
    return registry().hostAnswered;
}

void ApiHosts::setHostAnswered(bool answered)
{
    registry().hostAnswered = answered;
}

bool ApiHosts::preferMessageHosts()
{
    return registry().preferMessageHosts;
}

void ApiHosts::setPreferMessageHosts()
{
    registry().preferMessageHosts = true;
}

void ApiHosts::recordProbe(ProbeRecord record)
{
    auto& probes = registry().probes;
    for (ProbeRecord& existing : probes) {
        if (existing.host == record.host) {
            existing = std::move(record);
            return;
        }
    }
    probes.push_back(std::move(record));
}

const std::vector<ProbeRecord>& ApiHosts::probeRecords()
{
    return registry().probes;
}

std::optional<QString> ApiHosts::fastestHost()
{
    return fastestWhere(false);
}

std::optional<QString> ApiHosts::fastestMessageHost()
{
    return fastestWhere(true);
}

void ApiHosts::resetForTesting()
{
    registry() = Registry{};
}

} // namespace velmor::app
