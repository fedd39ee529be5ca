/*
 * Sends notifications to the session's D-Bus server and maps its answers and signals back to the
 * callers' keys. There is one Entry per key; while a Notify call is under way, a later show() or
 * close() for that key is parked in its entry. The reply handler in send() stores the id the
 * server gave and then carries out what was parked. That id is what a replacement and close() name
 * to the server, and what keyOf() matches incoming signals against.
 */
#include "platform/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace velmor::platform {

Q_LOGGING_CATEGORY(lcNotifications, "velmor.platform.notifications")

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        qCWarning(lcNotifications) << "no D-Bus session: notifications cannot be shown";
        return;
    }
    // The slots are looked up by these signature strings at run time, so renaming a slot or
    // changing its parameters breaks delivery without a compile error.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::checkServer(std::function<void(bool)> done)
{
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notificationsCall(QStringLiteral("GetServerInformation"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* call) {
        // Deleted later, not at once, because the watcher is still emitting the signal that runs
        // this handler.
        call->deleteLater();
        const bool answered = !call->isError();
        if (!answered)
            qCWarning(lcNotifications) << "no notification service answers:" << call->error().message();
        done(answered);
    });
}

void DesktopNotifier::show(const DesktopNotification& notification)
{
    Entry& entry = m_entries[notification.key];
    // A newer show() cancels a close() that was waiting for the id.
    entry.closeWhenShown = false;
    if (entry.sending) {
        // Its id is on the way: this one replaces it once the id is known.
        entry.next = notification;
        return;
    }
    // A replaces-id of 0 asks the server for a new notification.
    send(notification, entry.id.value_or(0));
}

void DesktopNotifier::send(const DesktopNotification& notification, uint replacesId)
{
    Entry& entry = m_entries[notification.key];
    entry.sending = true;
    QStringList actions;
    // The server takes a flat list of key and label in turn: {{"default", "Open"}} becomes
    // "default", "Open".
    for (const auto& [action, label] : notification.actions)
        actions << action << label;
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    // Order and types must match the Notify signature; the empty string is the icon, and -1 leaves
    // the display time to the server.
    call << QStringLiteral("VelmorVPN") << replacesId << QString() << notification.title << notification.body << actions
         << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key = notification.key](QDBusPendingCallWatcher* pending) {
        pending->deleteLater();
        const QDBusPendingReply<uint> reply = *pending;
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        // Cleared before any signal goes out, so a slot that calls show() sends at once instead of
        // parking.
        found->sending = false;
        if (reply.isError()) {
            qCWarning(lcNotifications).noquote()
                << "notification" << key << "not shown: no notification service answers:" << reply.error().message();
            found->id.reset();
            // Taken out before the signal, since a slot may call show() or close() and change the
            // entry.
            const std::optional<DesktopNotification> next = std::exchange(found->next, std::nullopt);
            emit failed(key, reply.error().message());
            if (next)
                show(*next);
            return;
        }
        found->id = reply.value();
        const uint id = reply.value();
        emit shown(key, id);
        // Slots of shown() may have added or erased entries, which invalidates the iterator, so
        // the key is looked up again.
        found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        if (found->next) {
            send(*std::exchange(found->next, std::nullopt), id);
        } else if (found->closeWhenShown) {
            // For example, show() then close() before the reply: close() only sets the flag, the
            // reply brings id 12, and CloseNotification(12) goes out here.
            found->closeWhenShown = false;
            close(key);
        }
    });
}

void DesktopNotifier::close(const QString& key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    if (found->sending) {
        // The parked notification is dropped too, or it would appear after the close.
        found->next.reset();
        found->closeWhenShown = true;
        return;
    }
    if (!found->id)
        return;
    QDBusMessage call = notificationsCall(QStringLiteral("CloseNotification"));
    call << *found->id;
    // Sent without waiting for a reply; the entry stays until NotificationClosed arrives.
    m_bus.call(call, QDBus::NoBlock);
}

std::optional<uint> DesktopNotifier::serverId(const QString& key) const
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? std::nullopt : found->id;
}

QString DesktopNotifier::keyOf(uint id) const
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // An entry without an id matches nothing. A null key means the id is not ours.
        if (it->id == id)
            return it.key();
    }
    return QString();
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    // Other programs' notifications come on the same bus signal: only ours are passed on.
    const QString key = keyOf(id);
    if (!key.isNull())
        emit actionInvoked(key, action);
}

void DesktopNotifier::onNotificationClosed(uint id, uint reason)
{
    const QString key = keyOf(id);
    if (key.isNull())
        return;
    auto found = m_entries.find(key);
    found->id.reset();
    // Kept while a replacement is being sent, because the reply handler needs the entry to store
    // the new id.
    if (!found->sending && !found->next)
        m_entries.erase(found);
    // A reason outside 1 to 4, such as 7, becomes Undefined.
    const auto known = reason >= 1 && reason <= 4 ? static_cast<CloseReason>(reason) : CloseReason::Undefined;
    emit closed(key, known);
}

} // namespace velmor::platform
