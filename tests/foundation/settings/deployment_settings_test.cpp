// The deployment settings: compiled-in default, the VELMOR_CONFIG overlay and validation.
#include "app/foundation/settings/deployment_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

namespace velmor::app {
namespace {

// Sets VELMOR_CONFIG for one test and restores the previous state.
class ConfigVariable {
public:
    // The initialisers save the old state before the body overwrites it; moving the saving into
    // the body after qputenv would record the new value.
    explicit ConfigVariable(const QByteArray& value)
        : m_had(qEnvironmentVariableIsSet(DeploymentSettings::kEnvironmentVariable)),
          m_old(qgetenv(DeploymentSettings::kEnvironmentVariable))
    {
        qputenv(DeploymentSettings::kEnvironmentVariable, value);
    }
    // Puts an unset variable back to unset rather than to an empty value, so later tests in the
    // same process see the environment as it was.
    ~ConfigVariable()
    {
        if (m_had)
            qputenv(DeploymentSettings::kEnvironmentVariable, m_old);
        else
            qunsetenv(DeploymentSettings::kEnvironmentVariable);
    }
    // Each destructor writes to the process environment, so a copy would restore it a second time,
    // perhaps in the middle of another test.
    ConfigVariable(const ConfigVariable&) = delete;
    ConfigVariable& operator=(const ConfigVariable&) = delete;

private:
    // Needed beside m_old because qgetenv returns an empty array both for an unset variable and
    // for an empty one.
    bool m_had;
    QByteArray m_old;
};

TEST(DeploymentSettings, TheCompiledInDefaultIsValid)
{
    const DeploymentSettings settings = DeploymentSettings::compiledDefault();
    EXPECT_EQ(settings.signingConstant().size(), 40);
    EXPECT_EQ(settings.querySubstitutions().size(), DeploymentSettings::kQuerySubstitutionCount);
    // The default text is the JSON file itself.
    EXPECT_TRUE(Json::parse(DeploymentSettings::defaultText()).contains("signing"));
}

TEST(DeploymentSettings, TheInstalledDnsFastTestAsksAPublicResolverAndAStandInRunMayNameLoopback)
{
    // What an installed client runs with: no override.
    const DeploymentSettings installed = DeploymentSettings::compiledDefault();
    // Parsed as a numeric address, so no name lookup takes place here.
    const QHostAddress resolver(installed.dnsProbeResolver());
    EXPECT_FALSE(resolver.isLoopback()) << installed.dnsProbeResolver().toStdString();
    // The three private IPv4 ranges and the link-local range; the shipped resolver must lie in
    // none of them.
    for (const char* local : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16"})
        EXPECT_FALSE(resolver.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(local)))) << local;
    EXPECT_EQ(installed.dnsProbePort(), 53);
    EXPECT_FALSE(installed.dnsProbeName().endsWith(QLatin1String(".lan"))) << "a name only a local resolver knows";

