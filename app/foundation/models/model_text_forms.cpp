/*
 * Turns model JSON into labelled text through textForm(). User data first passes through
 * redactSecrets(), which builds a masked copy and leaves its input untouched.
 */
#include "app/foundation/models/model_text_forms.h"

#include "app/foundation/text/text_form.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace velmor::app {
namespace {

bool isSecretKey(std::string key)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // Matches anywhere in the key, so "accessToken" and "token_type" both count.
    return key.find("token") != std::string::npos || key.find("password") != std::string::npos
        || key.find("secret") != std::string::npos;
}

} // namespace

QString mapText(const Json& map)
{
    // Anything but an object, null included, is shown as an empty map.
    return textForm(map.is_object() ? map : Json::object());
}

QString accessTextForm(const Json& accessJson)
{
    return QStringLiteral("Order ") + mapText(accessJson);
}

QString nodeTextForm(const Json& nodeJson)
{
    return QStringLiteral("Node ") + mapText(nodeJson);
}

QString planTextForm(const Json& planJson)
{
    return QStringLiteral("Plan ") + mapText(planJson);
}

QString userTextForm(const Json& sessionData)
{
    return QStringLiteral("User { data: ") + textForm(redactSecrets(sessionData)) + QLatin1Char('}');
}

QString enumTextForm(QStringView typeName, QStringView valueName)
{
    return typeName.toString() + QLatin1Char('.') + valueName.toString();
}

Json redactSecrets(const Json& value)
{
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(redactSecrets(element));
        return out;
    }
    if (!value.is_object())
        return value;
    Json out = Json::object();
    // A matching key has its whole value replaced, even an object or array. Null stays null, so
    // the text still shows that nothing was set. Other values are searched recursively.
    for (const auto& [key, element] : value.items())
        out[key] = isSecretKey(key) && !element.is_null() ? Json("<redacted>") : redactSecrets(element);
    return out;
}

} // namespace velmor::app
