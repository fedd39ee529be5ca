/*
 * Decides what a typed text means, trying a scheme first, then a web address, then a search, and
 * tells which addresses the web view does not handle itself. The overloads that take the text
 * alone read the configured pattern, and the search page where needed, at the call and pass them
 * on.
 */
#include "app/content/model/web/web_address.h"

#include "app/foundation/config/remote_config.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/text/ecma_pattern.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/foundation/transport/api_host_seams.h"

namespace velmor::app {

const QStringList& webViewSchemes()
{
    static const QStringList schemes{QStringLiteral("https"), QStringLiteral("http"),       QStringLiteral("file"),
                                     QStringLiteral("chrome"), QStringLiteral("data"),       QStringLiteral("javascript"),
                                     QStringLiteral("about")};
    return schemes;
}

bool looksLikeWebAddress(const QString& text, const std::optional<QString>& pattern)
{
    // An absent pattern falls back to the built-in one, while an empty one stays empty and matches
    // nothing.
    const QString source = pattern.value_or(QString::fromLatin1(kBuiltInWebAddressPattern));
    if (text.isEmpty() || source.isEmpty())
        return false;
    // Compiled once per pattern text; the configuration rarely changes.
    static QString cachedSource;
    static EcmaPattern cached;
    // A source that failed to compile is tried again at the next call.
    if (cachedSource != source || !cached.isValid()) {
        cachedSource = source;
        cached = EcmaPattern(source);
    }
    return cached.hasMatch(text);
}

bool looksLikeWebAddress(const QString& text)
{
    return looksLikeWebAddress(text, RemoteConfig::value(QStringLiteral("url_regex")));
}

QString interpretAddress(const QString& text, const QString& searchUrl, const std::optional<QString>& pattern)
{
    if (hasUriScheme(text))
        return text;
    if (looksLikeWebAddress(text, pattern))
        return QStringLiteral("https://") + text;
    return searchUrl + querySeparator(searchUrl) + QStringLiteral("q=") + encodeUriComponent(text);
}

QString interpretAddress(const QString& text)
{
    return interpretAddress(text, hostSeams().settings().webSearchUrl(), RemoteConfig::value(QStringLiteral("url_regex")));
}

QString addressScheme(const QString& address)
{
    if (!hasUriScheme(address))
        return QString();
    return address.left(address.indexOf(QLatin1Char(':'))).toLower();
}

bool isExternalScheme(const QString& address)
{
    // An address without a scheme gives the empty text, which is not in the list, so it counts as
    // external.
    return !webViewSchemes().contains(addressScheme(address));
}

} // namespace velmor::app