    // An overlay may point at loopback with another port, so the demand for a public resolver
    // applies to the compiled-in default and is not part of the validation.
    const DeploymentSettings standIn =
        DeploymentSettings::fromOverride(R"({"dns_probe": {"resolver": "127.0.0.1", "port": 5353, "name": "probe.lan"}})");
    EXPECT_TRUE(QHostAddress(standIn.dnsProbeResolver()).isLoopback());
    EXPECT_EQ(standIn.dnsProbePort(), 5353);
}

TEST(DeploymentSettings, AnOverrideReplacesOnlyWhatItNames)
{
    // The untouched default serves as the yardstick: whatever an overlay leaves out must still
    // equal it.
    const DeploymentSettings base = DeploymentSettings::compiledDefault();
    const DeploymentSettings overridden =
        DeploymentSettings::fromOverride(R"({"signing": {"constant": "0123456789abcdef0123456789abcdef01234567"}})");
    EXPECT_EQ(overridden.signingConstant(), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    EXPECT_EQ(overridden.querySubstitutions(), base.querySubstitutions());
    EXPECT_EQ(base.speedTestTimeout(), std::chrono::milliseconds(10000));
    // Every fromOverride call starts again from the compiled-in default, so overlays do not add up
    // from one call to the next. The number in the JSON is in milliseconds, so 250 gives a quarter
    // of a second.
    EXPECT_EQ(DeploymentSettings::fromOverride(R"({"nodes": {"speed_test_timeout_ms": 250}})").speedTestTimeout(),
              std::chrono::milliseconds(250));
    // Empty text stands for "not configured" here, as it does for the two store settings below.
    EXPECT_EQ(base.notificationSettingsLink(), QString()) << "the local deployment offers no settings link";
    EXPECT_EQ(DeploymentSettings::fromOverride(R"({"notifications": {"settings_link": "settings://notifications"}})")
                  .notificationSettingsLink(),
              QStringLiteral("settings://notifications"));
    EXPECT_EQ(base.webSearchUrl(), QStringLiteral("http://127.0.0.1:47431/search")) << "the loopback site's search";
    EXPECT_EQ(DeploymentSettings::fromOverride(R"({"web": {"search_url": "https://search.example/search"}})")
                  .webSearchUrl(),
              QStringLiteral("https://search.example/search"));
    EXPECT_EQ(base.officialAddress(), QStringLiteral("http://127.0.0.1:47431/")) << "the loopback site";
    EXPECT_EQ(DeploymentSettings::fromOverride(R"({"web": {"official_address": "https://velmor.example/"}})")
                  .officialAddress(),
              QStringLiteral("https://velmor.example/"));
    EXPECT_EQ(base.storeBundleId(), QString()) << "the built bundle id is reported";
    EXPECT_EQ(base.storeCatalogue(), QString()) << "no stand-in store";
    // Both store keys are set in one overlay, which shows that members of the same section are
    // applied together.
    const DeploymentSettings store = DeploymentSettings::fromOverride(
        R"({"store": {"bundle_id": "com.zorvane.macos", "catalogue": "/srv/velmor/catalogue.json"}})");
    EXPECT_EQ(store.storeBundleId(), QStringLiteral("com.zorvane.macos"));
    EXPECT_EQ(store.storeCatalogue(), QStringLiteral("/srv/velmor/catalogue.json"));
}

TEST(DeploymentSettings, MergeKeepsOrderAndReplacesNonObjects)
{
    // Objects on both sides are merged key by key, and anything else is replaced whole. In "a", x
    // stays 1, y becomes [3] rather than [3, 2] or [1, 2, 3], and z is appended. At the top level
    // b stays and c goes to the end.
    const Json merged = mergeSettings(Json::parse(R"({"a": {"x": 1, "y": [1, 2]}, "b": 2})"),
                                      Json::parse(R"({"a": {"y": [3], "z": 4}, "c": 5})"));
    // Compares the dumped text, so the order of the keys counts as well as their values: existing
    // keys keep their place and new ones follow.
    EXPECT_EQ(merged.dump(), R"({"a":{"x":1,"y":[3],"z":4},"b":2,"c":5})");
}

TEST(DeploymentSettings, ABadValueIsRejectedWithItsKeyAndWithoutItsValue)
{
    // A complete, valid list of eleven substitutions. It is spliced into a case that must be
    // accepted, which shows that the refusals around it come from their particular faults and not
    // from overriding the list at all.
    const char* steps = R"([{"from":"=","to":"~"},{"from":"&","to":"!"},{"from":"/","to":"."},{"from":"?","to":"@"},
        {"from":"%","to":"*"},{"from":"1","to":"q"},{"from":"5","to":"z"},{"from":"a","to":"7"},{"from":"e","to":"3"},
        {"from":"_","to":"-"},{"from":"t","to":"$"}])";
    // One overlay and the key its error must name. An empty key marks an overlay that must be
    // accepted.
    struct Case {
        std::string overlay;
        std::string key;
    };
    // The path expected for the overlay with 20000 nested arrays. The loop runs for levels 2 to
    // 511 and so appends 510 index steps. The first array sits at built_in itself, so the path
    // leads to the 511th array, which with the two objects around it is 513 levels deep: the first
    // one past a limit of 512.
    std::string deepPath = "hosts.built_in";
    for (int level = 2; level < 512; ++level)
        deepPath += "[0]";
    // Values are not converted, so a port given as "53" fails, and unknown keys are refused at
    // every level tried, such as signin or signing.constnat. Lists that test a single entry are
    // filled with {} to eleven, so that their length is right and the faulty entry is the one
    // named. The two-entry list with -1e999999 still names its entry, so that number is caught
    // before the length. Text that is not valid JSON, or not an object at the top, has no key and
    // is reported under VELMOR_CONFIG.
    const Case cases[] = {
        {R"({"signing": {"constant": "0123456789ABCDEF0123456789abcdef01234567"}})", "signing.constant"},
        {R"({"signing": {"constant": "0123456789abcdef"}})", "signing.constant"},
        {R"({"signing": {"constant": 12}})", "signing.constant"},
        {R"({"signing": {"query_substitutions": []}})", "signing.query_substitutions"},
        {R"({"signing": {"query_substitutions": "=~"}})", "signing.query_substitutions"},
        {std::string(R"({"signing": {"query_substitutions": )") + steps + "}}", ""},
        {R"({"signing": {"query_substitutions": [{"from":"==","to":"~"},{},{},{},{},{},{},{},{},{},{}]}})",
         "signing.query_substitutions[0].from"},
        {R"({"signing": {"query_substitutions": [{"from":"=","to":""},{},{},{},{},{},{},{},{},{},{}]}})",
         "signing.query_substitutions[0].to"},
        {R"({"signing": {"query_substitutions": [{"from":"=","to":"~","by":"x"},{},{},{},{},{},{},{},{},{},{}]}})",
         "signing.query_substitutions[0].by"},
        {R"({"signing": {"query_substitutions": [{"from":"=","to":"~"},{"to":"x"},{},{},{},{},{},{},{},{},{}]}})",
         "signing.query_substitutions[1].from"},
        {R"({"signing": {"constnat": "x"}})", "signing.constnat"},
        {R"({"dns_probe": {"resolver": "localhost"}})", "dns_probe.resolver"},
        {R"({"dns_probe": {"resolver": "10.0.0.256"}})", "dns_probe.resolver"},
        {R"({"dns_probe": {"port": 0}})", "dns_probe.port"},
        {R"({"dns_probe": {"port": "53"}})", "dns_probe.port"},
        {R"({"dns_probe": {"name": "abcd.com"}})", "dns_probe.name"},
        {R"({"dns_probe": {"name": "ab-de.com"}})", "dns_probe.name"},
        {R"({"dns_probe": {"name": "abcde.com", "resolver": "192.0.2.1", "port": 5353}})", ""},
        {R"({"nodes": {"speed_test_timeout_ms": 0}})", "nodes.speed_test_timeout_ms"},
        {R"({"nodes": {"speed_test_timeout_ms": "10000"}})", "nodes.speed_test_timeout_ms"},
        {R"({"nodes": {"speed_test_timeout_ms": 2.5}})", "nodes.speed_test_timeout_ms"},
        {R"({"nodes": {"speed_test_timeout": 10000}})", "nodes.speed_test_timeout"},
        {R"({"notifications": {"settings_link": "notifications"}})", "notifications.settings_link"},
        {R"({"notifications": {"settings_link": 1}})", "notifications.settings_link"},
        {R"({"web": {"search_url": "ftp://search.example/search"}})", "web.search_url"},
        {R"({"web": {"search_url": "https://search.example/find"}})", "web.search_url"},
        {R"({"web": {"search_url": "https://search example/search"}})", "web.search_url"},
        {R"({"web": {"search_url": 7}})", "web.search_url"},
        {R"({"web": {"search_page": "https://search.example/search"}})", "web.search_page"},
        {R"({"web": {"official_address": "ftp://velmor.example/"}})", "web.official_address"},
        {R"({"web": {"official_address": "velmor.example"}})", "web.official_address"},
        {R"({"web": {"official_address": 7}})", "web.official_address"},
        {R"({"store": {"bundle_id": "store"}})", "store.bundle_id"},
        {R"({"store": {"bundle_id": "com.zorvane.macos\n"}})", "store.bundle_id"},
        {R"({"store": {"catalogue": "catalogue.json"}})", "store.catalogue"},
        {R"({"store": {"catalogue": 1}})", "store.catalogue"},
        {R"({"store": {"shop": ""}})", "store.shop"},
        {R"({"signin": {}})", "signin"},
        {R"({"signing": []})", "signing"},
        {R"({"signing": {"constant": "e837483d1ce6dffc37f9ed98ff6874669ae3f66)", "VELMOR_CONFIG"},
        {R"([1, 2])", "VELMOR_CONFIG"},
        // A number no double holds is named by its key, not taken for a fault of the file.
        {R"({"nodes": {"speed_test_timeout_ms": 1e999999}})", "nodes.speed_test_timeout_ms"},
        {R"({"signing": {"query_substitutions": [{}, {"from": -1e999999}]}})", "signing.query_substitutions[1].from"},
        // Nesting is bounded while the text is read, long before any merge walks it.
        {R"({"hosts": {"built_in": )" + std::string(20000, '[') + std::string(20000, ']') + "}}", deepPath},
    };
    for (const auto& c : cases) {
        // These overlays sit among near misses: "abcde.com" passes where "abcd.com" and
        // "ab-de.com" fail.
        if (c.key.empty()) {
            EXPECT_NO_THROW((void)DeploymentSettings::fromOverride(c.overlay)) << c.overlay;
            continue;
        }
        // Only SettingsError is caught, so an exception of another type, for example one straight
        // from the JSON parser, escapes and fails the test.
        try {
            (void)DeploymentSettings::fromOverride(c.overlay);
            // Reached only when fromOverride returned normally, that is, when a bad overlay got
            // through.
            ADD_FAILURE() << "accepted: " << c.overlay;
        } catch (const SettingsError& error) {
            // The key must match exactly, index included, while the message need only contain it.
            EXPECT_EQ(error.key(), QString::fromStdString(c.key)) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromStdString(c.key))) << error.what();
            // The two searches look for the opening characters of the signing constants used in
            // the cases. The message must not repeat a rejected value, not even when the text
            // breaks off inside the constant and the parser itself reports the fault.
            EXPECT_FALSE(std::string(error.what()).find("0123456789") != std::string::npos) << error.what();
            EXPECT_FALSE(std::string(error.what()).find("e837483d") != std::string::npos) << error.what();
        }
    }
}

TEST(DeploymentSettings, LoadReadsTheFileNamedByTheEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"signing": {"constant": "ffffffffffffffffffffffffffffffffffffffff"}})");
    // QFile buffers what it writes, so the file has to be closed before load() opens the same
    // path; otherwise load() could find it empty.
    file.close();
    {
        // Each block gives the variable its own scope, so the old environment is back before the
        // next block sets another value.
        const ConfigVariable variable(path.toUtf8());
        EXPECT_EQ(DeploymentSettings::load().signingConstant(), QString(40, u'f'));
    }
    {
        // The directory exists but the file does not. A path that was asked for and cannot be read
        // is an error, with no silent return to the default.
        const ConfigVariable variable(dir.filePath(QStringLiteral("missing.json")).toUtf8());
        try {
            (void)DeploymentSettings::load();
            ADD_FAILURE() << "a missing file was accepted";
        } catch (const SettingsError& error) {
            // No single setting is at fault, so the key is the name of the variable, and the
            // message adds the file.
            EXPECT_EQ(error.key(), QStringLiteral("VELMOR_CONFIG"));
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("missing.json"))) << error.what();
        }
    }
    {
        // Braces are needed: with parentheses, variable(QByteArray()) would declare a function and
        // leave the environment alone. A variable that is set but empty counts as no overlay, so
        // load() gives the compiled-in constant.
        const ConfigVariable variable{QByteArray()};
        EXPECT_EQ(DeploymentSettings::load().signingConstant(), DeploymentSettings::compiledDefault().signingConstant());
    }
}

} // namespace
} // namespace velmor::app
