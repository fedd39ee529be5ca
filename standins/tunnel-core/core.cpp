// The stand-in tunnel core: a version, the device strings the runner hands over, the
// properties the app reads (from the same table the stand-in service serves from), and the
// split rules it matches host names against.
#include "standins/tunnel-core/core.h"

#include "standins/tunnel-core/rule_matcher.h"
#include "standins/tunnel-core/tunnel_property_table.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr const char* kVersion = VELMOR_CORE_VERSION;
constexpr const char* kEmpty = "";

const nlohmann::json& propertyTable()
{
    // Parsed once; the values stay in place for the process, so their texts can be handed out.
    static const nlohmann::json table = [] {
        nlohmann::json parsed = nlohmann::json::parse(velmor::standins::kTunnelPropertyTable, nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }();
    return table;
}

struct Rules {
    std::mutex lock;
    velmor::standins::RuleMatcher matcher;
};

Rules& rules()
{
    static Rules held;
    return held;
}

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// With VELMOR_CORE_JOURNAL set, every call is appended to that file as one JSON line.
void journal(nlohmann::json entry)
{
    const char* path = std::getenv("VELMOR_CORE_JOURNAL");
    if (!path || !*path)
        return;
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (std::FILE* file = std::fopen(path, "a")) {
        const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" {

const char* TunnelVersion(void)
{
    journal({{"call", "TunnelVersion"}, {"result", kVersion}});
    return kVersion;
}

int TunnelInit(const char* app, const char* deviceName, const char* deviceBrand, const char* deviceModel,
               const char* deviceOsVersion)
{
    journal({{"call", "TunnelInit"},
             {"args", {text(app), text(deviceName), text(deviceBrand), text(deviceModel), text(deviceOsVersion)}}});
    return 0;
}

const char* TunnelProperty(const char* key)
{
    const char* result = kEmpty;
    if (key) {
        const auto& table = propertyTable();
        const auto found = table.find(key);
        if (found != table.end() && found->is_string())
            result = found->get_ref<const std::string&>().c_str();
    }
    journal({{"call", "TunnelProperty"}, {"args", {text(key)}}, {"result", result}});
    return result;
}

int TunnelSetRules(const char* text)
{
    int result = -1;
    if (text) {
        Rules& held = rules();
        const std::lock_guard guard(held.lock);
        result = held.matcher.load(text) ? 0 : -1;
    }
    // The length only: a long list would fill the journal.
    journal({{"call", "TunnelSetRules"}, {"bytes", text ? std::strlen(text) : 0U}, {"result", result}});
    return result;
}

int TunnelMatchesHost(const char* host)
{
    Rules& held = rules();
    const std::lock_guard guard(held.lock);
    return host && held.matcher.matches(host) ? 1 : 0;
}

} // extern "C"
