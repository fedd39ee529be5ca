#include "app/foundation/transport/probe_reply_reader.h"

#include <algorithm>

#include <zlib.h>

namespace velmor::app {
namespace {

std::optional<qint64> parseLength(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<qint64> chunkSizeOf(QByteArrayView line)
{
    qsizetype i = 0;
    const qsizetype end = line.size();
    while (i < end && isBlank(line[i]))
        ++i;
    const qsizetype digits = i;
    qint64 size = 0;
    for (int digit = 0; i < end && (digit = hexValue(line[i])) >= 0; ++i) {
        // 2^60 and more is no size any body may have.
        if (size >= (qint64(1) << 56))
            return std::nullopt;
        size = size * 16 + digit;
    }
    if (i == digits)
        return std::nullopt;
    while (i < end && isBlank(line[i]))
        ++i;
    if (i < end && line[i] != ';')
        return std::nullopt;
    return size;
}

namespace {

// The stream inflated, up to one byte past `limit` (so that a longer one shows as such); none
// when it is not a whole stream of that kind.
std::optional<QByteArray> inflateBounded(const QByteArray& input, int windowBits, qint64 limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    QByteArray output;
    char buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK && output.size() <= limit) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        const qint64 produced = static_cast<qint64>(sizeof buffer - stream.avail_out);
        output.append(buffer, std::min<qint64>(produced, limit + 1 - output.size()));
        if (result == Z_OK && produced == 0 && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END && output.size() <= limit)
        return std::nullopt;
    return output;
}

} // namespace

ProbeReplyReader::ProbeReplyReader(QUrl url, qint64 maxBodyBytes)
    : m_url(std::move(url))
    , m_maxBodyBytes(std::max<qint64>(maxBodyBytes, 0))
{
    m_reply.url = m_url;
}

ProbeReplyReader::State ProbeReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::Reading)
        return m_state;
    m_in.append(bytes);
    if (!parse() && m_headersDone && m_reply.body.size() > m_maxBodyBytes)
        failTooLarge();
    return m_state;
}

ProbeReplyReader::State ProbeReplyReader::endOfStream()
{
    if (m_state != State::Reading)
        return m_state;
    m_eof = true;
    if (!parse())
        fail(TransportError::fromNetworkError(QNetworkReply::RemoteHostClosedError, QString(), m_url, m_headersDone));
    return m_state;
}

bool ProbeReplyReader::parse()
{
    if (!m_headersDone && parseHeaders())
        return true;
    if (!m_headersDone)
        return false;
    if (m_chunked)
        return parseChunks();
    if (m_contentLength) {
        const qint64 missing = *m_contentLength - m_reply.body.size();
        m_reply.body += m_in.left(missing);
        m_in.remove(0, std::min<qint64>(missing, m_in.size()));
        if (m_reply.body.size() >= *m_contentLength) {
            succeed();
            return true;
        }
        return false;
    }
    // Neither length nor chunks: the body ends with the connection.
    m_reply.body += m_in;
    m_in.clear();
    if (m_eof) {
        succeed();
        return true;
    }
    return false;
}

bool ProbeReplyReader::parseHeaders()
{
    while (!m_headersDone) {
        // Whether the end arrived in the same read or not, the header may take no more than
        // what is left of the bound.
        const qsizetype allowed = kMaxProbeHeaderBytes - m_headerBytes;
        // The search goes on where the last one stopped, less the three bytes an end cut in
        // two may have left: a header sent in small pieces is looked through once.
        const qsizetype from = std::max<qsizetype>(m_headerScan - 3, 0);
        const qsizetype end = m_in.indexOf("\r\n\r\n", from);
        m_scannedBytes += (end < 0 ? m_in.size() : end + 4) - from;
        if (end < 0) {
            m_headerScan = m_in.size();
            if (m_in.size() > allowed) {
                failHeaderTooLong();
                return true;
            }
            return false;
        }
        if (end + 4 > allowed) {
            failHeaderTooLong();
            return true;
        }
        m_headerBytes += end + 4;
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        m_headerScan = 0;
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool statusOk = false;
        const int status = parts.value(1).toInt(&statusOk);
        if (!statusLine.startsWith("HTTP/1.") || !statusOk || status < 100 || status > 999) {
            fail(TransportError::connection(QStringLiteral("Invalid response status line"), m_url, false));
            return true;
        }
        // An interim answer (100 Continue and the like) is followed by the real one.
        if (status < 200)
            continue;
        m_reply.status = status;
        m_reply.reasonPhrase = QString::fromLatin1(statusLine.mid(statusLine.indexOf(' ', 9) + 1));
        if (parts.size() < 3)
            m_reply.reasonPhrase.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            m_reply.headers.emplace_back(name, value);
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                m_contentLength = parseLength(value);
            else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                m_chunked = value.toLower().contains("chunked");
        }
        m_headersDone = true;
        if (m_headersOnly) {
            succeed();
            return true;
        }
        if (m_chunked)
            m_contentLength.reset();
        if (m_contentLength && *m_contentLength > m_maxBodyBytes) {
            failTooLarge();
            return true;
        }
        if (status == 204 || status == 304)
            m_contentLength = 0;
    }
    return false;
}

