#pragma once
// What never reaches a log line: tokens, passwords, codes, keys, receipts, wallet
// addresses and request bodies. The log sink runs every record through these, so callers
// may log maps and error texts as they come.
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace velmor::app {

inline constexpr const char* kRedacted = "<redacted>";

// True for a field name that carries a secret ("token", "user_password", "sms_code",
// "appKey", "receipt-data", "body" ...), compared case-insensitively without separators.
// Names of codes that are not secret ("error_code", "country_code", "lang_code" ...) pass.
[[nodiscard]] bool isSecretName(QStringView name);

// The value with every member whose name is secret replaced, at any depth.
[[nodiscard]] Json redactJson(const Json& value);

// The text with the value of every "name: value", "name=value" or "\"name\": value" pair
// whose name is secret replaced (quoted texts, bracketed maps and lists, or a bare run),
// "Bearer"/"Basic" credentials replaced, and every one of `knownSecrets` (values such as
// the app key or the session token) replaced wherever it appears.
[[nodiscard]] QString redactText(const QString& text, const QStringList& knownSecrets = {});

} // namespace velmor::app
