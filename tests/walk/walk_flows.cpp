// The flows of the walk: what a user does through the interface, by taps on items found by
// their objectName, each step a check of the report.
#include "tests/walk/walk.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace velmor::walk {

bool Walk::overlaid(QQuickItem* item)
{
    // The root navigator's dialogs lie over the overlay.
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (up->objectName() == QLatin1String("rootDialogs"))
            return false;
    }
    std::vector<QQuickItem*> entries;
    collect(m_window->contentItem(),
            [](QQuickItem* each) { return each->property("overlayKind").isValid() && seen(each); }, &entries);
    // An item of an entry lies under the entries after it only.
    auto above = entries.begin();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (*entry == item || (*entry)->isAncestorOf(item))
            above = entry + 1;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (auto entry = above; entry != entries.end(); ++entry) {
        std::vector<QQuickItem*> takers;
        collect(*entry,
                [&](QQuickItem* each) {
                    return each->isVisible() && each->isEnabled() && (each->acceptedMouseButtons() & Qt::LeftButton)
                           && shownRect(each).contains(centre);
                },
                &takers);
        if (!takers.empty())
            return true;
    }
    return false;
}

bool Walk::closeOverlays(const QString& prefix)
{
    // The overlay's entries are the views that say what they are; the last in tree order is
    // on top.
    const auto top = [this]() -> QQuickItem* {
        std::vector<QQuickItem*> found;
        collect(m_window->contentItem(),
                [](QQuickItem* item) { return item->property("overlayKind").isValid() && seen(item); }, &found);
        return found.empty() ? nullptr : found.back();
    };
    // A launch ad shows its display time before it closes; a new entry may come meanwhile.
    for (int entries = 0; entries < 8; ++entries) {
        const QPointer<QQuickItem> overlay(top());
        if (!overlay)
            return true;
        const QString kind = overlay->property("overlayKind").toString();
        const bool ready = waitFor([&] { return !overlay || overlay->property("closeReady").toBool(); }, 30s);
        if (!overlay)
            continue;
        if (!ready) {
            check(prefix + QStringLiteral("/closes-") + kind, false,
                  QStringLiteral("the %1's close control does not close it within 30 s").arg(kind));
            return false;
        }
        const QPointF centre = overlay->property("closeCentre").toPointF();
        startFrameCount();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        const bool gone = waitFor([&] { return !overlay || !seen(overlay); }, 10s);
        check(prefix + QStringLiteral("/closes-") + kind, gone,
              QStringLiteral("the %1 tapped on its close control at %2,%3 is %4").arg(kind).arg(centre.x()).arg(centre.y())
                  .arg(gone ? QStringLiteral("gone") : QStringLiteral("still open")));
        if (!gone)
            return false;
        settle();
    }
    return top() == nullptr;
}

// Connect and disconnect by taps on the home page's button, in the tunnel mode this run has.
void Walk::flowConnect(const QString& mode)
{
    const QString prefix = QStringLiteral("flow:connect/") + m_options.look + QStringLiteral("/en/") + mode;
    m_where = prefix;
    openRoute(QString());
    settle();
    QQuickItem* home = findSeen(m_window, QStringLiteral("homePage"));
    QObject* state = home ? home->property("pageState").value<QObject*>() : nullptr;
    const auto word = [state] { return state ? state->property("statusWord").toString() : QString(); };
    check(prefix + QStringLiteral("/disconnected"), word() == QLatin1String("disconnected"),
          QStringLiteral("the home page says \"%1\" before the tap").arg(word()));
    // The launch ad and the home page's tour lie over the button: closed first. The launch
    // ad waits for its picture and may come after them; a tap it took is tapped again.
    for (int attempt = 0; attempt < 5 && word() == QLatin1String("disconnected"); ++attempt) {
        if (!closeOverlays(prefix + QStringLiteral("/before")))
            return;
        QQuickItem* button = findSeen(m_window, QStringLiteral("connect_button"));
        if (!button) {
            // A tap the ad took opened its link over the home page: back to it.
            openRoute(QString());
            settle();
            continue;
        }
        tap(button);
        waitFor([&] { return word() != QLatin1String("disconnected"); }, 5s);
    }
    const bool connected = waitFor([&] { return word() == QLatin1String("connected"); }, 60s);
    check(prefix + QStringLiteral("/connected"), connected, QStringLiteral("after the tap: \"%1\"").arg(word()));
    settle();
    if (!connected)
        return;
    // The ads a connect shows lie over the button too.
    if (!closeOverlays(prefix + QStringLiteral("/after")))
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
