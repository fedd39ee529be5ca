// One server node as the catalogue holds it. A plain record, built empty and filled from
// the service's node item; the connection controller only reads it when it tells the
// runner where to go.
#pragma once

#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace velmor::app {

struct Node {
    // Node class: "free", "free_signup", "regular", "vip". Read from "mode" when the item
    // has it, else from "type".
    std::optional<QString> type;
    std::optional<QString> id;
    std::optional<QString> name;
    // TLS server name of the node, also the Host of its speed test.
    std::optional<QString> host;
    // Address to connect to: a literal address or a host name.
    std::optional<QString> ip;
    // Second address for a speed test while the tunnel is up; an empty or absent value
    // reads as `ip`.
    std::optional<QString> statusIp;
    std::optional<QString> port;
    // Region code; the part before the first "_" names the flag.
    std::optional<QString> region;
    std::optional<QString> provider;
    qint64 maxOnline = 0;
    std::optional<QString> tlsMode;
    std::optional<QString> dnsProtocol;
    std::optional<QString> linkupLimit;
    std::optional<QString> linkdownLimit;
    bool ipv6Enabled = false;
    std::optional<QString> status;
    // "disable" is "true", or the status is "offline".
    bool disabled = false;
    std::optional<QStringList> ispList;

    // Speed-test results; never serialised.
    std::optional<qint64> testRunId;
    std::optional<int> totalMs;
    std::optional<int> delayMs;
    std::optional<int> mismatchPenaltyMs;
    std::optional<QString> testError;

    // Never fails: an item that is no map, or a value that cannot be read, leaves the
    // remaining fields as they are at construction.
    [[nodiscard]] static Node fromJson(const Json& item);
    // The keys in a fixed order; "mode" is never written, "isp" is null without a list.
    [[nodiscard]] Json toJson() const;
    // Same id, host, ip and port (none equals none).
    [[nodiscard]] static bool isSameNode(const Node& a, const Node& b);
    // The node's ISP list holds `keyword` (exact text); false without a list.
    [[nodiscard]] bool matchesIsp(const QString& keyword) const;
};

} // namespace velmor::app
