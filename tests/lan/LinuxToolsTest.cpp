// LinuxTools: interface table, threads, mutexes, events, environment.
#include "LanDevice/LinuxTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Checks LinuxTools directly: the interface table, thread, mutex and event calls, and the small
// helpers. Interface tests replace the system's address list with a made-up one through
// setInterfaceSource, call GetNetInterfaces to copy it into a table, and then look entries up.
// Lookups by index and by name read the process-wide net_iface, not the table of a LinuxTools
// object, so a test must fill net_iface before it relies on them.
LinuxTools::InterfaceSource fixedSource(std::vector<LinuxTools::NetAddress> list) {
    // The list is captured by value, so the source stays valid after the temporary passed in is
    // gone.
    return [list](std::vector<LinuxTools::NetAddress>& out) {
        out = list;
        return true;
    };
}

std::vector<LinuxTools::NetAddress> numbered(int count) {
    std::vector<LinuxTools::NetAddress> list;
    for (int i = 1; i <= count; ++i)
        list.push_back({"127.0.0." + std::to_string(i), "lo" + std::to_string(i)});
    return list;
}

}  // namespace

TEST(LinuxToolsInterfaces, LoopbackSeedFillsTheProcessTable) {
    LinuxTools tools;
    tools.setInterfaceSource(fixedSource({{"127.0.0.1", "lo"}}));
    // The table outlives each test, so entries left by another one are wiped first.
    net_iface.fill(_net_interface{});
    // The second argument is a size in bytes, not a number of entries.
    EXPECT_EQ(tools.GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface)), 1);
    EXPECT_STREQ(net_iface[0].ip, "127.0.0.1");
    EXPECT_STREQ(net_iface[0].name, "lo");
    EXPECT_EQ(net_iface[0].index, 0);
    EXPECT_EQ(LinuxTools::GetIfaceIpAddrByIndex(0), "127.0.0.1");
    EXPECT_EQ(LinuxTools::GetIfaceIpAddrByIndex(1), "");
    // A negative index reads the last of the ten entries, which is blank here because only the
    // first was filled.
    EXPECT_EQ(LinuxTools::GetIfaceIpAddrByIndex(-1), "");
    // Names match regardless of case: "LO" finds "lo".
    EXPECT_EQ(GetIfaceIpAddrByName("LO"), "127.0.0.1");
    EXPECT_EQ(GetIfaceIpAddrByName("eth0"), "");
}

TEST(LinuxToolsInterfaces, AtMostTenAndOnlyAsManyAsTheCallerHolds) {
    LinuxTools tools;
    tools.setInterfaceSource(fixedSource(numbered(12)));

    std::array<_net_interface, 12> table{};
    EXPECT_EQ(tools.GetNetInterfaces(table.data(), static_cast<int>(10 * sizeof(_net_interface))), 10);
    EXPECT_STREQ(table[9].ip, "127.0.0.10");

    std::array<_net_interface, 5> small{};
    std::memset(small.data(), 0x5A, sizeof small);
    // The 10 spare bytes don't hold a whole entry, so the size rounds down to three. The 0x5A
    // filling shows whether the fourth entry was touched.
    EXPECT_EQ(tools.GetNetInterfaces(small.data(), static_cast<int>(3 * sizeof(_net_interface) + 10)), 3);
    EXPECT_STREQ(small[2].ip, "127.0.0.3");
    EXPECT_EQ(small[3].ip[0], 0x5A);  // beyond the size given: untouched
    EXPECT_EQ(tools.GetNetInterfaces(small.data(), 0), 0);
    EXPECT_EQ(small[0].ip[0], '1');

    // All ten filled: an index beyond them, or a negative one, gives the tenth.
    EXPECT_EQ(tools.GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface)), 10);
    for (int index : {9, 12, -1})
        EXPECT_EQ(LinuxTools::GetIfaceIpAddrByIndex(index), "127.0.0.10") << index;
    EXPECT_EQ(LinuxTools::GetIfaceIpAddrByIndex(4), "127.0.0.5");
}

TEST(LinuxToolsInterfaces, UnreadableListClearsTheTable) {
    LinuxTools tools;
    tools.setInterfaceSource(fixedSource(numbered(2)));
    // Filled first, so that the blank entry after the failed read proves the old address was
    // removed and not just absent.
    ASSERT_EQ(tools.GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface)), 2);
    tools.setInterfaceSource([](std::vector<LinuxTools::NetAddress>&) { return false; });
    EXPECT_EQ(tools.GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface)), 0);
    EXPECT_EQ(net_iface[0].ip[0], '\0');
}

