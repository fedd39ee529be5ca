/*
 * Chooses the legacy or current path for an endpoint and builds request URL text from JSON fields.
 * The functions keep no state, and only the path choice reads anything besides its arguments, when
 * no kind is given.
 */
#include "app/foundation/transport/api_paths.h"

#include "app/foundation/text/text_form.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/foundation/transport/api_hosts.h"

namespace velmor::app {

QString chooseApiPath(const std::optional<QString>& legacy, const std::optional<QString>& current,
                      const std::optional<QString>& kind)
{
    const QString chosenKind = kind ? *kind : ApiHosts::apiKind();
    if (chosenKind == QLatin1String("1"))
        return legacy ? *legacy : current.value_or(QString());
    return current ? *current : legacy.value_or(QString());
}

Json clipboardRequestFields(const std::optional<QString>& configured, const Json& installParams)
{
    Json fields = Json::object();
    if (!installParams.is_object())
        return fields;
    // An unset list splits into one empty name, which is looked up like any other.
    const QStringList names = configured.value_or(QString()).split(QLatin1Char('|'));
    for (const QString& name : names) {
        const auto it = installParams.find(toUtf8String(name));
        if (it == installParams.end())
            continue;
        fields[toUtf8String(name)] = toUtf8String(textForm(*it));
    }
    return fields;
}

RequestTarget requestTarget(QString path, bool absolute, const QString& currentHost, const QString& host)
{
    // The slash goes in before the host cut below, so it counts among the characters cut.
    if (!absolute && !path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    RequestTarget target{absolute ? QString() : currentHost, std::move(path)};
    // Only lengths are compared: host "abcd" turns "abcd/x" into "/x" with base "abcd", while a
    // path shorter than the host keeps both base and path.
    if (!host.isEmpty() && target.path.size() >= host.size()) {
        target.path.remove(0, host.size());
        target.base = host;
    }
    return target;
}

QString encodeQueryFields(const Json& fields)
{
    QString text;
    if (!fields.is_object())
        return text;
    for (const auto& [key, value] : fields.items()) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        text += encodeUriComponent(toQString(key)) + QLatin1Char('=') + encodeUriComponent(textForm(value));
    }
    return text;
}

QString appendQueryFields(const QString& text, const Json& fields)
{
    // Returning early keeps a separator from being added with nothing after it.
    if (!fields.is_object() || fields.empty())
        return text;
    return text + querySeparator(text) + encodeQueryFields(fields);
}

} // namespace velmor::app
