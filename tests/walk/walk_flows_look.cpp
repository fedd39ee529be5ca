// The brand-look round trip: the pages in the look the run started in, the look switched on
// the administrators' panel of the About page (its app field and its button, by taps), the
// pages in the other look, the look switched back, and the pages again, compared text by text
// with the first pass. A text of the second look that stays after switching back fails.
#include "tests/walk/walk.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <optional>

namespace velmor::walk {

namespace {

// Whether the look in force is the Brello one, as the views read it.
std::optional<bool> brelloInForce(QQuickWindow* window)
{
    QQmlEngine* engine = nullptr;
    for (QQuickItem* item : window->contentItem()->childItems()) {
        if ((engine = qmlEngine(item)))
            break;
    }
    if (!engine)
        return std::nullopt;
    QQmlComponent component(engine);
    component.setData("import QtQml\nimport Velmor.Style\nQtObject { readonly property bool brello: Brand.isBrello }", QUrl());
    const std::unique_ptr<QObject> probe(component.create());
    if (!probe)
        return std::nullopt;
    return probe->property("brello").toBool();
}

// The item with that objectName under the window, seen or not (below the fold, say).
QQuickItem* findAny(QQuickWindow* window, const QString& objectName)
{
    std::vector<QQuickItem*> found;
    collect(window->contentItem(), [&](QQuickItem* item) { return item->objectName() == objectName && item->isVisible(); },
            &found);
    return found.empty() ? nullptr : found.back();
}

// Scrolls the nearest flickable around `item` so that the item shows whole, as a user would.
void scrollTo(QQuickItem* item)
{
    for (QQuickItem* parent = item ? item->parentItem() : nullptr; parent; parent = parent->parentItem()) {
        if (!parent->inherits("QQuickFlickable"))
            continue;
        const QPointF top = item->mapToItem(parent, QPointF(0, 0));
        if (top.y() < 0 || top.y() + item->height() > parent->height())
            parent->setProperty("contentY", parent->property("contentY").toReal() + top.y() - 8);
        spinFor(50ms);
        return;
    }
}

} // namespace

bool Walk::switchLook(const QString& target)
{
    const QString id = QStringLiteral("flow:look/") + m_options.look + QStringLiteral("/en/switch-to-") + target;
    openRoute(QStringLiteral("about"));
    settle();
    // A launch ad or a tour over the page is closed first, as a user would.
    dismissDialogs(QStringLiteral("flow:look"), QStringLiteral("en"));
    QQuickItem* field = findAny(m_window, QStringLiteral("brain_app_field"));
    if (!field) {
        check(id, false, QStringLiteral("the About page shows no app field (the administrators' panel is not there)"));
        return false;
    }
    // The panel fills its fields once its state is there: typing before would be overwritten.
    waitFor([field] { return !field->property("text").toString().isEmpty(); }, 10s);
    // An overlay that came up meanwhile (the launch ad) takes the taps: closed, then again.
    for (int attempt = 0; attempt < 3 && field->property("text").toString() != target; ++attempt) {
        if (attempt > 0) {
            settle();
            dismissDialogs(QStringLiteral("flow:look"), QStringLiteral("en"));
        }
        scrollTo(field);
        tap(field);
        settle();
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar letter : target)
            QTest::keyClick(m_window, letter.toLatin1());
    }
    if (field->property("text").toString() != target) {
        (void)m_window->grabWindow().save(QDir(m_options.reportFolder).filePath(QStringLiteral("look-switch-%1.png").arg(target)));
        const QRectF shown = shownRect(field);
        check(id, false, QStringLiteral("the app field reads \"%1\" after typing (focus %2, shown at %3,%4 %5x%6)")
                             .arg(field->property("text").toString())
                             .arg(field->hasActiveFocus())
                             .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height()));
        return false;
    }
    QQuickItem* button = findAny(m_window, QStringLiteral("change_brain_settings"));
    scrollTo(button);
    if (!button || !seen(button)) {
        check(id, false, QStringLiteral("the panel's button does not show"));
        return false;
    }
    tap(button);
    const bool wantBrello = target.contains(QLatin1String("brello"));
    // The switch ends on the home page with its notice.
    const bool switched = waitFor(
        [&] {
            return brelloInForce(m_window) == wantBrello && findSeen(m_window, QStringLiteral("dialogRoute"))
                   && findAny(m_window, QStringLiteral("homePage"));
        },
        30s);
    settle();
    dismissDialogs(QStringLiteral("flow:look"), QStringLiteral("en"));
    check(id, switched, switched ? QString() : QStringLiteral("the look in force did not change within 30 s"));
    return switched;
}

void Walk::flowLookTrip(const QString& other)
{
    const QString own = m_options.look;
    walkPages(QStringLiteral("en"), false);
    if (!switchLook(other))
        return;
    m_options.look = other;
    walkPages(QStringLiteral("en-look"), false);
    const bool back = switchLook(own);
    m_options.look = own;
    if (!back)
        return;
    walkPages(QStringLiteral("en-look-back"), false);

    // Back in the first look, page by page against the first pass: a text the first pass did
    // not show that the other look showed on that page is left over from it.
    const auto& first = m_texts[QStringLiteral("en")];
    const auto& switched = m_texts[QStringLiteral("en-look")];
    const auto& again = m_texts[QStringLiteral("en-look-back")];
    for (auto page = again.cbegin(); page != again.cend(); ++page) {
        const QString prefix = page.key() + QLatin1Char('/') + own + QStringLiteral("/en-look-back/roundtrip");
        const QStringList before = first.value(page.key());
        const QStringList theirs = switched.value(page.key());
        // The same text with other numbers is a count that moved between the passes (the days
        // left drop by one at midnight), not a text of the other look.
        static const QRegularExpression number(QStringLiteral("\\d+"));
        const auto shape = [](QString text) { return text.replace(number, QStringLiteral("#")); };
        QStringList beforeShapes;
        for (const QString& text : before)
            beforeShapes << shape(text);
        bool same = true;
        for (const QString& text : page.value()) {
            if (before.contains(text))
                continue;
            if (!theirs.contains(text) || beforeShapes.contains(shape(text))) {
                // A text that changes by itself (a timer, a rotating ad, a count).
                line(QStringLiteral("differs %1  \"%2\" not in the first pass's page").arg(prefix, text));
                continue;
            }
            same = false;
            QString item = text.left(40);
            item.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("_"));
            judge({prefix + QLatin1Char('/') + item,
                   QStringLiteral("\"%1\" of the %2 look stays after switching back").arg(text, other)});
        }
        if (same)
            line(QStringLiteral("ok      %1").arg(prefix));
    }
}

} // namespace velmor::walk
