#include "app/connection/screens/screen_seams.h"

namespace velmor::app {

namespace {

ConnectionScreenSeams defaultScreenSeams()
{
    ConnectionScreenSeams seams;
    seams.enabledAccessCount = []() -> std::optional<int> { return std::nullopt; };
    return seams;
}

} // namespace

ConnectionScreenSeams& connectionScreenSeams()
{
    static ConnectionScreenSeams seams = defaultScreenSeams();
    return seams;
}

void resetConnectionScreenSeams()
{
    connectionScreenSeams() = defaultScreenSeams();
}

} // namespace velmor::app
