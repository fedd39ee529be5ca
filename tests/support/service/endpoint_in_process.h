#pragma once
// An endpoint module of the stand-in service answering a request routine in process, as
// the service would over HTTPS, and the fixture files its tests read from the source tree.
#include "app/foundation/text/json.h"
#include "app/foundation/transport/api_client.h"
#include "standins/service/endpoint_module.h"

#include <QCoroTask>
#include <QString>

#include <fstream>
#include <sstream>
#include <string>

namespace velmor::test {

inline app::Json readFixtureFile(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return app::Json::parse(text.str());
}

// `path` may carry the legacy family's "?cmd=..."; the reply's data is what the module
// answers for `fields`.
inline QCoro::Task<app::ReplyEnvelope> answerInProcess(standins::EndpointModule* module, QString path,
                                                       app::Json fields)
{
    const std::string target = app::toUtf8String(path);
    standins::EndpointRequest request;
    request.method = "POST";
    request.path = target;
    if (const auto query = target.find("?cmd="); query != std::string::npos) {
        request.cmd = target.substr(query + 5);
        request.path = target.substr(0, query);
    }
    request.fields = std::move(fields);
    const standins::EndpointReply reply = module->answer(request);
    co_return app::Json{{"data", app::Json::parse(reply.body)}};
}

} // namespace velmor::test
