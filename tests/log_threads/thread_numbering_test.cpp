#include <gtest/gtest.h>

#include <thread>

#include "Thread.h"

namespace {

// Runs alone in its program: the numbering of the process starts here.
TEST(ThreadNumbering, FirstAskingThreadIsOneThenInOrder) {
    EXPECT_EQ(ThisThread::getId(), 1u);
    EXPECT_EQ(ThisThread::getId(), 1u);
    ThreadId other = 0;
    std::thread([&] { other = ThisThread::getId(); }).join();
    EXPECT_EQ(other, 2u);
    EXPECT_EQ(ThisThread::getId(), 1u);
}

}  // namespace
