// The search for terminals on the LAN: UDP probes (a LANRequest with command
// 3) to every host of the chosen interface's /24 network on the discovery
// port, five sender threads and one receiver; the terminals that answer, told
// apart by their serial numbers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LanDevice/server.h"

namespace daskor {

class DatagramSocket;

// ---- local network interfaces
constexpr std::size_t kInterfaceTableSize = 10;
constexpr std::size_t kInterfaceAddressSize = 20;   // dotted text and its zero
constexpr std::size_t kInterfaceNameSize = 256;     // friendly name (ANSI code page) and its zero
constexpr std::size_t kAdapterNameSize = 256;

struct NetInterface {
    std::string address;       // the first IPv4 unicast address, dotted
    std::string friendlyName;  // ANSI code page
    std::uint32_t index = 0;
    std::string adapterName;   // the system's identifier of the adapter
};

// The system's IPv4 interfaces that have a unicast address, in the system's
// order, at most `capacity`; 0, or -1 when the socket layer cannot be started.
int GetLocalInterfaces(std::vector<NetInterface>& table, std::size_t capacity);
// Where the program takes its interface list from (the tests give a fixed one).
using InterfaceLister = std::function<std::vector<NetInterface>()>;
InterfaceLister SystemInterfaces();

// The address text of interface number `index` of the list (counting the
// entries before the first empty address), cut to size - 1 characters; empty
// when there is no such interface.
std::string CopyInterfaceAddress(const std::vector<NetInterface>& table, int index, std::size_t size);

// ---- the search
constexpr std::size_t kTerminalTableSize = kSrvListSize;  // 255
// The terminals found: the first entry whose port is not above 0 ends the list.
using TerminalTable = std::array<server, kTerminalTableSize>;

// "192.168.1.37" -> prefix "192.168.1.", own host 37; without a "." an empty
// prefix and host 0.
struct NetworkPrefix {
    std::string prefix;
    int ownHost = 0;
};
NetworkPrefix SplitInterfaceAddress(const std::string& address);

// The hosts each of the five senders probes, in order: the ranges (1, 50),
// (51, 50), (101, 50), (151, 50), (201, 54), each skipping the own host and
// so reaching one host further.
std::vector<std::vector<int>> DiscoveryRanges(int ownHost);
constexpr int kProbesToEnd = 253;  // the probe that ends the search

// Takes one received discovery answer (untrusted bytes) into `found`: the
// record is read from a zeroed 300-byte buffer with every text terminated in
// its field; an answer whose port is not within 1..65535 is dropped; the
// address becomes the sender's; an answer with a serial number already found
// replaces that entry, else it is appended while fewer than 255 are found.
// Returns whether it was taken.
bool TakeDiscoveryAnswer(std::vector<server>& found, const std::uint8_t* data, std::size_t size,
                         const std::string& senderAddress);

struct SearchTiming {
    int probePauseMs = 20;    // each probe holds the probe lock this long
    int gapMs = 100;          // each sender between its probes
    int graceMs = 2000;       // answers still collected after the last probes
    int receiveSliceMs = 100; // the receiver looks at the stop flag this often
};

// One search; the threads it starts never outlive it.
class TerminalSearch {
public:
    // `onProbe` (optional) is called on a sender thread after each probe with
    // the spinner character; it must not wait for the thread that runs the search.
    TerminalSearch(std::string interfaceAddress, int discoveryPort, SearchTiming timing = {},
                   std::function<void(char spinner)> onProbe = {});
    ~TerminalSearch();
    TerminalSearch(const TerminalSearch&) = delete;
    TerminalSearch& operator=(const TerminalSearch&) = delete;

    // Runs the whole search on the calling thread and returns when every
    // thread it started has ended: the terminals found, in order of arrival.
    // The datagram socket is bound to the interface's address before any
    // thread starts; when that fails nothing is sent (socketError() says why).
    std::vector<server> run();
    // Ends a running search early (any thread); run() then returns at once
    // after its threads have ended.
    void cancel();
    bool cancelled() const { return stop_; }
    int probes() const { return probes_; }
    int socketError() const { return socketError_; }

private:
    void sender(const std::vector<int>& hosts, DatagramSocket& socket, const std::string& prefix);
    void receiver(DatagramSocket& socket, std::vector<server>& found);
    // Waits `ms` unless the search is stopped first; false when stopped.
    bool pause(int ms);
    // Waits until `condition` holds (false) or `ms` have passed (true).
    template <class Condition>
    bool waitUntil(int ms, Condition condition);

    const std::string interfaceAddress_;
    const int discoveryPort_;
    const SearchTiming timing_;
    const std::function<void(char)> onProbe_;

    std::mutex probeMutex_;  // one probe at a time, the counter and the spinner
    int probeCount_ = 0;
    std::size_t spinner_ = 0;
    std::atomic<int> probes_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ended_{false};  // the probe that ends the search went out
    int socketError_ = 0;
};

// Runs `search` and puts what it found into `table` (cleared first); 1 when
// the table's first entry has an address, else 0.
int FindTerminals(TerminalSearch& search, TerminalTable& table);

}  // namespace daskor
