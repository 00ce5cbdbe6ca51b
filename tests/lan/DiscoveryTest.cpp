// The LAN search against simulated terminals on 127.0.0.x: every probe stays
// on loopback (the local address is 127.0.0.1, so the swept /24 is 127.0.0.0/24).
#include "LanDevice/LinuxTools.h"
#include "LanDevice/srv_search.h"
#include "UdpDiscoveryResponder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

using tamtest::UdpDiscoveryResponder;

namespace {

// Runs SrvSearcher::find against responders bound to loopback addresses and checks the table it
// fills, the probe count and how the search ends. The usual path is startTerminals, which yields
// the shared UDP port, then a searcher set up with that port, then find, then a lookup by serial
// because the order of answers isn't fixed. Threads come from the LinuxTools object handed to the
// searcher, so a subclass with failing thread starts can stand in for it. The progress callbacks
// share file-level atomics that a test must set before it calls find.
struct Terminal {
    std::string address;
    server reply;
};

// Binds one responder per terminal, all on the same UDP port, and starts them.
std::vector<std::unique_ptr<UdpDiscoveryResponder>> startTerminals(const std::vector<Terminal>& terminals,
                                                                   std::uint16_t& port) {
    // The first bind asks for port 0 and takes whatever the system gives; the others must get that
    // same number on their own addresses. If one is taken there, the whole group is dropped and a
    // new number is tried, up to 20 times.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::unique_ptr<UdpDiscoveryResponder>> group;
        port = 0;
        for (const Terminal& t : terminals) {
            auto r = UdpDiscoveryResponder::bind(t.address, port);
            if (!r)
                break;
            port = r->port();
            r->setReply(t.reply);
            group.push_back(std::move(r));
        }
        // Responders start only once the group is complete. A short group is destroyed at the end
        // of this pass, which frees its ports for the next attempt.
        if (group.size() == terminals.size()) {
            for (auto& r : group)
                r->start();
            return group;
        }
    }
    // ADD_FAILURE records the failure but doesn't end the test, so callers must check the size of
    // the result before they index it or use the port.
    ADD_FAILURE() << "could not bind the simulated terminals";
    return {};
}

// The TCP port here is what the terminal announces inside its record. It is separate from the UDP
// port on which the responder listens for probes.
Terminal terminal(const std::string& address, std::int32_t tcpPort, const std::string& name, const std::string& serial) {
    return {address, UdpDiscoveryResponder::makeRecord(tcpPort, name, serial)};
}

// Atomic because the searcher may call back from its sender threads. The count carries over
// between searches, so a test resets it before find.
std::atomic<int> progressCalls{0};
std::atomic<void*> progressArgument{nullptr};
int countProgress(void* arg) {
    ++progressCalls;
    progressArgument = arg;
    return 1;
}

// Returns a pointer into the caller's table, or null if no entry matches. Pass the count that find
// returned: an empty serial would also match the zeroed entries behind the filled ones.
const server* findSerial(const std::array<server, kSrvListSize>& table, int count, const std::string& serial) {
    for (int i = 0; i < count; ++i)
        if (serial == table[static_cast<std::size_t>(i)].serial)
            return &table[static_cast<std::size_t>(i)];
    return nullptr;
}

// Tools whose thread starts fail from a given call on.
class FailingThreadTools : public LinuxTools {
public:
    // With allowedStarts 2 the calls see 2, 1 and 0: two threads start and the third call, like
    // those after it, returns EAGAIN without touching the handle.
    explicit FailingThreadTools(int allowedStarts) : allowed_(allowedStarts) {}
    int createThread(PltTools::ThreadProc proc, void* arg, PltTools::ThreadHandle* handle) override {
        if (allowed_-- <= 0)
            return EAGAIN;
        return LinuxTools::createThread(proc, arg, handle);
    }

private:
    int allowed_;
};

}  // namespace

