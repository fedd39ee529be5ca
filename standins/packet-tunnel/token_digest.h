#pragma once
#include <string>

namespace velmor::standins {

// How the provider keeps a token: the first 16 hexadecimal digits of its SHA-256, marked
// "sha256:".
[[nodiscard]] std::string tokenDigest(const std::string& token);

} // namespace velmor::standins
