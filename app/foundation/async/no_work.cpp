/*
 * Hands out a coroutine that completes without suspending or doing work.
 */
#include "app/foundation/async/no_work.h"

namespace velmor::app {

QCoro::Task<void> noWork()
{
    co_return;
}

} // namespace velmor::app
