/*
 * Runs HTTP and HTTPS listeners that answer from fixtures and endpoint modules, or misbehave as
 * their scenario says. Each port has its own server, thread and scenario; a request is recorded
 * with its signature verdict, goes through latency and faults, is refused if a check fails, and
 * otherwise gets its answer. Message listeners reach the same modules through dispatch, which
 * repeats the signature and field checks without the HTTP scenario. Workers and callers share the
 * listener maps, scenarios and records under m_mutex, while saving module state has a lock of its
 * own.
 */
#include "standins/service/standin_service.h"

#include "standins/service/http_listening.h"
#include "standins/service/internet_test_endpoint.h"

#include <httplib.h>

#include <QFile>
#include <QString>

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmor::standins {
namespace {

using Json = nlohmann::ordered_json;

// Above 1 MB whether that is read as 1,000,000 or 1,048,576 bytes, even before the JSON around it
// is counted.
constexpr std::size_t kOversizedBlobLength = 1'200'000;

enum class Endpoint { Ping, Configuration, LegacyConfiguration, Translations, Module, Unknown };

// Tries the built-in paths before the modules, so a module cannot take one of them over. The
// output pointer is written only when the result is Module; the caller starts it at null and later
// uses that to tell a module's request from the others.
Endpoint endpointOf(const httplib::Request& request, const std::vector<std::unique_ptr<EndpointModule>>& modules,
                    EndpointModule** module)
{
    const std::string& path = request.path;
    if (path == "/api/v3/ping" || path == "/light/link")
        return Endpoint::Ping;
    if (path == "/api/v3/configurations")
        return Endpoint::Configuration;
    // Only cmd "const" is answered here; another cmd on the same path goes on to the modules.
    if (path == "/light/dispatch/v2" && request.get_param_value("cmd") == "const")
        return Endpoint::LegacyConfiguration;
    if (path == "/api/v3/translations" || path == "/api/all/translation")
        return Endpoint::Translations;
    const std::string cmd = request.get_param_value("cmd");
    for (const auto& candidate : modules) {
        if (candidate->handles(path, cmd)) {
            *module = candidate.get();
            return Endpoint::Module;
        }
    }
    return Endpoint::Unknown;
}

// The fields every API request carries besides its own (pings carry none).
constexpr const char* kCommonFields[] = {"app", "version", "lang", "platform", "device", "channel"};

// The first common field that is missing or empty; none when all are there.
std::optional<std::string> missingCommonField(const Json& fields)
{
    // The order of kCommonFields decides which name is reported: with "version" empty and "lang"
    // absent, the answer is "version".
    for (const char* name : kCommonFields) {
        const auto it = fields.find(name);
        // A value that is not a string counts as missing, so a version sent as the number 3 is
        // refused like an absent one.
        if (it == fields.end() || !it->is_string() || it->get<std::string>().empty())
            return std::string(name);
    }
    return std::nullopt;
}

Json missingFieldError(const std::string& name)
{
    // Has the same shape as the signature refusal, an "error" object with code, reason and
    // message, so a client can read both in one way.
    return Json{{"error",
                 {{"code", 400},
                  {"reason", "missing common field " + name},
                  {"message", "The request does not say its \"" + name + "\"."}}}};
}

// "POST /api/v3/configurations app=brello version=1.2.3 ..." for the request log.
void logRequest(const std::string& method, const std::string& path, const Json& fields,
                const std::optional<std::string>& missing)
{
    // One lock for every listener and for dispatch, since their threads write to the same stream.
    // The line is put together first and written whole under the lock, so lines of parallel
    // requests do not mix.
    static std::mutex logMutex;
    std::string line = "velmor-service: " + method + " " + path;
    for (const char* name : kCommonFields) {
        const auto it = fields.find(name);
        // An absent field and one that is not a string both show as an empty value, for example
        // "lang=", so each line keeps the same columns.
        line += std::string(" ") + name + "=" + (it != fields.end() && it->is_string() ? it->get<std::string>() : "");
    }
    if (missing)
        line += " -> refused, missing common field " + *missing;
    const std::lock_guard lock(logMutex);
    std::cerr << line << std::endl;
}

std::int64_t nowMs()
{
    // Wall-clock time, because it is compared with a timestamp the client made on its own clock.
    // The waits in this service use the steady clock instead, which a change of the system time
    // does not move.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string readBuiltInFixture(const std::string& name)
{
    // Compiled-in Qt resources. A name that cannot be opened gives an empty string, which
    // fixture() takes as "no such fixture".
    QFile file(QStringLiteral(":/standin/fixtures/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string toLatin1(const std::string& utf8)
{
    // "é" arrives as the two bytes C3 A9 and leaves as the single byte E9, so the length can
    // shrink; the content length must be taken from the result.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLatin1().toStdString();
}

// A request field, from the JSON body of a POST or the query of any request.
std::string fieldOf(const httplib::Request& request, const char* name)
{
    // A request parameter wins over the body. A body that is not JSON, or a field in it that is
    // not a string, ends in the empty string, so the caller needs a default of its own.
    if (request.has_param(name))
        return request.get_param_value(name);
    if (request.method == "POST" && !request.body.empty()) {
        try {
            const Json body = Json::parse(request.body);
            if (body.is_object() && body.contains(name) && body[name].is_string())
                return body[name].get<std::string>();
        } catch (const Json::parse_error&) {
        }
    }
    return {};
}

// True when the peer closed its side (or the socket failed).
bool peerGone(int fd)
{
    if (fd < 0)
        return false;
    // The zero timeout makes this a glance that never blocks, so it can be called from a wait
    // loop. POLLRDHUP has to be asked for; poll reports the other three conditions unasked.
    pollfd watched{fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Disconnecting a TCP socket sends a reset to the peer at once; the server's own later
// writes then fail, which it handles as a closed connection.
void resetConnection(int fd)
{
    if (fd < 0)
        return;
    // The descriptor is only disconnected and not closed, since the server still owns it and will
    // close it. Closing it here as well could hit an unrelated connection that had been given the
    // same number.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    (void)::connect(fd, &unspecified, sizeof unspecified);
}

} // namespace

// One open port with its server, its thread and what it has received. Once the server runs,
// scenario, unavailableLeft and requests are read and changed under the service's m_mutex. The
// handlers keep a plain pointer to this object, so it must stay at its address until the thread is
// joined.
struct StandinService::Listener {
    int port = 0;
    // An SSLServer, or a plain Server for listenPlain.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    Scenario scenario;
    // What remains of scenario.unavailableCount. It is kept apart so that scenario() still returns
    // the count as it was set.
    int unavailableLeft = 0;
    std::vector<RecordedRequest> requests;
    // Atomic because waiting workers poll it without taking the service's lock.
    std::atomic<bool> stopping{false};
};

// Answers a single request; listenWith makes a new one for each call. It therefore has no state of
// its own, and whatever must outlast the request lives in the service or the listener.
class StandinService::Handler {
public:
    Handler(StandinService& service, Listener& listener) : m_service(service), m_listener(listener) {}

    void operator()(const httplib::Request& request, httplib::Response& response)
    {
        RecordedRequest record;
        record.method = request.method;
        record.target = request.target;
        record.path = request.path;
        record.headers.insert(request.headers.begin(), request.headers.end());
        record.body = request.body;
        record.arrival = std::chrono::steady_clock::now();
        record.clientPort = request.remote_port;

        // A copy taken once, so a setScenario call during the latency wait does not change the
        // rules for a request already under way.
        Scenario scenario;
        bool unavailable = false;
        {
            std::lock_guard lock(m_service.m_mutex);
            scenario = m_listener.scenario;
            // Counted down under the same lock as the copy, so two parallel requests cannot both
            // take the last 503. With a count of 2, the first two requests to get here are marked,
            // whatever path they ask for.
            if (m_listener.unavailableLeft > 0) {
                --m_listener.unavailableLeft;
                unavailable = true;
            }
        }
        EndpointModule* module = nullptr;
        const Endpoint endpoint = endpointOf(request, m_service.m_modules, &module);
        // Built-in endpoints are always signed, while a module decides for each path. An unknown
        // path is not checked and goes on to its 404 with the verdict a new record starts with.
        const bool apiEndpoint = endpoint != Endpoint::Unknown && (module == nullptr || module->signedEndpoint(request.path));
        if (apiEndpoint)
            record.signature = request.method == "GET" ? m_service.m_check.checkTarget(request.target, nowMs())
                                                       : m_service.m_check.checkBody(request.body, nowMs());
        // Copied out now, because the record is moved into the list before the verdict is acted
        // on.
        const SignatureVerdict verdict = record.signature;
        std::optional<std::string> missing;
        // The missing field is only noted here and refused further down, after the signature, so a
        // request with both problems gets the 403. Pings are exempt, as they carry no common
        // fields.
        if (apiEndpoint && endpoint != Endpoint::Ping) {
            const Json fields = AccountEndpoints::requestFields(request.method, request.body, request.params);
            missing = missingCommonField(fields);
            if (m_service.m_options.logRequests)
                logRequest(request.method, request.path, fields, missing);
        } else if (m_service.m_options.logRequests && request.path == InternetTestEndpoint::kPath) {
            // The internet check's probes, which carry no fields, are logged too.
            logRequest(request.method, request.path, Json::object(), std::nullopt);
        }
        {
            // Recorded before the latency and the faults, so a request that hangs, is reset or is
            // refused still shows up in requests() while it is being held.
            std::lock_guard lock(m_service.m_mutex);
            m_listener.requests.push_back(std::move(record));
        }

        // When the service stops during the wait, the handler leaves without preparing an answer,
        // so the worker is free for the join in stop().
        if (!sleepFor(scenario.latency))
            return;
        const int fd = request.ssl ? SSL_get_fd(request.ssl) : -1;
        if (scenario.fault == Scenario::Fault::Hang) {
            // Looks every 10 ms for a stop or a departed client, because nothing would wake a
            // blocked worker in either case.
            while (!m_listener.stopping && !peerGone(fd))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            response.status = 503;
            return;
        }
        if (scenario.fault == Scenario::Fault::Reset) {
            resetConnection(fd);
            return;
        }

        // Comes before the signature and field checks, so even a badly signed request gets the
        // 503, as from a service that is down as a whole.
        if (unavailable) {
            response.status = 503;
            finish(response, scenario, std::string(), "text/plain");
            return;
        }
        if (verdict != SignatureVerdict::Valid) {
            Json error{{"error",
                        {{"code", 403},
                         {"reason", verdictReason(verdict)},
                         {"message", "The request signature was not accepted."}}}};
            response.status = 403;
            finish(response, scenario, error.dump(), "application/json; charset=utf-8");
            return;
        }
        if (missing) {
            response.status = 400;
            finish(response, scenario, missingFieldError(*missing).dump(), "application/json; charset=utf-8");
            return;
        }
        // Placed after the refusals and before the two body faults: a fixed reply that matches the
        // path wins over Garbage or Oversized, which then apply only to other paths.
        if (scenario.fixedReply && (scenario.fixedReply->path.empty() || scenario.fixedReply->path == request.path)) {
            response.status = scenario.fixedReply->status;
            finish(response, scenario, scenario.fixedReply->body, scenario.fixedReply->contentType);
            return;
        }
        if (scenario.fault == Scenario::Fault::Garbage) {
            // The length is given because the text holds a zero byte, at which a plain C string
            // would end after two bytes. The 12 are three leading bytes, seven letters and two
            // signs.
            finish(response, scenario, std::string("\xff\xfe\x00garbage<{", 12), "application/json; charset=utf-8");
            return;
        }
        if (scenario.fault == Scenario::Fault::Oversized) {
            const Json big{{"data", {{"status", "ok"}, {"blob", std::string(kOversizedBlobLength, 'x')}}}};
            finish(response, scenario, big.dump(), "application/json; charset=utf-8");
            return;
        }
        if (module != nullptr) {
            EndpointRequest forwarded;
            forwarded.method = request.method;
            forwarded.path = request.path;
            forwarded.cmd = request.get_param_value("cmd");
            forwarded.query.insert(request.params.begin(), request.params.end());
            forwarded.body = request.body;
            forwarded.fields = AccountEndpoints::requestFields(request.method, request.body, request.params);
            forwarded.remoteAddress = request.remote_addr;
            const EndpointReply reply = module->answer(forwarded);
            // Saved before the answer is handed back, so by the time a client sees the reply, the
            // save for it has been tried. Without a state folder this does nothing.
            m_service.saveState();
            response.status = reply.status;
            for (const auto& [name, value] : reply.headers)
                response.set_header(name, value);
            // A reply with pieces is sent over time by a provider, and its body field is not used.
            if (!reply.pieces.empty()) {
                sendInPieces(response, reply, fd);
                return;
            }
            finish(response, scenario, reply.body, reply.contentType);
            return;
        }
        answer(endpoint, request, response, scenario);
    }

private:
    // False when the service stopped while waiting.
    bool sleepFor(std::chrono::milliseconds duration)
    {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            if (m_listener.stopping)
                return false;
            // Sleeps in slices of at most 10 ms so that a stop is noticed soon: 25 ms of latency
            // become about 10, 10 and 5. If the time runs out between the loop test and here, the
            // remainder is negative and the sleep returns at once.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
        }
        return !m_listener.stopping;
    }

    // The provider runs after this handler is gone; it keeps only the listener, which the
    // service keeps until its workers are done.
    void sendInPieces(httplib::Response& response, const EndpointReply& reply, int fd)
    {
        Listener* listener = &m_listener;
        // The pieces and timings are captured by value, since the reply is a local of the handler
        // and gone when the server calls this. The delay is waited before every piece, the first
        // included.
        const auto send = [listener, pieces = reply.pieces, delay = reply.pieceDelay, hold = reply.holdAfterPieces,
                           fd](httplib::DataSink& sink) {
            for (const std::string& piece : pieces) {
                const auto until = std::chrono::steady_clock::now() + delay;
                while (std::chrono::steady_clock::now() < until && !listener->stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (listener->stopping || !sink.write(piece.data(), piece.size()))
                    return false;
            }
            // Keeps the connection open after the last piece, then reports failure, so the body is
            // never marked as complete.
            if (hold) {
                while (!listener->stopping && !peerGone(fd))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            }
            return true;
        };
        if (reply.length) {
            // The announced length may differ from what the pieces add up to. With a length of 100
            // and pieces of 60 bytes in total, the server asks again at offset 60, gets false, and
            // the body breaks off short of its length.
            response.set_content_provider(*reply.length, reply.contentType,
                                          [send](std::size_t offset, std::size_t /*length*/, httplib::DataSink& sink) {
                                              // Everything goes in the first call.
                                              return offset == 0 && send(sink);
                                          });
            return;
        }
        response.set_chunked_content_provider(reply.contentType, [send](std::size_t /*offset*/, httplib::DataSink& sink) {
            if (!send(sink))
                return false;
            // Writes the closing chunk that tells the client the body is complete. After a failed
            // or held send it is left out, so the client can tell that the body was cut off.
            sink.done();
            return true;
        });
    }

    static void finish(httplib::Response& response, const Scenario& scenario, const std::string& body,
                       const std::string& contentType)
    {
        // The conversion changes only the bytes and not the declared charset. Setting latin1Body
        // without contentType thus sends ISO-8859-1 bytes under the endpoint's own label, which
        // for the JSON answers here says UTF-8.
        response.set_content(scenario.latin1Body ? toLatin1(body) : body,
                             scenario.contentType ? *scenario.contentType : contentType);
    }

    void answer(Endpoint endpoint, const httplib::Request& request, httplib::Response& response,
                const Scenario& scenario)
    {
        Json body;
        switch (endpoint) {
        case Endpoint::Ping:
            body = m_service.fixture("ping.json");
            body["mark"] = m_service.m_options.mark;
            body["ip"] = request.remote_addr;
            break;
        case Endpoint::Configuration:
            // Built from the Host header, so the configuration names the address the client really
            // used, and not the bind address, which may be a wildcard.
            body = withServiceAddress(m_service.configurationFixture(),
                                      "https://" + request.get_header_value("Host"));
            break;
        // The current configuration in the older layout: "config" moves to const.kv and
        // "app_update" to const.update, each an empty object when absent. Both layouts come from
        // one fixture, so a block set by setAppUpdate shows in both.
        case Endpoint::LegacyConfiguration: {
            const Json current = m_service.configurationFixture();
            body = Json::object();
            body["status"] = current.value("status", "ok");
            body["const"] = {{"kv", current.value("config", Json::object())},
                             {"update", current.value("app_update", Json::object())}};
            if (current.contains("last_modified"))
                body["last_modified"] = current["last_modified"];
            break;
        }
        case Endpoint::Translations: {
            std::string lang = fieldOf(request, "lang");
            // The language becomes part of a file name, so everything except "zh_hans" is turned
            // into "en"; text from the request never reaches the path.
            if (lang != "zh_hans")
                lang = "en";
            body = Json{{"data", m_service.fixture("translations/" + lang + ".json")}};
            break;
        }
        // Not reached from the handler, which answers module requests before it calls this method;
        // the case keeps the switch complete.
        case Endpoint::Module:
            break;
        case Endpoint::Unknown:
            response.status = 404;
            body = Json{{"reason", "unknown endpoint " + request.path}};
            break;
        }
        finish(response, scenario, body.dump(), "application/json; charset=utf-8");
    }

    StandinService& m_service;
    Listener& m_listener;
};

// The signer is built from m_options, as the parameter has been moved from by then. The modules
// are made before the state is loaded, because each one restores its own part.
StandinService::StandinService(Options options, IssuedCertificate certificate)
    : m_options(std::move(options)),
      m_certificate(std::move(certificate)),
      m_check(app::RequestSigner(m_options.settings), m_options.timestampWindow)
{
    // A reset connection must not end the process when a worker writes to it.
    std::signal(SIGPIPE, SIG_IGN);
    m_modules = makeEndpointModules(*this);
    for (const auto& module : m_modules) {
        // Borrowed pointers for the accessors needlePages() and accounts(); m_modules owns the
        // objects. They stay null if no such module was made, which the accessors turn into an
        // exception.
        if (auto* pages = dynamic_cast<NeedlePageEndpoints*>(module.get()))
            m_needlePages = pages;
        if (auto* accounts = dynamic_cast<AccountEndpoints*>(module.get()))
            m_accounts = accounts;
    }
    if (!m_options.stateDir.empty()) {
        m_state = std::make_unique<StateFolder>(m_options.stateDir);
        const Json saved = m_state->load();
        // Each module finds its part under its stateName, the same key saveState writes, so
        // changing a name leaves its saved part unread. The try is inside the loop so that one
        // unreadable part does not keep the rest from being restored.
        for (const auto& module : m_modules) {
            const std::string name = module->stateName();
            if (name.empty() || !saved.contains(name))
                continue;
            try {
                module->restoreState(saved[name]);
            } catch (const std::exception& error) {
                std::cerr << "velmor-service: the state \"" << name << "\" is not restored: " << error.what()
                          << std::endl;
            }
        }
    }
}

bool StandinService::saveState()
{
    if (!m_state)
        return false;
    // One snapshot and its write at a time: two requests ending together never put the
    // older state over the newer one.
    const std::lock_guard lock(m_saveMutex);
    Json modules = Json::object();
    for (const auto& module : m_modules) {
        const std::string name = module->stateName();
        // An empty name marks a module with nothing to keep; the constructor skips it in the same
        // way.
        if (!name.empty())
            modules[name] = module->savedState();
    }
    return m_state->save(modules);
}

StandinService::~StandinService()
{
    stop();
}

// Looks in the fixtures folder first and then in the built-in resources, name by name, so a folder
// may replace just a few. An empty file counts as absent, and a name found in neither gives an
// empty object. Text that is not JSON throws. The file is read anew on each call, so an edited one
// takes effect with the next request.
nlohmann::ordered_json StandinService::fixture(const std::string& name) const
{
    std::string text;
    if (!m_options.fixturesDir.empty()) {
        std::ifstream file(m_options.fixturesDir / name, std::ios::binary);
        if (file) {
            std::ostringstream contents;
            contents << file.rdbuf();
            text = contents.str();
        }
    }
    if (text.empty())
        text = readBuiltInFixture(name);
    if (text.empty())
        return Json::object();
    return Json::parse(text);
}

int StandinService::listen(int port, Scenario scenario)
{
    auto server = std::make_unique<httplib::SSLServer>(m_certificate.certificate.get(), m_certificate.key.get());
    // Checked before anything is bound, since a bad certificate or key would otherwise show only
    // when clients fail to connect.
    if (!server->is_valid())
        throw std::runtime_error("stand-in service: the TLS context could not be set up");
    return listenWith(std::move(server), port, std::move(scenario));
}

int StandinService::listenPlain(int port, Scenario scenario)
{
    return listenWith(std::make_unique<httplib::Server>(), port, std::move(scenario));
}

void StandinService::setAppUpdate(std::optional<nlohmann::ordered_json> block)
{
    // An empty optional brings back the fixture's own block. The answer is put together per
    // request, so a change counts from the next configuration request on.
    std::lock_guard lock(m_mutex);
    m_appUpdate = std::move(block);
}

nlohmann::ordered_json StandinService::configurationFixture() const
{
    // Read before the lock is taken, so file access does not hold up the other users of m_mutex.
    Json body = fixture("configuration.json");
    std::lock_guard lock(m_mutex);
    if (m_appUpdate && body.is_object())
        body["app_update"] = *m_appUpdate;
    return body;
}

int StandinService::listenWith(std::unique_ptr<httplib::Server> server, int port, Scenario scenario)
{
    auto listener = std::make_unique<Listener>();
    listener->server = std::move(server);
    // The pool is handed over to the server, which deletes it. Hanging requests each hold
    // a worker, so there are a few more than the default.
    listener->server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request per connection, as the client sends them; workers free up at once.
    listener->server->set_keep_alive_max_count(scenario.keepAlive ? 100 : 1);
    // Limits how long a client that connects and then sends nothing can occupy one of the workers.
    listener->server->set_read_timeout(std::chrono::seconds(10));
    listener->scenario = scenario;
    listener->unavailableLeft = scenario.unavailableCount;

    // Stays valid when the unique_ptr moves into the map below, because only the pointer moves and
    // not the listener.
    Listener* raw = listener.get();
    const auto handler = [this, raw](const httplib::Request& request, httplib::Response& response) {
        Handler(*this, *raw)(request, response);
    };
    // One handler takes every path, so that unknown ones are recorded too; the choice of endpoint
    // is made in endpointOf.
    listener->server->Get(".*", handler);
    listener->server->Post(".*", handler);

    // Port 0 lets the system choose a free one, and the caller learns it from the return value.
    // Both ways of failing end up as a value of 0 or less.
    const int bound = port == 0 ? listener->server->bind_to_any_port(m_options.bindAddress)
                                : (listener->server->bind_to_port(m_options.bindAddress, port) ? port : -1);
    // Thrown before the thread starts, so the listener can simply be dropped with nothing to join.
    if (bound <= 0)
        throw std::runtime_error("stand-in service: cannot listen on " + m_options.bindAddress + ":"
                                 + std::to_string(port));
    listener->port = bound;
    listener->thread = listenOnThread(*raw->server);
    std::lock_guard lock(m_mutex);
    m_listeners[bound] = std::move(listener);
    return bound;
}

// Takes the listener out of the map under the lock but stops it after the lock is released. A
// running handler needs m_mutex to record its request, so joining with the lock held could wait
// forever. An unknown port is ignored, and the recorded requests go away with the listener.
void StandinService::stop(int port)
{
    std::unique_ptr<Listener> listener;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_listeners.find(port);
        if (it == m_listeners.end())
            return;
        listener = std::move(it->second);
        m_listeners.erase(it);
    }
    // Set before the server is stopped, so workers in a latency wait, a hang or a piecewise reply
    // let go within milliseconds; otherwise the join would wait for them.
    listener->stopping = true;
    listener->server->stop();
    if (listener->thread.joinable())
        listener->thread.join();
}

void StandinService::stop()
{
    // Walks over a copy of the port numbers, since each stop(port) erases an entry from the map. A
    // second call finds none left and only saves again, so calling it before the destructor does
    // no harm.
    for (const int port : ports())
        stop(port);
    // What changed outside a request (an order paid on its pay page, auto-pay) is kept too.
    saveState();
}

void StandinService::setScenario(int port, Scenario scenario)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_listeners.find(port);
    if (it == m_listeners.end())
        throw std::out_of_range("stand-in service: no listener on port " + std::to_string(port));
    // Starts the 503 countdown afresh, even when the new scenario equals the old one. Requests
    // already under way keep the copy they took.
    it->second->unavailableLeft = scenario.unavailableCount;
    it->second->scenario = std::move(scenario);
}

Scenario StandinService::scenario(int port) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_listeners.find(port);
    // An unknown port gives the default scenario, where setScenario throws.
    return it == m_listeners.end() ? Scenario{} : it->second->scenario;
}

std::vector<RecordedRequest> StandinService::requests(int port) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_listeners.find(port);
    // Returns a copy, so the caller can go through it while further requests arrive.
    return it == m_listeners.end() ? std::vector<RecordedRequest>{} : it->second->requests;
}

void StandinService::clearRequests()
{
    std::lock_guard lock(m_mutex);
    for (auto& [port, listener] : m_listeners)
        listener->requests.clear();
}

std::string StandinService::baseUrl(int port) const
{
    const bool v6 = m_options.bindAddress.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + m_options.bindAddress + "]" : m_options.bindAddress) + ":" + std::to_string(port);
}

std::vector<int> StandinService::ports() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> result;
    for (const auto& [port, listener] : m_listeners)
        result.push_back(port);
    return result;
}

int StandinService::listenMessages(int port, MessageScenario scenario)
{
    // Turns a message frame into the request form the modules know. A missing path becomes empty
    // and missing data an empty object, so a ping frame without data has the body "{}" and is
    // refused for its missing signature. Only the reply's body goes back; its status is dropped.
    const auto answerFrame = [this](const nlohmann::ordered_json& frame) {
        EndpointRequest request;
        request.method = "POST";
        const auto path = frame.find("path");
        request.path = path != frame.end() && path->is_string() ? path->get<std::string>() : std::string();
        const auto data = frame.find("data");
        request.fields = data != frame.end() && data->is_object() ? *data : Json::object();
        request.body = request.fields.dump();
        request.remoteAddress = m_options.bindAddress;
        return dispatch(request).body;
    };
    auto listener = std::make_unique<MessageListener>(m_options.bindAddress, port, std::move(scenario), answerFrame);
    // Asked of the listener and not taken from the argument, because the real port is the key for
    // every later call.
    const int bound = listener->port();
    std::lock_guard lock(m_mutex);
    m_messageListeners[bound] = std::move(listener);
    return bound;
}

void StandinService::stopMessages(int port)
{
    std::unique_ptr<MessageListener> listener;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_messageListeners.find(port);
        if (it == m_messageListeners.end())
            return;
        // Moved out under the lock and stopped outside it, so other calls on the service need not
        // wait for the stop.
        listener = std::move(it->second);
        m_messageListeners.erase(it);
    }
    listener->stop();
}

