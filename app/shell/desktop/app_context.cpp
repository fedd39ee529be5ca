/*
 * Keeps one process-wide record of who the app is and what device it runs on, and passes it to
 * requests, the status map and analytics. The static accessors read and write a single
 * ContextState; app id, source, channel, system version and store build are filled at first use,
 * the device fields by setUpDeviceIdentity. That coroutine has to finish before
 * announceAppIdentity, which copies the device id into the status map and the analytics defaults.
 * Requests instead read the accessors through hooks, so they follow later changes.
 */
#include "app/shell/desktop/app_context.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/desktop_plugins.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/desktop/toolkit_binding.h"
#include "app/foundation/services/package_information.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/request_signing.h"
#include "velmor/engine/plugins/device_info.h"
#include "velmor/engine/plugins/screen_geometry.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace velmor::app {

namespace {

// For the values filled at first use, an empty optional means not decided yet, which differs from
// an empty text or false. resetForTesting goes back to exactly these initialisers.
struct ContextState {
    std::optional<QString> appId;
    std::optional<QString> source;
    std::optional<QString> channel;
    std::optional<QString> osVersion;
    QString language = QStringLiteral("en");

    bool setUp = false;
    QString deviceId;
    QString systemGuid;
    QString deviceName;
    QString deviceModel;
    QString deviceModelName;
    Json deviceInfo = Json::object();
    bool tablet = false;
    std::optional<bool> storeBuild;
    bool platformFlag = false;
    bool physicalDevice = true;
    QString virtualMachineType = QStringLiteral("0");

