// The node's own state answer: the request a speed test sends to a node, and the reader of
// what the node answers. Pure text work, apart from any socket, so that the reader can be
// fed arbitrary bytes.
#pragma once

#include "app/connection/model/node.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmor::app {

// Why a node's answer or its request could not be used; the text is the test's failure.
class NodeStateError : public std::runtime_error {
public:
    explicit NodeStateError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Who asks: the user's public IP, ISP, ISP keyword and detected country (empty: unknown).
struct NodeStateAsker {
    QString ip;
    QString isp;
    QString ispKeyword;
    QString country;
};

// The five per-node tunnel settings a node's answer may change.
struct NodeTunnelSettings {
    std::optional<QString> tlsMode;
    std::optional<QString> dnsProtocol;
    std::optional<QString> linkupLimit;
    std::optional<QString> linkdownLimit;
    bool ipv6Enabled = false;
    bool operator==(const NodeTunnelSettings&) const = default;
};
[[nodiscard]] NodeTunnelSettings tunnelSettingsOf(const Node& node);
void applyTunnelSettings(Node& node, const NodeTunnelSettings& settings);

// The tunnel settings and the delay a node hands back.
struct NodeStateAnswer {
    NodeTunnelSettings settings;
    int delayMs = 0;
};

// Every byte of the UTF-8 form as "%XX" (upper-case hex) except letters, digits and
// - _ . ! ~ * ' ( ).
[[nodiscard]] QByteArray encodeUriComponent(const QString& value);

// A host that can go into a request line and a Host header: non-empty, and without
// control characters, blanks or "/".
[[nodiscard]] bool isUsableNodeHost(const QString& host);

// "GET /system/state?t=<host>[&ip=..][&isp=..][&isp_keyword=..][&country=..] HTTP/1.1" with
// the Host and "Connection: close" headers. Throws NodeStateError for an unusable host.
[[nodiscard]] QByteArray nodeStateRequest(const QString& host, const NodeStateAsker& asker);

// The body of a whole response: the text after the first "\r\n\r\n" and before a second
// one; "{}" when the response has none.
[[nodiscard]] QString nodeStateBody(const QString& response);

// Reads the whole response (strict UTF-8) as the answer of the node named `host`. Throws
// NodeStateError: "Malformed UTF-8 in the answer" for bytes that are no UTF-8, "server
// down" for a body that is no JSON object or whose "t" is not `host`.
[[nodiscard]] NodeStateAnswer readNodeStateAnswer(const QByteArray& response, const QString& host);

} // namespace velmor::app
