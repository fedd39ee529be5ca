// The built-in hosts, channel hosts, fallback pages and extra root certificate as
// deployment settings: the compiled-in default, overrides, and what is refused.
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/tls_trust.h"
#include "standins/service/test_authority.h"
#include "tests/support/run_task.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

TEST(HostSettings, TheDefaultHasTheShapeTheRegistryNeeds)
{
    const DeploymentSettings settings = DeploymentSettings::compiledDefault();
    EXPECT_EQ(settings.builtInHosts().size(), 10U);
    EXPECT_EQ(settings.builtInPages().size(), 5U);
    ASSERT_EQ(settings.channelHosts().size(), 1U);
    EXPECT_EQ(settings.channelHosts()[0].first, QStringLiteral("seo"));
    ASSERT_EQ(settings.channelHosts()[0].second.size(), 3U);
    // The channel's hosts are built-in hosts too, and the last built-in host is a
    // message-transport address.
    for (const QString& host : settings.channelHosts()[0].second)
        EXPECT_NE(std::find(settings.builtInHosts().begin(), settings.builtInHosts().end(), host),
                  settings.builtInHosts().end())
            << host.toStdString();
    EXPECT_TRUE(settings.builtInHosts().back().startsWith(QLatin1String("tcp://")));
    EXPECT_EQ(QSslCertificate::fromData(settings.extraRootCertificate().toUtf8(), QSsl::Pem).size(), 1);
}

TEST(HostSettings, AnOverrideReplacesTheLists)
{
    const DeploymentSettings settings = DeploymentSettings::fromOverride(R"({"hosts": {
        "built_in": ["https://a.example", "tcp://a.example:637"],
        "channels": {"seo": ["https://a.example"], "store": ["https://b.example:8443"]},
        "pages": ["https://pages.example/p/1", "https://blog.example/post/"]}})");
    EXPECT_EQ(settings.builtInHosts(), (std::vector<QString>{QStringLiteral("https://a.example"),
                                                             QStringLiteral("tcp://a.example:637")}));
    ASSERT_EQ(settings.channelHosts().size(), 2U);
    EXPECT_EQ(settings.channelHosts()[1].first, QStringLiteral("store"));
    EXPECT_EQ(settings.builtInPages(), (std::vector<QString>{QStringLiteral("https://pages.example/p/1"),
                                                             QStringLiteral("https://blog.example/post/")}));
    // Keys not named keep the default.
    EXPECT_EQ(settings.extraRootCertificate(), DeploymentSettings::compiledDefault().extraRootCertificate());

    resetHostSeams();
    hostSeams().settings = [&settings]() -> const DeploymentSettings& { return settings; };
    hostSeams().channel = [] { return QStringLiteral("store"); };
    EXPECT_EQ(ApiHosts::channelHosts(), QStringList{QStringLiteral("https://b.example:8443")});
    hostSeams().channel = [] { return QStringLiteral("nowhere"); };
    EXPECT_TRUE(ApiHosts::channelHosts().isEmpty());
    EXPECT_EQ(ApiHosts::builtInHosts().size(), 2);
    resetHostSeams();
}

TEST(HostSettings, BadValuesAreRefusedWithTheirKey)
{
    struct Case {
        const char* overlay;
        const char* key;
    };
    const Case cases[] = {
        {R"({"hosts": {"built_in": []}})", "hosts.built_in"},
        {R"({"hosts": {"built_in": "https://a.example"}})", "hosts.built_in"},
        {R"({"hosts": {"built_in": ["https://a.example", 7]}})", "hosts.built_in[1]"},
        {R"({"hosts": {"built_in": ["ftp://a.example"]}})", "hosts.built_in[0]"},
        {R"({"hosts": {"built_in": ["https://"]}})", "hosts.built_in[0]"},
        {R"({"hosts": {"built_in": ["https://a.example/"]}})", "hosts.built_in[0]"},
        {R"({"hosts": {"channels": {"seo": ["http://a.example"]}}})", "hosts.channels.seo[0]"},
        {R"({"hosts": {"channels": []}})", "hosts.channels"},
        {R"({"hosts": {"pages": ["tcp://a.example:1"]}})", "hosts.pages[0]"},
        {R"({"hosts": {"pages": ["https://a.example/x y"]}})", "hosts.pages[0]"},
        {R"({"hosts": {"extra_root_certificate": "not a certificate"}})", "hosts.extra_root_certificate"},
        {R"({"hosts": {"fallback": []}})", "hosts.fallback"},
    };
    for (const Case& c : cases) {
        try {
            (void)DeploymentSettings::fromOverride(c.overlay);
            ADD_FAILURE() << "accepted: " << c.overlay;
        } catch (const SettingsError& error) {
            EXPECT_EQ(error.key(), QString::fromLatin1(c.key)) << error.what();
        }
    }
}

TEST(HostSettings, TheExtraRootIsTrustedOnceAndBrokenTextIsAFailure)
{
    const QString pem = DeploymentSettings::compiledDefault().extraRootCertificate();
    const QSslCertificate root = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem).value(0);
    resetHostSeams();
    ApiHosts::addLegacyRootCertificate();
    // A second time is not a failure, and adds no second copy.
    ApiHosts::addLegacyRootCertificate();
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    if (trusted.isEmpty()) {
        // Nothing set: still the system's roots, looked up as needed, and it is one of them.
        EXPECT_TRUE(QSslConfiguration::systemCaCertificates().contains(root));
    } else {
        EXPECT_EQ(std::count(trusted.begin(), trusted.end(), root), 1);
    }
    EXPECT_THROW(addLegacyRootCertificate(QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")),
                 TlsTrustError);
}

TEST(HostSettings, AnExtraRootAddedOffThreadKeepsTheSystemsRootsAndWaitsForThem)
{
    // Each test runs in a process of its own: the trusted list is still the system's lookup.
    ASSERT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().isEmpty());
    const standins::TestCertificateAuthority authority("Velmor Extra Root");
    const QString pem = QString::fromStdString(authority.rootPem());
    const QSslCertificate root = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem).value(0);

    QCoro::Task<void> adding = addLegacyRootCertificateOffThread(pem);
    // The system's roots are read on a worker: the call comes back before they are, and
    // nothing is trusted until they have been.
    EXPECT_FALSE(adding.isReady());
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().isEmpty());
    runTask(std::move(adding));

    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    EXPECT_EQ(std::count(trusted.begin(), trusted.end(), root), 1);
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates())
        ASSERT_TRUE(trusted.contains(system)) << system.subjectDisplayName().toStdString();
    EXPECT_TRUE(trustedRootCertificates().contains(root));

    // Once a list is set, the next root is added at once; broken text fails before any read.
    const standins::TestCertificateAuthority second("Velmor Second Root");
    QCoro::Task<void> next = addLegacyRootCertificateOffThread(QString::fromStdString(second.rootPem()));
    EXPECT_TRUE(next.isReady());
    runTask(std::move(next));
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), trusted.size() + 1);
    EXPECT_THROW(runTask(addLegacyRootCertificateOffThread(QStringLiteral("no certificate"))), TlsTrustError);
}

TEST(HostSettings, TrustingAnotherRootKeepsTheSystemsRoots)
{
    // A list once set is all the TLS layer trusts, so the system's roots must be on it.
    const standins::TestCertificateAuthority authority("Velmor Extra Root");
    ASSERT_EQ(addTrustedRootCertificatesPem(QByteArray::fromStdString(authority.rootPem())), 1);
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates())
        ASSERT_TRUE(trusted.contains(system)) << system.subjectDisplayName().toStdString();
}

} // namespace
} // namespace velmor::app
