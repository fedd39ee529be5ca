// A reply comes from a host nobody vouches for, in whatever pieces the socket gives. Nothing
// may crash or spin; a reply read in pieces reads as the same bytes read at once (the same
// reply, or the same failure: the header and chunk bounds hold wherever a read ends); and a
// body, decoded as an ordinary request decodes it, never passes the bound.
//
// Input: the first byte picks the size of the pieces, the rest is the stream.
#include "app/foundation/transport/probe_reply_reader.h"
#include "tests/fuzz/support/chunked_input.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

constexpr qint64 kBodyBound = 4096;

bool sameReply(const velmor::app::HttpReply& a, const velmor::app::HttpReply& b)
{
    return a.status == b.status && a.reasonPhrase == b.reasonPhrase && a.headers == b.headers && a.body == b.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    // Room for a header past its bound, and then some.
    constexpr std::size_t kMaxInput = 4 * static_cast<std::size_t>(kMaxProbeHeaderBytes);
    if (size == 0 || size > kMaxInput)
        return 0;
    const QUrl url(QStringLiteral("http://127.0.0.1:9/ping"));

    ProbeReplyReader pieces(url, kBodyBound);
    pieces.decodeContent();
    velmor::fuzz::feedInChunks(data, size, size, [&pieces](QByteArrayView chunk) {
        return pieces.feed(chunk) == ProbeReplyReader::State::Reading;
    });
    pieces.endOfStream();

    ProbeReplyReader whole(url, kBodyBound);
    whole.decodeContent();
    whole.feed(QByteArrayView(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1)));
    whole.endOfStream();

    if (pieces.state() == ProbeReplyReader::State::Reading || pieces.state() != whole.state())
        __builtin_trap();
    if (pieces.state() == ProbeReplyReader::State::Failed) {
        if (!pieces.failure() || !whole.failure() || pieces.failure()->kind() != whole.failure()->kind()
            || QByteArray(pieces.failure()->what()) != QByteArray(whole.failure()->what()))
            __builtin_trap();
        return 0;
    }
    const HttpReply reply = pieces.takeReply();
    if (reply.body.size() > kBodyBound || reply.status < 200 || reply.status > 999 || !sameReply(reply, whole.takeReply()))
        __builtin_trap();
    return 0;
}
