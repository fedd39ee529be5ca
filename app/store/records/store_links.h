#pragma once
// Links built on a base the remote configuration holds.
#include <QString>

#include <utility>
#include <vector>

namespace velmor::app {

using LinkParameters = std::vector<std::pair<QString, QString>>;

// The configured base of `key`, then "&" when it already has a "?" and "?" when it has
// not, then the parameters as name=value joined by "&", names and values written as query
// components (a blank is "+"). The empty text when the configuration has no base for the
// key or there are no parameters.
[[nodiscard]] QString buildConfigLink(const QString& key, const LinkParameters& parameters);

// The gift link of a code: "store_credit_link" with "sc" = code and, for a user with a
// uid, "u" = uid. The empty text for an empty code.
[[nodiscard]] QString buildStoreCreditLink(const QString& code, const QString& uid);

// The referral link of a code: "referral_link" with "u" = code. The empty text for an empty
// code or when no referral link is configured.
[[nodiscard]] QString referralLinkFor(const QString& code);

} // namespace velmor::app
