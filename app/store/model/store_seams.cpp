/*
 * Holds one process-wide set of hooks, filled on first use with callable no-ops, so a hook nobody
 * has set can still be called.
 */
#include "app/store/model/store_seams.h"

namespace velmor::app {

namespace {

StoreSeams defaults()
{
    StoreSeams seams;
    seams.showTourForPage = [](QString) {};
    seams.showPlacementAd = [](QString) {};
    return seams;
}

} // namespace

StoreSeams& storeSeams()
{
    static StoreSeams seams = defaults();
    return seams;
}

void resetStoreSeams()
{
    storeSeams() = defaults();
}

} // namespace velmor::app
