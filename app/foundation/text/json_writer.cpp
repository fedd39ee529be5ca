/*
 * Writes a Json tree as compact text by walking it recursively and appending to one string. Object
 * keys and string values both pass through writeString, which checks their UTF-8 while escaping,
 * and whatever has no JSON form throws JsonWriteError, so a caller gets the whole text or none.
 * The canonical form differs from the compact one only in the order of the outermost object's
 * keys, sorted by UTF-16 units; nested objects keep their insertion order.
 */
#include "app/foundation/text/json_writer.h"

#include "app/foundation/text/real_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace velmor::app {
namespace {

// Length of the UTF-8 sequence starting at bytes[i], or 0 when it is malformed.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i)
{
    // Needs i within bytes. The cast matters because char may be signed, and bytes from 0x80 up
    // would then compare as negative.
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80)
        return 1;
    const auto cont = [&](std::size_t at) {
        // The bounds test comes first, so a sequence cut off by the end of the text counts as
        // malformed rather than being read past it.
        return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b0 == 0xF0 && b1 < 0x90)
            return 0; // overlong
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    // What lands here cannot start a sequence: stray continuation bytes, C0 and C1 (they could
    // only begin overlong forms), and F5 upward, which would pass U+10FFFF.
    return 0;
}

// Checks nothing itself: length must be a nonzero result of utf8SequenceLength for the same place.
// E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t length)
{
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// The first UTF-16 unit of a code point decides its place among differing characters.
char32_t firstUtf16Unit(char32_t cp)
{
    // Past the basic plane this is the lead surrogate: U+1F600 gives 0xD800 + (0xF600 >> 10) =
    // 0xD83D.
    return cp < 0x10000 ? cp : 0xD800 + ((cp - 0x10000) >> 10);
}

void writeString(std::string& out, std::string_view s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(s, i);
            if (length == 0)
                throw JsonWriteError("text is not valid UTF-8");
            out.append(s, i, length);
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

template <typename Integer>
void writeInteger(std::string& out, Integer value)
{
    // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run
    // out of room. It writes no terminating zero, hence the append up to result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Declared ahead because writeObjectEntries and the value writer below need each other.
void writeValue(std::string& out, const Json& value);

// Writes the entries in the order given. The pointers lead into the caller's Json object, which
// must stay alive and unchanged meanwhile.
void writeObjectEntries(std::string& out, const std::vector<const Json::object_t::value_type*>& entries)
{
    out += '{';
    bool first = true;
    for (const auto* entry : entries) {
        if (!first)
            out += ',';
        first = false;
        writeString(out, entry->first);
        out += ':';
        writeValue(out, entry->second);
    }
    out += '}';
}

void writeValue(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: writeInteger(out, value.get<std::int64_t>()); break;
    // Kept apart from the signed case so that values above the signed 64-bit maximum keep their
    // magnitude.
    case Json::value_t::number_unsigned: writeInteger(out, value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            throw JsonWriteError("a number that is not finite has no JSON form");
        appendReal(out, d);
        break;
    }
    case Json::value_t::string: writeString(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeValue(out, element);
        }
        out += '}';
        break;
    }
    case Json::value_t::binary: throw JsonWriteError("binary data has no JSON form");
    case Json::value_t::discarded: throw JsonWriteError("a discarded value has no JSON form");
    }
}

} // namespace

// Applies the same sequence check as writeString, so text accepted here does not make the writer
// throw for its encoding. Empty text is valid.
bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Orders keys by UTF-16 units, which differs from byte order only where surrogates meet U+E000 to
// U+FFFF: U+1F600 starts with 0xD83D and so sorts before U+FF5E, though its UTF-8 bytes are
// greater.
bool utf16KeyLess(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    // One key is a prefix of the other, so the shorter goes first; equal keys give false, as
    // sorting requires.
    if (i == common)
        return a.size() < b.size();
    // Back up to the start of the character that differs.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    // Everything before i is the same in both keys, so the character start found in a holds for b
    // as well. For C3 A9 against C3 A8 the difference is at the second byte, and i steps back to
    // C3.
    const std::size_t la = utf8SequenceLength(a, i);
    const std::size_t lb = utf8SequenceLength(b, i);
    if (la == 0 || lb == 0) // malformed: fall back to bytes; the writer rejects it anyway
        return a.substr(i) < b.substr(i);
    const char32_t ca = decodeAt(a, i, la);
    const char32_t cb = decodeAt(b, i, lb);
    const char32_t ua = firstUtf16Unit(ca);
    const char32_t ub = firstUtf16Unit(cb);
    if (ua != ub)
        return ua < ub;
    return ca < cb; // same lead surrogate: the trail surrogates follow code point order
}

std::string writeCompactJson(const Json& value)
{
    std::string out;
    out.reserve(256);
    writeValue(out, value);
    return out;
}

std::string writeCanonicalJson(const Json& value)
{
    // Any other value has no outermost keys to sort; objects inside an array keep their insertion
    // order.
    if (!value.is_object())
        return writeCompactJson(value);
    const auto& object = value.get_ref<const Json::object_t&>();
    std::vector<const Json::object_t::value_type*> entries;
    entries.reserve(object.size());
    for (const auto& entry : object)
        entries.push_back(&entry);
    // Sorts pointers, so the caller's object keeps its own order and no subtree is copied.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* x, const auto* y) { return utf16KeyLess(x->first, y->first); });
    std::string out;
    out.reserve(512);
    writeObjectEntries(out, entries);
    return out;
}

} // namespace velmor::app
