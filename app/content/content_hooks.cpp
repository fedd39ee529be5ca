/*
 * Connects the content code to the rest of the app: message pages, the picture cache, the language
 * model's prefetch and the notifications.
 */
#include "app/content/content_hooks.h"

#include "app/content/html/cached_image.h"
#include "app/content/messages/in_app_message_page.h"
#include "app/content/notifications/notification_service.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/services/register_services.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/image_cache.h"

namespace velmor::app {
namespace {

// Null when there is no plugin registry or it holds no image cache.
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

} // namespace

void installContentHooks()
{
    installInAppMessagePages();
    setContentImageCache(imageCache());
    // Looks the cache up at each prefetch instead of capturing it. The coroutine takes the address
    // by value, since it can outlive this call.
    localeSeams().prefetchImage = [](const QString& url) {
        if (auto* cache = imageCache())
            spawn(precacheQuietly(cache, url));
    };
    installNotificationHooks();
}

} // namespace velmor::app
