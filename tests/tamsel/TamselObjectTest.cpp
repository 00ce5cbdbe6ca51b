// The driver object itself: the LAN database locations shared with the LAN
// search's receiver thread, device IDs, and the debug log switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "addin/DebugLogger.h"
#include "driver/host/Tamsel.h"

namespace {

// Gives an empty string when the log cannot be opened, so a search for a line in it fails.
std::string readLog() {
    std::ifstream in("/tmp/Tamsel_debug.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TamselObject, DosWifiDatabaseLocations) {
    Tamsel tamsel;
    // Kinds 0 to 2 are stored; 3 and -1 are not, and read back as -1. A stored 0 is a real value,
    // different from that -1.
    const struct {
        long kind;
        long value;
        long expected;
    } cases[] = {{0, 1, 1}, {1, 2, 2}, {2, 0, 0}, {3, 2, -1}, {-1, 2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        tamsel.setDosWifiDBPath("SN0042", c.kind, c.value);
        EXPECT_EQ(tamsel.getDosWifiDBPath("SN0042", c.kind), c.expected);
    }
    EXPECT_EQ(tamsel.getDosWifiDBPath("unknown", 0), -1);
    tamsel.setDosWifiDBPath("SN0042", 1, 7);  // overwrites
    EXPECT_EQ(tamsel.getDosWifiDBPath("SN0042", 1), 7);
    // Kind 3 was not stored, but the attempt is logged all the same.
    EXPECT_NE(readLog().find("[setDosWifiDBPath]: Device [SN0042] db3: 2\n"), std::string::npos);
    EXPECT_NE(readLog().find("[setDosWifiDBPath]: Device [SN0042] db1: 7\n"), std::string::npos);
}

TEST(TamselObject, ReceiverThreadWritesWhileHostReads) {
    Tamsel tamsel;
    // The logger is shared by the whole process and is not switched back here; DebugLogSwitch
    // expects it on once a new Tamsel is built.
    DebugLoggerNameSpace::DebugLogger::getSingleton()->setEnabled(false);  // keep the run short
    constexpr int kRounds = 2000;
    // 17 names and 3 kinds share no factor, so each pair returns every 51 rounds; the last 51
    // rounds hold the final value of each.
    std::thread receiver([&] {
        for (int i = 0; i < kRounds; ++i)
            tamsel.setDosWifiDBPath("SN" + std::to_string(i % 17), i % 3, i);
    });
    long seen = 0;
    for (int i = 0; i < kRounds; ++i)
        seen += tamsel.getDosWifiDBPath("SN" + std::to_string(i % 17), i % 3) >= 0 ? 1 : 0;
    receiver.join();
    // Every name ends with the last value the receiver stored for it.
    for (int i = kRounds - 51; i < kRounds; ++i)
        EXPECT_EQ(tamsel.getDosWifiDBPath("SN" + std::to_string(i % 17), i % 3), i);
    // How many reads find a value depends on the timing of the threads, so no exact count is
    // expected.
    EXPECT_LE(seen, kRounds);
}

TEST(TamselObject, DeviceIdsStartAtOneWithoutGapsOrRepeats) {
    // Needs a process in which no device ID was taken before.
    EXPECT_EQ(Tamsel::takeDeviceId(), 1);
    EXPECT_EQ(Tamsel::takeDeviceId(), 2);
    std::vector<long> taken(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread fills its own hundred elements (thread 2 has 200 to 299), so the vector
            // needs no lock.
            for (int i = 0; i < 100; ++i)
                taken[static_cast<size_t>(t * 100 + i)] = Tamsel::takeDeviceId();
        });
    for (auto& th : threads)
        th.join();
    std::sort(taken.begin(), taken.end());
    // IDs 1 and 2 are gone, so the sorted rest must run from 3 to 402; a gap or a repeat breaks
    // the sequence.
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], static_cast<long>(i + 3));
}

TEST(TamselObject, DebugLogSwitch) {
    Tamsel tamsel;
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    EXPECT_TRUE(log->getEnabled());
    EXPECT_EQ(log->path(), "/tmp/Tamsel_debug.log");
    tamsel.enableDebugLog(false);
    EXPECT_FALSE(log->getEnabled());
    tamsel.enableDebugLog(true);
    EXPECT_TRUE(log->getEnabled());
    tamsel.setDosWifiDBPath("A", 0, 1);
    tamsel.enableDebugLog(true);  // already on: the file is kept
    // This line was written before the second switching on, so finding it shows the file was not
    // emptied.
    EXPECT_NE(readLog().find("Device [A] db0: 1"), std::string::npos);
}

}  // namespace
