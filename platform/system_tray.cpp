/*
 * Shows a tray icon with a menu through Qt's widgets and passes clicks on to the listeners. Each
 * setter first calls ensureIcon, which makes the menu and the icon together once; only setIcon
 * shows the icon, so a tooltip or menu may be set before it. Activations of the icon and choices
 * from the menu arrive as Qt signals and end in m_listeners.
 */
#include "platform/system_tray.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMenu>

#include <algorithm>
#include <stdexcept>

namespace velmor::platform {

SystemTray::SystemTray() : SystemTray(Config{}) {}

SystemTray::SystemTray(Config config) : m_config(std::move(config)) {}

// The icon goes before the menu it refers to.
SystemTray::~SystemTray()
{
    m_icon.reset();
    m_menu.reset();
}

bool SystemTray::isAvailable() const
{
    // The configured answer wins, even without an application; otherwise Qt is asked only once a
    // GUI application exists.
    if (m_config.available)
        return m_config.available();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTray::ensureIcon()
{
    if (m_icon)
        return;
    // Thrown before anything is made, so a later call under a QApplication can still succeed.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("the tray needs a widget application");
    m_menu = std::make_unique<QMenu>();
    m_icon = std::make_unique<QSystemTrayIcon>();
    // The icon does not take ownership of the menu, so m_menu has to outlive it.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &SystemTray::reportActivation);
}

QString SystemTray::resolveIconPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (QFileInfo::exists(path))
        return path;
    // Only a relative path is tried as a resource: "img/a.png" becomes ":/img/a.png". A file of
    // that name under the working directory has already won.
    if (!path.startsWith(QLatin1Char(':')) && !path.startsWith(QLatin1Char('/'))) {
        const QString resource = QStringLiteral(":/") + path;
        if (QFileInfo::exists(resource))
            return resource;
    }
    return {};
}

QCoro::Task<void> SystemTray::setIcon(QString path)
{
    ensureIcon();
    const QString file = resolveIconPath(path);
    if (file.isEmpty())
        throw std::runtime_error("no tray icon at " + path.toStdString());
    // Both checks come before the icon is touched, so a bad path leaves the earlier picture in
    // place.
    QImageReader reader(file);
    if (!reader.canRead())
        throw std::runtime_error("the tray icon at " + path.toStdString() + " is not an image");
    m_icon->setIcon(QIcon(file));
    // An icon without a picture cannot be shown; with one it stays shown from now on.
    if (isAvailable())
        m_icon->show();
    co_return;
}

QCoro::Task<void> SystemTray::setToolTip(QString text)
{
    ensureIcon();
    m_icon->setToolTip(text);
    co_return;
}

QCoro::Task<void> SystemTray::setContextMenu(std::vector<engine::plugins::TrayMenuItem> items)
{
    ensureIcon();
    // Clearing deletes the actions the menu owns, and their connections with them, so old ids are
    // no longer reported.
    m_menu->clear();
    for (const auto& item : items) {
        if (item.kind == engine::plugins::TrayMenuItem::Kind::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.label);
        action->setEnabled(item.enabled);
        action->setData(item.id);
        // Copied because the lambda runs long after items is gone.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { reportClick(id); });
    }
    co_return;
}

QCoro::Task<void> SystemTray::popUpContextMenu()
{
    // The menu is set on the icon, and the desktop opens it on a right click.
    ensureIcon();
    co_return;
}

void SystemTray::addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener)
{
    m_listeners.add(std::move(listener));
}

void SystemTray::removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener)
{
    m_listeners.remove(listener);
}

void SystemTray::reportActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        m_listeners.tell([](engine::plugins::TrayEventListener& listener) { listener.onTrayIconMouseDown(); });
        break;
    case QSystemTrayIcon::Context:
        m_listeners.tell([](engine::plugins::TrayEventListener& listener) { listener.onTrayIconRightMouseDown(); });
        break;
    // These reasons tell the listeners nothing; only a plain click and a context request are
    // passed on.
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void SystemTray::reportClick(int id)
{
    m_listeners.tell([id](engine::plugins::TrayEventListener& listener) { listener.onTrayMenuItemClick(id); });
}

} // namespace velmor::platform
