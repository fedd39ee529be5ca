/*
 * Turns the deployment settings JSON into a checked DeploymentSettings value, or throws a
 * SettingsError that names the place at fault. The text compiled into the program is the base;
 * when an environment variable names a file, that file's object is merged over the base first.
 * Both routes end in DeploymentSettings::fromJson(), which walks the sections one after another
 * through ObjectReader and stops at the first problem. A reader notes the keys it is asked for, so
 * its check for unknown keys has to come after the last read of that object.
 */
#include "app/foundation/settings/deployment_settings.h"

#include "app/foundation/files/bounded_read.h"
#include "app/foundation/settings/default_settings_text.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/uri_encoding.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <initializer_list>
#include <set>

namespace velmor::app {
namespace {

// Walks one object of the settings, remembering which keys were read so that a key no
// one reads (a typo, a retired setting) is reported instead of being ignored.
class ObjectReader {
public:
    // Keeps a reference to the object, not a copy, so the Json must outlive the reader.
    ObjectReader(const Json& object, QString path) : m_object(object), m_path(std::move(path))
    {
        if (!m_object.is_object())
            throw SettingsError(displayPath(), QStringLiteral("must be an object"));
    }

    // Joins path and key with a dot: "port" under "dns_probe" gives "dns_probe.port", while a
    // top-level key stays as it is.
    [[nodiscard]] QString keyPath(std::string_view key) const
    {
        return m_path.isEmpty() ? toQString(key) : m_path + QLatin1Char('.') + toQString(key);
    }

    // Notes the key as read, then throws when it is absent. A null value counts as present and is
    // left to the caller's type check. The returned reference points into the object being read.
    const Json& required(std::string_view key)
    {
        m_read.insert(std::string(key));
        const auto it = m_object.find(key);
        if (it == m_object.end())
            throw SettingsError(keyPath(key), QStringLiteral("is missing"));
        return *it;
    }

    // An empty text is accepted; callers that need content test for it themselves.
    QString requiredString(std::string_view key)
    {
        const Json& value = required(key);
        if (!value.is_string())
            throw SettingsError(keyPath(key), QStringLiteral("must be a text"));
        return toQString(value.get_ref<const std::string&>());
    }

    // Throws for the first key that required() was not asked for. It looks at this object only, so
    // a nested object needs its own reader and its own call.
    void rejectUnknownKeys() const
    {
        for (const auto& [key, value] : m_object.items()) {
            if (!m_read.contains(key))
                throw SettingsError(keyPath(key), QStringLiteral("is not a known setting"));
        }
    }

private:
    [[nodiscard]] QString displayPath() const { return m_path.isEmpty() ? QStringLiteral("(top level)") : m_path; }

    const Json& m_object;
    QString m_path;
    std::set<std::string> m_read;
};

// Upper-case digits are refused. An empty text passes, so the callers also check the length.
bool isLowerHex(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// Reads a text that must be a single UTF-16 unit. A character outside the basic plane takes two
// units and fails the size test. Codes below 0x20 are refused, but a blank (0x20) is accepted.
QChar singleCharacter(ObjectReader& reader, std::string_view key)
{
    const QString text = reader.requiredString(key);
    if (text.size() != 1 || text[0].isSurrogate() || text[0].unicode() < 0x20)
        throw SettingsError(reader.keyPath(key), QStringLiteral("must be exactly one printable character"));
    return text[0];
}

// Only ASCII 0 to 9 count, unlike QChar::isDigit(), which also takes digits of other scripts. An
// empty text passes; the caller fixes the length at 12.
bool isDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

// The standard alphabet with padding, decoding to exactly 32 bytes.
bool isAppKey(const QString& text)
{
    // 32 bytes make ten groups of three and one of two, so 11 groups of 4 characters: 44 in all,
    // with one "=" at the end.
    if (text.size() != 44)
        return false;
    // Runs on the UTF-16 text, before toLatin1() could replace a character that Latin-1 lacks.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
              || u == u'/' || u == u'='))
            return false;
    }
    // The length alone does not settle the size: 44 characters decode to 33 bytes without padding
    // and to 31 with "==", so the decoded size is tested too.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && decoded.decoded.size() == 32;
}

