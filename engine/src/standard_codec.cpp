/*
 * Turns values, method calls and reply envelopes into the tagged binary format and back. Encoding
 * makes two passes over the same values: one measures the exact length, the other writes into the
 * grown buffer, so the two must agree byte for byte. Decoding moves one cursor over the buffer;
 * the first failure leaves its text and offset in the reader, and the public functions copy these
 * into the result. Padding counts from the start of the buffer on both sides, so the parts of one
 * message cannot be encoded apart and then joined.
 */
#include "velmor/engine/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace velmor::engine {

namespace {

// These numbers are the wire format, so changing one breaks the exchange with any peer that keeps
// the old value. 5 has no meaning here and is refused as an unknown tag.
enum Tag : std::uint8_t {
    kTagNull = 0,
    kTagTrue = 1,
    kTagFalse = 2,
    kTagInt32 = 3,
    kTagInt64 = 4,
    kTagFloat64 = 6,
    kTagString = 7,
    kTagUint8List = 8,
    kTagInt32List = 9,
    kTagInt64List = 10,
    kTagFloat64List = 11,
    kTagList = 12,
    kTagMap = 13,
    kTagFloat32List = 14,
};

constexpr std::uint8_t kEnvelopeSuccess = 0;
constexpr std::uint8_t kEnvelopeError = 1;

// Sizes below this fit the size byte itself; 254 and 255 announce 16- and 32-bit sizes.
constexpr std::size_t kShortSizeLimit = 254;
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

// Rounds pos up to a multiple of alignment, which must be a power of two for the mask to work.
// With alignment 8, pos 9 gives (9 + 7) & ~7 = 16, and pos 16 stays 16.
constexpr std::size_t alignUp(std::size_t pos, std::size_t alignment)
{
    return (pos + alignment - 1) & ~(alignment - 1);
}

// Writes an integer lowest byte first: 300 as 16 bits becomes 2C 01. The target may sit at any
// address, because bytes are copied and not stored through a T pointer.
template <class T>
void storeLittle(std::uint8_t* out, T value)
{
    static_assert(std::is_integral_v<T>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof value);
    } else {
        auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof value; ++i, bits >>= 8)
            out[i] = static_cast<std::uint8_t>(bits & 0xffu);
    }
}

// The reverse of storeLittle. A big-endian machine gathers the bytes from the highest down: 2C 01
// gives 0x01 first, then (0x01 << 8) | 0x2C = 300.
template <class T>
T loadLittle(const std::uint8_t* in)
{
    static_assert(std::is_integral_v<T>);
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, in, sizeof value);
        return value;
    } else {
        std::make_unsigned_t<T> bits = 0;
        for (std::size_t i = sizeof(T); i > 0; --i)
            bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | in[i - 1]);
        return static_cast<T>(bits);
    }
}

// Length of the size field that Writer::size will write for n: 253 takes 1 byte, 254 and 65535
// take 3, 65536 takes 5. The measuring pass sends every size through here, so one that is too
// large throws before anything is written.
std::size_t sizeFieldLength(std::size_t n)
{
    if (n < kShortSizeLimit)
        return 1;
    if (n <= std::numeric_limits<std::uint16_t>::max())
        return 3;
    if (n <= std::numeric_limits<std::uint32_t>::max())
        return 5;
    // The format has no wider size; writing a truncated one would corrupt the stream.
    throw std::length_error("value too large for the standard codec");
}

// First pass: the exact encoded length, padding included, so the output is sized once.
struct Measurer {
    // A position in the whole buffer and not a length of this value, because padding depends on
    // it.
    std::size_t pos;

