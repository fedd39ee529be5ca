#pragma once

#include <QCoroTask>

namespace velmor::app {

// A task with nothing to do, finished as soon as it is awaited: what a hook that is not
// set yet, or a step that has nothing to send, hands back.
QCoro::Task<void> noWork();

} // namespace velmor::app
