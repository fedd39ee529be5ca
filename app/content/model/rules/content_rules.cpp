/*
 * Decides whether a record is shown to this app and this user, and reads two kinds of loosely
 * written settings. The version, app and channel rules come in two forms: one is given the value
 * to compare with, the other takes it from appIdentity() and forwards to the first. A missing
 * version bound or app list restricts nothing, whereas a missing audience admits nobody. No state
 * is kept here between calls.
 */
#include "app/content/model/rules/content_rules.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/wildcard.h"

#include <algorithm>

namespace velmor::app {
namespace {

QString lowerFieldText(const Json& record, const char* key)
{
    return textOfKey(record, key).value_or(QString()).toLower();
}

// The pointer leads into the record, so it holds only as long as the record lives unchanged. A
// stored null is still handed back as a field; callers that treat null as absent must test for it.
const Json* fieldOf(const Json& record, const char* key)
{
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// The two admin tokens can only refuse; the class has to be listed as well. With "admin|editor",
// an admin of class "editor" passes, while a non-admin of that class is refused at the first test.
bool audienceMatches(const Json& record, bool isAdmin, const QString& userClass)
{
    const QStringList tokens = audienceTokens(record);
    if (tokens.contains(QLatin1String("admin")) && !isAdmin)
        return false;
    if (tokens.contains(QLatin1String("admin_exclude")) && isAdmin)
        return false;
    return tokens.contains(userClass);
}

} // namespace

std::optional<QString> versionBound(const Json* value)
{
    return optionalTextForm(value);
}

bool isVersionOutOfRange(const std::optional<QString>& maxVersion, const std::optional<QString>& minVersion,
                         const QString& appVersion)
{
    // Both comparisons are strict, which is what makes the bounds inclusive: with 2.0 to 3.0, the
    // app versions 2.0 and 3.0 are both in range.
    if (minVersion && !minVersion->isEmpty() && isNewerVersion(*minVersion, appVersion))
        return true;
    if (!maxVersion || maxVersion->isEmpty())
        return false;
    return isNewerVersion(appVersion, *maxVersion);
}

bool isVersionOutOfRange(const std::optional<QString>& maxVersion, const std::optional<QString>& minVersion)
{
    return isVersionOutOfRange(maxVersion, minVersion, appIdentity().version);
}

bool versionRuleKeeps(const Json& record, const QString& appVersion)
{
    return !isVersionOutOfRange(versionBound(fieldOf(record, "field_max_version")),
                                versionBound(fieldOf(record, "field_min_version")), appVersion);
}

bool versionRuleKeeps(const Json& record)
{
    return versionRuleKeeps(record, appIdentity().version);
}

bool appRuleKeeps(const Json& record, const QString& appId)
{
    // Skipping empty parts matters: an absent field would otherwise split into one empty name, and
    // the test for an empty list would no longer let every app through.
    const QStringList apps = lowerFieldText(record, "field_apps").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    return apps.isEmpty() || apps.contains(appId.toLower());
}

bool appRuleKeeps(const Json& record)
{
    return appRuleKeeps(record, appIdentity().appId);
}

bool channelRuleKeeps(const Json& record, const QString& channel)
{
    const QStringList patterns = lowerFieldText(record, "field_exclude_channels").split(QLatin1Char('|'));
    return std::none_of(patterns.cbegin(), patterns.cend(), [&channel](const QString& pattern) {
        return pattern == channel || wildcardMatch(pattern, channel);
    });
}

bool channelRuleKeeps(const Json& record)
{
    return channelRuleKeeps(record, appIdentity().channel);
}

bool contentRulesKeep(const Json& record)
{
    const AppIdentityView identity = appIdentity();
    return versionRuleKeeps(record, identity.version) && appRuleKeeps(record, identity.appId)
        && channelRuleKeeps(record, identity.channel);
}

QStringList audienceTokens(const Json& record)
{
    // The null test is needed because fieldOf returns a stored null like any other value.
    const Json* target = fieldOf(record, "field_target");
    if (!target || target->is_null())
        return {};
    if (target->is_array()) {
        // Elements of a list are taken whole, so a "|" inside one does not separate tokens here,
        // unlike in a plain text.
        QStringList tokens;
        for (const Json& token : *target)
            tokens << textForm(token);
        return tokens;
    }
    return textForm(*target).split(QLatin1Char('|'));
}

bool adMatchesUser(const Json& record, bool isAdmin, const QString& userClass)
{
    return audienceMatches(record, isAdmin, userClass);
}

bool tourMatchesUser(const Json& record, bool isAdmin, const QString& userClass)
{
    return audienceMatches(record, isAdmin, userClass);
}

Json readExtraConfig(const Json& record)
{
    // The HTML reading must come before the JSON parsing, since escaped quotation marks would not
    // parse.
    const QString text = optionalTextForm(fieldOf(record, "field_extra_config")).value_or(QStringLiteral("{}"));
    const std::optional<Json> decoded = parseJsonOrNone(toUtf8String(htmlTextContent(text)));
    return decoded && decoded->is_object() ? *decoded : Json::object();
}

double configNumber(const QString& key, double defaultValue)
{
    const std::optional<QString> text = RemoteConfig::value(key);
    const std::optional<double> number = text ? parseReal(*text) : std::nullopt;
    // The default passes through the same floor. With a default of 3, the text "abc" gives 3 but
    // "-2" gives 0, not 3.
    return std::max(0.0, number.value_or(defaultValue));
}

} // namespace velmor::app
