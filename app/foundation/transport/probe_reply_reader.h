#pragma once
// The probes' reader of an HTTP/1.1 reply, fed the bytes as they arrive: status line and
// headers (at most kMaxProbeHeaderBytes), then a body by its length, in chunks, or to the end
// of the stream. No size the peer sends is trusted: lengths are checked against what may
// still be taken before anything is added to them.
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/transport_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <optional>

namespace velmor::app {

// Status line and headers of a reply may not grow past this.
inline constexpr qsizetype kMaxProbeHeaderBytes = 64 * 1024;

class ProbeReplyReader {
public:
    enum class State { Reading, Done, Failed };

    // A body longer than maxBodyBytes fails the read while it arrives.
    ProbeReplyReader(QUrl url, qint64 maxBodyBytes);

    // Takes bytes that arrived; once the read is done or failed, more bytes change nothing.
    State feed(QByteArrayView bytes);
    // The stream ended: a body without length or chunks is complete, anything else cut.
    State endOfStream();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool headersDone() const { return m_headersDone; }
    // When done: the reply. When failed: why.
    [[nodiscard]] HttpReply takeReply() { return std::move(m_reply); }
    [[nodiscard]] const std::optional<TransportError>& failure() const { return m_failure; }

private:
    // Reads what has arrived; true when the read ended (done or failed).
    bool parse();
    bool parseHeaders();
    bool parseChunks();
    void fail(TransportError failure);
    void failTooLarge();
    void succeed();

    QUrl m_url;
    qint64 m_maxBodyBytes = 0;
    State m_state = State::Reading;
    QByteArray m_in;
    bool m_headersDone = false;
    HttpReply m_reply;
    std::optional<qint64> m_contentLength;
    bool m_chunked = false;
    bool m_eof = false;
    std::optional<TransportError> m_failure;
};

} // namespace velmor::app
