#pragma once
// The state of ScrollStrip, a horizontal strip that scrolls when its content is wider than
// itself: the same rule as the vertical scroll view's (at-start and at-end flags, true at
// first, redrawn only when one of them changes), shown as an arrow at each end whose flag is
// false.
#include "app/shell/views/edge_arrow_scroll_state.h"

#include <QtQml/qqmlregistration.h>

namespace velmor::app {

class ScrollStripState : public EdgeArrowScrollState {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ScrollStripState(QObject* parent = nullptr);
};

} // namespace velmor::app
