/*
 * Sends API requests by HTTP GET, HTTP POST or a message connection and answers with one JSON
 * envelope that holds either "data" or "error". request() picks the transport; the chosen method
 * joins host and path, adds the shared fields, signs last and starts the exchange. Answers then
 * pass through normaliseEnvelope(), and exceptions from the exchange through mapException(), which
 * may also switch the current host and send reports. ping() uses the same route but turns an error
 * envelope back into an exception. The freshness markers are shared state: replies update their
 * server times, and callers query them through isStale().
 */
#include "app/foundation/transport/api_client.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"
#include "app/foundation/transport/http_body.h"
#include "app/foundation/transport/message_connection.h"
#include "app/foundation/transport/transport_error.h"
#include "app/foundation/transport/transport_translation.h"

#include <QUrlQuery>

namespace velmor::app {
namespace {

// Looked up anew on each call, so a host saved later is seen by the next check in
// normaliseEnvelope(). While Preferences is not ready there is simply no override.
std::optional<QString> preferenceHost()
{
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    if (!preferences)
        return std::nullopt;
    return preferences->getString(QStringLiteral("host"));
}

ApiClient::Context defaultContext()
{
    ApiClient::Context context;
    context.identity = [] { return ApiClient::Identity{}; };
    context.language = [] { return QStringLiteral("en"); };
    context.remoteConfigValue = [](const QString&) { return std::optional<QString>(); };
    context.installParams = [] { return Json::object(); };
    context.overrideHost = preferenceHost;
    return context;
}

// The URL text up to its query, for texts that may reach a report.
QString withoutQuery(const QString& urlText)
{
    const qsizetype mark = urlText.indexOf(QLatin1Char('?'));
    return mark < 0 ? urlText : urlText.left(mark);
}

// When error is set the url is invalid, so callers test error before they use url.
struct ParsedUrl {
    QUrl url;
    std::optional<QString> error;
};

ParsedUrl parseRequestUrl(const QString& text)
{
    // The text is already percent-encoded, hence fromEncoded. StrictMode makes Qt reject malformed
    // text instead of quietly repairing it into a different URL.
    ParsedUrl parsed{QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode), std::nullopt};
    if (!parsed.url.isValid()) {
        // Qt's text goes on to quote the whole URL and its query; keep the problem and name
        // the URL without the query, which may carry a GET's fields.
        const QString problem = parsed.url.errorString().section(QStringLiteral("; source was"), 0, 0);
        parsed.error = QStringLiteral("FormatException: %1 (in %2)").arg(problem, withoutQuery(text));
    }
    return parsed;
}

// The envelope of a URL that cannot be parsed; nothing is sent.
ReplyEnvelope unparsableUrlEnvelope(const QString& problem)
{
    return Json{{"error",
                 {{"raw", toUtf8String(problem)},
                  {"reason", toUtf8String(problem)},
                  {"message", toUtf8String(translate(QStringLiteral("error_9500")))},
                  {"error_code", "error_9500"}}}};
}

// What the HTTP client refuses before it sends anything, in the order it checks.
std::optional<TransportError> unusableUrl(const QUrl& url)
{
    const QString shown = urlTextForErrors(url);
    const QString scheme = url.scheme().toLower();
    // An empty scheme passes this test, so a relative text such as "/api/x" is reported by the
    // next check as having no host.
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return TransportError::argument(QStringLiteral("Unsupported scheme '%1' in URI %2").arg(scheme, shown));
    if (url.host().isEmpty())
        return TransportError::argument(QStringLiteral("No host specified in URI %1").arg(shown));
    return std::nullopt;
}

// Carries a refusal as a task that throws when awaited, so readHttpResponse() handles it like a
// failed send. The co_return is never reached, but it makes this function a coroutine; without it
// the exception would be thrown straight at the caller.
QCoro::Task<HttpReply> failedExchange(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return HttpReply{};
}

// Both parameters are taken by value so that the coroutine frame keeps the service and the event
// alive after mapException() has returned.
QCoro::Task<void> reportDetached(std::shared_ptr<RemoteLogService> remoteLog, Json event)
{
    co_await remoteLog->report(std::move(event));
}

// The later map wins: merging {"lang": "en"} into {"lang": "de"} leaves "en", and keys found only
// in map stay untouched. The order of successive calls therefore decides which source has the last
// word.
void setKeepingPlace(Json& map, const Json& fields)
{
    for (const auto& [key, value] : fields.items())
        map[key] = value;
}

} // namespace