    std::optional<QString> startLanguage;
    bool headless = false;
};

ContextState& state()
{
    static ContextState instance;
    return instance;
}

// A preference text read once Preferences is ready; until then the default, not kept.
QString keptPreference(std::optional<QString>& slot, const char* key, const char* fallback)
{
    // A value put here by a setter wins over the preference, which is then not looked up.
    if (slot)
        return *slot;
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    if (!preferences)
        return QString::fromLatin1(fallback);
    // A missing preference keeps the fallback too, so a preference written later shows only after
    // reloadIdentityPreferences empties the slot.
    slot = preferences->getString(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
    return *slot;
}

std::shared_ptr<PackageInformation> packageInformation()
{
    return serviceLocator().getIfReady<PackageInformation>();
}

Json deviceInfoJson(const engine::plugins::DeviceInfoRecord& record)
{
    Json info = Json::object();
    for (const auto& [key, value] : record.entries)
        info[key.toStdString()] = value.toStdString();
    return info;
}

Json textValue(const QString& text)
{
    return Json(text.toStdString());
}

QString randomDeviceSeed()
{
    // Eight 32-bit words give 32 random bytes, so 44 base64 characters, all ASCII, which
    // fromLatin1 takes over unchanged.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64());
}

// Counts the device as a tablet by its shorter side in logical pixels, and then asks for all four
// orientations. Without a screen plugin, a view or a non-zero ratio the flag stays as it was.
void decideTablet()
{
    const auto screens = desktopPlugin<engine::plugins::ScreenGeometry>();
    if (!screens)
        return;
    const auto view = screens->firstView();
    if (!view || view->devicePixelRatio == 0.0)
        return;
    // For 1600 by 2560 physical pixels at ratio 2.0 the shorter side is 800, a tablet; 1080 by
    // 2400 at 3.0 gives 360, which is not.
    const double shortest = std::min(view->physicalSize.width(), view->physicalSize.height()) / view->devicePixelRatio;
    state().tablet = shortest >= 600.0;
    if (state().tablet)
        setPreferredOrientations({Orientation::PortraitUp, Orientation::PortraitDown, Orientation::LandscapeRight,
                                  Orientation::LandscapeLeft});
}

// Spawned by announceAppIdentity without being awaited, so platformFlag() gives the earlier value
// until the hook completes; the result then replaces whatever setPlatformFlag put there meanwhile.
QCoro::Task<void> storePlatformFlag()
{
    const bool flag = co_await desktopSeams().loadPlatformFlag();
    state().platformFlag = flag;
}

QCoro::Task<std::optional<QString>> storedDeviceId()
{
    const auto store = serviceLocator().getIfReady<SecureStore>();
    if (!store)
        co_return std::nullopt;
    try {
        co_return co_await store->read(QStringLiteral("deviceID"));
    } catch (const std::exception&) {
        // Treated as absent: the store has already retried.
        co_return std::nullopt;
    }
}

} // namespace

QString AppContext::appId()
{
    return keptPreference(state().appId, "app", kDefaultAppId);
}

void AppContext::setAppId(const QString& appId)
{
    state().appId = appId;
}

QString AppContext::source()
{
    return keptPreference(state().source, "resetSource", kDefaultSource);
}

void AppContext::setSource(const QString& source)
{
    state().source = source;
}

QString AppContext::channel()
{
    return keptPreference(state().channel, "resetChannel", kDefaultChannel);
}

void AppContext::setChannel(const QString& channel)
{
    state().channel = channel;
}

void AppContext::reloadIdentityPreferences()
{
    state().appId.reset();
    state().source.reset();
    state().channel.reset();
}

QString AppContext::version()
{
    const auto information = packageInformation();
    return information ? information->version : QString();
}

QString AppContext::build()
{
    const auto information = packageInformation();
    return information ? information->buildNumber : QString();
}

QString AppContext::bundleId()
{
    const auto information = packageInformation();
    return information ? information->packageName : QString();
}

QString AppContext::osVersion()
{
    // The first answer is kept, also when it is the Qt fallback taken for lack of a plugin.
    if (!state().osVersion) {
        const auto device = desktopPlugin<engine::plugins::DeviceInfo>();
        state().osVersion = device ? device->osVersion() : QSysInfo::prettyProductName();
    }
    return *state().osVersion;
}

QString AppContext::language()
{
    return state().language;
}

void AppContext::setLanguage(const QString& code)
{
    state().language = code;
}

bool AppContext::isSetUp()
{
    return state().setUp;
}

QString AppContext::deviceId()
{
    return state().deviceId;
}

QString AppContext::systemGuid()
{
    return state().systemGuid;
}

QString AppContext::deviceName()
{
    return state().deviceName;
}

QString AppContext::deviceBrand()
{
    return QString::fromLatin1(kDeviceBrand);
}

QString AppContext::deviceModel()
{
    return state().deviceModel;
}

QString AppContext::deviceModelName()
{
    return state().deviceModelName;
}

const Json& AppContext::deviceInfo()
{
    return state().deviceInfo;
}

bool AppContext::isTablet()
{
    return state().tablet;
}

bool AppContext::isStoreBuild()
{
    // The first call settles the answer for the process, so the package information and the
    // channel need to be ready by then; a bundle id outside the table gives false, which is kept
    // as well.
    if (!state().storeBuild) {
        const auto channel = storeChannelByBundleId(bundleId());
        state().storeBuild = channel && *channel == AppContext::channel();
    }
    return *state().storeBuild;
}

bool AppContext::platformFlag()
{
    return state().platformFlag;
}

void AppContext::setPlatformFlag(bool value)
{
    state().platformFlag = value;
}

bool AppContext::isPhysicalDevice()
{
    return state().physicalDevice;
}

QString AppContext::virtualMachineType()
{
    return state().virtualMachineType;
}

void AppContext::setPhysicalDeviceForTesting(bool physical)
{
    state().physicalDevice = physical;
}

void AppContext::setVirtualMachineTypeForTesting(const QString& typeCode)
{
    state().virtualMachineType = typeCode;
}

void AppContext::setTabletForTesting(bool tablet)
{
    state().tablet = tablet;
}

void AppContext::resetForTesting()
{
    state() = ContextState{};
}

std::optional<QString> storeChannelByBundleId(const QString& bundleId)
{
    // The array size has to match the rows: a spare row would hold null pointers. Several ids may
    // share a channel, so a channel does not lead back to one id.
    static const std::array<std::pair<const char*, const char*>, 6> kTable{{
        {"net.kovex.appstore", "appstore"},
        {"com.zorvane.app", "googleplay"},
        {"com.zorvane.store", "googleplay"},
        {"com.zorvane.macos", "macappstore"},
        {"com.brellonet.appstore", "brello_appstore"},
        {"com.brellonet.app", "googleplay"},
    }};
    for (const auto& [id, channel] : kTable) {
        if (bundleId == QLatin1String(id))
            return QString::fromLatin1(channel);
    }
    return std::nullopt;
}

std::optional<QString> startLanguageOverride()
{
    return state().startLanguage;
}

void setStartLanguageOverride(std::optional<QString> language)
{
    state().startLanguage = std::move(language);
}

bool runningHeadless()
{
    return state().headless;
}

void setRunningHeadless(bool headless)
{
    state().headless = headless;
}

bool virtualMachineFlag()
{
    return false;
}

Json appIdentityMap(bool globalMode)
{
    const DesktopSeams& seams = desktopSeams();
    const QString source = AppContext::source();
    const QString country = seams.currentCountryCode();
    const QString manualCountry = seams.manualCountryCode();
    Json map = Json::object();
    map["app"] = AppContext::appId().toStdString();
    map["version"] = AppContext::version().toStdString();
    map["build"] = AppContext::build().toStdString();
    // The default source is reported as a constant here; a differing one travels in
    // "clipboard_source", which is null when the source is the default.
    map["source"] = AppContext::kDefaultSource;
    map["channel"] = AppContext::channel().toStdString();
    map["platform"] = "macos";
    map["device"] = AppContext::deviceId().toStdString();
    map["device_model"] = AppContext::deviceModelName().toStdString();
    map["os_version"] = AppContext::osVersion().toStdString();
    map["global_mode"] = globalMode;
    map["clipboard_source"] = source != QLatin1String(AppContext::kDefaultSource) ? textValue(source) : Json();
    map["is_physical_device"] = virtualMachineFlag() ? Json() : Json(0);
    map["country"] = country.toStdString();
    // Null when the manual code is also the one in force. With the default hooks "us_auto" gives
    // "us" for both, so null; "us_de" gives country "de" and manual "us".
    map["country_manual"] = manualCountry != country ? textValue(manualCountry) : Json();
    return map;
}

void joinRequestIdentity(ApiClient& client)
{
    // Read at each request: the identity switch changes the app id at run time, and the
    // install parameters may still grow.
    client.context().identity = [] {
        return ApiClient::Identity{AppContext::appId(), AppContext::version(), AppContext::deviceId(),
                                   AppContext::channel()};
    };
    // The lambda's deduced return type drops the reference, so each call hands out a copy of the
    // parameters as they are then.
    client.context().installParams = [] { return installParams(); };
}

// Picks the device id in a fixed order: the stored id, else the MD5 of the system GUID, else the
// MD5 of a random seed. The GUID leads to the same id again as long as it does not change; the
// seed is drawn anew at each run.
QCoro::Task<void> setUpDeviceIdentity()
{
    std::optional<QString> candidate = co_await storedDeviceId();
    // An empty stored id counts as none, so that it cannot become the device id.
    if (candidate && candidate->isEmpty())
        candidate.reset();

    const auto device = desktopPlugin<engine::plugins::DeviceInfo>();
    // No field has been written yet, so a failure here or in the next await leaves the state as it
    // was.
    if (!device)
        throw std::runtime_error("no device information on this platform");
    const engine::plugins::DeviceInfoRecord record = co_await device->deviceInfo();

    ContextState& context = state();
    context.deviceInfo = deviceInfoJson(record);
    context.systemGuid = record.systemGUID.value_or(QString());
    if (!candidate && !context.systemGuid.isEmpty())
        candidate = md5Hex(context.systemGuid);

    context.deviceName = record.computerName;
    context.deviceModel = record.model;
    const std::optional<QString> marketing = device->marketingName(record.model);
    // A model without a marketing name, or with an empty one, takes its raw model text.
    context.deviceModelName = marketing && !marketing->isEmpty() ? *marketing : record.model;

    decideTablet();

    if (!candidate)
        candidate = md5Hex(randomDeviceSeed());
    context.deviceId = *candidate;
    // Set last, once the device fields have their values, so that true means the identity is
    // complete.
    context.setUp = true;
}

void announceAppIdentity(bool globalMode)
{
    if (const auto api = serviceLocator().get<ApiClient>())
        joinRequestIdentity(*api);

    const Json identity = appIdentityMap(globalMode);
    globalStatus().merge(identity);

    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>()) {
        // A copy, so that "test_hub" reaches analytics without entering the status map.
        Json defaults = identity;
        const QString& host = ApiHosts::currentHost();
        const auto preferences = serviceLocator().getIfReady<Preferences>();
        const std::optional<QString> savedHost =
            preferences ? preferences->getString(QStringLiteral("host")) : std::nullopt;
        // Carries the saved host only when the current host is not a known one; with a known host,
        // or with nothing saved, the field is present but null.
        defaults["test_hub"] = desktopSeams().isKnownHost(host) || !savedHost ? Json() : textValue(*savedHost);
        spawn(analytics->setDefaultParameters(std::move(defaults)));
    }

    spawn(storePlatformFlag());
}

} // namespace velmor::app
