// The flows of the walk: what a user does through the interface, by taps on items found by
// their objectName, each step a check of the report.
#include "tests/walk/walk.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace velmor::walk {

// Connect and disconnect by taps on the home page's button, in the tunnel mode this run has.
void Walk::flowConnect(const QString& mode)
{
    const QString prefix = QStringLiteral("flow:connect/") + m_options.look + QStringLiteral("/en/") + mode;
    openRoute(QString());
    settle();
    QQuickItem* home = findSeen(m_window, QStringLiteral("homePage"));
    QObject* state = home ? home->property("pageState").value<QObject*>() : nullptr;
    const auto word = [state] { return state ? state->property("statusWord").toString() : QString(); };
    check(prefix + QStringLiteral("/disconnected"), word() == QLatin1String("disconnected"),
          QStringLiteral("the home page says \"%1\" before the tap").arg(word()));
    tap(findSeen(m_window, QStringLiteral("connect_button")));
    const bool connected = waitFor([&] { return word() == QLatin1String("connected"); }, 60s);
    check(prefix + QStringLiteral("/connected"), connected, QStringLiteral("after the tap: \"%1\"").arg(word()));
    settle();
    if (!connected)
        return;
    QQuickItem* button = findSeen(m_window, QStringLiteral("connect_button"));
    if (!button) {
        // Something opened over the home page after connecting: back to it.
        openRoute(QString());
        settle();
        button = findSeen(m_window, QStringLiteral("connect_button"));
    }
    tap(button);
    const bool disconnected = waitFor([&] { return word() == QLatin1String("disconnected"); }, 30s);
    check(prefix + QStringLiteral("/disconnected-again"), disconnected, QStringLiteral("after the second tap: \"%1\"").arg(word()));
    settle();
}

} // namespace velmor::walk
