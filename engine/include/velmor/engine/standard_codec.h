#pragma once

#include <optional>
#include <string>

#include <QByteArray>

#include "velmor/engine/encodable_value.h"
#include "velmor/engine/export.h"

namespace velmor::engine {

// What a decoder gives back: a value, or a clear error with the offset it was found at.
template <class T>
struct Decoded {
    std::optional<T> value;
    std::string error;
    std::size_t errorOffset = 0;

    [[nodiscard]] explicit operator bool() const { return value.has_value(); }
};

// The standard message codec: a tagged binary encoding of values.
//
// Tags: 0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64, 7 string, 8 uint8 list,
// 9 int32 list, 10 int64 list, 11 float64 list, 12 list, 13 map, 14 float32 list.
// Sizes are one byte below 254, 254 + uint16, or 255 + uint32; numbers are little-endian;
// float64 values (and float64 list elements) are aligned to 8 bytes from the start of the
// message, padding bytes written as 0. Typed lists other than bytes decode to EncodableList
// of their element kind (float32 elements widen to double); their elements are aligned to
// the element size (4 for int32/float32, 8 for int64/float64). The encoder never writes
// them: an EncodableList is always tag 12. Containers nest at most kMaxDepth deep; deeper
// input is an error rather than a stack overflow.
class VELMOR_ENGINE_EXPORT StandardMessageCodec {
public:
    static constexpr int kMaxDepth = 512;

    // Sizes above 2^32 - 1 have no encoding; such a value throws std::length_error.
    [[nodiscard]] static QByteArray encode(const EncodableValue& value);
    // Appends to out; alignment counts from the start of out, the start of the message.
    static void encodeInto(QByteArray& out, const EncodableValue& value);

    // Decodes exactly one value filling the whole buffer; trailing bytes are an error.
    [[nodiscard]] static Decoded<EncodableValue> decode(const QByteArray& bytes);
    // Decodes one value starting at offset; advances offset past it.
    [[nodiscard]] static Decoded<EncodableValue> decodeAt(const QByteArray& bytes, std::size_t& offset);
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;

    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

struct MethodError {
    std::string code;
    std::string message;
    EncodableValue details;

    friend bool operator==(const MethodError&, const MethodError&) = default;
};

// The answer to one method call as it crosses the channel.
struct VELMOR_ENGINE_EXPORT MethodEnvelope {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue result;  // Success
    MethodError error;      // Error

    [[nodiscard]] static MethodEnvelope success(EncodableValue value);
    [[nodiscard]] static MethodEnvelope failure(std::string code, std::string message,
                                                EncodableValue details = {});
    [[nodiscard]] static MethodEnvelope notImplemented();

    friend bool operator==(const MethodEnvelope&, const MethodEnvelope&) = default;
};

// The standard method codec: a call is the method name (a string value) followed by the
// arguments value; a success envelope is byte 0 then the value; an error envelope is byte 1
// then code (string), message (string or null) and details; not-implemented is an empty reply.
class VELMOR_ENGINE_EXPORT StandardMethodCodec {
public:
    [[nodiscard]] static QByteArray encodeMethodCall(const MethodCall& call);
    [[nodiscard]] static Decoded<MethodCall> decodeMethodCall(const QByteArray& bytes);

    [[nodiscard]] static QByteArray encodeEnvelope(const MethodEnvelope& envelope);
    [[nodiscard]] static Decoded<MethodEnvelope> decodeEnvelope(const QByteArray& bytes);
};

} // namespace velmor::engine