TEST(LanDiscovery, FindsTwoTerminalsWithNamesSerialsAndPorts) {
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals(
        {terminal("127.0.0.2", 3000, "Склад-2", "SN-0002"), terminal("127.0.0.3", 4100, "Зал", "SN-0003")}, udpPort);
    ASSERT_EQ(terminals.size(), 2u);

    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setThreadsCount(5);
    searcher.setStartHost(1);
    searcher.setPort(udpPort);
    searcher.setGracePeriodMs(300);
    std::array<server, kSrvListSize> table{};
    progressCalls = 0;

    // The return value is the number of table entries filled, not the number of replies received.
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), &countProgress), 2);

    // 253 hosts in five slices, this host (1) left out.
    EXPECT_EQ(searcher.getSentCount(), 252);
    // One callback for each probe sent. Its argument is the tools pointer given to the searcher's
    // constructor, not the searcher itself.
    EXPECT_EQ(progressCalls.load(), 252);
    EXPECT_EQ(progressArgument.load(), static_cast<void*>(&tools));
    for (auto& t : terminals) {
        EXPECT_EQ(t->probesReceived(), 1);
        const auto probe = discoveryProbe();
        EXPECT_EQ(t->lastProbe(), std::vector<std::uint8_t>(probe.begin(), probe.end()));
    }

    const server* second = findSerial(table, 2, "SN-0002");
    const server* third = findSerial(table, 2, "SN-0003");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // makeRecord got no address for this terminal, so the text must come from the sender of the
    // datagram. The port below is the opposite case: it is the announced TCP port, not the UDP
    // port the reply came from.
    EXPECT_STREQ(second->ip, "127.0.0.2");
    EXPECT_STREQ(second->name, "Склад-2");
    EXPECT_EQ(second->port, 3000);
    EXPECT_STREQ(third->ip, "127.0.0.3");
    EXPECT_STREQ(third->name, "Зал");
    EXPECT_EQ(third->port, 4100);
    // The entry just behind the two results keeps its zeroes.
    EXPECT_EQ(table[2].port, 0);
}

TEST(LanDiscovery, RepliesAreDeduplicatedBySerial) {
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals({terminal("127.0.0.2", 3000, "first", "SN-A"), terminal("127.0.0.3", 3000, "other", "SN-B"),
                                     terminal("127.0.0.4", 3000, "same serial", "SN-A")},
                                    udpPort);
    ASSERT_EQ(terminals.size(), 3u);
    // The responders already run, but nothing probes them before find, so the setting is in place
    // in time. The search then gets five replies: three from .2, one from .3 and one from .4. They
    // collapse into the two serials SN-A and SN-B.
    terminals[0]->setRepliesPerProbe(3);

    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setThreadsCount(5);
    searcher.setPort(udpPort);
    searcher.setGracePeriodMs(300);
    std::array<server, kSrvListSize> table{};
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), nullptr), 2);

    const server* a = findSerial(table, 2, "SN-A");
    ASSERT_NE(a, nullptr);
    // The later answer wins; which of the two came last depends on the senders.
    EXPECT_TRUE((std::string(a->ip) == "127.0.0.2" && std::string(a->name) == "first") ||
                (std::string(a->ip) == "127.0.0.4" && std::string(a->name) == "same serial"))
        << a->ip << " " << a->name;
    EXPECT_NE(findSerial(table, 2, "SN-B"), nullptr);
}

TEST(LanDiscovery, DatabaseLocationsGoToTheSinkAndTheSenderAddressIsStored) {
    Terminal t = terminal("127.0.0.2", 3000, "SD terminal", "SN-SD");
    // In a reply the first three bytes of the address field carry numbers rather than text. Byte i
    // reaches the sink as kind i, so 2, 1, 0 become {0:2, 1:1, 2:0}.
    t.reply.ip[0] = 2;  // database 1 on the SD card
    t.reply.ip[1] = 1;
    t.reply.ip[2] = 0;
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals({t}, udpPort);
    ASSERT_EQ(terminals.size(), 1u);

    // The sink captures these by reference. They are declared before the searcher and so outlive
    // it.
    std::mutex mutex;
    std::map<long, long> seen;
    std::string seenSerial;
    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setPort(udpPort);
    searcher.setThreadsCount(5);
    searcher.setGracePeriodMs(300);
    searcher.setDbLocationSink([&](const std::string& serial, long kind, long value) {
        std::lock_guard<std::mutex> lock(mutex);
        seenSerial = serial;
        seen[kind] = value;
    });
    std::array<server, kSrvListSize> table{};
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), nullptr), 1);
    EXPECT_EQ(seenSerial, "SN-SD");
    EXPECT_EQ(seen, (std::map<long, long>{{0, 2}, {1, 1}, {2, 0}}));
    // The stored entry holds the sender's address in place of the three location bytes.
    EXPECT_STREQ(table[0].ip, "127.0.0.2");
}

