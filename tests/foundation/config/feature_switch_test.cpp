// Feature switches: the truth of "status", the order of targets and the version conditions.
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/feature_switch.h"
#include "app/foundation/config/remote_config.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// An empty optional stands for a switch that is absent from the configuration, which is a
// different input from a text that does not parse.
struct SwitchCase {
    const char* name;
    std::optional<const char*> value;
    const char* version;
    bool expected;
};

// Leaves the version empty; a test works on a copy and fills it in, so the cases do not affect one
// another.
const FeatureTargets kApp{QStringLiteral("seo"), QStringLiteral("com.zorvane.app"), QString()};

class FeatureSwitchCases : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(FeatureSwitchCases, DecideForThisApp)
{
    const SwitchCase& c = GetParam();
    FeatureTargets targets = kApp;
    targets.version = QString::fromLatin1(c.version);
    // The optional is carried over as it is, so the absent case reaches isFeatureEnabled as
    // nullopt and not as an empty text.
    const std::optional<QString> value = c.value ? std::optional<QString>(QString::fromUtf8(*c.value)) : std::nullopt;
    EXPECT_EQ(isFeatureEnabled(value, targets), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, FeatureSwitchCases,
    ::testing::Values(
        SwitchCase{"status 1 and macos all", R"({"status":1,"macos":"all"})", "0.1", true},
        SwitchCase{"all in any case, with blanks", R"({"status":"on","macos":"  ALL "})", "9.9", true},
        SwitchCase{"status false", R"({"status":false,"macos":"all"})", "1.0", false},
        SwitchCase{"status missing", R"({"macos":"all"})", "1.0", false},
        SwitchCase{"not JSON", "{status:1", "1.0", false},
        SwitchCase{"JSON but no object", R"([{"status":1,"macos":"all"}])", "1.0", false},
        SwitchCase{"absent", std::nullopt, "1.0", false},
        SwitchCase{"no target of ours", R"({"status":true,"ios":"all","googleplay":"all"})", "1.0", false},
        SwitchCase{"greater than, holds", R"({"status":true,"macos":">1.2.0|<1.0"})", "1.3", true},
        SwitchCase{"less than, holds", R"({"status":true,"macos":">1.2.0|<1.0"})", "0.9", true},
        SwitchCase{"between, neither holds", R"({"status":true,"macos":">1.2.0|<1.0"})", "1.1", false},
        SwitchCase{"bare version equal with missing groups", R"({"status":true,"macos":"1.2"})", "1.2.0", true},
        SwitchCase{"bare version not equal", R"({"status":true,"macos":"1.2"})", "1.2.1", false},
        SwitchCase{"greater-or-equal is no condition", R"({"status":true,"macos":">=1.0"})", "2.0", false},
        SwitchCase{"skipped part, next holds", R"({"status":true,"macos":">=1.0| 2.0 "})", "2.0", true},
        SwitchCase{"empty parts skipped", R"({"status":true,"macos":"||1.5||"})", "1.5", true},
        SwitchCase{"a blank after the sign breaks the number", R"({"status":true,"macos":"> 1.0"})", "2.0", false},
        SwitchCase{"app version that is no dotted number", R"({"status":true,"macos":">1.0"})", "2.0-beta", false},
        SwitchCase{"empty condition, next target holds", R"({"status":true,"seo":"  ","macos":"all"})", "1.0", true},
        SwitchCase{"channel target", R"({"status":true,"seo":"<2"})", "1.9.9", true},
        SwitchCase{"bundle id target", R"({"status":true,"com.zorvane.app":"all"})", "1.0", true},
        SwitchCase{"channel and bundle id", R"({"status":true,"seo::com.zorvane.app":"1.0"})", "1.0", true},
        SwitchCase{"platform and bundle id", R"({"status":true,"macos::com.zorvane.app":"all"})", "1.0", true},
        SwitchCase{"bundle id and platform the other way round", R"({"status":true,"com.zorvane.app::macos":"all"})",
                   "1.0", false},
        SwitchCase{"condition given as a number", R"({"status":true,"macos":1.5})", "1.5", true}));

TEST(VersionCondition, AMissingTargetOrANonObjectNeverHolds)
{
    const Json object = Json::parse(R"({"macos":"all"})");
    EXPECT_TRUE(matchesVersionCondition(QStringLiteral("macos"), object, QStringLiteral("1.0")));
    EXPECT_FALSE(matchesVersionCondition(QStringLiteral("seo"), object, QStringLiteral("1.0")));
    // The document here is the JSON string "all", not an object with that condition, so there is
    // no target to look up.
    EXPECT_FALSE(matchesVersionCondition(QStringLiteral("macos"), Json::parse("\"all\""), QStringLiteral("1.0")));
}

// Goes the whole way: the identity comes from the seam and the value from the installed
// configuration, where the other tests pass both in.
TEST(FeatureSwitchHere, ReadsTheCurrentConfigurationAndTheAppContext)
{
    // There is no fixture in this test, so the process-wide state is cleared by hand here and
    // again at the end. The checks in between are EXPECT and not ASSERT, so a failing one does not
    // skip the final cleanup.
    resetConfigSeams();
    RemoteConfig::resetForTesting();
    // A channel, bundle id and version that differ from kApp, so a pass depends on this identity
    // being read.
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.channel = QStringLiteral("partner");
        identity.bundleId = QStringLiteral("com.zorvane.store");
        identity.version = QStringLiteral("2.4.0");
        return identity;
    };
    // A switch is stored as a JSON text inside the JSON reply, hence the escaped quotes. It is
    // parsed a second time when the switch is asked for.
    RemoteConfig::setConfigMap(Json::parse(R"({"config":{
        "on_for_partner": "{\"status\":\"true\",\"partner\":\">2.3\"}",
        "off_for_partner": "{\"status\":\"true\",\"partner\":\"<2.3\"}",
        "on_for_store": "{\"status\":1,\"macos::com.zorvane.store\":\"2.4\"}"}})"),
                               QStringLiteral("en"));

    // The app is 2.4.0, which is above 2.3, so this one holds and the "<2.3" below does not.
    EXPECT_TRUE(isFeatureEnabledHere(QStringLiteral("on_for_partner")));
    EXPECT_FALSE(isFeatureEnabledHere(QStringLiteral("off_for_partner")));
    // Found through the platform and bundle id target; the bare "2.4" equals 2.4.0 because the
    // absent group counts as zero.
    EXPECT_TRUE(isFeatureEnabledHere(QStringLiteral("on_for_store")));
    // A key that the configuration does not hold reads as off, without an error.
    EXPECT_FALSE(isFeatureEnabledHere(QStringLiteral("never_configured")));
    resetConfigSeams();
    RemoteConfig::resetForTesting();
}

} // namespace
} // namespace velmor::app