void StandinService::setMessageScenario(int port, MessageScenario scenario)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_messageListeners.find(port);
    if (it == m_messageListeners.end())
        throw std::out_of_range("stand-in service: no message listener on port " + std::to_string(port));
    // Called with the lock held, so stopMessages cannot take the listener away and destroy it in
    // the middle of the call.
    it->second->setScenario(std::move(scenario));
}

std::vector<RecordedMessage> StandinService::messages(int port) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_messageListeners.find(port);
    return it == m_messageListeners.end() ? std::vector<RecordedMessage>{} : it->second->messages();
}

std::string StandinService::messageUrl(int port) const
{
    const bool v6 = m_options.bindAddress.find(':') != std::string::npos;
    return "tcp://" + (v6 ? "[" + m_options.bindAddress + "]" : m_options.bindAddress) + ":" + std::to_string(port);
}

NeedlePageEndpoints& StandinService::needlePages()
{
    // A missing module is a mistake in the setup and not in a request, hence logic_error; the
    // reference returned is good as long as the service lives.
    if (!m_needlePages)
        throw std::logic_error("stand-in service: the page endpoints are not registered");
    return *m_needlePages;
}

AccountEndpoints& StandinService::accounts()
{
    if (!m_accounts)
        throw std::logic_error("stand-in service: the account endpoints are not registered");
    return *m_accounts;
}

