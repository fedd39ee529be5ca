/*
 * Converts between a Json item and a Node, and tells whether two nodes are the same endpoint.
 * Reading goes through textOfKey for every field, and toJson writes the type back under "type",
 * which reading accepts when "mode" is absent. The flags are written as booleans but compared with
 * the text "true" on reading, so a round trip relies on textOfKey giving a boolean's text.
 */
#include "app/connection/node.h"

#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {

namespace {

// Decimal text, fractions allowed, truncated toward zero; 0 for anything else.
qint64 integerOfText(const std::optional<QString>& text)
{
    if (!text)
        return 0;
    const std::optional<double> real = parseReal(*text);
    if (!real)
        return 0;
    // "12.9" gives 12; a number that has no integer result also ends as 0.
    return truncateToInteger(*real).value_or(0);
}

} // namespace

Node Node::fromJson(const Json& item)
{
    Node node;
    // Anything but a map gives a default node: no texts, maxOnline 0, both flags false.
    if (!item.is_object())
        return node;
    // "mode" wins over "type" even when its text is empty, since only a missing value falls
    // through.
    node.type = textOfKey(item, "mode");
    if (!node.type)
        node.type = textOfKey(item, "type");
    node.id = textOfKey(item, "id");
    node.name = textOfKey(item, "name");
    node.host = textOfKey(item, "host");
    node.ip = textOfKey(item, "ip");
    node.statusIp = textOfKey(item, "status_ip");
    // Needs ip to be read already; an empty status address counts as missing.
    if (!node.statusIp || node.statusIp->isEmpty())
        node.statusIp = node.ip;
    node.port = textOfKey(item, "port");
    node.region = textOfKey(item, "region");
    node.provider = textOfKey(item, "provider");
    node.maxOnline = integerOfText(textOfKey(item, "max_online"));
    node.tlsMode = textOfKey(item, "tls_mode");
    node.dnsProtocol = textOfKey(item, "dns_protocol");
    node.linkupLimit = textOfKey(item, "linkup_limit");
    node.linkdownLimit = textOfKey(item, "linkdown_limit");
    node.ipv6Enabled = textOfKey(item, "ipv6_enable") == QStringLiteral("true");
    node.status = textOfKey(item, "status");
    node.disabled = textOfKey(item, "disable") == QStringLiteral("true") || node.status == QStringLiteral("offline");
    // "a, ,b" gives the list a, b. A text with no usable piece still sets an empty list, which
    // differs from having none.
    if (const std::optional<QString> isp = textOfKey(item, "isp")) {
        QStringList pieces;
        for (const QString& piece : isp->split(QLatin1Char(','))) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                pieces.append(trimmed);
        }
        node.ispList = std::move(pieces);
    }
    return node;
}

Json Node::toJson() const
{
    Json map = Json::object();
    map["type"] = optionalText(type);
    map["id"] = optionalText(id);
    map["name"] = optionalText(name);
    map["host"] = optionalText(host);
    map["ip"] = optionalText(ip);
    map["status_ip"] = optionalText(statusIp);
    map["port"] = optionalText(port);
    map["region"] = optionalText(region);
    map["provider"] = optionalText(provider);
    map["max_online"] = maxOnline;
    map["tls_mode"] = optionalText(tlsMode);
    map["dns_protocol"] = optionalText(dnsProtocol);
    map["linkup_limit"] = optionalText(linkupLimit);
    map["linkdown_limit"] = optionalText(linkdownLimit);
    map["ipv6_enable"] = ipv6Enabled;
    map["disable"] = disabled;
    map["status"] = optionalText(status);
    // No list is written as null, an empty list as empty text.
    map["isp"] = ispList ? Json(toUtf8String(ispList->join(QLatin1Char(',')))) : Json(nullptr);
    return map;
}

// Two missing values compare equal here, and a changed name, region or status does not make a
// different node.
bool Node::isSameNode(const Node& a, const Node& b)
{
    return a.id == b.id && a.host == b.host && a.ip == b.ip && a.port == b.port;
}

} // namespace velmor::app