// Reads one project entry. The sender id is read and checked before the app id, because the app id
// must contain it.
AnalyticsProjectOptions readAnalyticsEntry(ObjectReader& entry, const QString& bundleId)
{
    AnalyticsProjectOptions options;
    options.bundleId = bundleId;
    options.apiKey = entry.requiredString("api_key");
    if (options.apiKey.size() != 39)
        throw SettingsError(entry.keyPath("api_key"), QStringLiteral("must be 39 characters"));
    options.senderId = entry.requiredString("sender_id");
    if (options.senderId.size() != 12 || !isDigits(options.senderId))
        throw SettingsError(entry.keyPath("sender_id"), QStringLiteral("must be 12 digits"));
    options.appId = entry.requiredString("app_id");
    // With sender id 123456789012 the prefix is "1:123456789012:ios:", 19 characters long, so the
    // whole app id must have 41.
    const QString prefix = QStringLiteral("1:") + options.senderId + QStringLiteral(":ios:");
    if (!options.appId.startsWith(prefix) || options.appId.size() != prefix.size() + 22
        || !isLowerHex(options.appId.mid(prefix.size())))
        throw SettingsError(entry.keyPath("app_id"),
                            QStringLiteral("must be \"1:\", the sender id, \":ios:\" and 22 lower-case hexadecimal digits"));
    options.projectId = entry.requiredString("project_id");
    if (options.projectId.isEmpty())
        throw SettingsError(entry.keyPath("project_id"), QStringLiteral("must not be empty"));
    options.storageBucket = entry.requiredString("storage_bucket");
    if (options.storageBucket.isEmpty())
        throw SettingsError(entry.keyPath("storage_bucket"), QStringLiteral("must not be empty"));
    entry.rejectUnknownKeys();
    return options;
}

// A non-empty list of texts without blanks, each beginning with one of `schemes` and
// longer than it; base URLs (hosts) also without a trailing "/", since paths are appended.
std::vector<QString> readAddressList(const Json& value, const QString& path, std::initializer_list<const char*> schemes,
                                     const QString& schemeNames, bool baseUrls)
{
    if (!value.is_array() || value.empty())
        throw SettingsError(path, QStringLiteral("must be a non-empty list of texts"));
    std::vector<QString> result;
    for (std::size_t k = 0; k < value.size(); ++k) {
        // Lets the error name the item: the second page address is reported as "hosts.pages[1]".
        const QString itemPath = path + QStringLiteral("[%1]").arg(k);
        if (!value[k].is_string())
            throw SettingsError(itemPath, QStringLiteral("must be a text"));
        const QString text = toQString(value[k].get_ref<const std::string&>());
        bool schemeOk = false;
        for (const char* scheme : schemes) {
            const QLatin1String prefix(scheme);
            if (text.startsWith(prefix) && text.size() > prefix.size())
                schemeOk = true;
        }
        if (!schemeOk)
            throw SettingsError(itemPath, QStringLiteral("must begin with %1").arg(schemeNames));
        if (text.contains(QLatin1Char(' ')))
            throw SettingsError(itemPath, QStringLiteral("must have no blank"));
        // The page list passes false for baseUrls, so its addresses may end in "/".
        if (baseUrls && text.endsWith(QLatin1Char('/')))
            throw SettingsError(itemPath, QStringLiteral("must have no trailing \"/\""));
        result.push_back(text);
    }
    return result;
}