// Answers a request that did not come over HTTP. It checks in the handler's order, with path,
// signature and common fields before the answer, but applies no HTTP scenario and adds nothing to
// requests().
EndpointReply StandinService::dispatch(const EndpointRequest& request)
{
    const std::string& path = request.path;
    const bool ping = path == "/api/v3/ping" || path == "/light/link";
    const bool configuration = path == "/api/v3/configurations";
    const bool translations = path == "/api/v3/translations" || path == "/api/all/translation";
    EndpointModule* module = nullptr;
    if (!ping && !configuration && !translations) {
        for (const auto& candidate : m_modules) {
            if (candidate->handles(path, request.cmd)) {
                module = candidate.get();
                break;
            }
        }
        // An unknown path is answered before the signature is looked at, so it gives 404 even when
        // unsigned, as over HTTP.
        if (module == nullptr)
            return EndpointReply::json(Json{{"reason", "unknown endpoint " + path}}, 404);
    }
    if (module == nullptr || module->signedEndpoint(path)) {
        // Requests arrive here with their fields as a JSON body (the message transport's
        // form), so the body check applies to every method.
        const SignatureVerdict verdict = m_check.checkBody(request.body, nowMs());
        if (verdict != SignatureVerdict::Valid)
            return EndpointReply::json(Json{{"error",
                                             {{"code", 403},
                                              {"reason", verdictReason(verdict)},
                                              {"message", "The request signature was not accepted."}}}},
                                       403);
        // Pings need a signature but no common fields, and they are not logged here.
        if (!ping) {
            const std::optional<std::string> missing = missingCommonField(request.fields);
            if (m_options.logRequests)
                logRequest("MESSAGE", path, request.fields, missing);
            if (missing)
                return EndpointReply::json(missingFieldError(*missing), 400);
        }
    }
    if (module != nullptr) {
        EndpointReply reply = module->answer(request);
        saveState();
        return reply;
    }
    if (ping) {
        Json body = fixture("ping.json");
        body["mark"] = m_options.mark;
        body["ip"] = request.remoteAddress;
        return EndpointReply::json(body);
    }
    if (configuration)
        return EndpointReply::json(fixture("configuration.json"));
    const auto lang = request.fields.find("lang");
    // The same rule as for HTTP: only an exact "zh_hans" selects that file, and an absent or
    // different language gets "en".
    const std::string language =
        lang != request.fields.end() && lang->is_string() && lang->get<std::string>() == "zh_hans" ? "zh_hans" : "en";
    return EndpointReply::json(Json{{"data", fixture("translations/" + language + ".json")}});
}

} // namespace velmor::standins
