#pragma once
// How one listener of the stand-in service behaves: the service's faults on demand.
#include <chrono>
#include <optional>
#include <string>

namespace velmor::standins {

// A reply given as it is, instead of what the endpoint would answer (signatures are still
// checked first).
struct FixedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    // Given only for requests to this path; empty: for every path.
    std::string path{};
};

struct Scenario {
    enum class Fault {
        None,
        // Read the request, then never answer (until the client goes away or the service
        // stops).
        Hang,
        // Read the request, then reset the connection without an answer.
        Reset,
        // Answer 200 with bytes that are neither UTF-8 nor JSON.
        Garbage,
        // Answer 200 with a valid JSON object of more than 1 MB.
        Oversized,
    };

    // Waited before anything else, for every request.
    std::chrono::milliseconds latency{0};
    Fault fault = Fault::None;
    // Answer 503 this many times (counted down per request), then behave normally.
    int unavailableCount = 0;
    // Replaces the Content-Type of every answer (for example "application/json" with no
    // charset, or "text/plain; charset=iso-8859-1").
    std::optional<std::string> contentType;
    // Sends the answer text as ISO-8859-1 bytes instead of UTF-8 (characters above U+00FF
    // become "?").
    bool latin1Body = false;
    std::optional<FixedReply> fixedReply;
    // Keeps a connection open for further requests, as an HTTP/1.1 server may, instead of
    // one request per connection.
    bool keepAlive = false;
};

} // namespace velmor::standins