    // Counts the tag for every kind, while Writer's overloads write it themselves. Null and bool
    // are nothing but their tag, so their overloads here add nothing.
    void value(const EncodableValue& v)
    {
        ++pos;  // tag
        std::visit(*this, static_cast<const EncodableVariant&>(v));
    }
    void operator()(std::monostate) {}
    void operator()(bool) {}
    void operator()(std::int32_t) { pos += 4; }
    void operator()(std::int64_t) { pos += 8; }
    // With the tag at offset 0 the position is 1, rounds up to 8 and ends at 16; with the tag at
    // offset 8 it is 9, rounds up to 16 and ends at 24.
    void operator()(double) { pos = alignUp(pos, 8) + 8; }
    void operator()(const std::string& s) { pos += sizeFieldLength(s.size()) + s.size(); }
    void operator()(const std::vector<std::uint8_t>& b) { pos += sizeFieldLength(b.size()) + b.size(); }
    void operator()(const EncodableList& list)
    {
        pos += sizeFieldLength(list.size());
        for (const EncodableValue& element : list)
            value(element);
    }
    void operator()(const EncodableMap& map)
    {
        pos += sizeFieldLength(map.size());
        for (const auto& [key, element] : map) {
            value(key);
            value(element);
        }
    }
};

// Second pass: writes into the buffer the first pass sized.
struct Writer {
    // Writes carry no bounds check and rely on the measured size, so a change to the layout in one
    // pass needs the same change in the other.
    std::uint8_t* base;
    std::size_t pos;

    void byte(std::uint8_t b) { base[pos++] = b; }
    // Uses the same limits as sizeFieldLength. Narrowing to 32 bits loses nothing, since the
    // measuring pass has already refused larger sizes.
    void size(std::size_t n)
    {
        if (n < kShortSizeLimit) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= std::numeric_limits<std::uint16_t>::max()) {
            byte(kSize16);
            storeLittle(base + pos, static_cast<std::uint16_t>(n));
            pos += 2;
        } else {
            byte(kSize32);
            storeLittle(base + pos, static_cast<std::uint32_t>(n));
            pos += 4;
        }
    }
    void raw(const void* data, std::size_t n)
    {
        // An empty vector may give a null data pointer, which memcpy must not be handed even for
        // zero bytes.
        if (n > 0)
            std::memcpy(base + pos, data, n);
        pos += n;
    }

    void value(const EncodableValue& v) { std::visit(*this, static_cast<const EncodableVariant&>(v)); }
    void operator()(std::monostate) { byte(kTagNull); }
    void operator()(bool b) { byte(b ? kTagTrue : kTagFalse); }
    void operator()(std::int32_t i)
    {
        byte(kTagInt32);
        storeLittle(base + pos, i);
        pos += 4;
    }
    void operator()(std::int64_t i)
    {
        byte(kTagInt64);
        storeLittle(base + pos, i);
        pos += 8;
    }
    void operator()(double d)
    {
        byte(kTagFloat64);
        // The padding goes between the tag and the number. It is written out as zeros because
        // resizing the buffer leaves its new bytes unset.
        while (pos % 8 != 0)
            byte(0);
        storeLittle(base + pos, std::bit_cast<std::uint64_t>(d));
        pos += 8;
    }
    void operator()(const std::string& s)
    {
        byte(kTagString);
        size(s.size());
        raw(s.data(), s.size());
    }
    void operator()(const std::vector<std::uint8_t>& b)
    {
        byte(kTagUint8List);
        size(b.size());
        raw(b.data(), b.size());
    }
    void operator()(const EncodableList& list)
    {
        byte(kTagList);
        size(list.size());
        for (const EncodableValue& element : list)
            value(element);
    }
    void operator()(const EncodableMap& map)
    {
        byte(kTagMap);
        size(map.size());
        for (const auto& [key, element] : map) {
            value(key);
            value(element);
        }
    }
};

// Appends an optional leading byte and the values, growing out exactly once. Alignment
// counts from the start of out, which is the start of the message.
void appendEncoded(QByteArray& out, int leadingByte,
                   std::initializer_list<const EncodableValue*> values)
{
    const auto start = static_cast<std::size_t>(out.size());
    Measurer measurer{start + (leadingByte >= 0 ? 1 : 0)};
    for (const EncodableValue* v : values)
        measurer.value(*v);
    // Comes after measuring, so a size that cannot be encoded throws while out is still unchanged.
    out.resize(static_cast<qsizetype>(measurer.pos));
    Writer writer{reinterpret_cast<std::uint8_t*>(out.data()), start};
    if (leadingByte >= 0)
        writer.byte(static_cast<std::uint8_t>(leadingByte));
    for (const EncodableValue* v : values)
        writer.value(*v);
}

