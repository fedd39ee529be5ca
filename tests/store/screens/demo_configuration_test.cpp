// The demo's configuration (the stand-in service's configuration fixture) read as the
// running app reads it: every switch and link a screen reads to offer a returning user a
// feature is there and on, so a demo run shows each such feature, not a page that asks for
// a code that is not there or a feature that says it is paused.
#include "app/foundation/config/feature_switch.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"
#include "app/shell/screens/menu_item.h"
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

// A row the demo's menus give a title of its own names the page it opens as that page is
// titled, as an untitled row does.
TEST_F(DemoConfiguration, EveryMenuRowIsNamedAsThePageItOpens)
{
    int rows = 0;
    for (const char* list : {"home_appbar_action_menus", "bottom_navbar_menus", "account_menus", "help_menus",
                             "menu_regions"}) {
        const std::optional<Json> menus = RemoteConfig::jsonValue(QString::fromLatin1(list));
        ASSERT_TRUE(menus && menus->is_array()) << list;
        std::vector<Json> items;
        for (const Json& entry : *menus) {
            if (entry.is_array())
                items.insert(items.end(), entry.begin(), entry.end());
            else
                items.push_back(entry);
        }
        for (const Json& item : items) {
            const QString route = toQString(item.value("route", ""));
            if (!item.contains("title") || route.isEmpty())
                continue;
            ++rows;
            EXPECT_EQ(toQString(item.value("title", "")), menuTitleKeyForRoute(route)) << list << ": " << item.dump();
        }
    }
    EXPECT_GT(rows, 0);
}

} // namespace
} // namespace velmor::app