// Fills the outputs from the "hosts" object. Channels are appended while the other lists are
// assigned, so the caller passes `channels` in empty.
void readHosts(ObjectReader& hosts, std::vector<QString>& builtIn,
               std::vector<std::pair<QString, std::vector<QString>>>& channels, std::vector<QString>& pages,
               QString& extraRoot)
{
    const QString hostSchemes = QStringLiteral("\"https://\" or \"tcp://\"");
    builtIn = readAddressList(hosts.required("built_in"), hosts.keyPath("built_in"), {"https://", "tcp://"},
                              hostSchemes, true);
    ObjectReader channelTable(hosts.required("channels"), hosts.keyPath("channels"));
    // Channel names are free, so the loop takes them from the object itself. Reading each one
    // through channelTable leaves no key unread there, which is why that table has no unknown-key
    // check. An empty object simply gives no channels.
    for (const auto& [name, list] : hosts.required("channels").items()) {
        const std::string_view key(name);
        channels.emplace_back(toQString(key),
                              readAddressList(channelTable.required(key), channelTable.keyPath(key),
                                              {"https://", "tcp://"}, hostSchemes, true));
    }
    pages = readAddressList(hosts.required("pages"), hosts.keyPath("pages"), {"https://", "http://"},
                            QStringLiteral("\"https://\" or \"http://\""), false);
    extraRoot = hosts.requiredString("extra_root_certificate");
    // Only the two PEM markers are looked for; the content between them is not decoded here.
    if (!extraRoot.contains(QLatin1String("-----BEGIN CERTIFICATE-----"))
        || !extraRoot.contains(QLatin1String("-----END CERTIFICATE-----")))
        throw SettingsError(hosts.keyPath("extra_root_certificate"), QStringLiteral("must be a PEM certificate"));
    hosts.rejectUnknownKeys();
}

QString readBaseUrl(ObjectReader& object, std::string_view key)
{
    // Wraps the single value in a one-item list to reuse the list's checks, so an error names the
    // key with "[0]" after it. front() is valid because readAddressList() throws rather than
    // return an empty list.
    const std::vector<QString> one = readAddressList(Json::array({object.required(key)}), object.keyPath(key),
                                                     {"https://", "http://"},
                                                     QStringLiteral("\"https://\" or \"http://\""), true);
    return one.front();
}

void readPublicIpServices(ObjectReader& lookups, std::vector<QString>& stunHosts, QString& ipEcho, QString& ipCountry,
                          QString& ipInfo)
{
    const Json& stun = lookups.required("stun_hosts");
    const QString stunPath = lookups.keyPath("stun_hosts");
    // The count is fixed: four or six hosts are refused just as an empty list is. The hosts keep
    // the order of the list.
    if (!stun.is_array() || stun.size() != 5)
        throw SettingsError(stunPath, QStringLiteral("must be a list of 5 host texts"));
    for (std::size_t k = 0; k < stun.size(); ++k) {
        if (!stun[k].is_string() || stun[k].get_ref<const std::string&>().empty())
            throw SettingsError(stunPath + QStringLiteral("[%1]").arg(k), QStringLiteral("must be a non-empty text"));
        stunHosts.push_back(toQString(stun[k].get_ref<const std::string&>()));
    }
    ipEcho = readBaseUrl(lookups, "ip_echo");
    ipCountry = readBaseUrl(lookups, "ip_country");
    ipInfo = readBaseUrl(lookups, "ip_info");
    lookups.rejectUnknownKeys();
}

Json parseSettingsText(std::string_view text, const QString& source)
{
    BoundedJsonParse parsed = parseBoundedJson(text);
    // Depth and number range are tested before the general ok() check so that each gets its own
    // message, with the key path when the parser gives one and the source name otherwise.
    if (parsed.failure == BoundedJsonParse::Failure::TooDeep) {
        const QString where = parsed.keyPath.empty() ? source : toQString(parsed.keyPath);
        throw SettingsError(where, QStringLiteral("nests deeper than %1 levels (in %2)").arg(kJsonDepthLimit).arg(source));
    }
    if (parsed.failure == BoundedJsonParse::Failure::NumberOutOfRange) {
        const QString where = parsed.keyPath.empty() ? source : toQString(parsed.keyPath);
        throw SettingsError(where, QStringLiteral("is a number out of range (in %1)").arg(source));
    }
    // The parser's own message quotes the text around the fault; the settings hold
    // secrets, so only the position is reported.
    if (!parsed.ok())
        throw SettingsError(source, QStringLiteral("is not valid JSON (at byte %1)").arg(parsed.byte));
    // Reached only after ok(), so there is a value to move out of the local result.
    return std::move(*parsed.value);
}

} // namespace

// The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the key is left
// alone. The key is also kept by itself, apart from the message.
SettingsError::SettingsError(const QString& key, const QString& problem)
    : std::runtime_error(QStringLiteral("deployment settings: %1 %2").arg(key, problem).toStdString()), m_key(key)
{
}

