#pragma once
// Values that the client and the service share but that are not part of the code: read
// once at start from a JSON settings file. The compiled-in default (deployment_settings.json,
// pointing at the local stand-in service) is used unless the environment variable
// VELMOR_CONFIG names a file; that file is laid over the default (objects merged key by
// key, other values replaced) and the result is validated. Any problem is a SettingsError
// that names the offending key. Values are never put into error texts or logs: several
// of them are secrets, so this type has no debug or stream output on purpose.
#include "app/foundation/text/json.h"

#include <QChar>
#include <QString>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::app {

class SettingsError : public std::runtime_error {
public:
    SettingsError(const QString& key, const QString& problem);

    // The dotted path of the bad key ("signing.constant"), or "VELMOR_CONFIG" when the
    // file itself could not be read.
    [[nodiscard]] const QString& key() const { return m_key; }

private:
    QString m_key;
};

// One replace-all step of the query substitution.
struct QuerySubstitution {
    QChar from;
    QChar to;
    friend bool operator==(const QuerySubstitution&, const QuerySubstitution&) = default;
};

// The hosted analytics service's project options for one bundle id.
struct AnalyticsProjectOptions {
    QString bundleId;
    // 39 characters.
    QString apiKey;
    // "1:", the sender id, ":ios:" and 22 lower-case hexadecimal digits.
    QString appId;
    // 12 digits.
    QString senderId;
    QString projectId;
    QString storageBucket;
    friend bool operator==(const AnalyticsProjectOptions&, const AnalyticsProjectOptions&) = default;
};

class DeploymentSettings {
public:
    static constexpr const char* kEnvironmentVariable = "VELMOR_CONFIG";
    // The file VELMOR_CONFIG names is read only when it is a regular file of at most this size.
    static constexpr qint64 kMaxFileBytes = 256 * 1024;
    static constexpr std::size_t kQuerySubstitutionCount = 11;
    // The bundle ids "analytics.options" has an entry for, each exactly once.
    static constexpr std::string_view kAnalyticsBundleIds[] = {"com.zorvane.mac", "com.zorvane.macos",
                                                               "com.brellonet.app"};

    // The default, with the file named by VELMOR_CONFIG laid over it when that is set.
    [[nodiscard]] static DeploymentSettings load();
    // The compiled-in default alone.
    [[nodiscard]] static DeploymentSettings compiledDefault();
    // A settings text laid over the compiled-in default (what load() does with the file).
    [[nodiscard]] static DeploymentSettings fromOverride(std::string_view jsonText);
    // A complete settings map, validated as it is.
    [[nodiscard]] static DeploymentSettings fromJson(const Json& settings);

    [[nodiscard]] static std::string_view defaultText();

    // 40 lower-case hexadecimal characters appended to the signed map text.
    [[nodiscard]] const QString& signingConstant() const { return m_signingConstant; }
    // The 11 steps applied, in order, to the signed URL text.
    [[nodiscard]] const std::vector<QuerySubstitution>& querySubstitutions() const { return m_querySubstitutions; }
    // The app key: the 44-character standard base64 text of 32 random bytes. A secret.
    [[nodiscard]] const QString& appKey() const { return m_appKey; }
    // The analytics project options, one entry per bundle id of kAnalyticsBundleIds, in
    // that order.
    [[nodiscard]] const std::vector<AnalyticsProjectOptions>& analyticsOptions() const { return m_analyticsOptions; }

    // The built-in API hosts, in order: "https://" base URLs and "tcp://" message-transport
    // addresses.
    [[nodiscard]] const std::vector<QString>& builtInHosts() const { return m_builtInHosts; }
    // The built-in hosts of each app channel ("seo" ...), in order.
    [[nodiscard]] const std::vector<std::pair<QString, std::vector<QString>>>& channelHosts() const
    {
        return m_channelHosts;
    }
    // The built-in fallback configuration page URLs, in order.
    [[nodiscard]] const std::vector<QString>& builtInPages() const { return m_builtInPages; }
    // The extra root certificate trusted beside the system's store, as PEM text.
    [[nodiscard]] const QString& extraRootCertificate() const { return m_extraRootCertificate; }

