#pragma once
// The app-wide identity of this installation: who the app says it is to the service and
// what device it runs on. Values read from preferences and package information are taken
// at their first use (once those services are ready) and then kept; the device fields are
// fixed by setUpAppContext.
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmor::app {

class ApiClient;

class AppContext {
public:
    AppContext() = delete;

    static constexpr const char* kDefaultAppId = "brello";
    static constexpr const char* kDefaultSource = "velmor";
    static constexpr const char* kDefaultChannel = "seo";
    static constexpr const char* kDeviceBrand = "apple";

    // Preference "app", else "brello". The identity switch and the init page change it.
    [[nodiscard]] static QString appId();
    static void setAppId(const QString& appId);
    // Preference "resetSource", else "velmor"; for this process the install parameter
    // "source" when there is one.
    [[nodiscard]] static QString source();
    static void setSource(const QString& source);
    // Preference "resetChannel", else "seo".
    [[nodiscard]] static QString channel();
    static void setChannel(const QString& channel);
    // Forgets the kept preference values, so the next read takes them anew (after the
    // channel and source reset rewrote them).
    static void reloadIdentityPreferences();

    // From the package information; empty until that service is ready.
    [[nodiscard]] static QString version();
    [[nodiscard]] static QString build();
    [[nodiscard]] static QString bundleId();
    // The operating system's version text.
    [[nodiscard]] static QString osVersion();

    // The current language code, set by the language model; "en" at start.
    [[nodiscard]] static QString language();
    static void setLanguage(const QString& code);

    // Set by setUpAppContext; empty (and false) before.
    [[nodiscard]] static bool isSetUp();
    // 32 lower-case hexadecimal digits.
    [[nodiscard]] static QString deviceId();
    [[nodiscard]] static QString systemGuid();
    [[nodiscard]] static QString deviceName();
    [[nodiscard]] static QString deviceBrand();
    [[nodiscard]] static QString deviceModel();
    [[nodiscard]] static QString deviceModelName();
    // The whole device-information record, in its order.
    [[nodiscard]] static const Json& deviceInfo();
    [[nodiscard]] static bool isTablet();

    // True exactly when the store-channel table has the bundle id and its channel is the
    // app's channel. Decided at its first use.
    [[nodiscard]] static bool isStoreBuild();

    // The platform flag the store's plan display reads (false on this platform).
    [[nodiscard]] static bool platformFlag();
    static void setPlatformFlag(bool value);

    // Whether the app runs on a physical device (always on this platform), and the type
    // code of the virtual machine it runs in ("0": none, or none of a known type). A sign-up
    // is refused off a physical device.
    [[nodiscard]] static bool isPhysicalDevice();
    [[nodiscard]] static QString virtualMachineType();
    static void setPhysicalDeviceForTesting(bool physical);
    static void setVirtualMachineTypeForTesting(const QString& typeCode);
    static void setTabletForTesting(bool tablet);

    // Back to a fresh process, for tests.
    static void resetForTesting();
};

// The store channel of a bundle id, from the table of six store builds.
[[nodiscard]] std::optional<QString> storeChannelByBundleId(const QString& bundleId);

// The start language of the command line: only "en" or "zh_hans"; none by default.
[[nodiscard]] std::optional<QString> startLanguageOverride();
void setStartLanguageOverride(std::optional<QString> language);

// A background run without a window.
[[nodiscard]] bool runningHeadless();
void setRunningHeadless(bool headless);

// Whether this device is known to be a virtual machine. Nothing sets it.
[[nodiscard]] bool virtualMachineFlag();

// Fixes the device identity (the first step of the app context's set-up, which the app
// root's wiring runs). Fails when the device information cannot be read.
QCoro::Task<void> setUpDeviceIdentity();
// Hands the fixed identity to the registered request routine, the status map and the
// analytics defaults (the set-up's last step).
void announceAppIdentity(bool globalMode);

// Makes the request routine's common fields and install-parameter fields read the app
// context and the install parameters.
void joinRequestIdentity(ApiClient& client);

// The identity map of the set-up (without the analytics-only "test_hub").
[[nodiscard]] Json appIdentityMap(bool globalMode);

} // namespace velmor::app
