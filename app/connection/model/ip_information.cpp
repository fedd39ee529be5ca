/*
 * Turns an IP-information answer into two text fields and a metadata object of untouched entries.
 * readIpInformation() first reduces both accepted forms, object and text, to one object, then
 * reads the fields through entryText().
 */
#include "app/connection/model/ip_information.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {

QString entryText(const Json& map, const char* key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    return textForm(*it);
}

std::optional<IpInformation> readIpInformation(const Json& answer)
{
    // An answer that came as text is read as any other outside text.
    std::optional<Json> decoded;
    if (answer.is_string())
        decoded = parseJsonOrNone(answer.get_ref<const std::string&>());
    if (answer.is_string() && !decoded)
        return std::nullopt;
    // Text that decodes to an array or a number gets this far and is refused by the object test.
    const Json& object = decoded ? *decoded : answer;
    if (!object.is_object())
        return std::nullopt;
    IpInformation information;
    information.ip = entryText(object, "ip");
    information.country = entryText(object, "country");
    // Unlike the text fields, metadata keeps a null entry as null.
    for (const char* key : {"ip", "hostname", "city", "region", "org"}) {
        if (const auto it = object.find(key); it != object.end())
            information.metadata[key] = *it;
    }
    return information;
}

} // namespace velmor::app
