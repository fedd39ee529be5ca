#pragma once
// The snack bar: a short message at the bottom of the app's window. Messages are shown one
// at a time, in the order they were asked for; each stays for its own duration on the clock
// service and then closes, and whoever asked can wait for that. The view (SnackBar.qml in
// the root window) only binds to the queue's current message.
#include "app/foundation/async/completer.h"
#include "app/foundation/time/clock.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmor::app {

inline constexpr std::chrono::milliseconds kDefaultSnackBarDuration{4000};
// The bar's own colour when a message asks for none.
inline constexpr QRgb kDefaultSnackBarBackground = 0xFF323232u;

struct SnackBarRequest {
    QString text;
    std::chrono::milliseconds duration = kDefaultSnackBarDuration;
    // None: the bar's own colour.
    std::optional<QColor> background;
    // The text is cut with an ellipsis after this many lines; 0 for no limit.
    int maxLines = 0;
};

class SnackBarQueue : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SnackBars)
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QColor background READ background NOTIFY currentChanged)
    Q_PROPERTY(int maxLines READ maxLines NOTIFY currentChanged)

public:
    // Not default-constructible, so that the engine takes the process's queue through
    // create() instead of making its own.
    explicit SnackBarQueue(QObject* parent);
    ~SnackBarQueue() override;
    Q_DISABLE_COPY_MOVE(SnackBarQueue)

    // Every engine shares the process's queue.
    static SnackBarQueue* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Queues a message; the answer completes once it has closed.
    Completer<void> show(SnackBarRequest request);

    [[nodiscard]] bool showing() const { return !m_entries.empty(); }
    [[nodiscard]] QString text() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] int maxLines() const;
    // Counts the messages shown so far.
    [[nodiscard]] int serial() const { return m_serial; }
    // The messages waiting behind the current one.
    [[nodiscard]] std::size_t waiting() const { return m_entries.empty() ? 0 : m_entries.size() - 1; }

    // Drops every message, completing their waits, for tests that start afresh.
    void clear();

signals:
    void currentChanged();

private:
    struct Entry {
        SnackBarRequest request;
        Completer<void> closed;
    };

    void startCurrent();
    void closeCurrent();

    std::deque<Entry> m_entries;
    TimerHandle m_timer;
    int m_serial = 0;
};

// The process's queue.
[[nodiscard]] SnackBarQueue& snackBarQueue();

// snackBarQueue().show with the text and duration, in the bar's own colour.
Completer<void> showSnackBar(const QString& text, std::chrono::milliseconds duration = kDefaultSnackBarDuration);

} // namespace velmor::app
