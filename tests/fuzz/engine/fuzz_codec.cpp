// Feeds arbitrary bytes to the three decoders of the standard codec. Whatever decodes must
// survive its own round trip: re-encoding it and decoding again gives the same bytes (the
// encoding is one-to-one, so this also covers NaN payloads that == cannot compare). Whatever
// fails must say where, inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>

#include "velmor/engine/standard_codec.h"

namespace {

using velmor::engine::StandardMessageCodec;
using velmor::engine::StandardMethodCodec;

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_codec: %s\n", what);
    std::abort();
}

template <class T>
void checkFailure(const velmor::engine::Decoded<T>& decoded, std::size_t size)
{
    if (decoded.error.empty())
        fault("decoding failed without an error message");
    if (decoded.errorOffset > size)
        fault("error offset lies past the end of the input");
}

void checkValue(const QByteArray& input)
{
    const auto decoded = StandardMessageCodec::decode(input);
    if (!decoded) {
        checkFailure(decoded, static_cast<std::size_t>(input.size()));
        return;
    }
    const QByteArray encoded = StandardMessageCodec::encode(*decoded.value);
    const auto again = StandardMessageCodec::decode(encoded);
    if (!again)
        fault("re-encoded value does not decode");
    if (StandardMessageCodec::encode(*again.value) != encoded)
        fault("value changed in its round trip");
}

void checkMethodCall(const QByteArray& input)
{
    const auto decoded = StandardMethodCodec::decodeMethodCall(input);
    if (!decoded) {
        checkFailure(decoded, static_cast<std::size_t>(input.size()));
        return;
    }
    const QByteArray encoded = StandardMethodCodec::encodeMethodCall(*decoded.value);
    const auto again = StandardMethodCodec::decodeMethodCall(encoded);
    if (!again)
        fault("re-encoded method call does not decode");
    if (StandardMethodCodec::encodeMethodCall(*again.value) != encoded)
        fault("method call changed in its round trip");
}

void checkEnvelope(const QByteArray& input)
{
    const auto decoded = StandardMethodCodec::decodeEnvelope(input);
    if (!decoded) {
        checkFailure(decoded, static_cast<std::size_t>(input.size()));
        return;
    }
    const QByteArray encoded = StandardMethodCodec::encodeEnvelope(*decoded.value);
    const auto again = StandardMethodCodec::decodeEnvelope(encoded);
    if (!again)
        fault("re-encoded envelope does not decode");
    if (again.value->kind != decoded.value->kind)
        fault("envelope kind changed in its round trip");
    if (StandardMethodCodec::encodeEnvelope(*again.value) != encoded)
        fault("envelope changed in its round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No copy: the decoders must stay inside the fuzzer's buffer, which the sanitizer guards.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     static_cast<qsizetype>(size));
    checkValue(input);
    checkMethodCall(input);
    checkEnvelope(input);
    return 0;
}