ApiClient::ApiClient()
    : ApiClient(DeploymentSettings::load())
{
}

// The signer gets a function that asks clock() at each call, not a stored clock, so a clock
// installed later through setClock() also governs signing.
ApiClient::ApiClient(const DeploymentSettings& settings)
    : ApiClient(RequestSigner(settings, [] { return clock().nowMs(); }))
{
    // Set after delegation, because the constructor delegated to fills m_context with the defaults
    // first. A client built directly from a signer keeps the Context's own connect timeout.
    m_context.connectTimeout = settings.connectTimeout();
}

ApiClient::ApiClient(RequestSigner signer)
    : m_signer(std::move(signer)), m_context(defaultContext())
{
}

ApiClient::~ApiClient() = default;

// The provider is asked each time, so a language switch takes effect with the next request.
// English is the fallback when no provider is set.
QString ApiClient::currentLanguage() const
{
    return m_context.language ? m_context.language() : QStringLiteral("en");
}

std::shared_ptr<HttpClient> ApiClient::makeClient(int retries, CertificateCheck certificateCheck,
                                                  ProxyRule proxyRule, bool probe)
{
    HttpClientOptions options;
    options.retries = retries;
    options.connectTimeout = m_context.connectTimeout;
    // Probing needs the caller's wish and neither a proxy rule nor a certificate check. This must
    // be worked out before the two moves below, which leave the parameters in an unspecified
    // state.
    options.probeConnection = probe && !proxyRule && !certificateCheck;
    options.certificateCheck = std::move(certificateCheck);
    options.proxyRule = std::move(proxyRule);
    // Released through the event loop: a reply may still be inside its own signal when
    // the last owner lets go.
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)), [](HttpClient* client) {
        // deleteLater() only acts once control is back in the event loop, so the client is closed
        // here first and does not stay open until then.
        client->close();
        client->deleteLater();
    });
}

// The language comes in as a parameter because a single request may override it through its
// options; the identity is read afresh for each request.
Json ApiClient::commonFieldsFor(const QString& lang) const
{
    const Identity identity = m_context.identity ? m_context.identity() : Identity{};
    Json fields = Json::object();
    fields["app"] = toUtf8String(identity.appId);
    fields["version"] = toUtf8String(identity.version);
    fields["lang"] = toUtf8String(lang);
    fields["platform"] = kPlatform;
    fields["device"] = toUtf8String(identity.deviceId);
    fields["channel"] = toUtf8String(identity.channel);
    return fields;
}

// A missing provider counts as no configured value or as an empty object. The qualified call below
// is needed, since the plain name would find this member instead of the free function.
Json ApiClient::clipboardRequestFields() const
{
    const std::optional<QString> configured =
        m_context.remoteConfigValue ? m_context.remoteConfigValue(QStringLiteral("req_append_clipboard_data"))
                                    : std::nullopt;
    const Json installParams = m_context.installParams ? m_context.installParams() : Json::object();
    return velmor::app::clipboardRequestFields(configured, installParams);
}

// Only a found service is cached. While the locator has none ready, each call looks again, so a
// service that becomes ready later is still picked up.
std::shared_ptr<AnalyticsService> ApiClient::analytics()
{
    if (!m_analytics)
        m_analytics = serviceLocator().getIfReady<AnalyticsService>();
    return m_analytics;
}

std::shared_ptr<RemoteLogService> ApiClient::remoteLog()
{
    if (!m_remoteLog)
        m_remoteLog = serviceLocator().getIfReady<RemoteLogService>();
    return m_remoteLog;
}

