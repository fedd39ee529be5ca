/*
 * Expands the shorthands of web content, a leading slash and "internal:", into full addresses.
 * currentContentLinkBases collects the host, the web domain and the language tag, and the
 * four-argument rewriteContentLinks applies the bases it is given; the shorter overloads lead to
 * it with the current ones.
 */
#include "app/content/model/web/content_links.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/html_text.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_hosts.h"

#include <QUrl>

namespace velmor::app {

std::optional<QString> contentWebBase(const QString& officialWebDomain, const QString& languageTag)
{
    const QUrl url(QString(officialWebDomain).replace(QStringLiteral("{{lang}}"), languageTag), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The https default serves a domain written as "//host". A bare "host" parses as a path,
    // leaves the host empty and has already given none.
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
    // Path, query and user info are dropped, while a port stays. The closing slash matters,
    // because rewriteContentLinks appends to the base directly.
    return scheme + QStringLiteral("://") + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded)
        + QLatin1Char('/');
}

ContentLinkBases currentContentLinkBases()
{
    ContentLinkBases bases;
    if (ApiHosts::apiKind() == QLatin1String(kMessageHostKind)) {
        bases.hostBase = ApiHosts::fastestHttpHost();
    } else if (!ApiHosts::currentHost().isEmpty()) {
        bases.hostBase = ApiHosts::currentHost();
    }
    if (bases.hostBase && bases.hostBase->isEmpty())
        bases.hostBase.reset();
    bases.languageTag = appLanguage().replace(QLatin1Char('_'), QLatin1Char('-'));
    bases.webBase = contentWebBase(RemoteConfig::officialWebDomain(), bases.languageTag);
    return bases;
}

QString rewriteContentLinks(const QString& text, bool html, bool preferWebDomain, const ContentLinkBases& bases)
{
    QString value = html ? text : htmlTextContent(text);
    if (!bases.hostBase && !bases.webBase)
        return value;

    // This choice affects links only: src values below go through the host's proxy whenever there
    // is a host, even with preferWebDomain. With both bases and the tag "de", src="internal:a"
    // becomes the host followed by /proxy/web-content/de/a.
    const bool useWeb = bases.webBase && (preferWebDomain || !bases.hostBase);
    const QString proxyBase = bases.hostBase || !bases.webBase
        ? bases.hostBase.value_or(QString()) + QStringLiteral("/proxy/web-content/")
        : *bases.webBase;
    const QString proxyLanguageBase = proxyBase + bases.languageTag + QLatin1Char('/');
    const QString slashBase = useWeb ? *bases.webBase : proxyBase;
    const QString internalBase =
        useWeb ? QString(*bases.webBase).replace(QStringLiteral("{{lang}}"), bases.languageTag) : proxyLanguageBase;

    if (!html) {
        if (value.startsWith(QLatin1Char('/')))
            value = slashBase + value.mid(1);
        if (value.startsWith(QLatin1String("internal:")))
            value = internalBase + value.mid(9);
        return value;
    }
    // The pattern takes in the leading slash, so the base has to bring its own.
    value.replace(QStringLiteral("href=\"/"), QStringLiteral("href=\"") + slashBase);
    value.replace(QStringLiteral("href=\"internal:"), QStringLiteral("href=\"") + internalBase);
    value.replace(QStringLiteral("src=\"/"), QStringLiteral("src=\"") + proxyBase);
    value.replace(QStringLiteral("src=\"internal:"), QStringLiteral("src=\"") + proxyLanguageBase);
    return value;
}

QString rewriteContentLinks(const QString& text, bool html, bool preferWebDomain)
{
    return rewriteContentLinks(text, html, preferWebDomain, currentContentLinkBases());
}

std::optional<QString> rewriteContentLinks(const Json& value, bool html, bool preferWebDomain)
{
    if (value.is_null())
        return std::nullopt;
    // A value that is not a string is only turned into text; its links are not rewritten.
    if (!value.is_string())
        return textForm(value);
    return rewriteContentLinks(toQString(value.get_ref<const std::string&>()), html, preferWebDomain);
}

} // namespace velmor::app
