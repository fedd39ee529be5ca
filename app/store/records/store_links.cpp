/*
 * Builds shareable links by appending encoded query parameters to a base text looked up in the
 * remote configuration. The two specific builders only choose the key and parameters, and an empty
 * result means there is no link to offer.
 */
#include "app/store/records/store_links.h"

#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/uri_encoding.h"

#include <QStringList>

namespace velmor::app {

QString buildConfigLink(const QString& key, const LinkParameters& parameters)
{
    const std::optional<QString> base = RemoteConfig::value(key);
    // An empty base counts as missing; otherwise the result would be a bare query.
    if (!base || base->isEmpty() || parameters.empty())
        return QString();
    QStringList pairs;
    for (const auto& [name, value] : parameters)
        pairs.append(encodeQueryComponent(name) + QLatin1Char('=') + encodeQueryComponent(value));
    // With a base that has no "?", code "A B" and uid "7", the part added is "?sc=A+B&u=7".
    return *base + querySeparator(*base) + pairs.join(QLatin1Char('&'));
}

QString buildStoreCreditLink(const QString& code, const QString& uid)
{
    if (code.isEmpty())
        return QString();
    LinkParameters parameters{{QStringLiteral("sc"), code}};
    if (!uid.isEmpty())
        parameters.emplace_back(QStringLiteral("u"), uid);
    return buildConfigLink(QStringLiteral("store_credit_link"), parameters);
}

QString referralLinkFor(const QString& code)
{
    if (code.isEmpty())
        return QString();
    return buildConfigLink(QStringLiteral("referral_link"), {{QStringLiteral("u"), code}});
}

} // namespace velmor::app
