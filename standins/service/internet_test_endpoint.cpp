/*
 * Puts the service's address in place of the placeholder in one text of a configuration, and
 * returns a configuration that lacks this text unchanged.
 */
#include "standins/service/internet_test_endpoint.h"

namespace velmor::standins {

nlohmann::ordered_json withServiceAddress(nlohmann::ordered_json configuration, const std::string& base)
{
    static const std::string placeholder = "{{service}}";
    if (!configuration.is_object() || !configuration.contains("config") || !configuration["config"].is_object())
        return configuration;
    auto& config = configuration["config"];
    const auto status = config.find("internet_test_status");
    if (status == config.end() || !status->is_string())
        return configuration;
    std::string text = status->get<std::string>();
    // The search goes on behind the inserted text: a base of 21 characters put in at 0 is followed
    // by a search from 21. A base that held the placeholder itself would otherwise be replaced
    // without end.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + base.size()))
        text.replace(at, placeholder.size(), base);
    *status = text;
    return configuration;
}

} // namespace velmor::standins
