/*
 * Fills the slots of start-up, configuration, desktop and background code with the functions for
 * notifications, pictures and ads, and passes push messages from the platform to the app's
 * background handler. Platform plugins come from the service environment, which therefore has to
 * be set before these hooks are installed. Where a plugin is absent, the step that needs it is
 * skipped or receives null.
 */
#include "app/main/content_hooks.h"

#include "app/shell/html/cached_image.h"
#include "app/content/screens/ads/ad_overlay.h"
#include "app/content/screens/messages/in_app_message_page.h"
#include "app/content/model/notifications/notification_service.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/text/json.h"
#include "app/main/background_tasks.h"
#include "app/main/register_services.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/startup/startup_seams.h"
#include "app/connection/model/vpn_channel.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/image_cache.h"
#include "velmor/engine/plugins/push_messaging.h"

namespace velmor::app {
namespace {

// Looked up afresh on each call and not kept, so the answer follows the current service
// environment. Null means that there is no plugin registry or no image cache in it.
engine::plugins::ImageCache* imageCache()
{
    auto* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->plugin<engine::plugins::ImageCache>() : nullptr;
}

// A failed prefetch is the cache's matter: the picture is fetched again when it is shown.
QCoro::Task<void> precacheQuietly(engine::plugins::ImageCache* cache, QString url)
{
    auto precaching = cache->precache(std::move(url));
    const bool kept = co_await std::move(precaching);
    (void)kept;
}

engine::plugins::PushMessaging* pushMessaging()
{
    auto* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->plugin<engine::plugins::PushMessaging>() : nullptr;
}

// Translates the engine's message into the app's own type, then waits for the app's handler, so
// this task ends only when the handling has ended.
QCoro::Task<void> handlePushInBackground(engine::plugins::PushMessageData message)
{
    PushMessage push;
    // The data passes through the engine's value type to become JSON. Anything but a JSON object
    // is dropped, and push.data keeps its default.
    const Json data = fromEncodable(engine::EncodableValue(message.data));
    if (data.is_object())
        push.data = data;
    // A message that carries only data has no title or body, so the notification part is left
    // unset.
    if (message.notification)
        push.notification = PushNotification{message.notification->title, message.notification->body};
    auto handling = firebaseMessagingBackgroundHandler(std::move(push));
    co_await std::move(handling);
}

} // namespace

void registerPushBackgroundHandler()
{
    if (auto* push = pushMessaging())
        push->onBackgroundMessage(&handlePushInBackground);
}

// Start-up calls this before it starts the local notifications, and installContentHooks calls it
// again. The second call assigns the same functions, so the order of the two does not matter.
void installNotificationHooks()
{
    desktopSeams().initLocalNotifications = &initWithoutForce;
    desktopSeams().handleNotificationLaunch = &handleNotificationLaunch;
    startupSeams().initLocalNotifications = &initLocalNotifications;
    startupSeams().notificationsEnabled = &enabledWhenSetUp;
    startupSeams().showNotificationPermissionDialog = &showNotificationPermissionDialog;
    configSeams().scheduleConfiguredNotifications = &scheduleConfiguredNotifications;
    backgroundSeams().markStoredNotificationShown = &markShownById;
    registerPushBackgroundHandler();
}

void installContentHooks()
{
    installInAppMessagePages();
    setContentImageCache(imageCache());
    // The URL arrives by reference but the spawned coroutine takes its own copy, because it can
    // still be running after the caller's string is gone.
    localeSeams().prefetchImage = [](const QString& url) {
        if (auto* cache = imageCache())
            spawn(precacheQuietly(cache, url));
    };
    installNotificationHooks();
    // The launch ad is awaited by the start-up, which sits above the ads' room.
    startupSeams().showPlacementAd = &showPlacementAd;
}

} // namespace velmor::app
