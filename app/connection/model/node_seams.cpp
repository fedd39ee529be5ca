#include "app/connection/model/node_catalog.h"

namespace velmor::app {

namespace {

QCoro::Task<void> noLookUp(OptionalMs /*timeout*/)
{
    co_return;
}

NodeSeams defaultNodeSeams()
{
    NodeSeams seams;
    seams.effectiveCountry = [] { return QString(); };
    seams.detectedCountry = [] { return QString(); };
    seams.countryChosenByHand = [] { return false; };
    seams.lookUpPublicIp = noLookUp;
    // chooseRegionSilently (set by installNodeChoiceHooks) and speedTest (set by
    // installNodeHooks) stay empty: the steps that start them are skipped.
    return seams;
}

} // namespace

NodeSeams& nodeSeams()
{
    static NodeSeams seams = defaultNodeSeams();
    return seams;
}

void resetNodeSeams()
{
    nodeSeams() = defaultNodeSeams();
}

} // namespace velmor::app
