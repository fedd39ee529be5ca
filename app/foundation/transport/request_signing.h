#pragma once
// Signatures of service requests. A map body (JSON POST, message transport) gets a
// millisecond "timestamp" and is signed over its canonical JSON followed by the shared
// constant; a GET is signed over its encoded path and query with the timestamp appended,
// passed through the shared character substitution. The service repeats the same steps.
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velmor::app {

// MD5 of the text's UTF-8 bytes as 32 lower-case hex digits.
[[nodiscard]] QString md5Hex(const QString& text);
[[nodiscard]] QString md5Hex(std::string_view utf8);
// No text gives no digest (the empty text as the caller shows it).
[[nodiscard]] std::optional<QString> md5Hex(const std::optional<QString>& text);

class RequestSigner {
public:
    // Milliseconds since 1970-01-01 UTC; the system clock unless a test hands in its own.
    using Clock = std::function<qint64()>;

    explicit RequestSigner(const DeploymentSettings& settings, Clock clock = {});
    RequestSigner(QString signingConstant, std::vector<QuerySubstitution> substitutions, Clock clock = {});

    // Map form: sets "timestamp" (an existing key keeps its place) and returns the
    // signature, which the caller stores under "sign". A text is taken as an encoded path
    // and query: the URL suffix is returned. Anything else: the empty text, nothing
    // changed. Throws JsonWriteError for a value that has no JSON form.
    [[nodiscard]] QString signRequest(Json& request) const;
    // URL form: "?" or "&", "timestamp=", T, "&sign=" and the signature.
    [[nodiscard]] QString signRequest(const QString& encodedPathAndQuery) const;

    // The steps on their own, for checking a signature as the service does.
    // Signature of a map as it is (its "timestamp" already set, "sign" not yet).
    [[nodiscard]] QString mapSignature(const Json& body) const;
    // Signature of a URL text that already ends with the timestamp part.
    [[nodiscard]] QString urlSignature(const QString& signedText) const;
    // The query substitution: each step replaces every occurrence of one character.
    [[nodiscard]] QString substitute(QString text) const;

private:
    [[nodiscard]] qint64 now() const;

    std::string m_constantUtf8;
    std::vector<QuerySubstitution> m_substitutions;
    Clock m_clock;
};

} // namespace velmor::app
