/*
 * Passes the parent on; the scrolling behaviour comes from EdgeArrowScrollState.
 */
#include "app/shell/views/scroll_strip_state.h"

namespace velmor::app {

ScrollStripState::ScrollStripState(QObject* parent)
    : EdgeArrowScrollState(parent)
{
}

} // namespace velmor::app
