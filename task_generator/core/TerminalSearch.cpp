/*
 * Lists the machine's IPv4 interfaces and searches the network of a chosen one for terminals.
 * run() opens one socket, starts a receiver and one sender per host range, waits until enough
 * probes have gone out, allows a grace time and joins the threads. The senders share the probe
 * counter and the spinner under one lock, the receiver alone fills the result list, and atomic
 * flags carry the end of the search between the threads. FindTerminals copies the result into the
 * fixed table.
 */
#include "TerminalSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "LanClient.h"

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace daskor {

namespace {

constexpr char kSpinner[] = {'\\', '|', '/', '-'};
constexpr std::chrono::milliseconds kWaitSlice{10};
constexpr int kEndWaitMs = 1000;

struct Range {
    int first;
    int count;
};
constexpr Range kRanges[] = {{1, 50}, {51, 50}, {101, 50}, {151, 50}, {201, 54}};

// `size` counts the terminating zero of a fixed text field, so 20 leaves at most 19 characters; a
// size of 0 gives an empty text instead of wrapping around.
std::string cut(const std::string& text, std::size_t size) { return text.substr(0, size ? size - 1 : 0); }

}  // namespace

// ---- interfaces

#ifdef _WIN32
namespace {
// A wide text in the ANSI code page, at most `max` bytes.
std::string wideToAnsi(const wchar_t* text, std::size_t max) {
    if (text == nullptr)
        return {};
    std::string out(max + 1, '\0');
    // The length -1 has the terminating zero converted too, and strlen below relies on it. When
    // the result does not fit, the call returns 0, so an overlong name comes back empty, not cut.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? std::strlen(out.c_str()) : 0);
    return out.substr(0, max);
}
}  // namespace

int GetLocalInterfaces(std::vector<NetInterface>& table, std::size_t capacity) {
    // This comes before the clearing: on -1 `table` keeps its old entries.
    SocketLayer layer;
    if (!layer.available())
        return -1;
    table.clear();
    ULONG size = 0;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The call without a buffer is expected to fail and report the size needed; any other outcome
    // counts as no interfaces.
    if (GetAdaptersAddresses(AF_INET, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return 0;
    std::vector<unsigned char> buffer(size, 0);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) != NO_ERROR)
        return 0;
    for (auto* a = adapters; a != nullptr && table.size() < capacity; a = a->Next) {
        // Only an adapter's first unicast address is looked at; an adapter without one takes no
        // place in the table.
        if (a->FirstUnicastAddress == nullptr || a->FirstUnicastAddress->Address.lpSockaddr == nullptr ||
            a->FirstUnicastAddress->Address.lpSockaddr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->FirstUnicastAddress->Address.lpSockaddr);
        const unsigned long host = ntohl(in->sin_addr.s_addr);
        char text[kInterfaceAddressSize] = {};
        std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (host >> 24) & 0xFFu, (host >> 16) & 0xFFu,
                      (host >> 8) & 0xFFu, host & 0xFFu);
        NetInterface entry;
        entry.address = text;
        entry.friendlyName = wideToAnsi(a->FriendlyName, kInterfaceNameSize - 1);
        entry.index = a->IfIndex;
        entry.adapterName = cut(a->AdapterName ? a->AdapterName : "", kAdapterNameSize);
        table.push_back(std::move(entry));
    }
    return 0;
}
#else
int GetLocalInterfaces(std::vector<NetInterface>& table, std::size_t capacity) {
    table.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    // getifaddrs gives one entry per address, so an interface with two IPv4 addresses appears
    // twice.
    for (ifaddrs* a = list; a != nullptr && table.size() < capacity; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        NetInterface entry;
        entry.address = text;
        entry.friendlyName = cut(a->ifa_name ? a->ifa_name : "", kInterfaceNameSize);
        entry.index = a->ifa_name ? if_nametoindex(a->ifa_name) : 0;
        entry.adapterName = entry.friendlyName;
        table.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return 0;
}
#endif

InterfaceLister SystemInterfaces() {
    return [] {
        std::vector<NetInterface> table;
        // The status is dropped: a socket layer that cannot start looks like a machine without
        // interfaces.
        GetLocalInterfaces(table, kInterfaceTableSize);
        return table;
    };
}

std::string CopyInterfaceAddress(const std::vector<NetInterface>& table, int index, std::size_t size) {
    int position = 0;
    for (const NetInterface& entry : table) {
        if (entry.address.empty())
            break;
        if (position++ == index)
            return cut(entry.address, size);
    }
    return {};
}

// ---- pure rules of the search

NetworkPrefix SplitInterfaceAddress(const std::string& address) {
    const std::size_t dot = address.rfind('.');
    if (dot == std::string::npos)
        return {};
    // atoi gives 0 when no digits follow the dot. Host 0 lies outside the probed ranges, so no
    // host is skipped then.
    return {address.substr(0, dot + 1), std::atoi(address.c_str() + dot + 1)};
}

std::vector<std::vector<int>> DiscoveryRanges(int ownHost) {
    std::vector<std::vector<int>> ranges;
    for (const Range& range : kRanges) {
        std::vector<int> hosts;
        int host = range.first;
        // Counts the hosts collected, not the numbers tried. With own host 37 the first list is 1
        // to 51 without 37; the second still starts at 51, so that host is probed twice and its
        // serial number keeps it to one entry. With own host 220 the last list runs to 255.
        while (static_cast<int>(hosts.size()) < range.count) {
            if (host != ownHost)
                hosts.push_back(host);
            ++host;
        }
        ranges.push_back(std::move(hosts));
    }
    return ranges;
}

bool TakeDiscoveryAnswer(std::vector<server>& found, const std::uint8_t* data, std::size_t size,
                         const std::string& senderAddress) {
    if (data == nullptr || size == 0)
        return false;
    server record = decodeServer(data, size);  // zero-filled, texts terminated
    if (record.port < 1 || record.port > 65535)
        return false;
    copyServerText(record.ip, sizeof record.ip, senderAddress.c_str());
    // Looked up before the size check, so a known terminal is still updated when the list is full.
    // A replaced entry keeps its place in the order.
    for (server& entry : found) {
        if (std::strcmp(entry.serial, record.serial) == 0) {
            entry = record;
            return true;
        }
    }
    if (found.size() >= kTerminalTableSize)
        return false;
    found.push_back(record);
    return true;
}

// ---- TerminalSearch

TerminalSearch::TerminalSearch(std::string interfaceAddress, int discoveryPort, SearchTiming timing,
                               std::function<void(char)> onProbe)
    : interfaceAddress_(std::move(interfaceAddress)),
      discoveryPort_(discoveryPort),
      timing_(timing),
      onProbe_(std::move(onProbe)) {}

TerminalSearch::~TerminalSearch() { cancel(); }

void TerminalSearch::cancel() {
    // The flags end different things: cancelled_ the wait in run(), stop_ the threads and the
    // pauses. run() also sets stop_ at its normal end. Neither is cleared again, so an object
    // serves for one search.
    cancelled_ = true;
    stop_ = true;
}

bool TerminalSearch::pause(int ms) {
    return waitUntil(ms, [this] { return stop_.load(); });
}

template <class Condition>
bool TerminalSearch::waitUntil(int ms, Condition condition) {
    // Short sleeps, each followed by a look at the flags: a stop is seen
    // within one of them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock, so a wait of 0 ms returns false if it already
    // holds. The last sleep is cut to the time left: 25 ms are slept as 10, 10 and 5.
    while (!condition()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kWaitSlice));
    }
    return false;
}