// Reads values from untrusted bytes. Every read is bounds-checked against the buffer; the
// first problem stops decoding and is kept with the offset it was found at.
class Reader {
public:
    // pos must not lie past the end, since left() subtracts without a check; decodeAt clamps its
    // offset for this reason. The reservation budget starts as the number of bytes still to read.
    Reader(const QByteArray& bytes, std::size_t pos)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.constData())),
          m_size(static_cast<std::size_t>(bytes.size())),
          m_pos(pos),
          m_reserveBudget(m_size - std::min(pos, m_size))
    {
    }

    [[nodiscard]] std::size_t pos() const { return m_pos; }
    [[nodiscard]] std::size_t left() const { return m_size - m_pos; }
    [[nodiscard]] bool atEnd() const { return m_pos >= m_size; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] std::size_t errorOffset() const { return m_errorOffset; }

    // Records the problem and returns false, so that a reading method can return the call
    // directly.
    [[gnu::cold]] bool fail(std::size_t offset, std::string message)
    {
        m_error = std::move(message) + " at offset " + std::to_string(offset);
        m_errorOffset = offset;
        return false;
    }

    bool readByte(std::uint8_t& out, const char* what)
    {
        if (!need(1, what))
            return false;
        out = m_data[m_pos++];
        return true;
    }

    // Reads one value of any kind at the cursor, calling itself for the contents of lists and
    // maps. depth is the number of containers around the value. On failure out may hold a partly
    // read value, which the public functions discard.
    bool readValue(EncodableValue& out, int depth)
    {
        const std::size_t tagOffset = m_pos;
        std::uint8_t tag = 0;
        if (!readByte(tag, "type tag"))
            return false;
        switch (tag) {
        case kTagNull:
            out.emplace<std::monostate>();
            return true;
        case kTagTrue:
            out.emplace<bool>(true);
            return true;
        case kTagFalse:
            out.emplace<bool>(false);
            return true;
        case kTagInt32:
            if (!need(4, "int32"))
                return false;
            out.emplace<std::int32_t>(loadLittle<std::int32_t>(m_data + m_pos));
            m_pos += 4;
            return true;
        case kTagInt64:
            if (!need(8, "int64"))
                return false;
            out.emplace<std::int64_t>(loadLittle<std::int64_t>(m_data + m_pos));
            m_pos += 8;
            return true;
        case kTagFloat64:
            // The padding is skipped first, so need() counts the bytes left from the aligned
            // position.
            if (!align(8, "float64") || !need(8, "float64"))
                return false;
            out.emplace<double>(std::bit_cast<double>(loadLittle<std::uint64_t>(m_data + m_pos)));
            m_pos += 8;
            return true;
        case kTagString:
        case kTagUint8List: {
            const bool isString = tag == kTagString;
            std::size_t n = 0;
            if (!readSize(n, 1, isString ? "string" : "byte list"))
                return false;
            // Emplaced empty, then filled: emplacing with the content would build it in a
            // temporary variant and move it over (the never-valueless rule).
            const auto* begin = m_data + m_pos;
            if (isString)
                out.emplace<std::string>().assign(reinterpret_cast<const char*>(begin), n);
            else
                out.emplace<std::vector<std::uint8_t>>().assign(begin, begin + n);
            m_pos += n;
            return true;
        }
        case kTagInt32List:
            return readTypedList<std::int32_t>(out, "int32 list");
        case kTagInt64List:
            return readTypedList<std::int64_t>(out, "int64 list");
        case kTagFloat64List:
            return readTypedList<double>(out, "float64 list");
        case kTagFloat32List:
            return readTypedList<float>(out, "float32 list");
        case kTagList: {
            // The outermost container has depth 0, so depths 0 to 511 pass and the next one is
            // refused before its size is read.
            if (depth >= StandardMessageCodec::kMaxDepth)
                return tooDeep(tagOffset);
            std::size_t n = 0;
            // Each element takes at least its tag byte.
            if (!readSize(n, 1, "list"))
                return false;
            auto& list = out.emplace<EncodableList>();
            list.reserve(reservation(n));
            for (std::size_t i = 0; i < n; ++i) {
                list.emplace_back();
                if (!readValue(list.back(), depth + 1))
                    return false;
            }
            return true;
        }
        case kTagMap: {
            if (depth >= StandardMessageCodec::kMaxDepth)
                return tooDeep(tagOffset);
            std::size_t n = 0;
            // Each entry takes at least a key tag and a value tag.
            if (!readSize(n, 2, "map"))
                return false;
            auto& map = out.emplace<EncodableMap>();
            map.reserve(reservation(n));
            for (std::size_t i = 0; i < n; ++i) {
                // Appends without looking for an equal key, unlike EncodableMap::set. Entries keep
                // their order and number, duplicates included, and a large map is not searched
                // again for each entry.
                auto& [key, element] = map.appendEntry();
                if (!readValue(key, depth + 1) || !readValue(element, depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return fail(tagOffset, "unknown type tag " + std::to_string(tag));
        }
    }

private:
    // How many of n announced elements to reserve before reading them. Every element takes
    // at least one byte, so all containers of an honest message together announce fewer
    // elements than the buffer has bytes: sharing that one budget gives honest input its
    // full reservations, while forged counts at every level of a deep nest cannot add up
    // to more than one element per input byte.
    std::size_t reservation(std::size_t n)
    {
        // With 100 bytes to read, a list announcing 60 elements is granted 60, and another 60
        // announced inside it get the remaining 40. A smaller grant costs only reallocations, as
        // the containers still grow while they are filled.
        const std::size_t granted = std::min(n, m_reserveBudget);
        m_reserveBudget -= granted;
        return granted;
    }

    // The checks stay small enough to inline; building the message is kept out of line.
    bool need(std::size_t n, const char* what)
    {
        return left() >= n || failTruncated(n, what);
    }

    [[gnu::cold, gnu::noinline]] bool failTruncated(std::size_t n, const char* what)
    {
        return fail(m_pos, std::string("truncated ") + what + ": " + std::to_string(n)
                               + " bytes needed, " + std::to_string(left()) + " left");
    }

    // Moves the cursor to the next multiple of alignment without looking at the bytes it skips.
    // Landing exactly on the end is accepted; the length check that follows decides whether more
    // was needed.
    bool align(std::size_t alignment, const char* what)
    {
        const std::size_t aligned = alignUp(m_pos, alignment);
        if (aligned > m_size)
            return fail(m_pos, std::string("truncated ") + what + ": padding runs past the end");
        m_pos = aligned;
        return true;
    }

    // Reads a size field and checks that n elements of at least minElementSize bytes each
    // still fit, so nothing is allocated for data the buffer does not hold.
    bool readSize(std::size_t& n, std::size_t minElementSize, const char* what)
    {
        // Kept so that a size that does not fit is reported at its own field, which the cursor has
        // passed by then.
        const std::size_t fieldOffset = m_pos;
        std::uint8_t first = 0;
        if (!readByte(first, "size"))
            return false;
        // The first byte is the size itself or tells how wide the size is: FE 2C 01 gives 300. A
        // small size in a wide field is accepted too, so different bytes can decode to equal
        // values.
        if (first < kSize16) {
            n = first;
        } else if (first == kSize16) {
            if (!need(2, "size"))
                return false;
            n = loadLittle<std::uint16_t>(m_data + m_pos);
            m_pos += 2;
        } else {
            if (!need(4, "size"))
                return false;
            n = loadLittle<std::uint32_t>(m_data + m_pos);
            m_pos += 4;
        }
        return checkFits(n, minElementSize, fieldOffset, what);
    }

    // Dividing instead of multiplying keeps a large n from overflowing. With 10 bytes left and
    // 4-byte elements, 10 / 4 = 2, so a size of 3 is refused.
    bool checkFits(std::size_t n, std::size_t elementSize, std::size_t fieldOffset, const char* what)
    {
        return n <= left() / elementSize || failPastEnd(n, fieldOffset, what);
    }

    [[gnu::cold, gnu::noinline]] bool failPastEnd(std::size_t n, std::size_t fieldOffset, const char* what)
    {
        return fail(fieldOffset, std::string(what) + " of size " + std::to_string(n)
                                     + " runs past the end (" + std::to_string(left())
                                     + " bytes left)");
    }

    // Decodes a packed list of numbers into an EncodableList. The padding comes once, before the
    // first element: an int32 list whose tag is at offset 0 and whose size takes one byte reaches
    // offset 2, skips to 4 and then steps by 4. An empty list has its padding skipped too.
    template <class Element>
    bool readTypedList(EncodableValue& out, const char* what)
    {
        const std::size_t fieldOffset = m_pos;
        std::size_t n = 0;
        // The size is checked again after the padding, which may eat into what is left.
        if (!readSize(n, 1, what) || !align(sizeof(Element), what)
            || !checkFits(n, sizeof(Element), fieldOffset, what))
            return false;
        auto& list = out.emplace<EncodableList>();
        // Takes nothing from the reservation budget, as the checks above have shown that the bytes
        // of all n elements are present.
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i, m_pos += sizeof(Element)) {
            const std::uint8_t* at = m_data + m_pos;
            if constexpr (std::is_same_v<Element, double>)
                list.emplace_back(std::bit_cast<double>(loadLittle<std::uint64_t>(at)));
            else if constexpr (std::is_same_v<Element, float>)
                list.emplace_back(static_cast<double>(std::bit_cast<float>(loadLittle<std::uint32_t>(at))));
            else
                list.emplace_back(loadLittle<Element>(at));
        }
        return true;
    }

    bool tooDeep(std::size_t offset)
    {
        return fail(offset, "nesting deeper than " + std::to_string(StandardMessageCodec::kMaxDepth)
                                + " levels");
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos;
    std::size_t m_reserveBudget;
    std::string m_error;
    std::size_t m_errorOffset = 0;
};

template <class T>
Decoded<T> failure(const Reader& reader)
{
    Decoded<T> result;
    result.error = reader.error();
    result.errorOffset = reader.errorOffset();
    return result;
}

template <class T>
Decoded<T> success(T value)
{
    Decoded<T> result;
    result.value = std::move(value);
    return result;
}

// A message is exactly its content: anything after it means the peer and we disagree on
// the framing, so it is refused rather than ignored.
bool checkEnd(Reader& reader)
{
    if (reader.atEnd())
        return true;
    return reader.fail(reader.pos(), std::to_string(reader.left()) + " trailing bytes after the message");
}

// Reads one string part of a message; a value of another kind is reported at the part's start. An
// allowed null gives an empty string, so the caller cannot tell the two apart.
bool readString(Reader& reader, std::string& out, const char* what, bool nullAllowed)
{
    const std::size_t offset = reader.pos();
    if (reader.atEnd())
        return reader.fail(offset, std::string("message ends before the ") + what);
    EncodableValue value;
    if (!reader.readValue(value, 0))
        return false;
    if (auto* text = value.getIf<std::string>()) {
        out = std::move(*text);
        return true;
    }
    if (nullAllowed && value.isNull()) {
        out.clear();
        return true;
    }
    return reader.fail(offset, std::string(what) + (nullAllowed ? " is neither a string nor null"
                                                                : " is not a string"));
}

// Checks for the end first, so that a missing part is named in the error and not reported as a
// truncated type tag.
bool readPart(Reader& reader, EncodableValue& out, const char* what)
{
    if (reader.atEnd())
        return reader.fail(reader.pos(), std::string("message ends before the ") + what);
    return reader.readValue(out, 0);
}

} // namespace

QByteArray StandardMessageCodec::encode(const EncodableValue& value)
{
    QByteArray out;
    encodeInto(out, value);
    return out;
}

void StandardMessageCodec::encodeInto(QByteArray& out, const EncodableValue& value)
{
    appendEncoded(out, -1, {&value});
}

Decoded<EncodableValue> StandardMessageCodec::decode(const QByteArray& bytes)
{
    Reader reader(bytes, 0);
    EncodableValue value;
    if (!reader.readValue(value, 0) || !checkEnd(reader))
        return failure<EncodableValue>(reader);
    return success(std::move(value));
}

// offset moves only on success, so after a failure it still points at the value that did not
// decode. Bytes after the value are left to the caller, and padding counts from the start of
// bytes, not from offset.
Decoded<EncodableValue> StandardMessageCodec::decodeAt(const QByteArray& bytes, std::size_t& offset)
{
    // Clamped to keep the reader's count of remaining bytes from wrapping; the check below still
    // reports the offset as given.
    Reader reader(bytes, std::min(offset, static_cast<std::size_t>(bytes.size())));
    if (offset > static_cast<std::size_t>(bytes.size())) {
        reader.fail(offset, "start past the end of the data");
        return failure<EncodableValue>(reader);
    }
    EncodableValue value;
    if (!reader.readValue(value, 0))
        return failure<EncodableValue>(reader);
    offset = reader.pos();
    return success(std::move(value));
}

MethodEnvelope MethodEnvelope::success(EncodableValue value)
{
    MethodEnvelope envelope;
    envelope.kind = Kind::Success;
    envelope.result = std::move(value);
    return envelope;
}

MethodEnvelope MethodEnvelope::failure(std::string code, std::string message, EncodableValue details)
{
    MethodEnvelope envelope;
    envelope.kind = Kind::Error;
    envelope.error = MethodError{std::move(code), std::move(message), std::move(details)};
    return envelope;
}

MethodEnvelope MethodEnvelope::notImplemented()
{
    return MethodEnvelope{};
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    QByteArray out;
    const EncodableValue method(call.method);
    // Both values go into one buffer in one call, so padding inside the arguments counts from the
    // start of the method name.
    appendEncoded(out, -1, {&method, &call.arguments});
    return out;
}

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray& bytes)
{
    Reader reader(bytes, 0);
    MethodCall call;
    if (!readString(reader, call.method, "method name", false)
        || !readPart(reader, call.arguments, "method arguments") || !checkEnd(reader))
        return failure<MethodCall>(reader);
    return success(std::move(call));
}

QByteArray StandardMethodCodec::encodeEnvelope(const MethodEnvelope& envelope)
{
    QByteArray out;
    switch (envelope.kind) {
    case MethodEnvelope::Kind::Success:
        // The kind byte takes part in the alignment: a float64 result has its tag at offset 1,
        // padding up to 8, and ends at 16.
        appendEncoded(out, kEnvelopeSuccess, {&envelope.result});
        break;
    case MethodEnvelope::Kind::Error: {
        // The message is written as a string even when it is empty, never as null, though the
        // decoder accepts both.
        const EncodableValue code(envelope.error.code);
        const EncodableValue message(envelope.error.message);
        appendEncoded(out, kEnvelopeError, {&code, &message, &envelope.error.details});
        break;
    }
    case MethodEnvelope::Kind::NotImplemented:
        break;  // the empty reply
    }
    return out;
}

Decoded<MethodEnvelope> StandardMethodCodec::decodeEnvelope(const QByteArray& bytes)
{
    // The engine's link also sends an empty reply when a channel has no handler or a handler let
    // go of its reply, so these cases arrive here as NotImplemented too.
    if (bytes.isEmpty())
        return success(MethodEnvelope::notImplemented());
    Reader reader(bytes, 0);
    std::uint8_t kind = 0;
    if (!reader.readByte(kind, "envelope kind"))
        return failure<MethodEnvelope>(reader);
    MethodEnvelope envelope;
    if (kind == kEnvelopeSuccess) {
        envelope.kind = MethodEnvelope::Kind::Success;
        if (!readPart(reader, envelope.result, "result") || !checkEnd(reader))
            return failure<MethodEnvelope>(reader);
        return success(std::move(envelope));
    }
    if (kind == kEnvelopeError) {
        envelope.kind = MethodEnvelope::Kind::Error;
        MethodError& error = envelope.error;
        if (!readString(reader, error.code, "error code", false)
            || !readString(reader, error.message, "error message", true)
            || !readPart(reader, error.details, "error details") || !checkEnd(reader))
            return failure<MethodEnvelope>(reader);
        return success(std::move(envelope));
    }
    reader.fail(0, "unknown envelope kind " + std::to_string(kind));
    return failure<MethodEnvelope>(reader);
}

} // namespace velmor::engine
