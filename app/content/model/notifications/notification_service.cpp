/*
 * Connects the remote notification list to the platform's notification service. After
 * initLocalNotifications has succeeded, scheduleConfiguredNotifications checks the permission,
 * lets selectConfiguredNotifications filter the list and save the stored map, withdraws the
 * delayed items that map records, and schedules the selection. Clicks come back through
 * handleNotificationClick, both from the running service and from a launch caused by a
 * notification. The two set-up flags live in the single NotificationService, the map in the
 * preferences. Most failures are caught where they occur and end in a log line or a default
 * answer.
 */
#include "app/content/model/notifications/notification_service.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/vpn_channel.h"
#include "app/content/model/notifications/notification_ids.h"
#include "app/content/model/notifications/notification_selection.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/background_seams.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"
#include "velmor/engine/plugin_registry.h"

#include <algorithm>

namespace velmor::app {
namespace {

using engine::plugins::LocalNotifications;
using engine::plugins::NotificationResponse;

// Null both when there is no plugin registry and when the registry has no such plugin, so callers
// need a single check.
template <class T>
T* platformService()
{
    const engine::PluginRegistry* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->plugin<T>() : nullptr;
}

std::shared_ptr<Preferences> preferenceStore()
{
    return serviceLocator().getIfReady<Preferences>();
}

// The event is sent detached: callers neither wait for it nor learn its result, and without a
// ready analytics service it is dropped.
void logNotificationEvent(const QString& name, Json parameters)
{
    if (auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(logEventDetached(std::move(analytics), name, std::move(parameters)));
}

QString textOrEmpty(const Json& value)
{
    return value.is_string() ? toQString(value.get_ref<const std::string&>()) : QString();
}

// The longest delay an item can ask for; a larger count is taken as this.
constexpr qint64 kLongestDelayMs = 100LL * 366 * 86'400'000;

// `count` units of `unitSeconds` in milliseconds, within the longest delay either way.
qint64 delayMs(qint64 count, qint64 unitSeconds)
{
    // The count is clamped before the multiplication, so a huge number from the configuration
    // cannot overflow. With days (86400 s) the limit is 36600: a count of 7 gives 604800000 ms, a
    // count of 1000000 is taken as 36600.
    const qint64 most = kLongestDelayMs / (unitSeconds * 1000);
    return std::clamp(count, -most, most) * unitSeconds * 1000;
}

// Units are compared without regard to case; any other text, the empty one included, counts in
// days.
qint64 unitSeconds(const QString& unit)
{
    const QString lower = unit.toLower();
    for (const char* hour : {"h", "hour", "hours"}) {
        if (lower == QLatin1String(hour))
            return 3600;
    }
    for (const char* minute : {"m", "min", "minute", "minutes"}) {
        if (lower == QLatin1String(minute))
            return 60;
    }
    for (const char* second : {"s", "sec", "second", "seconds"}) {
        if (lower == QLatin1String(second))
            return 1;
    }
    return 86400;
}

// One zoned schedule; false when the service refused it or failed.
QCoro::Task<bool> scheduleAt(LocalNotifications* plugin, Json item, qint64 atMs)
{
    engine::plugins::ScheduledNotification notification;
    notification.id = item.value("notificationId", qint64(0));
    notification.title = textOrEmpty(item.value("title", Json()));
    // The item's "payload" is the visible body, while its "url" travels as the notification's
    // payload, which is what a click hands back to handleNotificationClick.
    notification.body = textOrEmpty(item.value("payload", Json()));
    notification.atMs = atMs;
    notification.payload = textOrEmpty(item.value("url", Json()));
    try {
        auto scheduling = plugin->zonedSchedule(std::move(notification));
        const bool scheduled = co_await std::move(scheduling);
        co_return scheduled;
    } catch (...) {
        co_return false;
    }
}

// Takes the payload by value because the spawned task can outlive the response it came from. The
// click is reported after the link was opened, so a throw from openUrl leaves it unreported.
QCoro::Task<void> openClickedPayload(QString payload, qint64 id)
{
    auto opening = openUrl(payload);
    co_await std::move(opening);
    logNotificationEvent(QStringLiteral("notification_click"), Json{{"id", id}, {"title", id}});
}

// The audience of a background run: a fresh account model with its stored session.
QCoro::Task<HeadlessAccount> headlessAudience()
{
    HeadlessAccount account = backgroundSeams().createUserModel();
    if (account.loadStoredSession) {
        auto loading = account.loadStoredSession();
        co_await std::move(loading);
    }
    co_return account;
}

} // namespace

QCoro::Task<std::optional<bool>> enabledWhenSetUp()
{
    // Without a service that was set up (no notification server answered, say) there is
    // nothing the user could switch on.
    const NotificationService& service = NotificationService::instance();
    // Checked first because notificationsEnabled answers false before the set-up, which the caller
    // could not tell from a permission the user refused.
    if (!service.plugin() || !service.initialized())
        co_return std::nullopt;
    auto asking = notificationsEnabled();
    const bool enabled = co_await std::move(asking);
    co_return enabled;
}

QCoro::Task<void> initWithoutForce()
{
    auto starting = initLocalNotifications(false);
    co_await std::move(starting);
}

QCoro::Task<void> markShownById(QString id)
{
    auto marking = markStoredNotificationShown(std::move(id));
    co_await std::move(marking);
}

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

LocalNotifications* NotificationService::plugin() const
{
    // Looked up on every call instead of being kept, so the service never holds a plugin pointer
    // of its own.
    return platformService<LocalNotifications>();
}

void NotificationService::resetForTesting()
{
    m_initialized = false;
    m_initializing = false;
}

QCoro::Task<void> initLocalNotifications(bool force)
{
    NotificationService& service = NotificationService::instance();
    // A call made while another set-up is still waiting returns at once; its completion does not
    // mean that the service is ready.
    if (service.m_initialized || service.m_initializing)
        co_return;
    const auto preferences = preferenceStore();
    // Without a preference store the policy counts as not accepted.
    const bool agreed = preferences && preferences->getBool(QString::fromLatin1(kPrivacyPolicyAgreedKey)).value_or(false);
    if (!agreed && !force)
        co_return;
    LocalNotifications* plugin = service.plugin();
    if (!plugin)
        co_return;
    // Set before the first suspension, so that a second call arriving during the wait cannot
    // initialise the plugin again.
    service.m_initializing = true;
    try {
        auto starting = plugin->initialize(&handleNotificationClick);
        const std::optional<bool> answer = co_await std::move(starting);
        // No answer counts as a refusal. The flag then stays false, and a later call may try
        // again.
        service.m_initialized = answer.value_or(false);
    } catch (...) {
        logDebug(QStringLiteral("Local notifications could not be set up: ")
                 + describeException(std::current_exception()));
    }
    // Reached after a failure too, since the catch above swallows it; otherwise one failed attempt
    // would block all later ones.
    service.m_initializing = false;
}

QCoro::Task<bool> notificationsEnabled()
{
    const NotificationService& service = NotificationService::instance();
    if (!service.initialized())
        co_return false;
    LocalNotifications* plugin = service.plugin();
    if (!plugin)
        co_return true;
    try {
        auto asking = plugin->permissionsEnabled();
        const std::optional<bool> answer = co_await std::move(asking);
        co_return answer.value_or(true);
    } catch (...) {
        co_return true;
    }
}

Json readStoredNotifications()
{
    const auto preferences = preferenceStore();
    const std::optional<QString> text =
        preferences ? preferences->getString(QString::fromLatin1(kStoredNotificationsKey)) : std::nullopt;
    const std::optional<Json> stored = text ? parseJsonOrNone(toUtf8String(*text)) : std::nullopt;
    return stored && stored->is_object() ? *stored : Json::object();
}

QCoro::Task<void> writeStoredNotifications(Json stored)
{
    const auto preferences = preferenceStore();
    if (!preferences)
        co_return;
    auto writing = preferences->setString(QString::fromLatin1(kStoredNotificationsKey), toQString(stored.dump()));
    co_await std::move(writing);
}

// Reads the stored map, selects, and writes the map back before handing out the items. A malformed
// list throws ahead of the write, so the saved map stays as it was.
QCoro::Task<std::vector<Json>> selectConfiguredNotifications(QString listText)
{
    try {
        Json stored = readStoredNotifications();
        NotificationSelectionInput input;
        input.appVersion = appIdentity().version;
        // Declared outside the branch because the matcher below keeps a raw pointer into this
        // account, which has to live until the selection is done.
        HeadlessAccount headless;
        if (runningHeadless()) {
            auto loading = headlessAudience();
            headless = co_await std::move(loading);
            // The background run's account model is the app's UserModel (see the app root).
            const auto* model = static_cast<const UserModel*>(headless.model.get());
            input.audienceMatches = [model](const QString& token) {
                return model ? audienceTokenMatches(token, model) : audienceTokenMatches(token, nullptr);
            };
        } else {
            // The app's account model is fetched for each token rather than captured once.
            input.audienceMatches = [](const QString& token) { return audienceTokenMatches(token, appUserModel()); };
        }
        input.nowMs = clock().nowMs();
        NotificationSelection selection = selectNotifications(listText, std::move(stored), input);
        auto writing = writeStoredNotifications(std::move(selection.stored));
        // If the write throws, the catch below returns no items, so nothing is scheduled whose
        // selection failed to be saved that way.
        co_await std::move(writing);
        co_return std::move(selection.items);
    } catch (const NotificationListError& error) {
        logDebug(QStringLiteral("Configured notifications not selected: %1 (item %2)")
                     .arg(QString::fromUtf8(error.what()))
                     .arg(error.position()));
    } catch (...) {
        logDebug("Configured notifications not selected: an unexpected failure");
    }
    co_return std::vector<Json>{};
}

// The order matters throughout: permission, selection, withdrawal, scheduling. Each step relies on
// what the one before it has stored or removed.
QCoro::Task<void> scheduleConfiguredNotifications()
{
    const std::optional<QString> listText = RemoteConfig::value(QStringLiteral("notification_list"));
    if (!listText)
        co_return;
    // Asked before the selection, which records immediate items as selected: without permission
    // they would be used up and never appear.
    auto asking = notificationsEnabled();
    const bool enabled = co_await std::move(asking);
    if (!enabled)
        co_return;
    auto selecting = selectConfiguredNotifications(*listText);
    const std::vector<Json> items = co_await std::move(selecting);

    const auto preferences = preferenceStore();
    const std::optional<QString> launchText =
        preferences ? preferences->getString(QString::fromLatin1(kAppLaunchTimeKey)) : std::nullopt;
    const std::optional<DateTime> launch = launchText ? tryParseDateTime(*launchText) : std::nullopt;
    // Delays count from the saved launch time, or from now when it is absent or unreadable.
    const qint64 baseMs = launch ? launch->millisecondsSinceEpoch() : clock().nowMs();

    LocalNotifications* plugin = NotificationService::instance().plugin();
    if (!plugin)
        co_return;
    // Every delayed notification selected before is withdrawn, and all withdrawals finish
    // before anything is scheduled again: a late one would remove the fresh schedule.
    std::vector<QCoro::Task<void>> cancellations;
    // Read again after the selection has saved the map, so it covers delayed items chosen just now
    // as well as those of earlier runs that have since left the list or been switched off.
    const Json stored = readStoredNotifications();
    for (const auto& [key, value] : stored.items()) {
        if (value == Json(true))
            cancellations.push_back(plugin->cancel(parseInteger(toQString(key)).value_or(0)));
    }
    // A withdrawal that fails is logged and does not keep the others from being awaited.
    for (QCoro::Task<void>& cancellation : cancellations) {
        try {
            co_await std::move(cancellation);
        } catch (...) {
            logDebug("A configured notification could not be withdrawn");
        }
    }

    const qint64 nowMs = clock().nowMs();
    // Seconds from now until 30 s after the base time, and 0 once that has passed. Ten seconds
    // after launch this is 20, so the first immediate item comes 25 s from now and the next 30 s
    // from now; a minute after launch they come in 5 s and 10 s.
    qint64 offset = std::max<qint64>(0, (baseMs + 30'000 - nowMs) / 1000);
    for (const Json& item : items) {
        if (!item.contains("delay_time")) {
            // Keeps immediate items five seconds apart. The step is taken even when the service
            // then refuses the item.
            offset += 5;
            auto scheduling = scheduleAt(plugin, item, nowMs + offset * 1000);
            const bool scheduled = co_await std::move(scheduling);
            // The event is logged when the service accepts the schedule, not when the notification
            // appears.
            if (scheduled)
                logNotificationEvent(QStringLiteral("notification_show"),
                                     Json{{"id", item.value("notificationId", Json())}, {"title", item.value("title", Json())}});
            continue;
        }
        // A null count has no integer text and becomes 7, in whatever unit the item names: "hours"
        // gives 7 hours, no unit gives 7 days. Indexing the const item relies on the contains
        // check above, since the key has to exist.
        const qint64 count = parseInteger(textForm(item["delay_time"])).value_or(7);
        const qint64 atMs = baseMs + delayMs(count, unitSeconds(textOrEmpty(item.value("delay_unit", Json()))));
        // The time can already be past when the last launch is long ago: launched ten days back, a
        // delay of 7 days is skipped.
        if (atMs <= nowMs)
            continue;
        auto scheduling = scheduleAt(plugin, item, atMs);
        const bool scheduled = co_await std::move(scheduling);
        (void)scheduled;
    }
}

// Returns without waiting: the link is opened in a spawned task that gets its own copy of the
// payload. A missing id is reported as 0.
void handleNotificationClick(NotificationResponse response)
{
    if (!response.payload || response.payload->isEmpty())
        return;
    spawn(openClickedPayload(*response.payload, response.id.value_or(0)));
}

QCoro::Task<void> handleNotificationLaunch()
{
    LocalNotifications* plugin = NotificationService::instance().plugin();
    if (!plugin)
        co_return;
    try {
        auto asking = plugin->launchDetails();
        const std::optional<engine::plugins::NotificationLaunchDetails> details = co_await std::move(asking);
        // Launch details are also available for an ordinary start, so both the flag and a response
        // are needed before this counts as a click.
        if (details && details->launchedByNotification && details->response)
            handleNotificationClick(*details->response);
    } catch (...) {
        logDebug("The launch details of local notifications could not be read");
    }
}

QCoro::Task<void> markStoredNotificationShown(std::optional<QString> id)
{
    if (!id || id->isEmpty())
        co_return;
    Json stored = readStoredNotifications();
    // The key comes from the same conversion that selectNotifications uses, so both find the same
    // entry. The false holds back immediate items only; a delayed item with this id can still be
    // selected.
    stored[std::to_string(notificationIdOfText(*id))] = false;
    auto writing = writeStoredNotifications(std::move(stored));
    co_await std::move(writing);
}

MessageDialogOptions notificationPermissionDialogOptions(const QString& settingsLink,
                                                         const std::function<QString(const QString& key)>& text)
{
    MessageDialogOptions options;
    options.title = text(QStringLiteral("notification_permission_dialog_title"));
    options.message = text(QStringLiteral("notification_permission_dialog_text"));
    options.buttonLabel = text(QStringLiteral("cancel"));
    if (!settingsLink.isEmpty()) {
        // The button's value "settings" is the answer that showNotificationPermissionDialog
        // compares with, so the two texts have to stay equal.
        options.extraAction =
            MessageDialogOptions::ExtraAction{text(QStringLiteral("ios_settings")), RouteValue(QStringLiteral("settings"))};
    }
    return options;
}

QCoro::Task<void> showNotificationPermissionDialog(NavigationContext context)
{
    const QString settingsLink = hostSeams().settings().notificationSettingsLink();
    const auto text = [](const QString& key) {
        const auto& translate = shellSeams().translate;
        // Without a translator the key itself is shown.
        return translate ? translate(key, std::nullopt) : key;
    };
    auto showing = showMessageDialog(std::move(context), notificationPermissionDialogOptions(settingsLink, text));
    const RouteValue answer = co_await std::move(showing);
    // Any other way of closing the dialog opens nothing. The settings button exists only when the
    // link is not empty, so this answer implies a link.
    if (answer == RouteValue(QStringLiteral("settings")))
        spawn(openUrl(settingsLink));
}

} // namespace velmor::app
