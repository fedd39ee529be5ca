/*
 * Shows queued messages one after another: the front entry is the one on view, and a single timer
 * runs for it. Adding to an empty queue starts that timer; when it fires, the front entry is
 * removed and the next one started, until none is left. The values the view reads come from the
 * front entry, so currentChanged follows whenever the front changes.
 */
#include "app/shell/views/snack_bar.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <utility>

namespace velmor::app {

SnackBarQueue::SnackBarQueue(QObject* parent)
    : QObject(parent)
{
}

// Waits still open at the end of the process are left: nothing runs after it.
SnackBarQueue::~SnackBarQueue()
{
    m_timer.cancel();
}

SnackBarQueue* SnackBarQueue::create(QQmlEngine*, QJSEngine*)
{
    SnackBarQueue* queue = &snackBarQueue();
    // The queue is a function's static object, so the engine's garbage collector must not delete
    // it.
    QJSEngine::setObjectOwnership(queue, QJSEngine::CppOwnership);
    return queue;
}

Completer<void> SnackBarQueue::show(SnackBarRequest request)
{
    Entry entry{std::move(request), Completer<void>()};
    // Copied before the entry is moved into the queue, as the moved-from entry can no longer be
    // relied on.
    Completer<void> closed = entry.closed;
    m_entries.push_back(std::move(entry));
    // A size of 1 means nothing was on view. Otherwise closeCurrent reaches this entry later: with
    // three messages of 4000 ms queued together, the third starts after about 8000 ms.
    if (m_entries.size() == 1)
        startCurrent();
    return closed;
}

QString SnackBarQueue::text() const
{
    return m_entries.empty() ? QString() : m_entries.front().request.text;
}

QColor SnackBarQueue::background() const
{
    if (m_entries.empty() || !m_entries.front().request.background)
        return QColor::fromRgba(kDefaultSnackBarBackground);
    return *m_entries.front().request.background;
}

int SnackBarQueue::maxLines() const
{
    // A negative limit reads as 0, which is no limit.
    return m_entries.empty() ? 0 : qMax(0, m_entries.front().request.maxLines);
}

void SnackBarQueue::startCurrent()
{
    ++m_serial;
    m_timer = clock().singleShot(m_entries.front().request.duration, [this] { closeCurrent(); }, this);
    emit currentChanged();
}

void SnackBarQueue::closeCurrent()
{
    if (m_entries.empty())
        return;
    // Taken out first, because pop_front destroys the entry that holds it.
    Completer<void> closed = m_entries.front().closed;
    m_entries.pop_front();
    if (m_entries.empty()) {
        m_timer.cancel();
        emit currentChanged();
    } else {
        startCurrent();
    }
    // Last: a waiter resumed here may queue the next message at once.
    closed.complete();
}

void SnackBarQueue::clear()
{
    m_timer.cancel();
    // The queue is emptied before any wait completes, so a waiter that queues a new message here
    // starts it at once and does not lose it to this clearing.
    std::deque<Entry> dropped = std::exchange(m_entries, {});
    emit currentChanged();
    for (Entry& entry : dropped)
        entry.closed.complete();
}

SnackBarQueue& snackBarQueue()
{
    static SnackBarQueue queue(nullptr);
    return queue;
}

Completer<void> showSnackBar(const QString& text, std::chrono::milliseconds duration)
{
    SnackBarRequest request;
    request.text = text;
    request.duration = duration;
    return snackBarQueue().show(std::move(request));
}

} // namespace velmor::app
