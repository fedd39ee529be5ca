#pragma once
// The reader of an HTTP/1.1 reply, fed the bytes as they arrive: status lines and headers (at
// most kMaxProbeHeaderBytes in all, interim answers included), then a body by its length, in
// chunks, or to the end of the stream, decoded when asked to and the reply says it is
// compressed. A chunked body is read at a cost per byte, never per chunk, and one made mostly of
// framing fails once past an allowance. No size the peer sends is trusted: lengths are checked against what may still be
// taken before anything is added to them, and a decoded body is bounded as a sent one is.
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/transport_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <optional>
#include <utility>

namespace velmor::app {

// The status lines and headers of a reply (interim answers included) may not grow past this,
// nor may a chunk's size line.
inline constexpr qsizetype kMaxProbeHeaderBytes = 64 * 1024;

// Framing bytes (size lines and line ends) a chunked body may carry before it must carry more
// data than framing; past it, a reply of mostly framing fails the read. Four size lines at
// their bound fit in it.
inline constexpr qint64 kChunkFramingAllowance = 4 * kMaxProbeHeaderBytes;

// The size a chunk's size line gives: hex digits, blanks around them, extensions after ";".
// None for any other line, and for a size of 2^60 or more.
[[nodiscard]] std::optional<qint64> chunkSizeOf(QByteArrayView line);

class ProbeReplyReader {
public:
    enum class State { Reading, Done, Failed };

    // A body longer than maxBodyBytes fails the read while it arrives.
    ProbeReplyReader(QUrl url, qint64 maxBodyBytes);

    // A body whose "Content-Encoding" is gzip or deflate is decoded once complete (for a
    // request that asked for them); other encodings are kept as sent.
    void decodeContent() { m_decodeContent = true; }
    // The read is done once the headers are: for the answer to a CONNECT, after which the
    // connection carries the tunnel. What arrived after the headers is left to takeRest().
    void endAtHeaders() { m_headersOnly = true; }

    // Takes bytes that arrived; once the read is done or failed, more bytes change nothing.
    State feed(QByteArrayView bytes);
    // The stream ended: a body without length or chunks is complete, anything else cut.
    State endOfStream();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool headersDone() const { return m_headersDone; }
    // When done: the reply. When failed: why.
    [[nodiscard]] HttpReply takeReply() { return std::move(m_reply); }
    [[nodiscard]] const std::optional<TransportError>& failure() const { return m_failure; }
    // With endAtHeaders, once done: the bytes that followed the headers.
    [[nodiscard]] QByteArray takeRest() { return std::exchange(m_in, {}); }
    // Bytes the searches for a header's end and for chunk size lines have looked at so far:
    // each resumes where the last stopped, so this stays near what arrived however it was cut.
    [[nodiscard]] qint64 scannedBytes() const { return m_scannedBytes; }

private:
    // Reads what has arrived; true when the read ended (done or failed).
    bool parse();
    bool parseHeaders();
    bool parseChunks();
    void fail(TransportError failure);
    void failTooLarge();
    void failHeaderTooLong();
    // Decodes the body by its content encoding; false when it failed the read.
    bool decodeBody();
    void succeed();

    QUrl m_url;
    qint64 m_maxBodyBytes = 0;
    State m_state = State::Reading;
    QByteArray m_in;
    bool m_headersDone = false;
    // Header bytes of the answers read so far (interim ones included).
    qsizetype m_headerBytes = 0;
    // Where the search for the header's end, and for the end of a chunk's size line, goes on
    // in m_in; the size of the chunk whose data is awaited.
    qsizetype m_headerScan = 0;
    qsizetype m_lineScan = 0;
    std::optional<qint64> m_chunkSize;
    qint64 m_scannedBytes = 0;
    // The size lines and line ends of the chunks read so far.
    qint64 m_framingBytes = 0;
    bool m_decodeContent = false;
    bool m_headersOnly = false;
    HttpReply m_reply;
    std::optional<qint64> m_contentLength;
    bool m_chunked = false;
    bool m_eof = false;
    std::optional<TransportError> m_failure;
};

} // namespace velmor::app
