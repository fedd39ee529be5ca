/*
 * Refreshes the configuration while no interface need be up, on events from the background-fetch
 * service, the foreground task or a push message. The first two end in backgroundFetchTask, which
 * sets up services and throwaway models, records the run and, when a refresh is due, tries one
 * host after another until a load succeeds. A push message marks its notification as shown and
 * spawns a plain configuration load. The models come through backgroundSeams, whose hooks must be
 * set before a run starts; registerBackgroundEntryPoints ties the entry points to the services.
 */
#include "app/main/background_tasks.h"

#include "app/foundation/async/no_work.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/main/app_context_wiring.h"
#include "app/shell/desktop/desktop_plugins.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/desktop/toolkit_binding.h"
#include "app/main/register_services.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_hosts.h"
#include "velmor/engine/plugins/background_tasks.h"

namespace velmor::app {

namespace {

DateTime localNow()
{
    // Read from the app's clock, so whatever sets that clock also sets when a refresh is due. A
    // time that cannot be represented becomes a default DateTime.
    return DateTime::fromMillisecondsSinceEpoch(clock().nowMs(), false).value_or(DateTime());
}

std::shared_ptr<Preferences> preferences()
{
    return serviceLocator().get<Preferences>();
}

// Leans towards loading: without a store, a stored time or a readable one, the configuration is
// due. A stored time equal to now is due as well; only a later one holds the load back.
bool configurationDue()
{
    const auto store = preferences();
    const std::optional<QString> next = store ? store->getString(QStringLiteral("nextConfig")) : std::nullopt;
    if (!next)
        return true;
    const std::optional<DateTime> at = tryParseDateTime(*next);
    return !at || !(*at > localNow());
}

} // namespace

// Gives the hosts in the order they are tried: the current one, an admin's stored one, then the
// saved list. Empty and repeated hosts are left out, so current "a" with saved "b" and "a" gives
// "a", "b". The session and the saved lists must be loaded first, or the role and the list are not
// known yet.
QStringList backgroundHostsToTry(const HeadlessAccount& account)
{
    QStringList hosts;
    const auto add = [&hosts](const QString& host) {
        if (!host.isEmpty() && !hosts.contains(host))
            hosts.push_back(host);
    };
    add(ApiHosts::currentHost());
    if (account.hasRole && account.hasRole(QStringLiteral("admin"))) {
        const auto store = preferences();
        if (store)
            add(store->getString(QStringLiteral("host")).value_or(QString()));
    }
    for (const QString& host : backgroundSeams().savedHosts())
        add(host);
    return hosts;
}

namespace {

QCoro::Task<void> loadConfigurationAfterNotifications()
{
    (void)co_await RemoteConfig::load();
}

// The background-fetch service's event, as the headless task takes it.
QCoro::Task<void> runHeadlessTask(engine::plugins::BackgroundFetchEvent event)
{
    auto running = backgroundFetchHeadlessTask(BackgroundFetchEvent{std::move(event.taskId), event.timedOut});
    co_await std::move(running);
}

} // namespace

void ForegroundTaskHandler::onRepeatEvent()
{
    // Passing false leaves the refresh interval as it stands, even below 1 minute.
    spawn(backgroundFetchTask(QStringLiteral("foreground"), false));
}

// Joins the two first letters in lower case: "background" and "headless" give "bh", "foreground"
// and "headless" give "fh".
QString backgroundRunState(const QString& taskId, const QString& mode)
{
    return (taskId.left(1) + mode.left(1)).toLower();
}

// Cuts the fraction and the seconds: in "2024-05-01 10:20:30.123" the point is at 19, so the first
// 16 characters stay, "2024-05-01 10:20". A text with no point, or one before position 3, comes
// back whole.
QString lastRunText(const QString& previous)
{
    const qsizetype point = previous.indexOf(QLatin1Char('.'));
    if (point < 3)
        return previous;
    return previous.left(point - 3);
}

QCoro::Task<void> backgroundFetchHeadlessTask(BackgroundFetchEvent event)
{
    if (event.timedOut) {
        logDebug(QStringLiteral("[BackgroundFetch] Headless task timed-out: ") + event.taskId);
    } else {
        logDebug("[BackgroundFetch] Headless event received.");
        co_await backgroundFetchTask(QStringLiteral("background"));
    }
    // A timed-out event did no work but is reported as finished too, under the same task id.
    if (const auto service = desktopPlugin<engine::plugins::BackgroundFetch>())
        service->finish(event.taskId);
}

void foregroundTaskCallback()
{
    const auto service = desktopPlugin<engine::plugins::ForegroundTask>();
    if (!service)
        return;
    // The four callbacks share ownership of the handler, so it lives as long as the events that
    // hold them.
    const auto handler = std::make_shared<ForegroundTaskHandler>();
    engine::plugins::ForegroundTaskEvents events;
    events.onStart = [handler] { handler->onStart(); };
    events.onRepeatEvent = [handler] { handler->onRepeatEvent(); };
    events.onDestroy = [handler] { handler->onDestroy(); };
    events.onNotificationPressed = [handler] { handler->onNotificationPressed(); };
    service->setTaskHandler(std::move(events));
}

void registerBackgroundEntryPoints()
{
    if (const auto fetch = desktopPlugin<engine::plugins::BackgroundFetch>())
        fetch->registerHeadlessTask(&runHeadlessTask);
    if (const auto foreground = desktopPlugin<engine::plugins::ForegroundTask>())
        foreground->setTaskCallback(&foregroundTaskCallback);
}

QCoro::Task<void> firebaseMessagingBackgroundHandler(PushMessage message)
{
    // Only a message that shows a notification marks its id; the id may come as a number.
    if (!message.notification)
        co_return;
    QString id;
    if (const auto it = message.data.find("id"); it != message.data.end() && !it->is_null())
        id = textForm(*it);
    // A missing or null id is passed on as an empty text. The mark is awaited, while the
    // configuration load after it is only spawned and does not delay the handler's end.
    co_await backgroundSeams().markStoredNotificationShown(id);
    spawn(loadConfigurationAfterNotifications());
}

QCoro::Task<void> backgroundFetchTask(QString taskId, bool applyDefaultInterval)
{
    setRunningHeadless(true);
    connectAppContextSeams();
    if (applyDefaultInterval && RemoteConfig::refreshMinutes() < 1)
        RemoteConfig::setRefreshMinutes(RemoteConfig::kDefaultRefreshMinutes);
    ensureUiBindingInitialized();

    co_await registerServices();
    co_await setUpAppContext();

    BackgroundSeams& seams = backgroundSeams();
    const HeadlessAccount account = seams.createUserModel();
    // The three loads are started before the first is awaited, so their waits overlap. All are
    // done before the host list is built, which needs the role and the saved hosts.
    QCoro::Task<void> hostLists = seams.loadSavedHostLists();
    QCoro::Task<void> notifications = desktopSeams().initLocalNotifications();
    QCoro::Task<void> session = account.loadStoredSession ? account.loadStoredSession() : noWork();
    // Never read here; holding it keeps the language model alive until the run ends.
    const std::shared_ptr<void> localeModel = seams.createLocaleModel();
    co_await std::move(hostLists);
    co_await std::move(notifications);
    co_await std::move(session);

    const QString mode = QStringLiteral("headless");
    // Recorded ahead of the due check, so a run that loads nothing still counts.
    spawn(recordScheduledRun(taskId, mode));
    if (!configurationDue())
        co_return;

    RemoteConfig::LoadOptions options;
    options.state = backgroundRunState(taskId, mode);
    options.awaitNotifications = true;
    bool loaded = false;
    for (const QString& host : backgroundHostsToTry(account)) {
        options.host = host;
        const std::optional<ConfigLoadFailure> failure = co_await RemoteConfig::load(options);
        if (!failure) {
            loaded = true;
            break;
        }
    }
    // Also reached when there was no host to try at all.
    if (!loaded)
        co_await seams.runStartupOnceSilently();
}

QCoro::Task<void> recordScheduledRun(QString taskId, QString mode)
{
    const DateTime now = localNow();
    const QString key = taskId.toLower() + QStringLiteral("LastRun");
    const auto store = preferences();
    // Read before the new time overwrites it, since the report below needs the time of the run
    // before.
    const QString previous = store ? store->getString(key).value_or(QString()) : QString();
    if (store)
        (void)co_await store->setString(key, localDateTimeText(now));

    qint64 minutes = 0;
    // Whole minutes, the rest cut off: 90 seconds give 1. A first run or an unreadable time leaves
    // 0; the "value" parameter is what marks a first run.
    if (const std::optional<DateTime> before = tryParseDateTime(previous); before && !previous.isEmpty())
        minutes = (now.microsecondsSinceEpoch() - before->microsecondsSinceEpoch()) / 60'000'000;
    const QString type = taskId + QStringLiteral(" ") + (mode.isEmpty() ? QString() : QStringLiteral("- ") + mode);

    // The event is skipped when analytics is not ready; the run's time has been stored by then.
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>()) {
        Json parameters = Json::object();
        parameters["value"] = previous.isEmpty();
        parameters["type"] = type.toStdString();
        parameters["duration"] = minutes;
        parameters["last_run"] = lastRunText(previous).toStdString();
        co_await analytics->logEvent(QStringLiteral("scheduled_process_run"), std::move(parameters));
    }
    logDebug(QStringLiteral("[BackgroundFetch] Event ") + taskId.toLower() + QStringLiteral(": ") + type);
}

} // namespace velmor::app
