#include "app/connection/node_catalog.h"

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
    // chooseRegionSilently stays empty: its steps are skipped until the node choice
    // exists. speedTest is set by installNodeHooks.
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