TEST(LanDiscovery, ShortReplyDoesNotInheritTheEarlierReply) {
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals({terminal("127.0.0.2", 3000, "A long terminal name", "SN-LONG"),
                                     terminal("127.0.0.3", 3000, "", "")},
                                    udpPort);
    ASSERT_EQ(terminals.size(), 2u);
    // 30 bytes: port, address field and the first letters of the name.
    server shortReply = UdpDiscoveryResponder::makeRecord(3100, "AB", "");
    const auto bytes = encodeServer(shortReply);
    // 4 bytes of port and 20 of address leave 6 for the name: 'A', 'B' and four zeroes. The serial
    // starts at byte 279 and is missing altogether. Had SN-LONG been left over from the earlier
    // reply, both answers would share a serial and the count would be 1 instead of 2.
    terminals[1]->setReplyBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30));

    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setPort(udpPort);
    searcher.setThreadsCount(1);  // .2 is probed before .3
    searcher.setGracePeriodMs(300);
    std::array<server, kSrvListSize> table{};
    ASSERT_EQ(searcher.find("127.0.0.1", table.data(), nullptr), 2);
    const server* shortOne = findSerial(table, 2, "");
    ASSERT_NE(shortOne, nullptr);
    EXPECT_STREQ(shortOne->name, "AB");
    EXPECT_EQ(shortOne->port, 3100);
    EXPECT_STREQ(shortOne->ip, "127.0.0.3");
}

TEST(LanDiscovery, TableIsNeverWrittenPastItsEnd) {
    std::vector<Terminal> many;
    for (int i = 2; i <= 6; ++i)
        many.push_back(terminal("127.0.0." + std::to_string(i), 3000, "T" + std::to_string(i), "SN" + std::to_string(i)));
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals(many, udpPort);
    ASSERT_EQ(terminals.size(), 5u);

    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setPort(udpPort);
    searcher.setThreadsCount(5);
    searcher.setGracePeriodMs(300);
    // Five entries exist but find is told of three, so a write past the capacity would land in
    // memory the test owns and can inspect.
    std::array<server, 5> table{};
    std::memset(&table[3], 0x5A, 2 * sizeof(server));  // beyond the capacity given
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), nullptr, 3), 3);
    // The port is a four-byte integer, so an untouched entry reads as four 0x5A bytes.
    for (int i = 3; i < 5; ++i)
        EXPECT_EQ(table[static_cast<std::size_t>(i)].port, 0x5A5A5A5A);
}

TEST(LanDiscovery, SlicesCoverTheRangeAndASecondFindGoesOn) {
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals({terminal("127.0.0.10", 3000, "ten", "SN10"), terminal("127.0.0.12", 3000, "twelve", "SN12")},
                                    udpPort);
    ASSERT_EQ(terminals.size(), 2u);
    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setPort(udpPort);
    searcher.setThreadsCount(3);
    // 10 / 3 gives slices of 3, and the last one also takes the host left over.
    searcher.setHostsCountToSend(10);  // 1-3, 4-6, 7-10
    searcher.setStartHost(1);
    searcher.setGracePeriodMs(300);
    std::array<server, kSrvListSize> table{};
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), nullptr), 1);
    // Hosts 1 to 10 without this machine's own host 1. Terminal .12 lies outside the range and
    // must see no probe yet.
    EXPECT_EQ(searcher.getSentCount(), 9);
    EXPECT_STREQ(table[0].serial, "SN10");
    EXPECT_EQ(terminals[1]->probesReceived(), 0);

    // Cleared so that entry 0 can only come from the second search. That search resumes at host 11
    // and its sent count starts anew: 10, not 19.
    table = {};
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), nullptr), 1);  // 11-20
    EXPECT_EQ(searcher.getSentCount(), 10);
    EXPECT_STREQ(table[0].serial, "SN12");
}