bool ProbeReplyReader::parseChunks()
{
    // What this call took is dropped once, on the way out, not chunk by chunk; nothing here
    // allocates per chunk, so a reply of tiny chunks costs its bytes, not its chunks.
    qsizetype at = 0;
    const auto leave = [this, &at](bool ended) {
        m_in.remove(0, at);
        m_lineScan = std::max<qsizetype>(m_lineScan - at, 0);
        return ended;
    };
    const auto invalid = [this, &leave]() {
        fail(TransportError::connection(QStringLiteral("Invalid chunk in the reply"), m_url, false));
        return leave(true);
    };
    for (;;) {
        if (!m_chunkSize) {
            // Like the header's, the size line's search resumes where the last one stopped.
            const qsizetype from = std::max<qsizetype>(std::max<qsizetype>(m_lineScan - 1, 0), at);
            const qsizetype found = m_in.indexOf("\r\n", from);
            m_scannedBytes += (found < 0 ? m_in.size() : found + 2) - from;
            m_lineScan = found < 0 ? m_in.size() : found;
            const qsizetype lineEnd = found < 0 ? -1 : found - at;
            // A chunk's size line is short; one that never ends is not let grow, whether its
            // end came in the same read or not.
            if (lineEnd >= kMaxProbeHeaderBytes || (lineEnd < 0 && m_in.size() - at > kMaxProbeHeaderBytes))
                return invalid();
            if (lineEnd < 0)
                return leave(false);
            const std::optional<qint64> size = chunkSizeOf(QByteArrayView(m_in.constData() + at, lineEnd));
            if (!size)
                return invalid();
            m_framingBytes += lineEnd + 2;
            if (*size == 0) {
                succeed();
                return leave(true);
            }
            // The body so far is never above the bound, so what is left of it cannot overflow;
            // nor can the chunk's end once its size is known to fit.
            if (*size > m_maxBodyBytes - m_reply.body.size()) {
                failTooLarge();
                return leave(true);
            }
            m_chunkSize = size;
            at = found + 2;
        }
        // The chunk's data and the line end after it.
        if (m_in.size() - at < *m_chunkSize + 2)
            return leave(false);
        m_reply.body.append(m_in.constData() + at, static_cast<qsizetype>(*m_chunkSize));
        at += *m_chunkSize + 2;
        m_framingBytes += 2;
        m_chunkSize.reset();
        m_lineScan = at;
        // A server sends its data in chunks, not its chunks as data: past an allowance, a
        // reply whose framing outweighs what it carries is a hostile one.
        if (m_framingBytes > kChunkFramingAllowance && m_framingBytes > m_reply.body.size()) {
            fail(TransportError::connection(QStringLiteral("The reply's chunks are mostly framing"), m_url, false));
            return leave(true);
        }
    }
}

void ProbeReplyReader::succeed()
{
    if (m_decodeContent && !decodeBody())
        return;
    m_state = State::Done;
}

bool ProbeReplyReader::decodeBody()
{
    const QByteArray encoding = m_reply.header("Content-Encoding").trimmed().toLower();
    std::optional<int> windowBits;
    if (encoding == "gzip" || encoding == "x-gzip")
        windowBits = 16 + MAX_WBITS;
    else if (encoding == "deflate")
        windowBits = MAX_WBITS;
    if (!windowBits || m_reply.body.isEmpty())
        return true;
    std::optional<QByteArray> decoded = inflateBounded(m_reply.body, *windowBits, m_maxBodyBytes);
    // "deflate" is sent raw by some servers, without the zlib wrapping it names.
    if (!decoded && encoding == "deflate")
        decoded = inflateBounded(m_reply.body, -MAX_WBITS, m_maxBodyBytes);
    if (!decoded) {
        fail(TransportError::format(QStringLiteral("The answer's %1 content does not decode").arg(QString::fromLatin1(encoding))));
        return false;
    }
    if (decoded->size() > m_maxBodyBytes) {
        failTooLarge();
        return false;
    }
    m_reply.body = std::move(*decoded);
    return true;
}

void ProbeReplyReader::fail(TransportError failure)
{
    m_failure = std::move(failure);
    m_state = State::Failed;
}

void ProbeReplyReader::failHeaderTooLong()
{
    fail(TransportError::connection(QStringLiteral("The reply's header is too long"), m_url, false));
}

void ProbeReplyReader::failTooLarge()
{
    fail(TransportError::format(QStringLiteral("The answer exceeds %1 bytes").arg(m_maxBodyBytes)));
}

} // namespace velmor::app
