// The settle benchmark of the walk (--settle-rounds=N): the pages that drew longest after a
// tap, each opened from the home page N times, interleaved with the home page itself, and
// timed from the tap to their last frame before 200 ms without one. Prints, per page, the
// median frames and settle time and the ratio to the home page's median (target: within
// 2x). A traced pass afterwards names, frame by frame, the items whose place, size,
// opacity, text or picture changed and the animations still running, so a page that keeps
// drawing shows what draws. Numbers are for people to read: nothing here asserts them.
#include "tests/walk/walk.h"

#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>

namespace velmor::walk {

namespace {

// The pages timed, as the route table names them; the home page is their baseline.
constexpr std::array<const char*, 4> kSettlePages{"store", "share", "nodes", "topSites"};

qint64 medianOf(std::vector<qint64> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString describe(QObject* object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    name = name.section(QStringLiteral("_QMLTYPE_"), 0, 0).section(QStringLiteral("_QML_"), 0, 0);
    if (!object->objectName().isEmpty())
        name += QLatin1Char('#') + object->objectName();
    // The nearest named ancestor places an unnamed item.
    for (QObject* up = object->parent(); up && object->objectName().isEmpty(); up = up->parent()) {
        if (!up->objectName().isEmpty()) {
            name += QStringLiteral(" in #") + up->objectName();
            break;
        }
    }
    return name;
}

// What a frame shows of one item: place and size in the window, opacity, and its text or
// picture when it has one.
QString signature(QQuickItem* item)
{
    const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QString text = QStringLiteral("%1,%2 %3x%4 o%5")
                       .arg(place.x(), 0, 'f', 1)
                       .arg(place.y(), 0, 'f', 1)
                       .arg(place.width(), 0, 'f', 1)
                       .arg(place.height(), 0, 'f', 1)
                       .arg(item->opacity(), 0, 'f', 2);
    for (const char* property : {"text", "source", "status", "color", "currentIndex", "contentY"}) {
        const QVariant value = item->property(property);
        if (value.isValid())
            text += QLatin1Char(' ') + QLatin1String(property) + QLatin1Char('=') + value.toString();
    }
    return text;
}

void snapshot(QQuickItem* item, QHash<QQuickItem*, QString>* items, QStringList* animations)
{
    if (!item->isVisible())
        return;
    items->insert(item, signature(item));
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool())
            *animations << describe(child) + QStringLiteral(" of ") + describe(item);
    }
    for (QQuickItem* child : item->childItems())
        snapshot(child, items, animations);
}

} // namespace

void Walk::settleBench(int rounds)
{
    // samples[page] = (settle ms, frames) per opening
    QMap<QString, std::vector<qint64>> times;
    QMap<QString, std::vector<qint64>> frames;
    const auto open = [this](const QString& page) {
        openRoute(page == QLatin1String("home") ? QString() : page);
        const Settled settled = settle();
        dismissDialogs(page, QStringLiteral("en"));
        return settled;
    };
    // A first opening of each page fills the caches a user's first visit fills.
    for (const char* page : kSettlePages)
        open(QString::fromLatin1(page));
    for (int round = 0; round < rounds; ++round) {
        for (const char* name : kSettlePages) {
            const QString page = QString::fromLatin1(name);
            for (const QString& which : {QStringLiteral("home"), page}) {
                const Settled settled = open(which);
                times[which].push_back(settled.ms);
                frames[which].push_back(settled.frames);
                line(QStringLiteral("settle round %1 %2 frames=%3 settle_ms=%4%5")
                         .arg(round + 1)
                         .arg(which)
                         .arg(settled.frames)
                         .arg(settled.ms)
                         .arg(settled.quiet ? QString() : QStringLiteral(" (still drawing)")));
            }
        }
    }
    const qint64 home = medianOf(times[QStringLiteral("home")]);
    line(QStringLiteral("settle: home %1 ms median (%2 frames), %3 openings interleaved")
             .arg(home)
             .arg(medianOf(frames[QStringLiteral("home")]))
             .arg(times[QStringLiteral("home")].size()));
    for (const char* name : kSettlePages) {
        const QString page = QString::fromLatin1(name);
        const qint64 ms = medianOf(times[page]);
        line(QStringLiteral("settle: %1 %2 ms median (%3 frames), ratio to home %4x (target <= 2x)")
                 .arg(page)
                 .arg(ms)
                 .arg(medianOf(frames[page]))
                 .arg(home > 0 ? QString::number(static_cast<double>(ms) / static_cast<double>(home), 'f', 2)
                               : QStringLiteral("-")));
    }

    // The traced pass: what changed between consecutive frames after each opening.
    QHash<QQuickItem*, QString> previous;
    QStringList animations;
    int frame = 0;
    bool tracing = false;
    qint64 openedAt = 0;
    const QMetaObject::Connection traced = QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [&] {
        if (!tracing)
            return;
        QHash<QQuickItem*, QString> now;
        QStringList running;
        snapshot(m_window->contentItem(), &now, &running);
        QStringList changed;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const auto before = previous.constFind(it.key());
            if (before == previous.cend())
                changed << QStringLiteral("new ") + describe(it.key());
            else if (*before != *it)
                changed << describe(it.key()) + QStringLiteral(": ") + *before + QStringLiteral(" -> ") + *it;
        }
        if (frame > 0 && (!changed.isEmpty() || !running.isEmpty())) {
            std::sort(changed.begin(), changed.end());
            line(QStringLiteral("settle trace frame %1 at %2 ms: %3 changed%4%5")
                     .arg(frame)
                     .arg(m_clock.elapsed() - openedAt)
                     .arg(changed.size())
                     .arg(running.isEmpty() ? QString() : QStringLiteral("; running: ") + running.join(QStringLiteral(", ")))
                     .arg(changed.size() > 12 ? QString() : QStringLiteral("; ") + changed.join(QStringLiteral("; "))));
        }
        previous = std::move(now);
        ++frame;
    });
    for (const char* name : kSettlePages) {
        open(QStringLiteral("home"));
        line(QStringLiteral("settle trace %1").arg(QString::fromLatin1(name)));
        previous.clear();
        frame = 0;
        tracing = true;
        openedAt = m_clock.elapsed();
        const Settled settled = open(QString::fromLatin1(name));
        tracing = false;
        line(QStringLiteral("settle trace %1 traced: frames=%2 settle_ms=%3").arg(QString::fromLatin1(name)).arg(settled.frames).arg(settled.ms));
    }
    QObject::disconnect(traced);
}

} // namespace velmor::walk
