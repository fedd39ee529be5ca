/*
 * Plays the desktop plugins in memory. A journalled operation first adds its line to the shared
 * journal, then throws if the test told it to fail, and only then changes the state the getters
 * read, so a failed call is on record but leaves the earlier state alone. The tray and the window
 * do the first two steps in record(), the clipboard and device information in line. Most
 * operations are coroutines, whose exceptions reach the caller when it awaits the task.
 */
#include "tests/foundation/desktop/fake_desktop_plugins.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::app::fakes {

namespace {

// QSize(800, 600) gives "800x600"; a default QSize gives "-1x-1".
QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

// The argument is already part of call: setIcon("a.png") is journalled as "tray.setIcon a.png"
// and, while failing, throws "tray failed at setIcon a.png".
void FakeTray::record(const QString& call)
{
    m_journal->push_back(QStringLiteral("tray.") + call);
    if (m_failing)
        throw std::runtime_error("tray failed at " + call.toStdString());
}

QCoro::Task<void> FakeTray::setIcon(QString path)
{
    record(QStringLiteral("setIcon ") + path);
    m_icon = path;
    co_return;
}

QCoro::Task<void> FakeTray::setToolTip(QString text)
{
    record(QStringLiteral("setToolTip ") + text);
    m_toolTip = text;
    co_return;
}

QCoro::Task<void> FakeTray::setContextMenu(std::vector<engine::plugins::TrayMenuItem> items)
{
    // The journal line does not carry the items; menu() or menuLabels() shows them.
    record(QStringLiteral("setContextMenu"));
    m_menu = std::move(items);
    co_return;
}

QCoro::Task<void> FakeTray::popUpContextMenu()
{
    record(QStringLiteral("popUpContextMenu"));
    co_return;
}

void FakeTray::addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener)
{
    // This is no coroutine, so while failing it throws straight into the caller. A listener added
    // twice is held twice.
    record(QStringLiteral("addListener"));
    m_listeners.push_back(std::move(listener));
}

void FakeTray::removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener)
{
    // Drops each entry with this pointer, so one call undoes repeated adds, and an unknown
    // listener changes nothing. It is neither journalled nor affected by m_failing.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

QStringList FakeTray::menuLabels() const
{
    QStringList labels;
    for (const auto& item : m_menu)
        labels.push_back(item.kind == engine::plugins::TrayMenuItem::Kind::Separator ? QStringLiteral("-")
                                                                                     : item.label);
    return labels;
}

void FakeWindowManager::record(const QString& operation, const QString& argument)
{
    // An empty argument leaves no trailing space: show() gives "window.show", setSize() gives
    // "window.setSize 800x600".
    m_journal->push_back(QStringLiteral("window.") + operation
                         + (argument.isEmpty() ? QString() : QStringLiteral(" ") + argument));
    // Compares the whole operation name without its argument, so "setSize" fails for any size
    // while setMinimumSize() still works.
    if (m_failing.contains(operation))
        throw std::runtime_error("window manager failed at " + operation.toStdString());
}

QCoro::Task<void> FakeWindowManager::ensureInitialized()
{
    record(QStringLiteral("ensureInitialized"));
    co_return;
}

QCoro::Task<void> FakeWindowManager::setSize(QSize size, bool)
{
    // The animate flag is dropped, and the size is not held to the minimum or maximum.
    record(QStringLiteral("setSize"), sizeText(size));
    m_size = size;
    co_return;
}

QCoro::Task<void> FakeWindowManager::setMinimumSize(QSize size)
{
    record(QStringLiteral("setMinimumSize"), sizeText(size));
    m_minimum = size;
    co_return;
}

QCoro::Task<void> FakeWindowManager::setMaximumSize(QSize size)
{
    record(QStringLiteral("setMaximumSize"), sizeText(size));
    m_maximum = size;
    co_return;
}

QCoro::Task<void> FakeWindowManager::show()
{
    record(QStringLiteral("show"));
    m_visible = true;
    co_return;
}

QCoro::Task<void> FakeWindowManager::hide()
{
    record(QStringLiteral("hide"));
    m_visible = false;
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isVisible()
{
    // A query is journalled too, so it counts in a test that compares the whole journal.
    record(QStringLiteral("isVisible"));
    co_return m_visible;
}

QCoro::Task<void> FakeWindowManager::setTitle(QString title)
{
    record(QStringLiteral("setTitle"), title);
    m_title = title;
    co_return;
}

QCoro::Task<void> FakeWindowManager::destroy()
{
    record(QStringLiteral("destroy"));
    m_destroyed = true;
    m_visible = false;
    co_return;
}

QCoro::Task<std::optional<QString>> FakeClipboard::text()
{
    m_journal->push_back(QStringLiteral("clipboard.text"));
    // The read is journalled before it waits, so a test can tell it has begun. Failure and text
    // are looked at after the wait: setFailing(true) and then release() makes a pending read
    // throw.
    if (m_hanging)
        co_await m_released;
    if (m_failing)
        throw std::runtime_error("the clipboard is locked");
    // A copy: co_return would move a member away.
    const std::optional<QString> text = m_text;
    co_return text;
}

QCoro::Task<void> FakeClipboard::setText(QString text)
{
    m_journal->push_back(QStringLiteral("clipboard.setText ") + text);
    // Writes ignore m_hanging, and a failed one keeps the old text.
    if (m_failing)
        throw std::runtime_error("the clipboard is locked");
    m_text = text;
    co_return;
}

QCoro::Task<engine::plugins::DeviceInfoRecord> FakeDeviceInfo::deviceInfo()
{
    m_journal->push_back(QStringLiteral("device.deviceInfo"));
    if (m_failing)
        throw std::runtime_error("the machine cannot be described");
    // A copy: co_return would move a member away.
    engine::plugins::DeviceInfoRecord record = m_record;
    co_return record;
}

std::optional<QString> FakeDeviceInfo::marketingName(const QString&) const
{
    // The model is ignored: the answer is what setMarketingName() last set, and nothing before
    // that.
    return m_marketingName;
}

engine::plugins::DeviceInfoRecord sampleDeviceRecord()
{
    engine::plugins::DeviceInfoRecord record;
    record.computerName = QStringLiteral("Ada's Laptop");
    record.model = QStringLiteral("ThinkPad X1 Carbon");
    record.systemGUID = QStringLiteral("0123456789abcdef0123456789abcdef");
    record.osVersion = QStringLiteral("Debian GNU/Linux 12 (Bookworm)");
    // The entries repeat the four fields, so a test that changes a field through record() has to
    // change its entry as well.
    record.entries = {{QStringLiteral("computerName"), record.computerName},
                      {QStringLiteral("model"), record.model},
                      {QStringLiteral("systemGUID"), *record.systemGUID},
                      {QStringLiteral("osVersion"), record.osVersion}};
    return record;
}

} // namespace velmor::app::fakes
