#pragma once
// The client's only road to the service. A feature builds a body map and calls
// ApiClient::request with an endpoint path; the routine picks the transport by the API
// kind of the current host, adds the common fields, the configured install-parameter
// fields and the signature, sends the request, decodes the answer and hands back the reply
// envelope: a map holding either "data" (the service's answer) or "error" (a described
// failure). Transport failures never escape as exceptions.
//
// The same object keeps the fetch markers, the server update times and the in-flight
// flags that loaders use to decide whether to fetch.
//
// No request is logged: bodies and queries carry tokens and passwords, and a failure is
// reported (cleaned of its URL) to analytics instead.
#include "app/foundation/text/json.h"
#include "app/foundation/transport/fetch_markers.h"
#include "app/foundation/transport/http_body.h"
#include "app/foundation/transport/http_client.h"
#include "app/foundation/transport/request_signing.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace velmor::app {

class AnalyticsService;
class DeploymentSettings;
class RemoteLogService;

// {"data": ...} on success; {"error": {...}} (with "rawResponse" for HTTP replies) on
// failure.
using ReplyEnvelope = Json;

// Ends the HTTP exchanges of the requests it was given to, at once and for good: a race
// whose winner is known has no more use for its other probes. A request it stopped gives
// an error envelope and reports nothing to analytics.
class RequestStop {
public:
    void stop();
    [[nodiscard]] bool stopped() const { return m_stopped; }
    // The exchange of a request given this stop; closed at once when it has stopped.
    void attach(const std::shared_ptr<HttpClient>& client);

private:
    bool m_stopped = false;
    std::vector<std::weak_ptr<HttpClient>> m_clients;
};

struct RequestOptions {
    // Request fields; for a GET they become the query.
    std::optional<Json> body;
    // Forces a transport: "post", "get", "1"; "zorvik" for the message transport. Default:
    // the current API kind.
    std::optional<QString> protocol;
    bool sign = true;
    bool commonFields = true;
    // The path is a full URL; no host is put in front of it.
    bool absolute = false;
    // With `absolute`: the base URL with which the full URL begins, used as the host.
    QString host;
    // Limit for the whole exchange, retries included; default 30 s.
    std::optional<std::chrono::milliseconds> timeout;
    // Value of the common field "lang"; default the current language.
    std::optional<QString> lang;
    // A host probe: sent on a connection of its own without a network manager, over the
    // TLS context all probes share (ProbeExchange), so a race of many hosts costs each host
    // no more than its own handshake.
    bool probe = false;
    // Reads an HTTP answer's JSON object in place of the generic reader (the message
    // transport's answers are read the generic way).
    JsonObjectReader objectReader;
    // Given: ends the request's HTTP exchange when stopped.
    std::shared_ptr<RequestStop> stop;
};

struct PostOptions {
    bool commonFields = true;
    bool sign = true;
    bool absolute = false;
    QString host;
    std::optional<Json> body;
    std::optional<QString> lang;
    std::optional<std::chrono::milliseconds> timeout;
    bool probe = false;
    // See RequestOptions.
    JsonObjectReader objectReader;
    std::shared_ptr<RequestStop> stop;
};

struct GetOptions {
    bool commonFields = true;
    bool sign = true;
    bool absolute = false;
    QString host;
    std::optional<QString> lang;
    std::optional<std::chrono::milliseconds> timeout;
    // Further attempts after a 503.
    int retries = 3;
    // Given: decides whether a certificate that failed verification is accepted anyway.
    CertificateCheck certificateCheck;
    // Given: the proxy rule text ("DIRECT", "PROXY host:port") for the URL.
    ProxyRule proxyRule;
    // Fields sent in the query ahead of the common fields (the request routine's body).
    std::optional<Json> query;
    // A host probe (see RequestOptions); ignored with a proxy rule.
    bool probe = false;
    // See RequestOptions.
    JsonObjectReader objectReader;
    std::shared_ptr<RequestStop> stop;
};

class ApiClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
    static constexpr const char* kPlatform = "macos";

    // The app's identity as the common fields carry it.
    struct Identity {
        QString appId;
        QString version;
        QString deviceId;
        QString channel;
    };

    // What the routine reads from modules that own it. Each reader is set by its owner at
    // start; the defaults are what the app knows before that (no identity yet, the
    // language model's start language, no configuration, no install parameters, the
    // preference "host").
    struct Context {
        std::function<Identity()> identity;
        std::function<QString()> language;
        // A remote configuration value by key; none when absent.
        std::function<std::optional<QString>(const QString& key)> remoteConfigValue;
        // The install parameters read from the clipboard at start (text to text).
        std::function<Json()> installParams;
        // The administrator's override host (the preference "host"); none when not set.
        std::function<std::optional<QString>()> overrideHost;
        // Starts a reload of the remote configuration that judges freshness by server
        // update times; not awaited.
        std::function<void()> reloadConfigByServerTimes;
        // The HTTP client's limit for setting up a connection; none leaves it to the system.
        std::optional<std::chrono::milliseconds> connectTimeout;
    };

    // Signs with the deployment settings and sets up connections within their connect
    // time-out (throws SettingsError when they are broken).
    ApiClient();
    explicit ApiClient(const DeploymentSettings& settings);
    // Signs with `signer`; no connect time-out of its own.
    explicit ApiClient(RequestSigner signer);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    [[nodiscard]] Context& context() { return m_context; }
    [[nodiscard]] const RequestSigner& signer() const { return m_signer; }

    // The routine: chooses the transport and delegates. Fails only when a body value has no
    // JSON form (JsonWriteError).
    QCoro::Task<ReplyEnvelope> request(QString path, RequestOptions options = {});
    // A signed JSON POST.
    QCoro::Task<ReplyEnvelope> post(QString path, PostOptions options = {});
    // A signed GET with the fields in the query.
    QCoro::Task<ReplyEnvelope> get(QString path, GetOptions options = {});
    // One frame of the message transport.
    QCoro::Task<ReplyEnvelope> sendMessage(QString path, PostOptions options = {});

    // Awaits the reply, decodes it, closes the client and builds the envelope; every
    // failure on the way becomes mapException(error, url).
    QCoro::Task<ReplyEnvelope> readHttpResponse(QCoro::Task<HttpReply> response, std::shared_ptr<HttpClient> client,
                                                QString hostBase, bool absolute, QString url,
                                                JsonObjectReader objectReader = {});

    // The envelope of a decoded answer (none: nothing came back). Throws TransportError
    // "Host changed" when a relative request's host left the working list meanwhile.
    [[nodiscard]] ReplyEnvelope normaliseEnvelope(std::optional<Json> answer, const QString& hostBase, bool absolute,
                                                  const HttpReply* reply);

    // Checks one host: its data map; throws ApiException for an error envelope or an
    // answer whose "ok" is "fail". `stop`, when given, can end the check early.
    QCoro::Task<Json> ping(std::chrono::milliseconds timeout, QString host, std::shared_ptr<RequestStop> stop = {});

    // The error envelope of a failed exchange, with its analytics event; on the first
    // request time-out of the process it may switch to a message-transport host. Never
    // throws.
    [[nodiscard]] ReplyEnvelope mapException(const std::exception_ptr& error, const QString& url);

    // The extra request fields named by the configuration's "req_append_clipboard_data".
    [[nodiscard]] Json clipboardRequestFields() const;

    // Fetch markers (languages default to the current one).
    void markFetched(const QString& key, const QString& suffix = QString(), bool forget = false,
                     const std::optional<QString>& lang = std::nullopt);
    [[nodiscard]] bool isStale(const QString& key, const QString& suffix = QString(), bool useServerTime = true,
                               std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                               bool notStaleWithoutServerTime = true,
                               const std::optional<QString>& lang = std::nullopt) const;
    void updateServerTimes(const Json& value, bool clear = false);
    void setInFlight(const QString& markerName, bool inFlight) { m_markers.setInFlight(markerName, inFlight); }
    [[nodiscard]] bool isInFlight(const QString& markerName) const { return m_markers.isInFlight(markerName); }
    // Empties the markers, the server update times and the in-flight flags.
    void resetFetchState() { m_markers.reset(); }
    [[nodiscard]] const FetchMarkers& fetchMarkers() const { return m_markers; }

    [[nodiscard]] QString currentLanguage() const;

private:
    [[nodiscard]] std::shared_ptr<HttpClient> makeClient(int retries, CertificateCheck certificateCheck = {},
                                                         ProxyRule proxyRule = {}, bool probe = false);
    [[nodiscard]] Json commonFieldsFor(const QString& lang) const;
    [[nodiscard]] std::shared_ptr<AnalyticsService> analytics();
    [[nodiscard]] std::shared_ptr<RemoteLogService> remoteLog();

    RequestSigner m_signer;
    Context m_context;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<RemoteLogService> m_remoteLog;
    FetchMarkers m_markers;
};

} // namespace velmor::app
