/*
 * Checks that the engine's plugin registry keeps one registrar per name, lists names in the order
 * they were first asked for, and finds a published object by its interface type. The two fakes
 * carry little more than an interface id, enough to tell one look-up from another.
 */
#include <gtest/gtest.h>

#include "velmor/engine/engine.h"

using namespace velmor::engine;

namespace {

struct FakeStore {
    static constexpr const char* kInterfaceId = "test.store";
    int value = 7;
};

struct FakeTray {
    static constexpr const char* kInterfaceId = "test.tray";
};

} // namespace

TEST(PluginRegistry, KeepsRegistrationOrderAndHandsOutPublishedInterfaces)
{
    Engine engine;
    PluginRegistry& registry = engine.registry();
    for (const char* name : {"app_links", "connectivity", "device_info", "com.zorvane.app/vpn"})
        registry.registrarForPlugin(name);
    // Asking again for a known name gives the same registrar and keeps the order.
    PluginRegistrar& again = registry.registrarForPlugin("connectivity");
    EXPECT_EQ(again.name(), "connectivity");
    EXPECT_EQ(registry.pluginNames(),
              (std::vector<std::string>{"app_links", "connectivity", "device_info", "com.zorvane.app/vpn"}));
    EXPECT_TRUE(registry.hasPlugin("device_info"));
    // Names are compared with their case: a capital D makes this an unknown name.
    EXPECT_FALSE(registry.hasPlugin("Device_info"));

    EXPECT_EQ(registry.plugin<FakeStore>(), nullptr);
    auto store = std::make_shared<FakeStore>();
    again.publish(store);
    ASSERT_NE(registry.plugin<FakeStore>(), nullptr);
    EXPECT_EQ(registry.plugin<FakeStore>()->value, 7);
    // Equal pointers mean the registry hands back the published object itself, not a copy.
    EXPECT_EQ(registry.sharedPlugin<FakeStore>(), store);
    // Publishing one interface must not answer for another.
    EXPECT_EQ(registry.plugin<FakeTray>(), nullptr);
    EXPECT_EQ(&again.messenger(), &engine.hostMessenger());
}
