/*
 * Encodes and decodes the parts of links, and answers small questions about them. The encoders
 * share one routine over UTF-8 bytes and differ only in the punctuation they keep. Query reading
 * splits the text first and decodes the pieces afterwards, so an escaped "&" or "=" stays inside
 * its key or value. The map form is built from the list form, so both skip the same pairs.
 */
#include "app/foundation/text/uri_encoding.h"

namespace velmor::app {
namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// `keep` is asked only about ASCII characters other than letters and digits, so a caller lists
// just its punctuation.
template <typename KeepFn>
QString percentEncode(QStringView text, KeepFn keep)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up belong to multi-byte characters and are escaped one by one: "é" gives
        // "%C3%A9". The unsigned copy also keeps the table index below within 0 to 15.
        if (byte < 0x80 && (isAsciiAlnum(ch) || keep(ch))) {
            out += QLatin1Char(ch);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[byte >> 4]);
            out += QLatin1Char(kHex[byte & 0xF]);
        }
    }
    return out;
}

// Gives -1 for a character that is no hex digit; the decoder tests for that before it uses the
// value.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QString encodeFullUri(QStringView text)
{
    static constexpr QLatin1StringView kKept("!#$&'()*+,-./:;=?@_~");
    return percentEncode(text, [](char c) { return kKept.contains(QLatin1Char(c)); });
}

QString encodeUriComponent(QStringView text)
{
    static constexpr QLatin1StringView kKept("-_.!~*'()");
    return percentEncode(text, [](char c) { return kKept.contains(QLatin1Char(c)); });
}

QString encodeQueryComponent(QStringView text)
{
    static constexpr QLatin1StringView kKept("-._~");
    // The blank is kept for now and swapped afterwards. A "+" in the text is already "%2B" by
    // then, so the two cannot mix: "a +b" becomes "a+%2Bb".
    QString encoded = percentEncode(text, [](char c) { return c == ' ' || kKept.contains(QLatin1Char(c)); });
    encoded.replace(QLatin1Char(' '), QLatin1Char('+'));
    return encoded;
}

QString decodeQueryComponent(QStringView text)
{
    // Collect UTF-8 bytes, so that the escapes of one character spread over several %XX
    // join again; plain runs are converted whole, keeping surrogate pairs together.
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c == u'+') {
            bytes += ' ';
            ++i;
            continue;
        }
        // Both digits must lie inside the text, so a "%4" at the end is taken as plain characters.
        if (c == u'%' && i + 2 < text.size() && hexValue(text[i + 1].unicode()) >= 0
            && hexValue(text[i + 2].unicode()) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1].unicode()) * 16 + hexValue(text[i + 2].unicode()));
            i += 3;
            continue;
        }
        // Starts one further on, so a "%" that begins no escape is consumed as plain text and the
        // loop still advances.
        qsizetype end = i + 1;
        while (end < text.size() && text[end] != u'+' && text[end] != u'%')
            ++end;
        bytes += text.mid(i, end - i).toUtf8();
        i = end;
    }
    return QString::fromUtf8(bytes);
}

std::vector<std::pair<QString, QString>> queryParametersAll(QStringView query)
{
    std::vector<std::pair<QString, QString>> out;
    for (const QStringView pair : query.split(u'&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" divides the pair: "a=b=c" has the key "a" and the value "b=c".
        const qsizetype eq = pair.indexOf(u'=');
        if (eq == 0)
            continue;
        if (eq < 0)
            out.emplace_back(decodeQueryComponent(pair), QString());
        else
            out.emplace_back(decodeQueryComponent(pair.left(eq)), decodeQueryComponent(pair.mid(eq + 1)));
    }
    return out;
}

Json queryParameters(QStringView query)
{
    Json map = Json::object();
    // Assignment overwrites an earlier value of the same key: "a=1&b=2&a=3" leaves "3" for "a".
    // Keys are compared after decoding.
    for (const auto& [key, value] : queryParametersAll(query))
        map[toUtf8String(key)] = toUtf8String(value);
    return map;
}

QString querySeparator(QStringView text)
{
    return text.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?");
}

QString portSuffix(const QUrl& url)
{
    const int port = url.port();
    // QUrl gives -1 when the link names no port.
    if (port < 0 || port == 0 || port == 80 || port == 443)
        return {};
    return QLatin1Char(':') + QString::number(port);
}

bool hasUriScheme(QStringView text)
{
    if (text.isEmpty())
        return false;
    const auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (!isLetter(text[0].unicode()))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Tested before the allowed characters, since ":" is not one of them. "host/a:b" fails at
        // the "/" before its colon is reached, while "localhost:8080" counts as having a scheme.
        if (c == u':')
            return true;
        if (!(isLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-'))
            return false;
    }
    return false;
}

} // namespace velmor::app
