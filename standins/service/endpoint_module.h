#pragma once
// A group of the stand-in service's endpoints, answered by a module of its own so that each
// area of the API (accounts, nodes, devices, host reports, ...) keeps its fixtures and state
// apart. The service asks its modules in order; the first that takes the request answers it.
// Modules are called from the service's worker threads and guard their own state.
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::standins {

class StandinService;

struct EndpointRequest {
    std::string method;
    std::string path;
    // The legacy family's "cmd" query parameter; empty when absent.
    std::string cmd;
    std::multimap<std::string, std::string> query;
    std::string body;
    // The JSON object of a POST body, else the query parameters as texts.
    nlohmann::ordered_json fields;
    std::string remoteAddress;
};

struct EndpointReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    // When not empty: sent instead of `body`, piece by piece with chunked transfer (so with
    // no Content-Length), waiting `pieceDelay` before each piece.
    std::vector<std::string> pieces{};
    std::chrono::milliseconds pieceDelay{0};
    // With pieces: sent with this Content-Length instead of chunked.
    std::optional<std::size_t> length{};
    // With pieces: after the last piece the answer holds, neither ending nor sending more,
    // until the client goes away or the service stops.
    bool holdAfterPieces = false;
    // Further header fields of the answer (a redirect's Location).
    std::vector<std::pair<std::string, std::string>> headers{};

    [[nodiscard]] static EndpointReply json(const nlohmann::ordered_json& value, int status = 200)
    {
        return EndpointReply{status, value.dump(), "application/json; charset=utf-8"};
    }
};

class EndpointModule {
public:
    virtual ~EndpointModule() = default;

    // Whether the module answers this path (with the legacy family's "cmd").
    [[nodiscard]] virtual bool handles(const std::string& path, const std::string& cmd) const = 0;
    // Whether requests to the path must carry a valid "timestamp" and "sign" (API endpoints
    // do; pages that stand for ordinary web sites do not).
    [[nodiscard]] virtual bool signedEndpoint(const std::string& /*path*/) const { return true; }
    [[nodiscard]] virtual EndpointReply answer(const EndpointRequest& request) = 0;

    // What a restart of the service must find again (accounts, orders, credits, ...), kept
    // in the service's state folder under stateName(); a module with no such name keeps
    // nothing there. restoreState() takes what savedState() gave in an earlier run, before
    // the first request; it throws (nlohmann's errors, std::invalid_argument) for a state of
    // another shape, and then keeps what it had, all of it.
    [[nodiscard]] virtual std::string stateName() const { return {}; }
    [[nodiscard]] virtual nlohmann::ordered_json savedState() const { return nullptr; }
    virtual void restoreState(const nlohmann::ordered_json& /*state*/) {}
};

// The modules every service starts with, made from its fixtures; one line per module in
// endpoint_modules.cpp.
[[nodiscard]] std::vector<std::unique_ptr<EndpointModule>> makeEndpointModules(const StandinService& service);

} // namespace velmor::standins
