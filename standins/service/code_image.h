#pragma once
// The picture of an image code: its digits drawn as strokes (seven segments each, no
// font), as a PNG in base64 text.
#include <string>

namespace velmor::standins {

// Empty for a text with anything but digits.
[[nodiscard]] std::string codeImageBase64(const std::string& digits);

} // namespace velmor::standins
