#pragma once
// The state of EdgeArrowScrollView, the vertical scroll view of the dialogs and menu pages:
// whether the position is at the start and at the end of the scroll range. Both are true
// at first; the view hands in every change of position and extent, and redraws its arrows
// only when one of the two flags changed.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

class EdgeArrowScrollState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool atStart READ atStart NOTIFY edgesChanged)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY edgesChanged)

public:
    explicit EdgeArrowScrollState(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EdgeArrowScrollState)

    // At start: the position is not beyond the minimum extent.
    [[nodiscard]] bool atStart() const { return m_atStart; }
    // At end: the position is at or beyond the maximum extent.
    [[nodiscard]] bool atEnd() const { return m_atEnd; }

    // Recomputes both flags; true (and edgesChanged) when one of them changed.
    Q_INVOKABLE bool update(double position, double minExtent, double maxExtent);

signals:
    void edgesChanged();

private:
    bool m_atStart = true;
    bool m_atEnd = true;
};

} // namespace velmor::app