// Merges objects key by key at every depth; anything else in the overlay replaces the base value
// whole, lists and null included. {"a": {"x": 1, "y": 2}} overlaid with {"a": {"y": 3}} gives
// {"a": {"x": 1, "y": 3}}.
Json mergeSettings(const Json& base, const Json& overlay)
{
    if (!base.is_object() || !overlay.is_object())
        return overlay;
    Json merged = base;
    for (const auto& [key, value] : overlay.items()) {
        const auto it = merged.find(key);
        // A key the base lacks is added as it is, so a mistyped key survives the merge and is
        // caught later by rejectUnknownKeys().
        merged[key] = it != merged.end() ? mergeSettings(*it, value) : value;
    }
    return merged;
}

// The raw JSON text; compiledDefault() and fromOverride() parse it anew at each call.
std::string_view DeploymentSettings::defaultText()
{
    return kDefaultDeploymentSettingsText;
}

namespace {

// An IPv4 address in dotted decimal, four numbers of 0 to 255 without leading zeros.
bool isIpv4Text(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // "0" is accepted but "01" is not, and three characters at most keep the number below 1000
        // before the range test.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        bool ok = false;
        const int value = part.toInt(&ok);
        // toInt() would read "+12" as 12, so the first character must be a digit as well.
        if (!ok || value < 0 || value > 255 || !part.at(0).isDigit())
            return false;
    }
    return true;
}

// Accepts ASCII letters only. An empty text passes; the caller has already fixed the label
// lengths.
bool isLetters(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return true;
}

void readDnsProbe(ObjectReader& dns, QString& resolver, quint16& port, QString& name)
{
    resolver = dns.requiredString("resolver");
    if (!isIpv4Text(resolver))
        throw SettingsError(dns.keyPath("resolver"), QStringLiteral("must be an IPv4 address"));
    const Json& portValue = dns.required("port");
    // The range is tested on the 64-bit value, before the cast to 16 bits could turn 65536 into 0.
    // A number written with a fraction, such as 53.0, is not an integer here and is refused.
    if (!portValue.is_number_integer() || portValue.get<qint64>() < 1 || portValue.get<qint64>() > 65535)
        throw SettingsError(dns.keyPath("port"), QStringLiteral("must be a port number"));
    port = static_cast<quint16>(portValue.get<qint64>());
    name = dns.requiredString("name");
    const QStringList labels = name.split(QLatin1Char('.'));
    // A name such as "abcde.xyz" fits: exactly one dot, with 5 letters before it and 3 after. The
    // lengths are tested first, so joining the labels for the letter test cannot hide a wrong
    // split.
    if (labels.size() != 2 || labels.at(0).size() != 5 || labels.at(1).size() != 3
        || !isLetters(labels.at(0) + labels.at(1)))
        throw SettingsError(dns.keyPath("name"), QStringLiteral("must be two labels of 5 and 3 letters"));
    dns.rejectUnknownKeys();
}

} // namespace

