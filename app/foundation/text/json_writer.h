#pragma once
// Compact JSON exactly as request bodies are sent and signed: no whitespace, quotation
// mark and backslash escaped, \b \t \n \f \r as short escapes, other controls as \u00xx
// (lower-case hex), everything else (non-ASCII, "/") as is, reals by formatReal.
#include "app/foundation/text/json.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmor::app {

// A value that has no JSON form: NaN, an infinity, binary data, text that is not UTF-8.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keys and nested maps in insertion order.
[[nodiscard]] std::string writeCompactJson(const Json& value);

// The signed form: the top-level keys of an object sorted by UTF-16 code units, nested
// maps still in insertion order. A non-object is written as writeCompactJson does.
[[nodiscard]] std::string writeCanonicalJson(const Json& value);

// Order of two UTF-8 keys by their UTF-16 code units (characters above U+FFFF sort by
// their surrogates, so before U+E000..U+FFFF, unlike byte or code point order).
[[nodiscard]] bool utf16KeyLess(std::string_view a, std::string_view b);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

} // namespace velmor::app