TEST(LanDiscovery, AddressesThatCannotBeSweptFindNothing) {
    LinuxTools tools;
    std::array<server, kSrvListSize> table{};
    // No dot at all, or nothing before the dot: in both cases there is no network prefix to sweep.
    for (const char* address : {"", "nodots", ".5"}) {
        SrvSearcher searcher(&tools);
        EXPECT_EQ(searcher.find(address, table.data(), nullptr), 0) << address;
        EXPECT_EQ(searcher.getSentCount(), 0);
    }
    SrvSearcher searcher(&tools);
    // The text is split at its last dot; the prefix keeps that dot so that a host number can be
    // appended. An empty host part is accepted and reads as 0.
    EXPECT_TRUE(searcher.parseIpStr("10.1.2.7"));
    EXPECT_EQ(searcher.getNetPrefix(), "10.1.2.");
    EXPECT_EQ(searcher.getOwnHost(), 7);
    EXPECT_TRUE(searcher.parseIpStr("10.1.2."));
    EXPECT_EQ(searcher.getOwnHost(), 0);
}

// A sender that cannot start must not leave the search waiting for ever.
TEST(LanDiscovery, FailedThreadStartsEndTheSearch) {
    // Each of the five senders covers 253 / 5 = 50 hosts, the last one also the remaining 3. Two
    // allowed starts mean the receiver and one sender, hence 50 probes; four mean three senders,
    // hence 150. If the receiver itself fails, nothing is sent.
    const struct {
        int allowedStarts;  // the receiver is the first start
        int expectedSent;
    } cases[] = {{0, 0}, {1, 0}, {2, 50}, {4, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowedStarts);
        FailingThreadTools tools(c.allowedStarts);
        SrvSearcher searcher(&tools);
        searcher.setThreadsCount(5);
        searcher.setPort(9);  // nobody answers
        searcher.setGracePeriodMs(50);
        std::array<server, kSrvListSize> table{};
        // Own host 254 lies outside the slices that get to run, so no probe is left out and the
        // counts stay full multiples of 50.
        EXPECT_EQ(searcher.find("127.0.0.254", table.data(), nullptr), 0);
        EXPECT_EQ(searcher.getSentCount(), c.expectedSent);
    }
}

namespace {
// The progress callback receives the tools pointer, so the searcher to cancel has to be passed
// through this variable. It must be set before find and cleared before the searcher goes out of
// scope.
std::atomic<SrvSearcher*> searcherToCancel{nullptr};
int cancelOnFirstProbe(void*) {
    if (SrvSearcher* s = searcherToCancel.load())
        s->cancel();
    return 1;
}
}  // namespace

// A search cancelled while it runs stops probing after the probes under way
// and skips the pause for late answers; a searcher cancelled before it
// starts probes nothing.
TEST(LanDiscovery, CancelEndsTheSearch) {
    std::uint16_t udpPort = 0;
    auto terminals = startTerminals({terminal("127.0.0.60", 3000, "further", "SN-60")}, udpPort);
    ASSERT_EQ(terminals.size(), 1u);

    LinuxTools tools;
    SrvSearcher searcher(&tools);
    searcher.setThreadsCount(5);
    searcher.setPort(udpPort);
    // Twice the limit checked below, so a search that sat out the whole pause would fail the test.
    searcher.setGracePeriodMs(60000);
    std::array<server, kSrvListSize> table{};
    searcherToCancel = &searcher;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(searcher.find("127.0.0.1", table.data(), &cancelOnFirstProbe), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    searcherToCancel = nullptr;
    EXPECT_LE(searcher.getSentCount(), 5);  // at most the one probe each sender had under way
    EXPECT_LT(took, std::chrono::seconds(30));  // the 60 s pause was cut short
    // In a sweep from host 1 the second slice begins at 51, which makes .60 its tenth probe;
    // cancelling at the first one stops the sender well before it.
    EXPECT_EQ(terminals[0]->probesReceived(), 0);

    SrvSearcher cancelled(&tools);
    cancelled.setPort(udpPort);
    // find must not reset a cancel that came before it, or this search would run in full.
    cancelled.cancel();
    EXPECT_EQ(cancelled.find("127.0.0.1", table.data(), nullptr), 0);
    EXPECT_EQ(cancelled.getSentCount(), 0);
}
