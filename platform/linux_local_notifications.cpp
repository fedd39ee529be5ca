/*
 * Keeps a map of scheduled notifications, mirrors it to a JSON file and gives each entry a timer
 * that hands it to the desktop notifier when due. Scheduling works only after initialize() has
 * found a server, loaded the file and armed what it held. When shown, an entry leaves m_pending
 * and its payload goes to m_shownPayloads, where it stays until the notification is closed or
 * cancelled. The id is the key of both maps, and in decimal it is also the notifier's key and the
 * JSON member name.
 */
#include "platform/linux_local_notifications.h"

#include "app/foundation/async/completer.h"
#include "platform/app_window.h"
#include "platform/json_file.h"

#include <QLoggingCategory>

#include <limits>

namespace velmor::platform {
namespace {

Q_LOGGING_CATEGORY(localNotificationsLog, "velmor.platform.notifications")

using engine::plugins::ScheduledNotification;
using Json = nlohmann::ordered_json;

bool fitsInt32(std::int64_t id)
{
    return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

// The id is not in the entry: storePending() writes it as the member name, and entryOf() reads it
// back from there.
Json entryJson(const ScheduledNotification& notification)
{
    return Json{{"title", notification.title.toStdString()},
                {"body", notification.body.toStdString()},
                {"at", notification.atMs},
                {"payload", notification.payload.toStdString()}};
}

std::optional<ScheduledNotification> entryOf(const std::string& key, const Json& entry)
{
    try {
        std::size_t used = 0;
        const long long id = std::stoll(key, &used);
        // stoll stops at the first character that is no digit, so "12x" would pass as 12 without
        // the length check.
        if (used != key.size() || !fitsInt32(id) || !entry.is_object())
            return std::nullopt;
        ScheduledNotification notification;
        notification.id = id;
        notification.title = QString::fromStdString(entry.at("title").get<std::string>());
        notification.body = QString::fromStdString(entry.at("body").get<std::string>());
        notification.atMs = entry.at("at").get<std::int64_t>();
        notification.payload = QString::fromStdString(entry.at("payload").get<std::string>());
        return notification;
    } catch (const std::exception&) {
        // A key that is no number or overflows, a missing member and a member of the wrong type
        // all throw; such an entry is skipped and the others still load.
        return std::nullopt;
    }
}

} // namespace

LinuxLocalNotifications::LinuxLocalNotifications(QString pendingFile, QDBusConnection bus)
    : m_pendingFile(std::move(pendingFile)),
      m_bus(std::move(bus))
{
}

LinuxLocalNotifications::~LinuxLocalNotifications() = default;

QCoro::Task<std::optional<bool>> LinuxLocalNotifications::initialize(TapHandler onTap)
{
    m_onTap = std::move(onTap);
    // A second call replaces the tap handler but keeps the notifier, so its signals are not
    // connected twice.
    if (!m_notifier) {
        m_notifier = std::make_unique<DesktopNotifier>(m_bus);
        connect(m_notifier.get(), &DesktopNotifier::actionInvoked, this, &LinuxLocalNotifications::onAction);
        connect(m_notifier.get(), &DesktopNotifier::closed, this,
                [this](const QString& key, DesktopNotifier::CloseReason) { onClosed(key); });
    }
    app::Completer<bool> answered;
    m_notifier->checkServer([answered](bool answer) mutable { answered.complete(answer); });
    const bool server = co_await answered;
    if (!server) {
        qCInfo(localNotificationsLog) << "no notification server answers; local notifications are off";
        co_return false;
    }
    m_initialized = true;
    loadPending();
    // What fell due while the client was closed is shown now only when it is at most a
    // minute late; older ones would only disturb with news of the past.
    const std::int64_t stale = app::clock().nowMs() - kLatestShown.count();
    // An entry due 59 seconds ago stays and is armed with no wait; one due 61 seconds ago is
    // dropped.
    const auto dropped = std::erase_if(m_pending, [stale](const auto& entry) { return entry.second.notification.atMs < stale; });
    if (dropped > 0)
        storePending();
    for (auto& [id, pending] : m_pending)
        arm(id);
    co_return true;
}

QCoro::Task<std::optional<bool>> LinuxLocalNotifications::permissionsEnabled()
{
    co_return m_initialized;
}

QCoro::Task<bool> LinuxLocalNotifications::zonedSchedule(ScheduledNotification notification)
{
    // The instant must lie ahead: one equal to the present millisecond is refused too.
    if (!m_initialized || !fitsInt32(notification.id) || notification.atMs <= app::clock().nowMs())
        co_return false;
    loadPending();
    // Copied out before the notification is moved from. An entry already waiting under this id is
    // replaced.
    const std::int64_t id = notification.id;
    m_pending[id] = Pending{std::move(notification), {}};
    storePending();
    arm(id);
    co_return true;
}

QCoro::Task<void> LinuxLocalNotifications::cancel(std::int64_t id)
{
    // Cancelling may come before initialize(). Without the load the erase would find nothing, and
    // the entry in the file would be armed later.
    loadPending();
    if (m_pending.erase(id) > 0)
        storePending();
    if (m_notifier && m_shownPayloads.erase(id) > 0)
        m_notifier->close(QString::number(id));
    co_return;
}

QCoro::Task<std::optional<engine::plugins::NotificationLaunchDetails>> LinuxLocalNotifications::launchDetails()
{
    co_return std::nullopt;
}

std::vector<std::int64_t> LinuxLocalNotifications::pendingIds() const
{
    std::vector<std::int64_t> ids;
    for (const auto& [id, pending] : m_pending)
        ids.push_back(id);
    return ids;
}

void LinuxLocalNotifications::loadPending()
{
    if (m_loaded)
        return;
    // Set before the read, so a missing or damaged file is tried once and then counts as empty.
    m_loaded = true;
    const JsonFileRead read = readJsonFile(m_pendingFile);
    if (read.status != FileStatus::Ok || !read.value.is_object())
        return;
    for (const auto& [key, entry] : read.value.items()) {
        if (const std::optional<ScheduledNotification> notification = entryOf(key, entry))
            m_pending.emplace(notification->id, Pending{*notification, {}});
    }
}

void LinuxLocalNotifications::storePending() const
{
    // The whole map is written each time. A failed write is only logged, and the schedules live on
    // in memory for this run.
    Json entries = Json::object();
    for (const auto& [id, pending] : m_pending)
        entries[std::to_string(id)] = entryJson(pending.notification);
    if (writeJsonFile(m_pendingFile, entries, /*ownerOnly=*/true) != FileStatus::Ok)
        qCWarning(localNotificationsLog) << "the scheduled notifications could not be kept in" << m_pendingFile;
}

void LinuxLocalNotifications::arm(std::int64_t id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // A past instant gives a wait of 0. One 60 hours ahead is reached in waits of 24, 24 and 12
    // hours, with showDue() arming the timer again after each part.
    const std::chrono::milliseconds wait{std::max<std::int64_t>(0, it->second.notification.atMs - app::clock().nowMs())};
    it->second.timer = app::clock().singleShot(std::min<std::chrono::milliseconds>(wait, kLongestWait),
                                               [this, id] { showDue(id); }, this);
}

void LinuxLocalNotifications::showDue(std::int64_t id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // True after a partial wait, or when the wall clock was set back meanwhile.
    if (it->second.notification.atMs > app::clock().nowMs()) {
        arm(id);
        return;
    }
    // Copied because the erase destroys the entry. The file is rewritten before the notification
    // is shown, so a crash in between loses it rather than showing it again at the next start.
    const ScheduledNotification notification = it->second.notification;
    m_pending.erase(it);
    storePending();
    m_shownPayloads[id] = notification.payload;
    m_notifier->show(DesktopNotification{QString::number(id), notification.title, notification.body,
                                         {{QStringLiteral("default"), QStringLiteral("Open")}}});
}

void LinuxLocalNotifications::onAction(const QString& key, const QString& action)
{
    bool isNumber = false;
    const std::int64_t id = key.toLongLong(&isNumber);
    if (!isNumber || action != QLatin1String("default") || !m_onTap)
        return;
    engine::plugins::NotificationResponse response;
    response.id = id;
    // Without a kept payload the tap is still reported, with the id alone.
    if (const auto shown = m_shownPayloads.find(id); shown != m_shownPayloads.end())
        response.payload = shown->second;
    // A tap while the client sits in the tray brings its window back to show what was tapped.
    restoreWindows();
    m_onTap(response);
}

void LinuxLocalNotifications::onClosed(const QString& key)
{
    bool isNumber = false;
    const std::int64_t id = key.toLongLong(&isNumber);
    if (isNumber)
        m_shownPayloads.erase(id);
}

} // namespace velmor::platform