QCoro::Task<ReplyEnvelope> ApiClient::request(QString path, RequestOptions options)
{
    std::optional<QString> kind = options.protocol;
    // Unless the request is absolute and names a host, a current message kind overrides even the
    // caller's protocol: a relative request with protocol "get" still goes out as a message. An
    // absolute request with a host uses the caller's protocol first and otherwise the kind of that
    // host.
    if (!(options.absolute && !options.host.isEmpty())) {
        if (ApiHosts::apiKind() == QLatin1String(kMessageHostKind))
            kind = QString::fromLatin1(kMessageHostKind);
    } else if (!kind) {
        kind = ApiHosts::kindOf(options.host);
    }
    const QString chosen = (kind ? *kind : ApiHosts::apiKind()).toLower();

    PostOptions post;
    post.commonFields = options.commonFields;
    post.sign = options.sign;
    post.absolute = options.absolute;
    post.host = options.host;
    post.lang = options.lang;
    post.timeout = options.timeout;
    post.probe = options.probe;
    // The reader and the stop are copied, not moved, because the GET branch further down still
    // takes them from options.
    post.objectReader = options.objectReader;
    post.stop = options.stop;

    if (chosen == QLatin1String(kMessageHostKind)) {
        // The body is moved only once the branch is known, since it ends up in different places:
        // as fields for a message or a POST, as the query for a GET.
        post.body = std::move(options.body);
        co_return co_await sendMessage(std::move(path), std::move(post));
    }
    // The comparison sees lower-case text, so "GET" lands here too. Any kind that matches neither
    // branch, unknown ones included, falls through to POST.
    if (chosen == QLatin1String("get") || chosen == QLatin1String("1")) {
        GetOptions get;
        get.commonFields = options.commonFields;
        get.sign = options.sign;
        get.absolute = options.absolute;
        get.host = options.host;
        get.lang = options.lang;
        get.timeout = options.timeout;
        get.probe = options.probe;
        get.objectReader = std::move(options.objectReader);
        get.stop = std::move(options.stop);
        get.query = std::move(options.body);
        co_return co_await this->get(std::move(path), std::move(get));
    }
    post.body = std::move(options.body);
    co_return co_await this->post(std::move(path), std::move(post));
}

QCoro::Task<ReplyEnvelope> ApiClient::post(QString path, PostOptions options)
{
    std::shared_ptr<HttpClient> client = makeClient(3, {}, {}, options.probe);
    // Attaching comes before anything is sent, so a stop that was already triggered closes this
    // client at once and a later one can still reach it.
    if (options.stop)
        options.stop->attach(client);
    // Base and path stay apart because only the path is encoded here, and normaliseEnvelope()
    // later compares the bare base with the list of working hosts.
    const RequestTarget target = requestTarget(std::move(path), options.absolute, ApiHosts::currentHost(), options.host);
    const QString urlText = target.base + encodeFullUri(target.path);
    const ParsedUrl parsed = parseRequestUrl(urlText);
    if (parsed.error)
        co_return unparsableUrlEnvelope(*parsed.error);

    // The caller's map is never changed; common and install-parameter fields take their
    // value in place where the caller already set the key.
    Json fields = options.body ? *options.body : Json::object();
    // The fields below can only be set on an object. This throws to the awaiting caller instead of
    // returning an error envelope.
    if (!fields.is_object())
        throw JsonWriteError("request body is not a map");
    if (options.commonFields)
        setKeepingPlace(fields, commonFieldsFor(options.lang ? *options.lang : currentLanguage()));
    const Json clipboard = clipboardRequestFields();
    // Merged after the common fields, so an install parameter with the same key replaces the
    // common value.
    setKeepingPlace(fields, clipboard);
    // The signature is computed over the map as it stands, so signing has to follow every other
    // change to the fields; anything added afterwards would go out unsigned.
    if (options.sign) {
        const QString signature = m_signer.signRequest(fields);
        fields["sign"] = toUtf8String(signature);
    }

    OutgoingRequest outgoing;
    outgoing.method = "POST";
    outgoing.url = parsed.url;
    // A body goes out as soon as one source asked for it, even when the caller's map is empty.
    // With no body, no common fields, no install parameters and no signature, neither a body nor a
    // Content-Type is sent.
    if (options.body || options.commonFields || !clipboard.empty() || options.sign) {
        outgoing.body = QByteArray::fromStdString(writeCompactJson(fields));
        outgoing.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    }

    const std::chrono::milliseconds timeout = options.timeout.value_or(kDefaultTimeout);
    // The lambda gives the refusal and the real send one common task type. It is called on the
    // spot, so its references into this frame stay valid.
    QCoro::Task<HttpReply> pending = [&]() {
        if (std::optional<TransportError> refused = unusableUrl(parsed.url))
            return failedExchange(std::make_exception_ptr(*refused));
        return client->send(std::move(outgoing), timeout);
    }();
    co_return co_await readHttpResponse(std::move(pending), client, target.base, options.absolute, urlText,
                                        std::move(options.objectReader));
}

