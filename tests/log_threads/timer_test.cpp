#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Timer.h"

namespace {

TEST(Timer, CountsSecondsAndRestarts) {
    Timer timer;
    const double first = timer.elapsed();
    EXPECT_GE(first, 0.0);
    // sleep_for waits at least this long on the same monotonic clock, so the
    // lower bound holds however slow the machine is; it checks the unit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double later = timer.elapsed();
    EXPECT_GE(later, 0.02);
    EXPECT_GE(later, first);
    timer.restart();
    EXPECT_GE(timer.elapsed(), 0.0);
}

}  // namespace
