/*
 * Answers content requests from a nested map of type, language and record list, and bends the
 * answer as the knobs say. One mutex guards both the map and the knobs, so tests may change either
 * while requests are running. Each request looks up its list, applies the knobs to a copy and
 * wraps the result, leaving the stored records as they were.
 */
#include "standins/service/web_content_endpoints.h"

#include <algorithm>

namespace velmor::standins {
namespace {

std::string fieldText(const nlohmann::ordered_json& fields, const char* key)
{
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// A fixture that is no object is replaced by an empty one, since setRecords indexes the map by key
// and that throws on an array or a number.
WebContentEndpoints::WebContentEndpoints(const Json& fixture)
    : m_records(fixture.is_object() ? fixture : Json::object())
{
}

EndpointReply WebContentEndpoints::answer(const EndpointRequest& request)
{
    const std::string type = fieldText(request.fields, "content_type");
    const std::string asked = fieldText(request.fields, "content_language");
    // The language as sent is kept beside the normalized one: the 404 knob must tell "pt-BR" from
    // "pt_BR", which look the same after the replacement.
    std::string language = asked;
    std::replace(language.begin(), language.end(), '_', '-');

    // Held to the end, so one answer is built from a single state of knobs and records.
    const std::lock_guard lock(m_mutex);
    if (m_knobs.notFoundForHyphenated && asked.find('-') != std::string::npos)
        return EndpointReply::json(Json{{"reason", "Not Found"}}, 404);

    Json records = Json::array();
    const auto byType = m_records.find(type);
    if (byType != m_records.end() && byType->is_object()) {
        const auto byLanguage = byType->find(language);
        if (byLanguage != byType->end() && byLanguage->is_array())
            records = *byLanguage;
    }
    // The number is added even when nothing was found, so an unknown type then answers [7].
    if (m_knobs.nonObjectElement)
        records.push_back(7);

    switch (m_knobs.dataForm) {
    // A body that is no JSON object reaches the client as the data's text.
    case DataForm::OneLineText:
        return EndpointReply{200, records.dump()};
    case DataForm::SeveralLines:
        return EndpointReply{200, records.dump(2)};
    case DataForm::Content:
        break;
    }
    Json data = Json::object();
    data["status"] = "ok";
    data["content"] = std::move(records);
    if (!m_knobs.lastModified.empty())
        data["last_modified"] = m_knobs.lastModified;
    return EndpointReply::json(data);
}

void WebContentEndpoints::setKnobs(Knobs knobs)
{
    const std::lock_guard lock(m_mutex);
    m_knobs = std::move(knobs);
}

WebContentEndpoints::Knobs WebContentEndpoints::knobs() const
{
    const std::lock_guard lock(m_mutex);
    return m_knobs;
}

void WebContentEndpoints::setRecords(const std::string& contentType, const std::string& language, Json records)
{
    const std::lock_guard lock(m_mutex);
    // Missing type and language entries are created here. The language must be written with "-",
    // because answer() looks up only that form.
    m_records[contentType][language] = std::move(records);
}

} // namespace velmor::standins
