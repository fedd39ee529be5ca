#pragma once
// The keys a node item is read from, and the node made from the text forms of an item's
// values by key, for the readers of node items: a parsed item (Node::fromJson) and the node
// list read while the reply is read. Both go through nodeFromFields, so they give the same
// nodes.
#include "app/connection/model/node.h"
#include "app/foundation/text/json.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <QString>

namespace velmor::app {

enum class NodeField {
    Mode,
    Type,
    Id,
    Name,
    Host,
    Ip,
    StatusIp,
    Port,
    Region,
    Provider,
    MaxOnline,
    TlsMode,
    DnsProtocol,
    LinkupLimit,
    LinkdownLimit,
    Ipv6Enable,
    Status,
    Disable,
    Isp,
};
inline constexpr std::size_t kNodeFieldCount = static_cast<std::size_t>(NodeField::Isp) + 1;

// The text form of the item's value of each field (textForm); none where the item lacks
// the key or its value is null.
using NodeFieldTexts = std::array<std::optional<QString>, kNodeFieldCount>;

// The field a key fills; none for a key no field reads.
[[nodiscard]] std::optional<NodeField> nodeFieldOf(std::string_view key);

// The node of an item whose values have these text forms.
[[nodiscard]] Node nodeFromFields(NodeFieldTexts texts);

} // namespace velmor::app
