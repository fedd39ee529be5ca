#pragma once
// The service's side of request signatures: the same signer the client uses, run over
// what arrived, and the age of the timestamp.
#include "app/foundation/transport/request_signing.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace velmor::standins {

enum class SignatureVerdict {
    Valid,
    Missing,
    Mismatch,
    // The timestamp is missing, not a number, or outside the allowed window.
    Expired,
    // A POST body that is not a JSON object.
    Malformed,
};

[[nodiscard]] const char* verdictReason(SignatureVerdict verdict);

class SignatureCheck {
public:
    SignatureCheck(app::RequestSigner signer, std::chrono::milliseconds window);

    // A JSON body that carries "sign" and "timestamp".
    [[nodiscard]] SignatureVerdict checkBody(const std::string& body, std::int64_t nowMs) const;
    // A request target (path and query, as sent) that ends with "&sign=" and the signature.
    [[nodiscard]] SignatureVerdict checkTarget(const std::string& target, std::int64_t nowMs) const;

private:
    [[nodiscard]] bool fresh(std::int64_t timestamp, std::int64_t nowMs) const;

    app::RequestSigner m_signer;
    std::chrono::milliseconds m_window;
};

} // namespace velmor::standins
