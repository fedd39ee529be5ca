// One server node as the catalogue holds it. A plain record: the catalogue builds and
// serialises it; the connection controller only reads it when it tells the runner where to go.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace velmor::app {

struct Node {
    std::optional<QString> type;
    std::optional<QString> id;
    std::optional<QString> name;
    // TLS server name of the node.
    std::optional<QString> host;
    // Address to connect to: a literal address or a host name.
    std::optional<QString> ip;
    std::optional<QString> statusIp;
    std::optional<QString> port;
    std::optional<QString> region;
    std::optional<QString> provider;
    qint64 maxOnline = 0;
    std::optional<QString> tlsMode;
    std::optional<QString> dnsProtocol;
    std::optional<QString> linkupLimit;
    std::optional<QString> linkdownLimit;
    bool ipv6Enabled = false;
    std::optional<QString> status;
    bool disabled = false;
    std::optional<QStringList> ispList;
};

} // namespace velmor::app
