// What the node screens read of rooms built apart from them, each set by its owner.
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

struct ConnectionScreenSeams {
    // The number of enabled accesses of the account (the store's access list); none while
    // the store room has no list to read, so no choice keyed on it happens before then.
    std::function<std::optional<int>()> enabledAccessCount;
    // showTourForPage: the tour of a page, once its steps are known; by default none shows.
    std::function<QCoro::Task<void>(QString page)> showTour;
};

[[nodiscard]] ConnectionScreenSeams& connectionScreenSeams();
// Every hook back to its default, for tests.
void resetConnectionScreenSeams();

} // namespace velmor::app
