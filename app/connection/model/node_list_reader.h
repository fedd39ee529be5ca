#pragma once
// The node list of a reply, read while the reply itself is read: a single pass over the
// text that groups the nodes of "data"."node_list" as they go by and keeps the list's
// text as the service sent it, without building the list as JSON. Everything else of the
// reply is built as parseBoundedJson builds it; the list's place holds an empty list.
#include "app/connection/model/node_catalog.h"
#include "app/foundation/text/bounded_json.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmor::app {

struct NodeListCapture {
    // An array stood at "data"."node_list"; the fields below are the last such array's.
    bool taken = false;
    // The array's text, "[" to "]", as it stands in the reply.
    std::string text;
    // Its nodes as groupNodeList groups the parsed list.
    GroupedNodes grouped;
};

// Reads a reply text (UTF-8) as parseBoundedJson does, the node list going to `capture`.
// The capture counts only when the read succeeds. The quick reader below reads the text;
// where it gives up, the general reader reads it again.
[[nodiscard]] BoundedJsonParse readNodeListReply(std::string_view text, NodeListCapture& capture);

// The two readers behind readNodeListReply, which give the same outcome wherever the quick
// one gives one. The quick reader gives a reply only when the text is a map of at most
// 8 MiB read without fault (none otherwise, `capture` then untouched); the general reader
// gives every outcome, with a fault's message and place.
[[nodiscard]] std::optional<BoundedJsonParse> quickReadNodeListReply(std::string_view text, NodeListCapture& capture);
[[nodiscard]] BoundedJsonParse generalReadNodeListReply(std::string_view text, NodeListCapture& capture);

} // namespace velmor::app
