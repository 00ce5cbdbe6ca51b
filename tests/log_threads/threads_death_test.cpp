/*
 * Checks that two uses of Thread end the process: destroying one whose function still runs, and
 * letting an exception leave the function.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "Thread.h"

namespace {

void waitForever(void*) {
    // Sleeps for at least 100 seconds in total, far longer than the destructor needs, yet ends by
    // itself.
    for (int i = 0; i < 100000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void throwing(void*) { throw std::runtime_error("out of a thread function"); }

TEST(ThreadDeathTest, DestroyingARunningJoinableThreadTerminates) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ Thread thread(waitForever, nullptr); }, "");
}

TEST(ThreadDeathTest, ExceptionLeavingTheFunctionTerminates) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Thread thread(throwing, nullptr);
            thread.join();
        },
        "");
}

}  // namespace
