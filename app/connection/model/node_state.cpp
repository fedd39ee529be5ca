/*
 * Builds the state request for one node and turns the node's reply into tunnel settings and a
 * delay, working on strings and bytes alone. On the way out the host is checked first and then
 * placed unencoded in the request line and the Host header, while the asker's details are
 * percent-encoded. On the way back the bytes pass through strict decoding, the cut to the body,
 * JSON parsing and a check that the node names itself as the expected host. The functions share no
 * mutable state, so they can be called in any order.
 */
#include "app/connection/model/node_state.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/text_form.h"

#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace velmor::app {

namespace {

bool keptAsIs(char c)
{
    // Only ASCII ranges are tested, so the bytes of a multi-byte UTF-8 character end in the
    // switch's default and get encoded.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}

void appendPart(QByteArray& query, const char* name, const QString& value)
{
    // An empty value drops its name as well, so an unknown ISP leaves no "&isp=" behind.
    if (value.isEmpty())
        return;
    query += name;
    query += encodeUriComponent(value);
}

// The text form of `delay` as a decimal number, truncated; 0 when absent or no number.
int delayOf(const Json& body)
{
    const std::optional<QString> text = textOfKey(body, "delay");
    if (!text)
        return 0;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    const double truncated = std::trunc(value);
    // The bounds are checked before the cast, because converting a double outside the range of int
    // is undefined behaviour. "12.9" gives 12, "-0.5" gives 0 and "1e12" gives the largest int.
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

} // namespace

NodeTunnelSettings tunnelSettingsOf(const Node& node)
{
    // The initialiser is positional and must follow the field order of NodeTunnelSettings; the
    // first four fields share one type, so a swap among them would still compile.
    return {node.tlsMode, node.dnsProtocol, node.linkupLimit, node.linkdownLimit, node.ipv6Enabled};
}

void applyTunnelSettings(Node& node, const NodeTunnelSettings& settings)
{
    node.tlsMode = settings.tlsMode;
    node.dnsProtocol = settings.dnsProtocol;
    node.linkupLimit = settings.linkupLimit;
    node.linkdownLimit = settings.linkdownLimit;
    node.ipv6Enabled = settings.ipv6Enabled;
}

QByteArray encodeUriComponent(const QString& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QByteArray encoded;
    encoded.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (keptAsIs(c)) {
            encoded += c;
            continue;
        }
        // char may be signed: without the cast a byte such as 0xC3 could be negative and shift to
        // a negative index. "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

bool isUsableNodeHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        if (c.category() == QChar::Other_Control || c.isSpace() || c == QLatin1Char('/'))
            return false;
    }
    return true;
}

QByteArray nodeStateRequest(const QString& host, const NodeStateAsker& asker)
{
    if (!isUsableNodeHost(host))
        throw NodeStateError(QStringLiteral("Invalid node host"));
    QByteArray query = "t=" + host.toUtf8();
    appendPart(query, "&ip=", asker.ip);
    appendPart(query, "&isp=", asker.isp);
    appendPart(query, "&isp_keyword=", asker.ispKeyword);
    appendPart(query, "&country=", asker.country);
    return "GET /system/state?" + query + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n";
}

QString nodeStateBody(const QString& response)
{
    static const QString kSeparator = QStringLiteral("\r\n\r\n");
    const qsizetype first = response.indexOf(kSeparator);
    // The empty object parses but carries no "t", so readNodeStateAnswer ends in "server down" for
    // such a response.
    if (first < 0)
        return QStringLiteral("{}");
    const qsizetype start = first + kSeparator.size();
    const qsizetype second = response.indexOf(kSeparator, start);
    return second < 0 ? response.mid(start) : response.mid(start, second - start);
}

NodeStateAnswer readNodeStateAnswer(const QByteArray& response, const QString& host)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(response);
    // decode() returns a lazy proxy and the assignment to QString does the work, so the error flag
    // can be read only after it.
    if (decoder.hasError())
        throw NodeStateError(QStringLiteral("Malformed UTF-8 in the answer"));

    const std::optional<Json> body = parseJsonOrNone(toUtf8String(nodeStateBody(text)));
    if (!body || !body->is_object() || textOfKey(*body, "t") != host)
        throw NodeStateError(QStringLiteral("server down"));

    NodeStateAnswer answer;
    answer.settings.tlsMode = textOfKey(*body, "tls_mode");
    answer.settings.dnsProtocol = textOfKey(*body, "dns_protocol");
    answer.settings.linkupLimit = textOfKey(*body, "linkup_limit");
    answer.settings.linkdownLimit = textOfKey(*body, "linkdown_limit");
    // This field is a plain bool: a missing "ip6" reads as false, while the four texts can stay
    // unset.
    answer.settings.ipv6Enabled = textOfKey(*body, "ip6") == QStringLiteral("true");
    answer.delayMs = delayOf(*body);
    return answer;
}

} // namespace velmor::app
