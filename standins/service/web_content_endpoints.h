#pragma once
// The web contents of the stand-in service, "/api/v3/web-contents": the records of a
// content type ("ads", "tour", "faq", "top-sites") in a language, from the fixture
// web_contents.json ({type: {language: [records]}}, languages written with "-" as the
// service writes them; a request's "_" is read as "-"). The reply's data is
// {"status": "ok", "content": [...]}; an unknown type or language has no records.
//
// Knobs steer the odd answers a client must cope with: a 404 for every language written
// with "-" (the request with "_" still answers), the data sent as the list's JSON text (on
// one line, or over several), a non-object element at the end of the list, and
// "last_modified" update times per key. Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace velmor::standins {

class WebContentEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kPath = "/api/v3/web-contents";

    enum class DataForm {
        Content,       // {"status": "ok", "content": [...]}
        OneLineText,   // the list's JSON text as the body, on one line
        SeveralLines,  // the list's JSON text as the body, over several lines
    };

    struct Knobs {
        bool notFoundForHyphenated = false;
        DataForm dataForm = DataForm::Content;
        bool nonObjectElement = false;
        // Sent as "last_modified" when not empty (key to milliseconds or a date text).
        Json lastModified = Json::object();
    };

    explicit WebContentEndpoints(const Json& fixture);

    [[nodiscard]] bool handles(const std::string& path, const std::string& /*cmd*/) const override
    {
        return path == kPath;
    }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

    void setKnobs(Knobs knobs);
    [[nodiscard]] Knobs knobs() const;
    // Replaces the records of a type in a language ("-" form).
    void setRecords(const std::string& contentType, const std::string& language, Json records);

private:
    mutable std::mutex m_mutex;
    Json m_records;
    Knobs m_knobs;
};

} // namespace velmor::standins