QCoro::Task<ReplyEnvelope> ApiClient::get(QString path, GetOptions options)
{
    std::shared_ptr<HttpClient> client =
        makeClient(options.retries, std::move(options.certificateCheck), std::move(options.proxyRule), options.probe);
    if (options.stop)
        options.stop->attach(client);
    const RequestTarget target = requestTarget(std::move(path), options.absolute, ApiHosts::currentHost(), options.host);

    // Every field value is encoded as a component, so an "&" or "=" inside one stays
    // inside it.
    QString encoded = encodeFullUri(target.path);
    if (options.query)
        encoded = appendQueryFields(encoded, *options.query);
    if (options.commonFields)
        encoded = appendQueryFields(encoded, commonFieldsFor(options.lang ? *options.lang : currentLanguage()));
    encoded = appendQueryFields(encoded, clipboardRequestFields());
    // The signer sees the encoded path and query without the host, and its result is appended as
    // it is. Appending anything after this would change the text that was signed.
    if (options.sign)
        encoded += m_signer.signRequest(encoded);

    const QString urlText = target.base + encoded;
    const ParsedUrl parsed = parseRequestUrl(urlText);
    if (parsed.error)
        co_return unparsableUrlEnvelope(*parsed.error);

    OutgoingRequest outgoing;
    outgoing.method = "GET";
    outgoing.url = parsed.url;
    const std::chrono::milliseconds timeout = options.timeout.value_or(kDefaultTimeout);
    QCoro::Task<HttpReply> pending = [&]() {
        if (std::optional<TransportError> refused = unusableUrl(parsed.url))
            return failedExchange(std::make_exception_ptr(*refused));
        return client->send(std::move(outgoing), timeout);
    }();
    co_return co_await readHttpResponse(std::move(pending), client, target.base, options.absolute, urlText,
                                        std::move(options.objectReader));
}

