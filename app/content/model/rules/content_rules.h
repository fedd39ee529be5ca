#pragma once
// The conditions that remote content, notifications and menu items carry, decided alike
// by every loader: the app's version range, the apps a record is meant for, the channels
// it is hidden from and its audience; and the readings of HTML text fields and of a
// record's extra configuration.
//
// Record fields read here: "field_min_version", "field_max_version" (version texts, both
// bounds inclusive), "field_apps" (app ids separated by "|"), "field_exclude_channels"
// (channel patterns separated by "|"), "field_target" (audience tokens) and
// "field_extra_config" (a JSON object as text, possibly HTML-escaped).
#include "app/foundation/text/html_text.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/version_text.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

// ---- versions (parseVersion and isNewerVersion come with version_text.h)

// A bound as it arrives: none when absent or null, any other value in its text form (a
// JSON number 2 reads as "2").
[[nodiscard]] std::optional<QString> versionBound(const Json* value);

// Whether the app's version (the app context's) lies outside [minVersion, maxVersion].
// Note the order: the upper bound comes first. An absent or empty bound is no bound.
[[nodiscard]] bool isVersionOutOfRange(const std::optional<QString>& maxVersion,
                                       const std::optional<QString>& minVersion);
// The same for a given app version.
[[nodiscard]] bool isVersionOutOfRange(const std::optional<QString>& maxVersion,
                                       const std::optional<QString>& minVersion, const QString& appVersion);

// ---- record rules; each answers whether the record is kept

// The version rule: kept unless the app's version is outside the record's range.
[[nodiscard]] bool versionRuleKeeps(const Json& record, const QString& appVersion);
[[nodiscard]] bool versionRuleKeeps(const Json& record);
// The app rule: kept for every app when "field_apps" names none, else only for an app id
// it names (both compared lower-cased).
[[nodiscard]] bool appRuleKeeps(const Json& record, const QString& appId);
[[nodiscard]] bool appRuleKeeps(const Json& record);
// The channel rule: dropped when a lower-cased pattern of "field_exclude_channels" equals
// the channel or matches it as a wildcard. The channel is compared as it is, so a channel
// written with capitals is never excluded.
[[nodiscard]] bool channelRuleKeeps(const Json& record, const QString& channel);
[[nodiscard]] bool channelRuleKeeps(const Json& record);
// The three together, with the app context's version, app id and channel.
[[nodiscard]] bool contentRulesKeep(const Json& record);

// ---- audience

// The tokens of a record's "field_target": a list's elements in their text form, or a
// text split at "|"; none for a missing field. Empty tokens stay (they match no class).
[[nodiscard]] QStringList audienceTokens(const Json& record);
// Whether the record is for this user: "admin" among the tokens admits admins only,
// "admin_exclude" non-admins only, and then the user's class must be among them. A record
// without tokens, or with "admin" alone, is for nobody.
[[nodiscard]] bool adMatchesUser(const Json& record, bool isAdmin, const QString& userClass);
[[nodiscard]] bool tourMatchesUser(const Json& record, bool isAdmin, const QString& userClass);

// ---- readings

// The extra configuration of a record: "field_extra_config" as text ("{}" when absent),
// read as HTML text and decoded as JSON. Anything but a JSON object gives an empty object.
[[nodiscard]] Json readExtraConfig(const Json& record);

// A remote configuration number: the value's text when it reads as a decimal number, else
// the default; a negative result becomes 0.
[[nodiscard]] double configNumber(const QString& key, double defaultValue);

} // namespace velmor::app