void TerminalSearch::sender(const std::vector<int>& hosts, DatagramSocket& socket, const std::string& prefix) {
    const auto probe = discoveryProbe();
    for (int host : hosts) {
        if (stop_)
            return;
        {
            // Held through the pause below, which spaces the probes of all senders together: at 20
            // ms each, the 253 probes that end the search take at least 5060 ms. Released earlier,
            // it would let several senders probe at the same moment.
            std::lock_guard<std::mutex> lock(probeMutex_);
            // A probe that cannot be sent counts like a sent one.
            socket.sendTo(probe.data(), static_cast<int>(probe.size()), prefix + std::to_string(host), discoveryPort_);
            // The atomic counter can be read through probes() without the lock; the plain one
            // decides the end under it.
            ++probes_;
            ++probeCount_;
            if (onProbe_)
                onProbe_(kSpinner[spinner_]);
            spinner_ = (spinner_ + 1) % sizeof kSpinner;
            pause(timing_.probePauseMs);
            if (probeCount_ >= kProbesToEnd)
                ended_ = true;
        }
        if (!pause(timing_.gapMs))
            return;
    }
}

// `found` needs no lock: only this thread touches it until run() has joined it.
void TerminalSearch::receiver(DatagramSocket& socket, std::vector<server>& found) {
    std::uint8_t record[kServerRecordSize];
    while (!stop_) {
        std::memset(record, 0, sizeof record);
        std::string from;
        const int n = socket.receive(record, static_cast<int>(sizeof record), timing_.receiveSliceMs, from);
        if (n > 0 && !stop_)
            TakeDiscoveryAnswer(found, record, static_cast<std::size_t>(n), from);
    }
}

std::vector<server> TerminalSearch::run() {
    std::vector<server> found;
    // The socket is declared after the layer so that it is destroyed first. The threads use these
    // locals by reference, so every thread must be joined before they go.
    SocketLayer layer;
    DatagramSocket socket;
    if (!layer.available()) {
        socketError_ = kLanNoWinsock;
        return found;
    }
    if (!socket.open(interfaceAddress_)) {
        socketError_ = socket.error();
        return found;
    }
    const NetworkPrefix network = SplitInterfaceAddress(interfaceAddress_);
    const std::vector<std::vector<int>> ranges = DiscoveryRanges(network.ownHost);

    std::vector<std::thread> threads;
    threads.emplace_back([&] { receiver(socket, found); });
    for (const auto& hosts : ranges)
        threads.emplace_back([&, hosts = &hosts] { sender(*hosts, socket, network.prefix); });

    // Until the probe that ends the search (or a cancel); every sender is
    // bound in time, so this wait is too.
    while (waitUntil(kEndWaitMs, [this] { return ended_ || cancelled_; })) {
    }
    // The lists hold 254 hosts and the wait ends at probe 253, so the last probe normally goes out
    // during this time.
    if (!cancelled_)
        pause(timing_.graceMs);  // answers still arriving are collected
    stop_ = true;
    for (std::thread& thread : threads)
        thread.join();
    return found;
}

int FindTerminals(TerminalSearch& search, TerminalTable& table) {
    table.fill(server{});
    const std::vector<server> found = search.run();
    // The table was cleared first, so the entries behind the copied ones stay empty.
    std::copy_n(found.begin(), std::min(found.size(), table.size()), table.begin());
    return table[0].ip[0] != '\0' ? 1 : 0;
}

}  // namespace daskor
