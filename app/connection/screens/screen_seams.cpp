/*
 * Keeps one process-wide set of screen hooks, built from the defaults on first use; a reset
 * assigns fresh defaults into that same object, so references already handed out stay valid.
 */
#include "app/connection/screens/screen_seams.h"

namespace velmor::app {

namespace {

QCoro::Task<void> noTour(QString /*page*/)
{
    co_return;
}

ConnectionScreenSeams defaultScreenSeams()
{
    ConnectionScreenSeams seams;
    seams.enabledAccessCount = []() -> std::optional<int> { return std::nullopt; };
    seams.showTour = noTour;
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
