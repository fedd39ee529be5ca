#pragma once
// The service's API on loopback, for tests, the demo and a user without the real service.
//
// One StandinService holds the fixtures and the signature check; it listens on any number
// of HTTPS ports (one thread each), every port with its own scenario, so that tests and
// benchmarks can race several "hosts" on one machine. Every request is recorded.
//
// Endpoints (both path families, JSON POST or signed GET alike):
//   ping            /api/v3/ping, /light/link                  -> ping.json with "mark"
//   configuration   /api/v3/configurations,
//                   /light/dispatch/v2?cmd=const               -> configuration.json
//   translations    /api/v3/translations, /api/all/translation -> translations/<lang>.json
//   and the endpoint modules of endpoint_modules.cpp (accounts, fallback pages, ...),
//   and with Options::outbox the codes sent at /standin/outbox.
// Message-transport listeners (listenMessages) answer their frames from the same endpoints.
// With a state folder (Options::stateDir) what the modules keep outlives the process.
// A request to one of them without a valid "timestamp" and "sign" gets 403 and
// {"error": {"code", "reason", "message"}}; an unknown path gets 404 and {"reason"}.
#include "app/foundation/settings/deployment_settings.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/endpoint_module.h"
#include "standins/service/message_listener.h"
#include "standins/service/needle_page_endpoints.h"
#include "standins/service/scenario.h"
#include "standins/service/signature_check.h"
#include "standins/service/state_folder.h"
#include "standins/service/test_authority.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace velmor::standins {

struct RecordedRequest {
    std::string method;
    // Path and query as sent.
    std::string target;
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::chrono::steady_clock::time_point arrival;
    // The client's port: requests on one connection share it.
    int clientPort = 0;
    // Whether "timestamp" and "sign" checked out (Valid also for endpoints that need none).
    SignatureVerdict signature = SignatureVerdict::Valid;
};

class StandinService {
public:
    struct Options {
        std::string bindAddress = "127.0.0.1";
        // A folder laid over the built-in fixtures (same file names); empty: built-in only.
        std::filesystem::path fixturesDir;
        // The signing constant and substitutions shared with the client.
        app::DeploymentSettings settings = app::DeploymentSettings::load();
        // How far a timestamp may be from the service's clock.
        std::chrono::milliseconds timestampWindow = std::chrono::minutes(5);
        // The "mark" every ping answer carries.
        std::string mark = "velmor-standin";
        // Writes one line per API request to standard error: its method, path and common
        // fields, or why it was refused for want of one.
        bool logRequests = false;
        // Serve the verification codes sent at "/standin/outbox" (loopback peers only).
        bool outbox = false;
        // A folder where the modules' state is kept (state_folder.h): read when the service
        // is made, written after every request a module answered and when it stops. Empty:
        // everything lives in memory only.
        std::filesystem::path stateDir;
    };

    // Serves with `certificate` (a host certificate of a test authority).
    StandinService(Options options, IssuedCertificate certificate);
    ~StandinService();
    StandinService(const StandinService&) = delete;
    StandinService& operator=(const StandinService&) = delete;

    // Starts a listener and returns its port (`port` 0: an ephemeral one). Throws
    // std::runtime_error when the port cannot be bound.
    int listen(int port = 0, Scenario scenario = {});
    // The same over plain HTTP, for clients that must refuse it.
    int listenPlain(int port = 0, Scenario scenario = {});
    // Stops one listener (its port refuses connections from then on), or all of them.
    void stop(int port);
    void stop();

    void setScenario(int port, Scenario scenario);
    [[nodiscard]] Scenario scenario(int port) const;

    [[nodiscard]] std::vector<RecordedRequest> requests(int port) const;
    void clearRequests();

    // "https://<bind address>:<port>" (IPv6 addresses in brackets).
    [[nodiscard]] std::string baseUrl(int port) const;
    [[nodiscard]] std::vector<int> ports() const;

    [[nodiscard]] const std::string& mark() const { return m_options.mark; }
    [[nodiscard]] const app::DeploymentSettings& settings() const { return m_options.settings; }
    // The fixture of that name (for example "ping.json"), as served.
    [[nodiscard]] nlohmann::ordered_json fixture(const std::string& name) const;
    // The configuration's "app_update" block from now on, in place of the fixture's; none:
    // the fixture's again.
    void setAppUpdate(std::optional<nlohmann::ordered_json> block);
    // The configuration as the service answers it.
    [[nodiscard]] nlohmann::ordered_json configurationFixture() const;

    // Starts a message-transport listener (plain TCP) and returns its port (`port` 0: an
    // ephemeral one). Its frames are answered by the same endpoints as HTTPS, through
    // dispatch(). Throws std::runtime_error when the port cannot be bound.
    int listenMessages(int port = 0, MessageScenario scenario = {});
    void stopMessages(int port);
    void setMessageScenario(int port, MessageScenario scenario);
    [[nodiscard]] std::vector<RecordedMessage> messages(int port) const;
    // "tcp://<bind address>:<port>", the host text of a message-transport host.
    [[nodiscard]] std::string messageUrl(int port) const;

    // Answers one request as the HTTPS listeners do without a scenario: the signature check
    // of a POST body, then the built-in endpoints and the modules.
    [[nodiscard]] EndpointReply dispatch(const EndpointRequest& request);

    // The fallback pages served over HTTPS (their host lists can be set per page).
    [[nodiscard]] NeedlePageEndpoints& needlePages();
    // The account store behind the account endpoints (codes, scripted refusals).
    [[nodiscard]] AccountEndpoints& accounts();
    [[nodiscard]] bool servesOutbox() const { return m_options.outbox; }
    // Writes the modules' state to the state folder now (when it changed); false when there
    // is no folder or the write failed.
    bool saveState();
    // The endpoint module of type T; null when the service has none.
    template <class T>
    [[nodiscard]] T* endpointModule()
    {
        for (const auto& module : m_modules) {
            if (auto* found = dynamic_cast<T*>(module.get()))
                return found;
        }
        return nullptr;
    }

private:
    struct Listener;
    class Handler;

    int listenWith(std::unique_ptr<httplib::Server> server, int port, Scenario scenario);

    Options m_options;
    IssuedCertificate m_certificate;
    SignatureCheck m_check;
    // Asked in order; see endpoint_modules.cpp.
    std::vector<std::unique_ptr<EndpointModule>> m_modules;
    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<Listener>> m_listeners;
    std::map<int, std::unique_ptr<MessageListener>> m_messageListeners;
    NeedlePageEndpoints* m_needlePages = nullptr;
    AccountEndpoints* m_accounts = nullptr;
    std::optional<nlohmann::ordered_json> m_appUpdate;
    std::unique_ptr<StateFolder> m_state;
    std::mutex m_saveMutex;
};

} // namespace velmor::standins
