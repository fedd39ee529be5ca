// Fixture for tests of code that waits on the clock: a virtual clock installed as clock()
// for the duration of each test.
#pragma once

#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

namespace velmor::app {

class VirtualTimeTest : public ::testing::Test {
protected:
    VirtualClock m_clock;

private:
    ScopedClockOverride m_installed{m_clock};
};

} // namespace velmor::app