// Expects the complete settings, since each section is required; a partial text has to be merged
// over the default first. The result is returned only when every check has passed, so a caller
// never receives a half-filled one. The section readers refer into `settings`, which must stay
// alive during the call.
DeploymentSettings DeploymentSettings::fromJson(const Json& settings)
{
    DeploymentSettings result;
    ObjectReader root(settings, QString());

    ObjectReader signing(root.required("signing"), QStringLiteral("signing"));
    result.m_signingConstant = signing.requiredString("constant");
    if (result.m_signingConstant.size() != 40 || !isLowerHex(result.m_signingConstant))
        throw SettingsError(signing.keyPath("constant"), QStringLiteral("must be 40 lower-case hexadecimal characters"));

    const Json& steps = signing.required("query_substitutions");
    const QString stepsPath = signing.keyPath("query_substitutions");
    // The number of steps must match the constant exactly, and they are stored in list order.
    if (!steps.is_array() || steps.size() != kQuerySubstitutionCount)
        throw SettingsError(stepsPath, QStringLiteral("must be a list of %1 steps").arg(kQuerySubstitutionCount));
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Each step gets its own reader, so an error names it, for example
        // "signing.query_substitutions[2].from".
        ObjectReader step(steps[k], stepsPath + QStringLiteral("[%1]").arg(k));
        const QChar from = singleCharacter(step, "from");
        const QChar to = singleCharacter(step, "to");
        step.rejectUnknownKeys();
        result.m_querySubstitutions.push_back({from, to});
    }
    signing.rejectUnknownKeys();

    ObjectReader encryption(root.required("encryption"), QStringLiteral("encryption"));
    result.m_appKey = encryption.requiredString("app_key");
    if (!isAppKey(result.m_appKey))
        throw SettingsError(encryption.keyPath("app_key"),
                            QStringLiteral("must be the 44-character base64 text of 32 bytes"));
    encryption.rejectUnknownKeys();

    ObjectReader analytics(root.required("analytics"), QStringLiteral("analytics"));
    ObjectReader options(analytics.required("options"), QStringLiteral("analytics.options"));
    // Each of the fixed bundle ids must have an entry, and the results follow the order of
    // kAnalyticsBundleIds. Any other id is left unread and so refused by
    // options.rejectUnknownKeys().
    for (const std::string_view bundleId : kAnalyticsBundleIds) {
        ObjectReader entry(options.required(bundleId), options.keyPath(bundleId));
        result.m_analyticsOptions.push_back(readAnalyticsEntry(entry, toQString(bundleId)));
    }
    options.rejectUnknownKeys();
    analytics.rejectUnknownKeys();

    ObjectReader hosts(root.required("hosts"), QStringLiteral("hosts"));
    // Makes its own unknown-key check at the end, as do readPublicIpServices() and readDnsProbe(),
    // so none follows these calls.
    readHosts(hosts, result.m_builtInHosts, result.m_channelHosts, result.m_builtInPages,
              result.m_extraRootCertificate);

    ObjectReader lookups(root.required("public_ip"), QStringLiteral("public_ip"));
    readPublicIpServices(lookups, result.m_stunHosts, result.m_ipEchoHost, result.m_ipCountryHost,
                         result.m_ipInfoHost);
    ObjectReader dns(root.required("dns_probe"), QStringLiteral("dns_probe"));
    readDnsProbe(dns, result.m_dnsProbeResolver, result.m_dnsProbePort, result.m_dnsProbeName);

    ObjectReader nodes(root.required("nodes"), QStringLiteral("nodes"));
    const Json& timeout = nodes.required("speed_test_timeout_ms");
    // Zero is refused, and the upper bound of 600000 ms is ten minutes. The integer test comes
    // first, so get() is not applied to a text or a fraction.
    if (!timeout.is_number_integer() || timeout.get<qint64>() < 1 || timeout.get<qint64>() > 600000)
        throw SettingsError(nodes.keyPath("speed_test_timeout_ms"),
                            QStringLiteral("must be an integer from 1 to 600000"));
    result.m_speedTestTimeout = std::chrono::milliseconds(timeout.get<qint64>());
    nodes.rejectUnknownKeys();

    ObjectReader http(root.required("http"), QStringLiteral("http"));
    const Json& connectTimeout = http.required("connect_timeout_ms");
    // Same bounds as the speed test: 1 ms to ten minutes.
    if (!connectTimeout.is_number_integer() || connectTimeout.get<qint64>() < 1
        || connectTimeout.get<qint64>() > 600000)
        throw SettingsError(http.keyPath("connect_timeout_ms"), QStringLiteral("must be an integer from 1 to 600000"));
    result.m_connectTimeout = std::chrono::milliseconds(connectTimeout.get<qint64>());
    http.rejectUnknownKeys();

    ObjectReader notifications(root.required("notifications"), QStringLiteral("notifications"));
    result.m_notificationSettingsLink = notifications.requiredString("settings_link");
    // An empty link is a valid setting; any other text must carry a URI scheme.
    if (!result.m_notificationSettingsLink.isEmpty() && !hasUriScheme(result.m_notificationSettingsLink))
        throw SettingsError(notifications.keyPath("settings_link"), QStringLiteral("must be empty or a link"));
    notifications.rejectUnknownKeys();

    ObjectReader web(root.required("web"), QStringLiteral("web"));
    result.m_webSearchUrl = web.requiredString("search_url");
    // The parsed QUrl serves only for the checks; the setting keeps the text exactly as written.
    const QUrl searchUrl(result.m_webSearchUrl, QUrl::StrictMode);
    const QString searchScheme = searchUrl.scheme();
    // QUrl gives the scheme in lower case, so "HTTPS" passes too. The path must be "/search"
    // exactly: "/search/" is refused, while a query after it is not looked at.
    if (!searchUrl.isValid() || (searchScheme != QLatin1String("https") && searchScheme != QLatin1String("http"))
        || searchUrl.host().isEmpty() || result.m_webSearchUrl.contains(QLatin1Char(' '))
        || searchUrl.path() != QLatin1String("/search"))
        throw SettingsError(web.keyPath("search_url"),
                            QStringLiteral("must be an \"https://\" or \"http://\" address with the path \"/search\""));
    result.m_officialAddress = web.requiredString("official_address");
    const QUrl officialUrl(result.m_officialAddress, QUrl::StrictMode);
    const QString officialScheme = officialUrl.scheme();
    // Same checks as the search address, but with any path, or none.
    if (!officialUrl.isValid() || (officialScheme != QLatin1String("https") && officialScheme != QLatin1String("http"))
        || officialUrl.host().isEmpty() || result.m_officialAddress.contains(QLatin1Char(' ')))
        throw SettingsError(web.keyPath("official_address"),
                            QStringLiteral("must be an \"https://\" or \"http://\" address with a host"));
    web.rejectUnknownKeys();

    ObjectReader store(root.required("store"), QStringLiteral("store"));
    result.m_storeBundleId = store.requiredString("bundle_id");
    // Static, so the pattern is built once. It must match the whole text and needs at least one
    // dot: "com.example.app" fits, while "app" and "com.-x" do not.
    static const QRegularExpression bundleIdForm(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9-]*(\\.[A-Za-z0-9][A-Za-z0-9-]*)+")));
    if (!result.m_storeBundleId.isEmpty() && !bundleIdForm.match(result.m_storeBundleId).hasMatch())
        throw SettingsError(store.keyPath("bundle_id"), QStringLiteral("must be empty or a bundle id (\"com.example.app\")"));
    result.m_storeCatalogue = store.requiredString("catalogue");
    // Only the form of the path is tested, not whether anything exists there. An empty text is
    // allowed.
    if (!result.m_storeCatalogue.isEmpty() && !QDir::isAbsolutePath(result.m_storeCatalogue))
        throw SettingsError(store.keyPath("catalogue"), QStringLiteral("must be empty or an absolute path"));
    store.rejectUnknownKeys();

    // Has to stay after the last section: a section read below this line would be reported as
    // unknown.
    root.rejectUnknownKeys();
    return result;
}