    // The five built-in STUN server hosts (names or literal addresses), in the order they
    // are tried; each is asked on port 3478.
    [[nodiscard]] const std::vector<QString>& builtInStunHosts() const { return m_stunHosts; }
    // Base URLs ("https://" or "http://", no trailing "/") of the public-IP services: the
    // IP echo (answers at "/"), the IP-to-country service ("/v1/ip/country/<ip>") and the
    // IP-information service ("/json").
    [[nodiscard]] const QString& ipEchoHost() const { return m_ipEchoHost; }
    [[nodiscard]] const QString& ipCountryHost() const { return m_ipCountryHost; }
    [[nodiscard]] const QString& ipInfoHost() const { return m_ipInfoHost; }
    // The diagnostics' DNS round trip: the resolver's IPv4 address and UDP port, and the
    // name asked for (two labels of 5 and 3 letters, so that the query is 27 bytes).
    [[nodiscard]] const QString& dnsProbeResolver() const { return m_dnsProbeResolver; }
    [[nodiscard]] quint16 dnsProbePort() const { return m_dnsProbePort; }
    [[nodiscard]] const QString& dnsProbeName() const { return m_dnsProbeName; }
    // The longest one attempt of a node speed test may take, from the connect to the
    // node's close.
    [[nodiscard]] std::chrono::milliseconds speedTestTimeout() const { return m_speedTestTimeout; }

    // The HTTP client's limit for setting up a connection to a service host (TCP and TLS):
    // a host that takes no connection, or never answers the handshake, fails as a
    // connection failure of the client within it, not at the request's own deadline.
    [[nodiscard]] std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }

    // The link of the desktop's notification settings that the notification permission
    // dialog offers; empty: the dialog offers none.
    [[nodiscard]] const QString& notificationSettingsLink() const { return m_notificationSettingsLink; }

    // The search page that typed words go to: an "https://" (or, for a loopback stand-in,
    // "http://") address whose path is "/search"; the words go in its query key "q".
    [[nodiscard]] const QString& webSearchUrl() const { return m_webSearchUrl; }
    // The service's official web address, shown as the backup address when the remote
    // configuration names none: an "https://" (or, for a loopback stand-in, "http://")
    // address with a host.
    [[nodiscard]] const QString& officialAddress() const { return m_officialAddress; }

    // The bundle id the app reports in place of the built one (a store build's, for a
    // store-build run of this client); empty: the built one.
    [[nodiscard]] const QString& storeBundleId() const { return m_storeBundleId; }
    // The stand-in app store's catalogue file (an absolute path): slot 9 holds the stand-in
    // store over it; empty: the platform's store, which Linux does not have.
    [[nodiscard]] const QString& storeCatalogue() const { return m_storeCatalogue; }

private:
    DeploymentSettings() = default;

    QString m_signingConstant;
    std::vector<QuerySubstitution> m_querySubstitutions;
    QString m_appKey;
    std::vector<AnalyticsProjectOptions> m_analyticsOptions;
    std::vector<QString> m_builtInHosts;
    std::vector<std::pair<QString, std::vector<QString>>> m_channelHosts;
    std::vector<QString> m_builtInPages;
    QString m_extraRootCertificate;
    std::vector<QString> m_stunHosts;
    QString m_ipEchoHost;
    QString m_ipCountryHost;
    QString m_ipInfoHost;
    QString m_officialAddress;
    QString m_dnsProbeResolver;
    quint16 m_dnsProbePort = 53;
    QString m_dnsProbeName;
    std::chrono::milliseconds m_speedTestTimeout{10000};
    std::chrono::milliseconds m_connectTimeout{10000};
    QString m_notificationSettingsLink;
    QString m_webSearchUrl;
    QString m_storeBundleId;
    QString m_storeCatalogue;
};

// Objects merged key by key (the overlay's keys win, new keys are added last), any other
// value replaced.
[[nodiscard]] Json mergeSettings(const Json& base, const Json& overlay);

} // namespace velmor::app
