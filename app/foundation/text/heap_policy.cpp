/*
 * Sets two malloc thresholds for the whole process.
 */
#include "app/foundation/text/heap_policy.h"

#include <malloc.h>

namespace velmor::app {

void applyHeapPolicy()
{
    // Setting either threshold also stops glibc adjusting them dynamically.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapOwnMapping));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeptFree));
}

} // namespace velmor::app