// Goes through the same checks as an override, so a faulty built-in text throws as well.
DeploymentSettings DeploymentSettings::compiledDefault()
{
    return fromJson(parseSettingsText(defaultText(), QStringLiteral("(compiled-in default)")));
}

// The override needs to hold only the keys that differ. The checks run on the merged result, so an
// error may concern a key that the override itself does not contain.
DeploymentSettings DeploymentSettings::fromOverride(std::string_view jsonText)
{
    const Json base = parseSettingsText(defaultText(), QStringLiteral("(compiled-in default)"));
    const Json overlay = parseSettingsText(jsonText, QString::fromLatin1(kEnvironmentVariable));
    // Without this test, mergeSettings() would return a list or a plain value in place of the
    // whole base.
    if (!overlay.is_object())
        throw SettingsError(QString::fromLatin1(kEnvironmentVariable), QStringLiteral("must hold a JSON object"));
    return fromJson(mergeSettings(base, overlay));
}

DeploymentSettings DeploymentSettings::load()
{
    const QString path = qEnvironmentVariable(kEnvironmentVariable);
    // An unset variable and an empty one are treated alike.
    if (path.isEmpty())
        return compiledDefault();
    // Read under a bound and only when it is a regular file: never whole from a device or a pipe.
    const BoundedRead file = readBoundedFile(path, kMaxFileBytes);
    // A file that was named but cannot be read is an error; there is no silent return to the
    // compiled-in default.
    if (!file.read())
        throw SettingsError(QString::fromLatin1(kEnvironmentVariable),
                            QStringLiteral("names a file that cannot be read: %1").arg(file.error));
    const QByteArray& text = file.bytes;
    // The view points into `file`, which lives until fromOverride() has returned its own value.
    return fromOverride(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

} // namespace velmor::app
