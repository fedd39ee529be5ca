#pragma once
// The registry's state, shared by the files of the host registry only.
#include "app/foundation/transport/api_hosts.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace velmor::app::detail {

struct HostRegistry {
    QString currentHost;
    QString apiVersion = QStringLiteral("3");
    // None until the first read, which copies the saved list.
    std::optional<QStringList> workingHosts;
    QStringList savedHosts;
    std::optional<QStringList> workingPages;
    QStringList savedPages;
    std::vector<ProbeRecord> probes;
    std::optional<qint64> lastFailoverAtMs;
    bool hostAnswered = false;
    bool currentHostKnown = true;
    bool preferMessageHosts = false;
    std::optional<QString> fastestHttpHostCache;
    quint64 nextProbeId = 0;
    std::chrono::milliseconds groupTimeout = ApiHosts::kGroupTimeout;
    std::chrono::milliseconds defaultProbeTimeout = ApiHosts::kDefaultProbeTimeout;
};

[[nodiscard]] HostRegistry& hostRegistry();
[[nodiscard]] QStringList& mutableWorkingHosts();
[[nodiscard]] QStringList& mutableWorkingPages();
[[nodiscard]] ProbeRecord* mutableProbeRecord(const QString& host);

} // namespace velmor::app::detail
