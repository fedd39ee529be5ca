// The demo's configuration (the stand-in service's configuration fixture) read as the
// running app reads it: every switch and link a screen reads to offer a returning user a
// feature is there and on, so a demo run shows each such feature, not a page that asks for
// a code that is not there or a feature that says it is paused.
#include "app/foundation/config/feature_switch.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"
#include "app/store/screens/refer_page_state.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace velmor::app {
namespace {

class DemoConfiguration : public ::testing::Test {
protected:
    DemoConfiguration()
    {
        RemoteConfig::resetForTesting();
        QFile file(QString::fromUtf8(test::paths::configurationFixture()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << test::paths::configurationFixture();
        RemoteConfig::setConfigMap(Json::parse(file.readAll().toStdString()));
    }
    ~DemoConfiguration() override { RemoteConfig::resetForTesting(); }
};

TEST_F(DemoConfiguration, EveryFeatureAScreenOffersIsSwitchedOn)
{
    const FeatureTargets macos{QStringLiteral("seo"), QStringLiteral("com.brellonet.app"), QStringLiteral("1.2.3")};
    const struct {
        const char* feature;
        std::function<bool()> on;
    } features[] = {
        // The check-in card's tap checks in only while this is on ("Check-in is paused").
        {"check-in", [] { return isTruthy(RemoteConfig::value(QStringLiteral("checkin_status"))); }},
        // The recommend page shows its code for this link.
        {"recommend the app", [] { return !ReferPageState().link().isEmpty(); }},
        {"coupons", [] { return isTruthy(RemoteConfig::value(QStringLiteral("enable_coupon"))); }},
        {"guest mode", [] { return isTruthy(RemoteConfig::value(QStringLiteral("guest_mode_status"))); }},
        {"account deletion",
         [&macos] { return isFeatureEnabled(RemoteConfig::value(QStringLiteral("acc_deletion_status")), macos); }},
    };
    for (const auto& feature : features)
        EXPECT_TRUE(feature.on()) << feature.feature << " is off in the demo's configuration";
}

} // namespace
} // namespace velmor::app
