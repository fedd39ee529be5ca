/*
 * Turns the service's node items into Node records and back into JSON. Reading goes in two stages:
 * Node::fromJson walks the item once, nodeFieldOf maps each known key to its field, and the
 * value's text lands in an array indexed by that field. nodeFromFields then moves the texts into
 * the record and settles what depends on more than one of them, such as the class, the speed-test
 * address and the disabled flag. Node::toJson writes keys that this reading understands, so a
 * stored selection can be restored through fromJson. Speed-test results take no part in either
 * direction.
 */
#include "app/connection/model/node.h"

#include "app/connection/model/node_fields.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <array>
#include <string_view>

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
    // A number that truncateToInteger cannot convert ends as 0 too; "12.9" gives 12.
    return truncateToInteger(*real).value_or(0);
}

} // namespace

// Sorting by length first leaves at most five comparisons for a key. The match is exact and
// case-sensitive. A new name must go under the case of its own length, as "status_ip" stands under
// 9; under another one it would never match.
std::optional<NodeField> nodeFieldOf(std::string_view key)
{
    switch (key.size()) {
    case 2:
        if (key == "id")
            return NodeField::Id;
        if (key == "ip")
            return NodeField::Ip;
        break;
    case 3:
        if (key == "isp")
            return NodeField::Isp;
        break;
    case 4:
        if (key == "mode")
            return NodeField::Mode;
        if (key == "type")
            return NodeField::Type;
        if (key == "name")
            return NodeField::Name;
        if (key == "host")
            return NodeField::Host;
        if (key == "port")
            return NodeField::Port;
        break;
    case 6:
        if (key == "region")
            return NodeField::Region;
        if (key == "status")
            return NodeField::Status;
        break;
    case 7:
        if (key == "disable")
            return NodeField::Disable;
        break;
    case 8:
        if (key == "provider")
            return NodeField::Provider;
        if (key == "tls_mode")
            return NodeField::TlsMode;
        break;
    case 9:
        if (key == "status_ip")
            return NodeField::StatusIp;
        break;
    case 10:
        if (key == "max_online")
            return NodeField::MaxOnline;
        break;
    case 11:
        if (key == "ipv6_enable")
            return NodeField::Ipv6Enable;
        break;
    case 12:
        if (key == "dns_protocol")
            return NodeField::DnsProtocol;
        if (key == "linkup_limit")
            return NodeField::LinkupLimit;
        break;
    case 14:
        if (key == "linkdown_limit")
            return NodeField::LinkdownLimit;
        break;
    default:
        break;
    }
    // An unknown key gives none, and fromJson passes over it.
    return std::nullopt;
}

Node Node::fromJson(const Json& item)
{
    // get_ref below throws on a value that is no object, so this check is what keeps the reading
    // from failing on one.
    if (!item.is_object())
        return Node();
    // One pass over the item: each key is looked at once and its value's text kept by field.
    NodeFieldTexts texts;
    for (const auto& [key, value] : item.get_ref<const Json::object_t&>()) {
        if (const std::optional<NodeField> field = nodeFieldOf(key))
            texts[static_cast<std::size_t>(*field)] = optionalTextForm(&value);
    }
    return nodeFromFields(std::move(texts));
}

Node nodeFromFields(NodeFieldTexts texts)
{
    Node node;
    // Moves the text out of its slot, so each field may be read only once; a second read would
    // find a moved-from string. That is why the offline check below looks at node.status and not
    // at the slot again.
    const auto text = [&texts](NodeField field) { return std::move(texts[static_cast<std::size_t>(field)]); };
    node.type = text(NodeField::Mode);
    // Only an absent "mode" falls back to "type"; an empty one still counts as present.
    if (!node.type)
        node.type = text(NodeField::Type);
    node.id = text(NodeField::Id);
    node.name = text(NodeField::Name);
    node.host = text(NodeField::Host);
    node.ip = text(NodeField::Ip);
    node.statusIp = text(NodeField::StatusIp);
    // Relies on node.ip being filled already; placed before that line, the fallback would copy
    // none.
    if (!node.statusIp || node.statusIp->isEmpty())
        node.statusIp = node.ip;
    node.port = text(NodeField::Port);
    node.region = text(NodeField::Region);
    node.provider = text(NodeField::Provider);
    node.maxOnline = integerOfText(text(NodeField::MaxOnline));
    node.tlsMode = text(NodeField::TlsMode);
    node.dnsProtocol = text(NodeField::DnsProtocol);
    node.linkupLimit = text(NodeField::LinkupLimit);
    node.linkdownLimit = text(NodeField::LinkdownLimit);
    // Only the exact text "true" switches it on; an absent value or "1" leaves it off.
    node.ipv6Enabled = text(NodeField::Ipv6Enable) == QStringLiteral("true");
    node.status = text(NodeField::Status);
    node.disabled = text(NodeField::Disable) == QStringLiteral("true") || node.status == QStringLiteral("offline");
    // An "isp" text without usable pieces gives an empty list, while an absent one leaves no list
    // at all. Pieces are trimmed and blank ones dropped: "a, ,b" becomes "a" and "b".
    if (const std::optional<QString> isp = text(NodeField::Isp)) {
        QStringList pieces;
        for (const QStringView piece : QStringView(*isp).split(QLatin1Char(','))) {
            const QStringView trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                pieces.append(trimmed.toString());
        }
        node.ispList = std::move(pieces);
    }
    return node;
}

Json Node::toJson() const
{
    Json map = Json::object();
    // The class goes out as "type" whichever key it came from; fromJson finds it there because no
    // "mode" is written.
    map["type"] = optionalText(type);
    map["id"] = optionalText(id);
    map["name"] = optionalText(name);
    map["host"] = optionalText(host);
    map["ip"] = optionalText(ip);
    // Holds the address after the fallback, so a node that came without one is written with its ip
    // here.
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
    // Joined with the same comma that nodeFromFields splits on.
    map["isp"] = ispList ? Json(toUtf8String(ispList->join(QLatin1Char(',')))) : Json(nullptr);
    return map;
}

bool Node::isSameNode(const Node& a, const Node& b)
{
    // Name, region, status and tunnel settings do not count: a renamed node stays the same, one
    // with another port does not.
    return a.id == b.id && a.host == b.host && a.ip == b.ip && a.port == b.port;
}

bool Node::matchesIsp(const QString& keyword) const
{
    // Compares whole entries, not parts of them: "net" does not match an entry "netone".
    return ispList && ispList->contains(keyword, Qt::CaseSensitive);
}

} // namespace velmor::app
