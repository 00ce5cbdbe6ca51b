// The timed waits of LinuxTools (lockMutex, waitEvent) count on the monotonic
// clock. This program replaces clock_gettime: while `wallOffset` is set, the
// wall clock reads that far off, as after a change of the system time. A
// wait on the wall clock would then end at once (or hours late); the waits
// here must last their time.
#include "LanDevice/LinuxTools.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {
std::atomic<long> wallOffset{0};  // seconds added to CLOCK_REALTIME readings
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* time) {
    const long r = ::syscall(SYS_clock_gettime, clock, time);
    if (r == 0 && clock == CLOCK_REALTIME) time->tv_sec += wallOffset.load();
    return static_cast<int>(r);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 300;

struct WallClockOff {
    explicit WallClockOff(long seconds) { wallOffset = seconds; }
    ~WallClockOff() { wallOffset = 0; }
};

long elapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(LinuxToolsWaits, TimedWaitsLastTheirTimeWhateverTheWallClockSays) {
    // The wall clock one hour behind the time the kernel keeps.
    const WallClockOff off(-3600);
    LinuxTools tools;

    PltTools::EventHandle event{};
    ASSERT_EQ(tools.createEvent(&event, nullptr), 0);
    auto start = Clock::now();
    EXPECT_EQ(tools.waitEvent(&event, kWaitMs), ETIMEDOUT);
    EXPECT_GE(elapsedMs(start), kWaitMs - 10);
    tools.destroyEvent(&event);

    PltTools::MutexHandle mutex{};
    ASSERT_EQ(tools.createMutex(&mutex, nullptr), 0);
    ASSERT_EQ(tools.lockMutex(&mutex, 0), 0);
    int result = 0;
    long waited = 0;
    std::thread other([&] {
        const auto begin = Clock::now();
        result = tools.lockMutex(&mutex, kWaitMs);
        waited = elapsedMs(begin);
    });
    other.join();
    EXPECT_EQ(result, ETIMEDOUT);
    EXPECT_GE(waited, kWaitMs - 10);
    tools.releaseMutex(&mutex);
    tools.destroyMutex(&mutex);
}

}  // namespace