TEST(LinuxToolsInterfaces, SystemListIsReadable) {
    LinuxTools tools;
    std::array<_net_interface, kNetIfaceCount> table{};
    const int count = tools.GetNetInterfaces(table.data(), static_cast<int>(sizeof table));
    // The result depends on the machine, and none is a valid answer, so only the bounds and a
    // non-empty address in each reported entry are checked.
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 10);
    for (int i = 0; i < count; ++i)
        EXPECT_NE(table[static_cast<std::size_t>(i)].ip[0], '\0');
}

TEST(LinuxToolsThreads, ThreadRunsAndIsJoined) {
    LinuxTools tools;
    std::atomic<int> value{0};
    PltTools::ThreadHandle handle = 0;
    // The lambda captures nothing and so converts to the plain function pointer createThread
    // takes; the counter travels through arg.
    ASSERT_EQ(tools.createThread(
                  [](void* arg) -> void* {
                      static_cast<std::atomic<int>*>(arg)->store(42);
                      return nullptr;
                  },
                  &value, &handle),
              0);
    EXPECT_EQ(tools.closeThread(&handle), 0);
    EXPECT_EQ(value.load(), 42);  // joined: the thread has run to its end
    // Closing resets the handle to 0, which is why a second close reports an error instead of
    // joining twice.
    EXPECT_EQ(handle, 0u);
    EXPECT_NE(tools.closeThread(&handle), 0);
}

TEST(LinuxToolsThreads, TimedMutexAndEvent) {
    LinuxTools tools;
    PltTools::MutexHandle mutex;
    ASSERT_EQ(tools.createMutex(&mutex, "m"), 0);
    ASSERT_EQ(tools.lockMutex(&mutex, 0), 0);
    int result = -1;
    // The contender has to be another thread, since this one already holds the mutex. result is a
    // plain int and may be read only after the join.
    std::thread other([&] { result = tools.lockMutex(&mutex, 50); });
    other.join();
    EXPECT_EQ(result, ETIMEDOUT);
    EXPECT_EQ(tools.releaseMutex(&mutex), 0);
    // The timed-out attempt left nothing behind: once released, the mutex can be locked again.
    EXPECT_EQ(tools.lockMutex(&mutex, 50), 0);
    EXPECT_EQ(tools.releaseMutex(&mutex), 0);
    EXPECT_TRUE(tools.destroyMutex(&mutex));

    PltTools::EventHandle event;
    ASSERT_EQ(tools.createEvent(&event, "e"), 0);
    EXPECT_EQ(tools.waitEvent(&event, 50), ETIMEDOUT);
    std::thread setter([&] { tools.setEvent(&event); });
    // Waits without a limit. The setter may run before or after the wait begins, so the event has
    // to stay set until it is waited for.
    EXPECT_EQ(tools.waitEvent(&event, -1), 0);
    setter.join();
    EXPECT_EQ(tools.destroyEvent(&event), 0);
}

TEST(LinuxToolsMisc, EnvironmentSerialAndChooser) {
    LinuxTools tools;
    ::setenv("TAM_TOOLS_TEST", "abcdef", 1);
    // Filled with 'z' so that the terminator must come from the call. "abcdef" is cut to three
    // letters plus the zero byte, and the result is still 0.
    char buffer[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(tools.GetEnvVariable("TAM_TOOLS_TEST", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    char untouched[3] = {'q', 'q', '\0'};
    tools.GetEnvVariable("TAM_TOOLS_TEST_MISSING", untouched, sizeof untouched);
    EXPECT_STREQ(untouched, "qq");
    EXPECT_EQ(tools.GetProcessModules(nullptr, 0), 0);

    srv_list = {};
    copyServerText(srv_list[3].serial, kServerSerialSize, "SN-3");
    EXPECT_STREQ(tools.getDeviceSerial(3), "SN-3");
    EXPECT_STREQ(tools.getDeviceSerial(-1), "");
    EXPECT_STREQ(tools.getDeviceSerial(static_cast<int>(kSrvListSize)), "");

    // Without a display the chooser opens nothing and leaves its arguments
    // (the GUI suites drive it on a display).
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer be valid once the environment changes.
    const std::string savedDisplay = display ? display : "";
    ::unsetenv("DISPLAY");
    std::wstring address = L"kept";
    int port = 3000, iface = 0;
    EXPECT_EQ(tools.chooseDev(address, port, iface), -1);
    EXPECT_EQ(address, L"kept");
    EXPECT_EQ(port, 3000);
    if (display != nullptr)
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);

    // The accessors and the global pointer lead to one shared instance, which is not the local
    // tools object used above.
    EXPECT_EQ(GetTools(), LinuxTools::GetInstance());
    EXPECT_EQ(nixTools, LinuxTools::GetInstance());
    int calls = 0;
    tools.setDbLocationSink([&calls](const std::string&, long, long) { ++calls; });
    tools.dbLocationSink()("SN", 0, 2);
    EXPECT_EQ(calls, 1);
}
