/*
 * Reduces a scroll position and its extents to two edge flags.
 */
#include "app/shell/views/edge_arrow_scroll_state.h"

namespace velmor::app {

EdgeArrowScrollState::EdgeArrowScrollState(QObject* parent)
    : QObject(parent)
{
}

bool EdgeArrowScrollState::update(double position, double minExtent, double maxExtent)
{
    // When both extents and the position are 0, both flags are true.
    const bool atStart = !(position > minExtent);
    const bool atEnd = position >= maxExtent;
    if (atStart == m_atStart && atEnd == m_atEnd)
        return false;
    m_atStart = atStart;
    m_atEnd = atEnd;
    emit edgesChanged();
    return true;
}

} // namespace velmor::app