QCoro::Task<ReplyEnvelope> ApiClient::sendMessage(QString path, PostOptions options)
{
    const RequestTarget target = requestTarget(std::move(path), options.absolute, ApiHosts::currentHost(), options.host);
    const QString urlText = target.base + encodeFullUri(target.path);
    const ParsedUrl parsed = parseRequestUrl(urlText);
    if (parsed.error)
        co_return unparsableUrlEnvelope(*parsed.error);

    // The same fields as a POST body; only the path travels, never the query.
    Json fields = options.body ? *options.body : Json::object();
    if (!fields.is_object())
        throw JsonWriteError("request body is not a map");
    if (options.commonFields)
        setKeepingPlace(fields, commonFieldsFor(options.lang ? *options.lang : currentLanguage()));
    setKeepingPlace(fields, clipboardRequestFields());
    if (options.sign) {
        const QString signature = m_signer.signRequest(fields);
        fields["sign"] = toUtf8String(signature);
    }

    std::exception_ptr failure;
    // The block also covers normaliseEnvelope(), so a host change detected after the answer
    // arrived becomes an error envelope as well.
    try {
        Json answer = co_await MessageConnection::exchange(parsed.url, options.timeout.value_or(kDefaultTimeout),
                                                           std::move(fields));
        // The null reply tells normaliseEnvelope() that there is no HTTP status to judge, so an
        // answer without "error" counts as success.
        co_return normaliseEnvelope(std::move(answer), target.base, options.absolute, nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return mapException(failure, urlText);
}

QCoro::Task<ReplyEnvelope> ApiClient::readHttpResponse(QCoro::Task<HttpReply> response,
                                                       std::shared_ptr<HttpClient> client, QString hostBase,
                                                       bool absolute, QString url, JsonObjectReader objectReader)
{
    std::exception_ptr failure;
    bool replied = false;
    try {
        HttpReply reply = co_await response;
        // Set before decoding, so that a body that fails to decode is reported as an error and not
        // mistaken for a stopped request.
        replied = true;
        std::optional<Json> answer =
            co_await decodeReplyBody(reply.body, reply.header("content-type"), std::move(objectReader));
        client->close();
        co_return normaliseEnvelope(std::move(answer), hostBase, absolute, &reply);
    } catch (...) {
        failure = std::current_exception();
    }
    // An exchange that failed on a closed client was stopped: only a RequestStop closes one
    // before its reply is in.
    const bool stopped = !replied && client->isClosed();
    // The stopped flag above has to be read before this call, because closing the client here
    // would make every failure look like a stop.
    client->close();
    // A deliberate stop skips mapException(), so it causes no analytics event, no remote report
    // and no switch of host.
    if (stopped)
        co_return Json{{"error", Json{{"code", nullptr}, {"reason", "stopped"}, {"message", "stopped"}}}};
    co_return mapException(failure, url);
}

ReplyEnvelope ApiClient::normaliseEnvelope(std::optional<Json> answer, const QString& hostBase, bool absolute,
                                           const HttpReply* reply)
{
    // Failover may have replaced the host list while the request was open.
    if (!absolute && !hostBase.isEmpty() && !ApiHosts::workingHosts().contains(hostBase)) {
        // A base outside the working list is still accepted when it equals the override host.
        // Otherwise even a successful reply is dropped as hostChanged(); absolute requests and
        // empty bases skip this test.
        const std::optional<QString> overrideHost =
            m_context.overrideHost ? m_context.overrideHost() : std::nullopt;
        if (!overrideHost || *overrideHost != hostBase)
            throw TransportError::hostChanged();
    }

    try {
        if (answer && answer->is_object()) {
            const auto lastModified = answer->find("last_modified");
            if (lastModified != answer->end()) {
                // The new times are stored first, so the staleness test below judges the config
                // against what this very reply announced.
                updateServerTimes(*lastModified);
                const QString lang = currentLanguage();
                if (lastModified->is_object() && lastModified->contains("config")
                    && m_markers.marker(QStringLiteral("config"), lang) && m_markers.serverTime(QStringLiteral("config"))) {
                    // Reached only when the config has both a marker for this language and a
                    // server time. A stale config triggers the reload callback if one is set, and
                    // a fresh one has its marker renewed.
                    if (isStale(QStringLiteral("config"))) {
                        if (m_context.reloadConfigByServerTimes)
                            m_context.reloadConfigByServerTimes();
                    } else {
                        markFetched(QStringLiteral("config"));
                    }
                }
            }
        }
    } catch (...) {
        // The update times are a hint; the reply itself still counts.
    }

    const bool hasError = answer && answer->is_object() && answer->contains("error");
    // An HTTP reply succeeds with a status below 400 and no "error" key; a message needs an
    // answer. A 200 with no decoded answer becomes {"data": {}}, while a 404 without "error" goes
    // on to the error part below.
    if (!hasError && ((reply && reply->status < 400) || (!reply && answer))) {
        Json result = answer ? std::move(*answer) : Json::object();
        // An object that already has "data" is passed on whole, so its other keys survive; any
        // other value is wrapped, as [1,2] becomes {"data": [1,2]}.
        if (result.is_object() && result.contains("data"))
            return result;
        return Json{{"data", std::move(result)}};
    }

    Json result;
    if (hasError) {
        // The server's own error is kept as sent, whatever the status, and only gains
        // "rawResponse" below.
        result = std::move(*answer);
    } else {
        const QString phrase = reply ? reply->reasonPhrase : QString();
        Json error = Json::object();
        if (reply)
            error["code"] = reply->status;
        else
            error["code"] = nullptr;
        error["reason"] = toUtf8String(phrase.isEmpty() ? QStringLiteral("Unknown error") : phrase);
        error["message"] = toUtf8String(translateFirst(
            {QStringLiteral("error_503_with_code"), QStringLiteral("error_503")},
            {{QStringLiteral("code"), reply ? QString::number(reply->status) : QStringLiteral("N/A")},
             {QStringLiteral("phrase"), phrase.isEmpty() ? QStringLiteral("N/A") : phrase}}));
        // The answer's fields replace the generic ones: a 404 with {"message": "gone"} keeps code
        // 404 but shows "gone" as its message.
        if (answer && answer->is_object())
            setKeepingPlace(error, *answer);
        result = Json{{"error", std::move(error)}};
    }
    result["rawResponse"] = reply ? reply->toJson() : Json(nullptr);
    return result;
}

void RequestStop::stop()
{
    if (m_stopped)
        return;
    // The flag is set and the list emptied before any client is closed, so a stop() or attach()
    // made during close() cannot disturb the loop.
    m_stopped = true;
    for (const std::weak_ptr<HttpClient>& held : std::exchange(m_clients, {})) {
        if (const std::shared_ptr<HttpClient> client = held.lock())
            client->close();
    }
}

void RequestStop::attach(const std::shared_ptr<HttpClient>& client)
{
    if (m_stopped) {
        client->close();
        return;
    }
    // Clients are held weakly, so a stop never prolongs their life. Pruning the expired ones keeps
    // the list short when one RequestStop serves many requests.
    std::erase_if(m_clients, [](const std::weak_ptr<HttpClient>& held) { return held.expired(); });
    m_clients.push_back(client);
}

QCoro::Task<Json> ApiClient::ping(std::chrono::milliseconds timeout, QString host, std::shared_ptr<RequestStop> stop)
{
    const QString kind = ApiHosts::kindOf(host);
    RequestOptions options;
    options.protocol = kind;
    // Absolute together with a host makes request() honour the protocol given here, so the ping
    // tests this host and does not follow the current one.
    options.absolute = true;
    options.host = host;
    options.commonFields = false;
    options.timeout = timeout;
    options.sign = true;
    options.probe = true;
    options.stop = std::move(stop);
    // Kind "1" is sent as a GET by request(), and mapException() recognises this path to log the
    // failure as "invalid_domain". The two places must change together.
    const QString path = host + (kind == QLatin1String("1") ? QStringLiteral("/light/link") : QStringLiteral("/api/v3/ping"));
    const ReplyEnvelope envelope = co_await request(path, std::move(options));

    if (const auto error = envelope.find("error"); error != envelope.end())
        throw ApiException::fromErrorMap(*error);
    Json data = envelope.contains("data") ? envelope.at("data") : Json();
    // A reply can arrive intact and still report failure. {"ok": "fail", "reason": "busy"} gets
    // "busy" as its message before it is thrown; with neither key present the message is null.
    if (data.is_object() && textOfKey(data, "ok") == QStringLiteral("fail")) {
        if (!data.contains("message"))
            data["message"] = data.contains("reason") ? data["reason"] : Json(nullptr);
        throw ApiException::fromErrorMap(data);
    }
    co_return data;
}

ReplyEnvelope ApiClient::mapException(const std::exception_ptr& error, const QString& url)
{
    try {
        const DescribedError described = describeError(error);
        const QString code = errorCodeOf(described);

        // The flag limits the switch to the first timeout while message hosts are not yet
        // preferred. If no fastest message host is known, the preference is still set but the
        // current host stays.
        if (described.category == DescribedError::Category::Timeout && !ApiHosts::preferMessageHosts()) {
            ApiHosts::setPreferMessageHosts();
            if (const std::optional<QString> messageHost = ApiHosts::fastestMessageHost())
                ApiHosts::setCurrent(*messageHost);
        }

        const QUrl parsed(url);
        const QString hostText = hostTextOf(parsed);
        const QString path = parsed.path();
        const ReportedError reported = reportedTypeAndReason(described, cleanErrorReason(described.text, url));
        const QString cmd = QUrlQuery(parsed).queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded);
        // Of the query only "cmd" is kept for the reported URL: "/api?cmd=list&device=9" becomes
        // "/api?cmd=list", which leaves out signatures and identity fields.
        const QString eventUrl = QUrlQuery(parsed).hasQueryItem(QStringLiteral("cmd")) ? path + QStringLiteral("?cmd=") + cmd : path;

        if (const auto service = analytics()) {
            Json parameters = Json::object();
            QString name;
            if (path == QLatin1String("/light/link")) {
                name = QStringLiteral("invalid_domain");
            } else {
                name = QStringLiteral("error_app_api");
                parameters["url"] = toUtf8String(eventUrl);
            }
            parameters["host"] = toUtf8String(hostText);
            parameters["reason"] = toUtf8String(reported.reason);
            parameters["type"] = toUtf8String(reported.type);
            parameters["code"] = toUtf8String(QStringLiteral("error_") + code);
            // Spawned, not awaited, so the caller gets the envelope without waiting for the event
            // to be logged.
            spawn(logEventDetached(service, std::move(name), std::move(parameters)));
        }

        Json map = Json::object();
        map["raw"] = toUtf8String(described.text);
        // The failure's type, which its text does not always begin with; the host report
        // names it.
        map["raw_type"] = toUtf8String(described.typeName);
        map["reason"] = toUtf8String(described.text);
        // A text for this exact code is preferred; the general one, filled with the code and the
        // failure's text, is the fallback.
        map["message"] = toUtf8String(
            translateFirst({QStringLiteral("error_") + code, QStringLiteral("error_503_with_code")},
                           {{QStringLiteral("code"), code}, {QStringLiteral("phrase"), described.text}}));
        map["error_code"] = toUtf8String(code);

        if (const auto service = remoteLog(); service && service->isReported(QStringLiteral("api_error"))) {
            Json report = Json::object();
            report["message"] = toUtf8String(QStringLiteral("Error: API failed with url: ") + hostText + eventUrl);
            report["reason"] = toUtf8String(described.text);
            report["url"] = toUtf8String(eventUrl);
            spawn(reportDetached(service, std::move(report)));
        }
        return Json{{"error", std::move(map)}};
    } catch (...) {
        // The failure handler itself must not fail; give the bare envelope.
        return Json{{"error", {{"reason", "Unknown error"}, {"error_code", "9500"}}}};
    }
}

// Markers are kept per language, and without an explicit one the language current at the time of
// the call is used, as in isStale().
void ApiClient::markFetched(const QString& key, const QString& suffix, bool forget, const std::optional<QString>& lang)
{
    m_markers.markFetched(key, suffix, forget, lang ? *lang : currentLanguage());
}

bool ApiClient::isStale(const QString& key, const QString& suffix, bool useServerTime,
                        std::optional<std::chrono::milliseconds> maxAge, bool notStaleWithoutServerTime,
                        const std::optional<QString>& lang) const
{
    return m_markers.isStale(key, suffix, useServerTime, maxAge, notStaleWithoutServerTime,
                             lang ? *lang : currentLanguage());
}

void ApiClient::updateServerTimes(const Json& value, bool clear)
{
    m_markers.updateServerTimes(value, clear);
}

} // namespace velmor::app
