/*
 * Decides whether a remotely configured feature is on for a given channel, bundle id and version.
 * isFeatureEnabledHere() supplies the running app's identity and the configured value,
 * isFeatureEnabled() checks the status and tries the targets, and matchesVersionCondition() judges
 * the condition of one target. Missing or malformed input leads to false at each stage.
 */
#include "app/foundation/config/feature_switch.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/text_form.h"

#include <QStringList>

#include <array>

namespace velmor::app {
namespace {

constexpr const char* kPlatformTarget = "macos";

// Digits in dot-separated groups, nothing else ("1", "1.2.0"; not "1.", ".1", "1..2").
bool isDottedNumber(QStringView text)
{
    if (text.isEmpty())
        return false;
    bool groupHasDigit = false;
    for (const QChar c : text) {
        if (c == u'.') {
            if (!groupHasDigit)
                return false;
            groupHasDigit = false;
        } else if (c >= u'0' && c <= u'9') {
            groupHasDigit = true;
        } else {
            return false;
        }
    }
    // A text that ends in a dot leaves its last group empty, so "1." fails here.
    return groupHasDigit;
}

} // namespace

bool matchesVersionCondition(const QString& target, const Json& switchObject, const QString& appVersion)
{
    if (!switchObject.is_object())
        return false;
    const auto it = switchObject.find(toUtf8String(target));
    if (it == switchObject.end())
        return false;
    const QString condition = textForm(*it).trimmed();
    if (condition.isEmpty())
        return false;
    // Only the whole condition may be "all"; in "all|2.0" the first part is not a dotted number
    // and is skipped.
    if (condition.compare(u"all", Qt::CaseInsensitive) == 0)
        return true;

    // One part that holds is enough: with "<1.2|>3.0", version 2.0 matches neither part and 3.1
    // matches the second.
    for (const QString& rawPart : condition.split(u'|')) {
        QStringView part = QStringView(rawPart).trimmed();
        if (part.isEmpty())
            continue;
        // Stays null without an operator, which then asks for an equal version. One character is
        // stripped, so ">=1.2" leaves "=1.2" and the part is skipped.
        QChar op;
        if (part.front() == u'>' || part.front() == u'<') {
            op = part.front();
            part = part.mid(1);
        }
        if (!isDottedNumber(part))
            continue;
        const std::optional<int> order = compareDottedVersions(appVersion, part);
        if (!order)
            continue;
        if ((op == u'>' && *order > 0) || (op == u'<' && *order < 0) || (op.isNull() && *order == 0))
            return true;
    }
    return false;
}

bool matchesVersionCondition(const QString& target, const Json& switchObject)
{
    return matchesVersionCondition(target, switchObject, appIdentity().version);
}

bool isFeatureEnabled(const std::optional<QString>& switchValue, const FeatureTargets& targets)
{
    Json decoded = Json::object();
    if (switchValue) {
        std::optional<Json> parsed = parseJsonOrNone(toUtf8String(*switchValue));
        if (!parsed)
            return false;
        decoded = std::move(*parsed);
    }
    if (!decoded.is_object())
        return false;
    const auto status = decoded.find("status");
    if (status == decoded.end() || !isTruthy(*status))
        return false;

    const QString platform = QString::fromLatin1(kPlatformTarget);
    const std::array<QString, 5> order = {
        targets.channel,
        targets.bundleId,
        targets.channel + QStringLiteral("::") + targets.bundleId,
        platform,
        platform + QStringLiteral("::") + targets.bundleId,
    };
    // A target whose condition fails does not veto the others. For channel "seo" and bundle "a.b"
    // the third key tried is "seo::a.b".
    for (const QString& target : order) {
        if (matchesVersionCondition(target, decoded, targets.version))
            return true;
    }
    return false;
}

bool isFeatureEnabledHere(const QString& key)
{
    const AppIdentityView identity = appIdentity();
    return isFeatureEnabled(RemoteConfig::value(key), {identity.channel, identity.bundleId, identity.version});
}

} // namespace velmor::app
