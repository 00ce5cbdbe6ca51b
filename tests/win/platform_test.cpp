// The Windows platform pieces of the driver under Wine: the platform tools
// (threads, locks, events, interfaces, environment, modules), the Winsock
// client, the device waits and the serial port list with its recorded
// system answers and its program runner.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DebugLogger.h"
#include "LanDevice/server.h"
#include "LanDevice/tcp_client.h"
#include "LanDevice/win/WinTools.h"
#include "WinRig.h"
#include "LanDevice/LanRequest.h"
#include "driver/device/Device.h"
#include "driver/device/DeviceOwner.h"
#include "driver/device/RdpRequest.h"
#include "driver/device/UploadRecord.h"
#include "tests/device/RecordingOwner.h"
#include "tests/upload/GoodsRecords.h"
#include "driver/host/DriverPlatform.h"
#include "driver/exchange/SDCardSearch.h"
#include "platform/win/DeviceWaits_win.h"
#include "serial/win/PortsList_win.h"
#include "serial/win/WinPortImpl.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string tempFolder(const std::string& name) { return winrig::windowsPath(winrig::newFolder(name)); }

// ---------------------------------------------------------------- threads, locks, events

struct ThreadProbe {
    unsigned long toolsId = 0;
    unsigned long systemId = 0;
    std::atomic<bool> done{false};
};

void* probeThread(void* raw) {
    auto* probe = static_cast<ThreadProbe*>(raw);
    Sleep(50);
    probe->toolsId = WinTools::GetInstance()->getThreadId();
    probe->systemId = GetCurrentThreadId();
    probe->done = true;
    return nullptr;
}

TEST(WinTools, EveryThreadHasItsOwnIdAndCloseWaitsForTheThread) {
    WinTools* tools = WinTools::GetInstance();
    ThreadProbe a, b;
    PltTools::ThreadHandle ha = 0, hb = 0;
    ASSERT_EQ(tools->createThread(probeThread, &a, &ha), 0);
    ASSERT_EQ(tools->createThread(probeThread, &b, &hb), 0);
    EXPECT_EQ(tools->closeThread(&ha), 0);
    EXPECT_EQ(tools->closeThread(&hb), 0);
    EXPECT_TRUE(a.done && b.done);  // closing waited for both
    EXPECT_EQ(ha, 0u);
    EXPECT_EQ(a.toolsId, a.systemId);
    EXPECT_EQ(b.toolsId, b.systemId);
    EXPECT_NE(a.toolsId, b.toolsId);
    EXPECT_NE(a.toolsId, tools->getThreadId());
}

struct Holder {
    PltTools::MutexHandle mutex = nullptr;
    PltTools::EventHandle locked = nullptr;
    PltTools::EventHandle release = nullptr;
};

void* holdMutex(void* raw) {
    auto* h = static_cast<Holder*>(raw);
    WinTools* tools = WinTools::GetInstance();
    tools->lockMutex(&h->mutex, 0);
    tools->setEvent(&h->locked);
    tools->waitEvent(&h->release, -1);
    tools->releaseMutex(&h->mutex);
    return nullptr;
}

TEST(WinTools, MutexWaitsWithATimeLimitAndEventsSignal) {
    WinTools* tools = WinTools::GetInstance();
    Holder h;
    ASSERT_EQ(tools->createMutex(&h.mutex, nullptr), 0);
    ASSERT_EQ(tools->createEvent(&h.locked, nullptr), 0);
    ASSERT_EQ(tools->createEvent(&h.release, nullptr), 0);
    EXPECT_EQ(tools->waitEvent(&h.locked, 30), ETIMEDOUT);

    PltTools::ThreadHandle thread = 0;
    ASSERT_EQ(tools->createThread(holdMutex, &h, &thread), 0);
    ASSERT_EQ(tools->waitEvent(&h.locked, 5000), 0);
    const auto start = Clock::now();
    EXPECT_EQ(tools->lockMutex(&h.mutex, 50), ETIMEDOUT);
    EXPECT_GE(secondsSince(start), 0.04);
    tools->setEvent(&h.release);
    EXPECT_EQ(tools->lockMutex(&h.mutex, 0), 0);
    EXPECT_EQ(tools->releaseMutex(&h.mutex), 0);
    tools->closeThread(&thread);

    PltTools::EventHandle none = nullptr;
    EXPECT_EQ(tools->waitEvent(&none, 10), -1);
    EXPECT_TRUE(tools->destroyMutex(&h.mutex));
    EXPECT_EQ(h.mutex, nullptr);
    tools->destroyEvent(&h.locked);
    tools->destroyEvent(&h.release);
}

// ---------------------------------------------------------------- interfaces, environment, modules

std::vector<WinTools::Adapter> numberedAdapters(int count) {
    std::vector<WinTools::Adapter> list;
    for (int i = 0; i < count; ++i)
        list.push_back({"127.0.0." + std::to_string(i + 1), L"Adapter " + std::to_wstring(i), 100 + i});
    return list;
}

class Interfaces : public ::testing::Test {
protected:
    void use(std::vector<WinTools::Adapter> list) {
        WinTools::GetInstance()->setAdapterSource([list](std::vector<WinTools::Adapter>& out) {
            out = list;
            return true;
        });
    }
    void TearDown() override {
        WinTools::GetInstance()->setAdapterSource(nullptr);
        net_iface = {};
    }
};

TEST_F(Interfaces, AtMostTenAndOnlyWholeRecordsOfTheCallersTable) {
    use(numberedAdapters(12));
    WinTools* tools = WinTools::GetInstance();
    EXPECT_EQ(tools->GetNetInterfaces(net_iface.data(), sizeof net_iface), 10);
    EXPECT_STREQ(net_iface[9].ip, "127.0.0.10");
    EXPECT_STREQ(net_iface[9].name, "Adapter 9");
    EXPECT_EQ(net_iface[9].index, 109);

    std::array<_net_interface, 4> small{};
    std::memset(small.data(), 'x', sizeof small);
    EXPECT_EQ(tools->GetNetInterfaces(small.data(), 3 * sizeof(_net_interface) + 40), 3);
    EXPECT_STREQ(small[2].ip, "127.0.0.3");
    EXPECT_EQ(small[3].ip[0], 'x');  // beyond the caller's size: untouched
}

TEST_F(Interfaces, LongDescriptionsStayInTheirFieldAndAdaptersWithoutIpv4AreLeftOut) {
    use({{"10.0.0.1", std::wstring(80, L'D'), 7}, {"", L"no address", 8}, {"10.0.0.2", L"Caf\u00e9", 9}});
    EXPECT_EQ(WinTools::GetInstance()->GetNetInterfaces(net_iface.data(), sizeof net_iface), 2);
    EXPECT_EQ(std::string(net_iface[0].name), std::string(sizeof net_iface[0].name - 1, 'D'));
    EXPECT_EQ(net_iface[0].index, 7);
    EXPECT_STREQ(net_iface[1].ip, "10.0.0.2");
    EXPECT_EQ(net_iface[1].index, 9);
    // The description in the ANSI code page.
    EXPECT_EQ(std::string(net_iface[1].name), GetACP() == 1252 ? std::string("Caf\xE9") : std::string("Caf") + "?");
    EXPECT_EQ(WinTools::GetIfaceIpAddrByIndex(1), "10.0.0.2");
    EXPECT_EQ(WinTools::GetIfaceIpAddrByIndex(2), "");
    EXPECT_EQ(GetIfaceIpAddrByName("DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"), "10.0.0.1");
}

// The system's own list: under Wine it holds at least the loopback
// interface; every record is a terminated IPv4 text and description, and the
// records after the last are empty.
TEST_F(Interfaces, SystemListReadsWithoutLeavingATextUnterminated) {
    const auto isIpv4 = [](const std::string& text) {
        unsigned parts[4];
        char rest = 0;
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) != 4)
            return false;
        return std::all_of(std::begin(parts), std::end(parts), [](unsigned p) { return p <= 255; });
    };
    const int count = WinTools::GetInstance()->GetNetInterfaces(net_iface.data(), sizeof net_iface);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 10);
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const _net_interface& record = net_iface[i];
        ASSERT_LT(strnlen(record.ip, sizeof record.ip), sizeof record.ip);
        ASSERT_LT(strnlen(record.name, sizeof record.name), sizeof record.name);
        EXPECT_TRUE(isIpv4(record.ip)) << record.ip;
        EXPECT_EQ(WinTools::GetIfaceIpAddrByIndex(static_cast<int>(i)), record.ip);
        addresses.push_back(record.ip);
    }
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end())
        << ::testing::PrintToString(addresses);
    for (std::size_t i = static_cast<std::size_t>(count); i < net_iface.size(); ++i)
        EXPECT_EQ(net_iface[i].ip[0], '\0');
}

TEST(WinTools, EnvironmentValueIsCutToTheBufferAndTerminated) {
    WinTools* tools = WinTools::GetInstance();
    const std::string value(300, 'v');
    SetEnvironmentVariableA("TAM_LONG_VALUE", value.c_str());
    char buffer[24];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(tools->GetEnvVariable("TAM_LONG_VALUE", buffer, 16), 300);
    EXPECT_EQ(std::string(buffer), std::string(15, 'v'));
    EXPECT_EQ(buffer[16], 'x');  // nothing written beyond the size

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(tools->GetEnvVariable("TAM_NOT_SET_ANYWHERE", buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
    SetEnvironmentVariableA("TAM_LONG_VALUE", "short");
    EXPECT_EQ(tools->GetEnvVariable("TAM_LONG_VALUE", buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "short");
}

TEST(WinTools, ModuleNameIsCutToTheBufferAndTerminated) {
    WinTools* tools = WinTools::GetInstance();
    char full[MAX_PATH + 1] = {};
    const long length = tools->GetModuleName(nullptr, full, sizeof full);
    ASSERT_GT(length, 4);
    EXPECT_EQ(std::string(full).substr(static_cast<std::size_t>(length) - 4), ".exe");
    char small[12];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(tools->GetModuleName(nullptr, small, 8), 8);  // the length the system reported for the cut name
    EXPECT_EQ(std::string(small), std::string(full, 7));
    EXPECT_EQ(small[8], 'x');
}

TEST(WinTools, ProcessModulesBeginWithTheProgram) {
    void* modules[64] = {};
    const int bytes = WinTools::GetInstance()->GetProcessModules(modules, sizeof modules);
    ASSERT_GE(bytes, static_cast<int>(sizeof(void*)));
    EXPECT_EQ(modules[0], GetModuleHandleW(nullptr));
}

// This program does not carry the chooser's dialog template: the chooser
// cannot show, gives -1 and changes nothing it was given.
TEST(WinTools, ChooserWithoutItsDialogTemplateChangesNothing) {
    std::wstring address = L"127.0.0.9";
    int port = 3000, iface = 2;
    EXPECT_EQ(WinTools::GetInstance()->chooseDev(address, port, iface), -1);
    EXPECT_EQ(address, L"127.0.0.9");
    EXPECT_EQ(port, 3000);
    EXPECT_EQ(iface, 2);
    EXPECT_STREQ(WinTools::GetInstance()->getDeviceSerial(-1), "");
    EXPECT_STREQ(WinTools::GetInstance()->getDeviceSerial(255), "");
}

// ---------------------------------------------------------------- Winsock client

// A socket of the type bound to a free port of 127.0.0.1 (Winsock
// started), and that port; INVALID_SOCKET when it could not be bound.
SOCKET bindOnLoopback(int type, int protocol, int& port) {
    const SOCKET s = ::socket(AF_INET, type, protocol);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(a.sin_port);
    return s;
}

// A TCP socket listening on a free port of 127.0.0.1 with the given queue,
// and that port; INVALID_SOCKET when it could not listen.
SOCKET listenOnLoopback(int& port, int backlog = 4) {
    const SOCKET listener = bindOnLoopback(SOCK_STREAM, IPPROTO_TCP, port);
    if (listener != INVALID_SOCKET && ::listen(listener, backlog) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

// A TCP server on 127.0.0.1 for one connection at a time.
class LoopbackServer {
public:
    LoopbackServer() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = listenOnLoopback(port_);
    }
    ~LoopbackServer() {
        if (peer_ != INVALID_SOCKET)
            closesocket(peer_);
        closesocket(listener_);
        WSACleanup();
    }
    int port() const { return port_; }
    void accept() { peer_ = ::accept(listener_, nullptr, nullptr); }
    // Reads until `count` bytes came or the peer closed, slowly when asked.
    std::size_t drain(std::size_t count, bool slowly) {
        std::size_t total = 0;
        std::vector<char> chunk(slowly ? 1024 : 65536);
        while (total < count) {
            const int r = ::recv(peer_, chunk.data(), static_cast<int>(chunk.size()), 0);
            if (r <= 0)
                break;
            total += static_cast<std::size_t>(r);
            if (slowly && total % (256 * 1024) < chunk.size())
                Sleep(1);
        }
        return total;
    }
    void send(const std::string& bytes) { ::send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0); }
    void closePeer() {
        closesocket(peer_);
        peer_ = INVALID_SOCKET;
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    int port_ = 0;
};

TEST(WinsockClient, RefusedConnectionGivesTheWinsockCode) {
    int freePort = 0;
    {
        LoopbackServer server;  // a port that was free a moment ago, closed again
        freePort = server.port();
    }
    tcp_client client;
    EXPECT_EQ(client.connect("127.0.0.1", freePort), WSAECONNREFUSED);
    EXPECT_EQ(client.getLastError(), WSAECONNREFUSED);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.connect("300.1.1.1", freePort), tcp_client::errBadAddressOrNotConnected);
}

TEST(WinsockClient, ConnectedTwiceIsSuccess) {
    LoopbackServer server;
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", server.port()), 0);
    server.accept();
    EXPECT_EQ(client.connect("127.0.0.1", server.port()), 0);
    EXPECT_TRUE(client.isConnected());
}

// A connection the peer closed is told by isAlive (after the bytes still
// waiting) and closed; the next connect opens a fresh socket that works.
TEST(WinsockClient, PeerThatClosedIsToldAndTheNextConnectIsFresh) {
    LoopbackServer server;
    tcp_client client;
    EXPECT_FALSE(client.isAlive());
    ASSERT_EQ(client.connect("127.0.0.1", server.port()), 0);
    server.accept();
    EXPECT_TRUE(client.isAlive());
    server.send("x");
    server.closePeer();
    Sleep(100);
    EXPECT_TRUE(client.isAlive());  // a byte is still waiting
    char byte = 0;
    ASSERT_EQ(client.recv(&byte, 1, nullptr, 5), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_FALSE(client.isAlive());
    EXPECT_FALSE(client.isConnected());

    ASSERT_EQ(client.connect("127.0.0.1", server.port()), 0);
    server.accept();
    EXPECT_TRUE(client.isAlive());
    ASSERT_EQ(client.send("again", 5), 5);
    EXPECT_EQ(server.drain(5, false), 5u);
}

// A receive that sees the peer's end closes the connection, and so does a
// refused connect: the next connect starts from a fresh socket.
TEST(WinsockClient, ClosedOrRefusedConnectionsLeaveNoSocketBehind) {
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    tcp_client client;
    EXPECT_EQ(client.connect("127.0.0.1", port), WSAECONNREFUSED);
    EXPECT_EQ(client.connect("127.0.0.1", port), WSAECONNREFUSED);  // not WSAEINVAL of a used socket
    LoopbackServer server;
    ASSERT_EQ(client.connect("127.0.0.1", server.port()), 0);
    server.accept();
    server.closePeer();
    char buffer[4];
    EXPECT_EQ(client.recvSome(buffer, sizeof buffer, nullptr, 5), 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.send("x", 1), 0);
    EXPECT_EQ(client.getLastError(), tcp_client::errBadAddressOrNotConnected);
}

// The connect with a time limit: refused, not taken in time (a listener
// whose queue is full), then a fresh socket that connects.
TEST(WinsockClient, ConnectWithinATimeLimit) {
    int closed = 0;
    {
        LoopbackServer gone;
        closed = gone.port();
    }
    tcp_client client;
    EXPECT_EQ(client.connectWithin("no address", 3000, std::chrono::seconds(1)), tcp_client::errBadAddressOrNotConnected);
    EXPECT_EQ(client.connectWithin("127.0.0.1", closed, std::chrono::seconds(1)), WSAECONNREFUSED);
    EXPECT_FALSE(client.isConnected());

    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    int full = 0;
    const SOCKET listener = listenOnLoopback(full, 0);
    ASSERT_NE(listener, INVALID_SOCKET) << "bound and listening";
    const sockaddr_in at = loopbackAddress(full);
    const SOCKET filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(client.connectWithin("127.0.0.1", full, std::chrono::milliseconds(200)), WSAETIMEDOUT);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.getLastError(), WSAETIMEDOUT);
    closesocket(filler);
    closesocket(listener);
    WSACleanup();

    LoopbackServer server;
    ASSERT_EQ(client.connectWithin("127.0.0.1", server.port(), std::chrono::seconds(1)), 0);
    server.accept();
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.connectWithin("127.0.0.1", server.port(), std::chrono::seconds(1)), 0);  // already connected
    EXPECT_EQ(client.send("abcd", 4), 4);
    EXPECT_EQ(server.drain(4, false), 4u);
}

// A send that the system takes in parts goes on until every byte is sent.
TEST(WinsockClient, SendGivesEveryByteToASlowReader) {
    LoopbackServer server;
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", server.port()), 0);
    server.accept();
    const std::string data(8 * 1024 * 1024, 'd');
    std::size_t received = 0;
    std::thread reader([&] { received = server.drain(data.size(), true); });
    EXPECT_EQ(client.send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    reader.join();
    EXPECT_EQ(received, data.size());
}

// Making and ending another client leaves this one's connection alone.
TEST(WinsockClient, AnotherClientLeavesThisConnectionAlone) {
    LoopbackServer server;
    tcp_client first;
    ASSERT_EQ(first.connect("127.0.0.1", server.port()), 0);
    server.accept();
    {
        tcp_client second;
        second.openDatagramSocket();
    }
    ASSERT_EQ(first.send("hello", 5), 5);
    EXPECT_EQ(server.drain(5, false), 5u);
    server.send("back");
    char buffer[8] = {};
    EXPECT_EQ(first.recv(buffer, 4, nullptr, 5), 4);
    EXPECT_STREQ(buffer, "back");
}

TEST(WinsockClient, ReceiveWaitsItsTimeAndSeesThePeerClose) {
    LoopbackServer server;
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", server.port()), 0);
    server.accept();
    char buffer[16];
    const auto start = Clock::now();
    EXPECT_EQ(client.recv(buffer, sizeof buffer, nullptr, 1), 0);
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_TRUE(client.isConnected());
    server.closePeer();
    EXPECT_EQ(client.recv(buffer, sizeof buffer, nullptr, 5), 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.recv(nullptr, 4, nullptr, 1), -1);
}

TEST(WinsockClient, DatagramsGoToTheRecordsAddressAndNameTheSender) {
    tcp_client client;
    server from{};
    char buffer[64];
    EXPECT_EQ(client.recvFrom(buffer, sizeof buffer, &from, 1), 0);
    EXPECT_EQ(client.getLastError(), tcp_client::errNoDatagramSocket);

    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    int peerPort = 0;
    const SOCKET peer = bindOnLoopback(SOCK_DGRAM, IPPROTO_UDP, peerPort);
    ASSERT_NE(peer, INVALID_SOCKET);
    server to{};
    copyServerText(to.ip, kServerIpSize, "127.0.0.1");
    to.port = peerPort;
    ASSERT_EQ(client.sendTo("probe", 5, &to), 5);
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    char got[16] = {};
    ASSERT_EQ(::recvfrom(peer, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength), 5);
    ::sendto(peer, "answer", 6, 0, reinterpret_cast<sockaddr*>(&sender), senderLength);
    EXPECT_EQ(client.recvFrom(buffer, sizeof buffer, &from, 5), 6);
    EXPECT_STREQ(from.ip, "127.0.0.1");
    EXPECT_EQ(from.port, to.port);
    EXPECT_EQ(client.recvFrom(buffer, sizeof buffer, &from, 1), 0);
    EXPECT_EQ(client.getLastError(), tcp_client::errNoDatagram);
    closesocket(peer);
    WSACleanup();
}

// ---------------------------------------------------------------- the device's TCP roads

// The relay server or the LAN terminal as a test scripts it, on 127.0.0.1:
// takes every connection the device makes (numbered from 0) and reads each
// request whole (a relay request: 16 bytes and the put's data; a LAN
// request: 8 bytes and its data); `answer` gives the bytes written back on
// that connection (none: the request goes unanswered). It counts the
// connections it took.
class ScriptedPeer {
public:
    using Answer = std::function<std::string(int connection, const std::string& request)>;

    explicit ScriptedPeer(Answer answer) : answer_(std::move(answer)) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        for (SOCKET c : connections_)
            if (c != INVALID_SOCKET)
                closesocket(c);
        closesocket(listener_);
        WSACleanup();
    }
    int port() const { return port_; }
    // The requests taken, as "connection:command" (the relay's "RDPC" command
    // number, or "LAN" and the LAN command number).
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The connections the device made, counted once the peer has taken every
    // connection made before this call: one of the test's own, made last
    // (its port known before it is made), is taken after them (the system
    // queues a listener's connections in the order they were made); it is
    // neither counted nor served. -1 when it was not taken within 10 s.
    int connectionsSoFar() {
        int marker = 0;
        const SOCKET own = bindOnLoopback(SOCK_STREAM, IPPROTO_TCP, marker);
        if (own == INVALID_SOCKET)
            return -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            markers_.push_back(marker);
        }
        const sockaddr_in to = loopbackAddress(port_);
        const bool made = ::connect(own, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        std::unique_lock<std::mutex> lock(mutex_);
        const auto waiting = [&] { return std::find(markers_.begin(), markers_.end(), marker) != markers_.end(); };
        const bool taken = made && markerTaken_.wait_for(lock, std::chrono::seconds(10), [&] { return !waiting(); });
        if (waiting())
            markers_.erase(std::find(markers_.begin(), markers_.end(), marker));
        const int count = taken ? accepted_ : -1;
        lock.unlock();
        closesocket(own);
        return count;
    }

    static std::string bytes(const std::array<std::uint8_t, 16>& b) { return std::string(b.begin(), b.end()); }
    static std::string bytes(const std::array<std::uint8_t, 8>& b) { return std::string(b.begin(), b.end()); }

private:
    static std::uint32_t le32(const std::string& b, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
        return v;
    }
    // Reads `count` more bytes onto `into`; false when the device closed.
    static bool readMore(SOCKET s, std::string& into, std::size_t count) {
        while (count > 0) {
            char chunk[4096];
            const int n = ::recv(s, chunk, static_cast<int>(std::min(count, sizeof chunk)), 0);
            if (n <= 0)
                return false;
            into.append(chunk, static_cast<std::size_t>(n));
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // One whole request of connection `index`, answered.
    bool serve(int index) {
        const SOCKET s = connections_[static_cast<std::size_t>(index)];
        std::string request;
        if (!readMore(s, request, 8))
            return false;
        std::string name;
        if (request.compare(0, 4, "RDPC") == 0) {
            if (!readMore(s, request, 8))
                return false;
            const unsigned command = static_cast<unsigned char>(request[4]);
            if (command == RDPRequest::PutData && !readMore(s, request, le32(request, 8)))
                return false;
            name = std::to_string(command);
        } else {
            if (!readMore(s, request, le32(request, 4)))
                return false;
            name = "LAN" + std::to_string(static_cast<unsigned char>(request[2]));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(std::to_string(index) + ":" + name);
        }
        const std::string reply = answer_(index, request);
        return reply.empty() || ::send(s, reply.data(), static_cast<int>(reply.size()), 0) == static_cast<int>(reply.size());
    }
    // The next connection: the device's, or connectionsSoFar()'s own.
    void take() {
        sockaddr_in from{};
        int size = sizeof from;
        const SOCKET c = ::accept(listener_, reinterpret_cast<sockaddr*>(&from), &size);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto marker = std::find(markers_.begin(), markers_.end(), static_cast<int>(ntohs(from.sin_port)));
        if (c != INVALID_SOCKET && marker != markers_.end()) {
            markers_.erase(marker);
            markerTaken_.notify_all();
            closesocket(c);
            return;
        }
        connections_.push_back(c);
        if (c != INVALID_SOCKET)
            ++accepted_;
    }
    void run() {
        while (!stop_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(listener_, &readable);
            for (SOCKET c : connections_)
                if (c != INVALID_SOCKET)
                    FD_SET(c, &readable);
            timeval step{0, 50000};
            if (::select(0, &readable, nullptr, nullptr, &step) <= 0)
                continue;
            if (FD_ISSET(listener_, &readable))
                take();
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                if (connections_[i] == INVALID_SOCKET || !FD_ISSET(connections_[i], &readable))
                    continue;
                if (!serve(static_cast<int>(i))) {
                    closesocket(connections_[i]);
                    connections_[i] = INVALID_SOCKET;
                }
            }
        }
    }

    Answer answer_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::vector<SOCKET> connections_;  // the peer's thread alone
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    int accepted_ = 0;          // the device's connections taken
    std::vector<int> markers_;  // the ports of connectionsSoFar()'s own connections
    std::condition_variable markerTaken_;
    std::thread thread_;
};

// The relay's answer to the ping that comes before the put, given twice or
// with a byte more, or every answer given twice: what waits after the ping's
// answer goes with the connection, and the put goes on a fresh one, taken
// once. Once the host closed the device, a ping, a clear and an upload open
// no connection.
TEST(DeviceRoads, ThePutTakesNoPartOfThePingsAnswer) {
    const struct {
        const char* what;
        std::string behindThePing;
        bool everyAnswerTwice;
    } rows[] = {
        {"the ping before the put answered twice", ScriptedPeer::bytes(RDPRequest::make(RDPRequest::Ping).encode()),
         false},
        {"the ping before the put answered with a byte more", std::string(1, '\0'), false},
        {"every answer twice", std::string(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPeer relay([&row](int, const std::string& request) {
            const unsigned command = static_cast<unsigned char>(request[4]);
            const std::string answer = ScriptedPeer::bytes(RDPRequest::make(static_cast<uint16_t>(command)).encode());
            const std::string once = command == RDPRequest::Ping ? answer + row.behindThePing : answer;
            return row.everyAnswerTwice ? once + once : once;
        });
        devtest::RecordingOwner owner;
        Device device;
        device.setOwner(&owner);
        device.setPort("ZRC", 115200, 2000);
        device.setRDPAddr("127.0.0.1");
        device.setRDPPort(relay.port());
        device.setDBDelimeter(";");
        ASSERT_TRUE(device.openPort());
        device.setDBDest(3);
        ASSERT_TRUE(device.sendNamedField(uploadtest::goodsRecord(20), true));
        EXPECT_TRUE(device.endFieldSendingFrom1C());
        EXPECT_EQ(owner.lastCode, 0);
        EXPECT_EQ(relay.requests(), (std::vector<std::string>{"0:1", "1:3"})) << "the put goes once, on a new connection";

        // Each on the device as the host closed it (closed again: what one
        // of them opened is no road for the next).
        device.closePort();
        const int connections = relay.connectionsSoFar();
        EXPECT_EQ(connections, 2);
        owner.lastCode = 0;
        EXPECT_FALSE(device.ping());
        EXPECT_EQ(owner.lastCode, 34) << "a failure without its reason";
        device.closePort();
        owner.lastCode = 0;
        EXPECT_FALSE(device.clearTable());
        EXPECT_EQ(owner.lastCode, 34) << "a failure without its reason";
        device.closePort();
        ASSERT_TRUE(device.sendNamedField(uploadtest::goodsRecord(21), true));
        owner.lastCode = 0;
        EXPECT_FALSE(device.endFieldSendingFrom1C());
        EXPECT_EQ(owner.lastCode, 34) << "a failure without its reason";
        EXPECT_EQ(relay.connectionsSoFar(), connections) << "a closed device opened a connection";
        EXPECT_EQ(relay.requests().size(), 2u) << "a closed device sent a request";
    }
}

// A LAN exchange that gives up (the put unanswered within its wait, its
// answer cut short, a document clear unanswered within its wait) closes the
// connection, and the ping that follows opens it anew. Once the host closed
// the device, a ping, a clear and an upload open no connection, and the
// clear and the upload fail with their reason.
TEST(DeviceRoads, ThePingAfterAnExchangeGaveUpOpensTheConnectionAnew) {
    const std::string done = ScriptedPeer::bytes(LANRequest::make(LANRequest::Done, 1).encode());
    enum Exchange { Put, DocumentClear };
    const struct {
        const char* what;
        Exchange exchange;
        std::string answer;  // on the first connection (none: unanswered)
        long code;
        const char* request;
    } rows[] = {
        {"the put unanswered", Put, std::string(), 405, "0:LAN1"},
        {"the put's answer cut: 4 of its 8 bytes, then silence", Put, done.substr(0, 4), 405, "0:LAN1"},
        {"a document clear unanswered within its wait", DocumentClear, std::string(), 33, "0:LAN8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedPeer terminal([&](int connection, const std::string&) { return connection == 0 ? row.answer : done; });
        devtest::RecordingOwner owner;
        Device device;
        device.setOwner(&owner);
        device.setModel(2);
        device.setLanDeviceIPAddr("127.0.0.1");
        device.setLanDeviceIPPort(terminal.port());
        device.setDBDelimeter(";");
        Device::UploadTimings timings;
        timings.lanAnswerSeconds = 1;  // the first put's wait, shortened
        device.setUploadTimings(timings);
        ASSERT_TRUE(device.openPort());
        device.setDBDest(2);
        if (row.exchange == Put) {
            ASSERT_TRUE(device.sendNamedField(uploadtest::goodsRecord(20), true));
            EXPECT_FALSE(device.endFieldSendingFrom1C());
        } else {
            EXPECT_FALSE(device.clearDoc(2));
        }
        EXPECT_EQ(owner.lastCode, row.code);
        owner.lastCode = 0;
        EXPECT_TRUE(device.ping());
        EXPECT_EQ(owner.lastCode, 0);
        // Taken: the put, on the new connection, is answered (and waited for
        // as long as the driver waits).
        device.setUploadTimings(Device::UploadTimings{});
        ASSERT_TRUE(device.sendNamedField(uploadtest::goodsRecord(21), true));
        EXPECT_TRUE(device.endFieldSendingFrom1C());
        EXPECT_EQ(terminal.requests(), (std::vector<std::string>{row.request, "1:LAN1"}));

        // Each on the device as the host closed it (closed again: what one
        // of them opened is no road for the next).
        device.closePort();
        const int connections = terminal.connectionsSoFar();
        EXPECT_EQ(connections, 2);
        EXPECT_FALSE(device.ping());
        device.closePort();
        owner.lastCode = 0;
        EXPECT_FALSE(device.clearTable());
        EXPECT_EQ(owner.lastCode, 34) << "a failure without its reason";
        device.closePort();
        owner.lastCode = 0;
        ASSERT_TRUE(device.sendNamedField(uploadtest::goodsRecord(22), true));
        EXPECT_FALSE(device.endFieldSendingFrom1C());
        EXPECT_EQ(owner.lastCode, 34) << "a failure without its reason";
        EXPECT_EQ(terminal.connectionsSoFar(), connections) << "a closed device opened a connection";
        EXPECT_EQ(terminal.requests().size(), 2u) << "a closed device sent a request";
    }
}

// ---------------------------------------------------------------- device waits

class CardSearch : public ::testing::Test {
protected:
    void SetUp() override {
        logPath_ = tempFolder("log") + "\\search.log";
        auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
        log->outputToFile(logPath_.c_str());
        log->setEnabled(true);
    }
    void TearDown() override { DebugLoggerNameSpace::DebugLogger::getSingleton()->setEnabled(false); }
    std::string log() const { return winrig::readFile(logPath_); }
    static std::string card() {
        const std::string root = tempFolder("card");
        CreateDirectoryA((root + "\\DK").c_str(), nullptr);
        CreateDirectoryA((root + "\\DK\\DBF").c_str(), nullptr);
        return root;
    }
    std::string logPath_;
};

// The card's folder on the removable drives other than A:, B: and C:; the
// search takes the one that appeared after the folders it knew, and names
// them all when more than one did.
TEST_F(CardSearch, RemovableDrivesWithTheFolderAndTheOneThatAppeared) {
    const std::string empty = tempFolder("empty");
    const std::string fixedCard = card();
    const std::string removableCard = card();
    const std::string secondCard = card();
    std::vector<MountEntry> drives = {
        {"removable", "A:"}, {"removable", "c:"}, {"fixed", fixedCard}, {"remote", fixedCard},
        {"removable", empty}, {"removable", removableCard}, {"removable", secondCard},
    };
    const MountListSource mounts = [&] { return drives; };
    EXPECT_EQ(CardFolders(mounts),
              (std::vector<std::string>{removableCard + "\\DK\\DBF\\", secondCard + "\\DK\\DBF\\"}));
    std::vector<std::string> known;
    CardSearchResult found = SearchSDCard(2, mounts, known);
    EXPECT_EQ(found.folder, "");
    EXPECT_EQ(found.candidates,
              (std::vector<std::string>{removableCard + "\\DK\\DBF\\", secondCard + "\\DK\\DBF\\"}));

    known = {removableCard + "\\DK\\DBF\\"};
    found = SearchSDCard(2, mounts, known);
    EXPECT_EQ(found.folder, secondCard + "\\DK\\DBF\\");
    const std::string text = log();
    EXPECT_NE(text.find("][SearchSDCard]: Scaning " + empty + "\\DK\\DBF"), std::string::npos) << text;
    EXPECT_NE(text.find("][SearchSDCard]: Terminal DB path found at " + secondCard), std::string::npos);
    EXPECT_EQ(text.find("Scaning A:"), std::string::npos);
    EXPECT_EQ(text.find("Scaning c:"), std::string::npos);
    EXPECT_EQ(text.find("Scaning " + fixedCard), std::string::npos);
}

TEST_F(CardSearch, NoCardInTimeGivesNothingAfterTheTimeLimit) {
    const std::vector<MountEntry> drives = {{"removable", tempFolder("nocard")}};
    std::vector<std::string> known;
    auto start = Clock::now();
    EXPECT_EQ(SearchSDCard(0, [&] { return drives; }, known).folder, "");
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(log().find("Scaning"), std::string::npos);
    start = Clock::now();
    EXPECT_EQ(SearchSDCard(1, [&] { return drives; }, known).folder, "");
    EXPECT_GE(secondsSince(start), 0.95);
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST_F(CardSearch, SystemDrivesAndDriveListFiles) {
    bool systemDrive = false;
    for (const MountEntry& drive : winwaits::systemDrives()) {
        EXPECT_EQ(drive.mountPoint.size(), 2u);
        if (drive.mountPoint == "C:") {
            systemDrive = true;
            EXPECT_EQ(drive.device, "fixed");
        }
    }
    EXPECT_TRUE(systemDrive);
    const std::string list = tempFolder("list") + "\\drives.txt";
    winrig::writeFile(list, "removable E:\r\nfixed D:\\with blank\\x\n\nbad\n");
    const std::vector<MountEntry> read = winwaits::readDriveList(list.c_str());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].device, "removable");
    EXPECT_EQ(read[0].mountPoint, "E:");
    EXPECT_EQ(read[1].mountPoint, "D:\\with blank\\x");
    EXPECT_TRUE(DirExists("C:\\"));
    EXPECT_FALSE(DirExists(list.c_str()));
    EXPECT_FALSE(DirExists("C:\\no\\such\\folder"));
}

LRESULT CALLBACK countingWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_USER + 7) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// The waits end in their time, and a message of the thread is dispatched once.
TEST(DeviceWaits, SerialPortWaitEndsInTimeAndDispatchesMessagesOnce) {
    auto start = Clock::now();
    WaitSerialPort(0);
    EXPECT_LT(secondsSince(start), 0.2);
    start = Clock::now();
    winwaits::ReenumerateDevices();
    EXPECT_LT(secondsSince(start), 1.0);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = countingWindow;
    windowClass.lpszClassName = L"TamWaitProbe";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"TamWaitProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr) << "no message window: " << GetLastError();
    int dispatched = 0;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));
    PostMessageW(window, WM_USER + 7, 0, 0);
    start = Clock::now();
    WaitSerialPort(1);
    EXPECT_GE(secondsSince(start), 0.95);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(dispatched, 1);
    DestroyWindow(window);
}

// ---------------------------------------------------------------- build differences of the host object

TEST(DriverPlatform, ComPortNamesAndTheDocumentsFolder) {
    EXPECT_EQ(DriverPlatform::serialPortName(3), L"COM3");
    EXPECT_EQ(DriverPlatform::serialPortName(0), L"COM0");
    EXPECT_TRUE(DriverPlatform::kExtraLogLines);
    const std::string folder = DriverPlatform::fileDialogFolder();  // UTF-8
    ASSERT_FALSE(folder.empty());
    wchar_t documents[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
    const int length = WideCharToMultiByte(CP_UTF8, 0, documents, -1, nullptr, 0, nullptr, nullptr);
    std::string expected(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, documents, -1, &expected[0], length, nullptr, nullptr);
    EXPECT_EQ(folder, expected);
}

// ---------------------------------------------------------------- serial port names and the port list

TEST(SerialPortNames, DevicePrefixIsAddedOnce) {
    EXPECT_EQ(Serial::prefixPortName(L"COM3"), L"\\\\.\\COM3");
    EXPECT_EQ(Serial::prefixPortName(L"\\\\.\\COM12"), L"\\\\.\\COM12");
    EXPECT_EQ(Serial::prefixPortName(L"\\\\.\\"), L"\\\\.\\");
}

Serial::win::PortsClassDevice::Value utf16(const std::wstring& text, bool terminated = true) {
    Serial::win::PortsClassDevice::Value value;
    value.read = true;
    for (wchar_t c : text) {
        value.bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminated) {
        value.bytes.push_back(0);
        value.bytes.push_back(0);
    }
    return value;
}

TEST(PortsList, PortsClassDevicesFromRecordedAnswers) {
    using Serial::win::PortsClassDevice;
    std::vector<PortsClassDevice> devices(5);
    devices[0].portName = utf16(L"COM3");
    devices[0].friendlyName = utf16(L"USB Serial Port (COM3)");
    devices[0].hardwareId = utf16(std::wstring(L"FTDIBUS\\VID_0403+PID_6001") + L'\0' + L"second");
    devices[1].portName = utf16(L"LPT1");  // a printer port
    devices[2].friendlyName = utf16(L"no port name");  // its name could not be read
    devices[3].portName = utf16(L"COM7", false);  // the value ends without a terminator
    devices[4].portName = utf16(L"COM\u0424");
    const auto list = Serial::win::portsFromClass(devices);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].port, "COM3");
    EXPECT_EQ(list[0].description, "USB Serial Port (COM3)");
    EXPECT_EQ(list[0].hardwareId, "FTDIBUS\\VID_0403+PID_6001");
    EXPECT_EQ(list[1].port, "COM7");
    EXPECT_EQ(list[1].description, "");
    EXPECT_EQ(list[1].hardwareId, "");
    EXPECT_EQ(list[2].port, "COM\xD0\xA4");  // UTF-8
}

TEST(PortsList, RedirectedPortsFollowTheClassPorts) {
    const std::string chgport =
        "AUX = \\DosDevices\\COM1\r\n"
        "COM3 = \\Device\\RdpDrPort\\;COM3:1\\tsclient\\COM3\r\n"
        "\r\n"
        "COM4=\\Device\\RdpDrPort\\;COM4:1\\tsclient\\COM4\r\n"
        "COM5 = \\device\\rdpdrport\r\n";
    std::vector<Serial::win::PortsClassDevice> devices(1);
    devices[0].portName = utf16(L"COM1");
    const auto list = Serial::win::GetPortsList([&] { return devices; }, [&] { return chgport; });
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].port, "COM1");
    EXPECT_EQ(list[1].port, "COM3");
    EXPECT_EQ(list[1].description, "COM3 = \\Device\\RdpDrPort\\;COM3:1\\tsclient\\COM3");
    EXPECT_EQ(list[1].hardwareId, "RDP");
    EXPECT_EQ(list[2].port, "COM4=\\Device\\RdpDrPort\\;COM4:1\\tsclient\\COM4");  // no blank: the whole line
}

// The redirected-port program runs without a command interpreter, its output
// comes through a pipe, and it is stopped at the time limit.
class ProgramOutput : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableA("TAM_HELPER_MODE", nullptr); }
    static std::wstring helper() {
        const std::string path = winrig::windowsPath(TAM_OUTPUT_HELPER);
        return std::wstring(path.begin(), path.end());
    }
};

TEST_F(ProgramOutput, PrintedLinesComeBack) {
    SetEnvironmentVariableA("TAM_HELPER_MODE", "print");
    SetEnvironmentVariableA("TAM_HELPER_TEXT", "COM3 = \\Device\\RdpDrPort\\;COM3:1\\n");
    EXPECT_EQ(Serial::win::runProgramOutput(helper(), 5000), "COM3 = \\Device\\RdpDrPort\\;COM3:1\r\n");
}

TEST_F(ProgramOutput, ProgramStillRunningAtTheLimitIsStopped) {
    SetEnvironmentVariableA("TAM_HELPER_MODE", "sleep");
    SetEnvironmentVariableA("TAM_HELPER_MUTEX", "TamHelperSleeping");
    const auto start = Clock::now();
    EXPECT_EQ(Serial::win::runProgramOutput(helper(), 1500), "sleeping\r\n");
    EXPECT_GE(secondsSince(start), 1.4);
    EXPECT_LT(secondsSince(start), 5.0);
    // The program's mutex goes with it, once the system has ended it.
    const auto until = Clock::now() + std::chrono::seconds(30);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "TamHelperSleeping");
    while (mutex != nullptr && Clock::now() < until) {
        CloseHandle(mutex);
        Sleep(10);
        mutex = OpenMutexA(SYNCHRONIZE, FALSE, "TamHelperSleeping");
    }
    EXPECT_EQ(mutex, nullptr);
    if (mutex != nullptr)
        CloseHandle(mutex);
}

TEST_F(ProgramOutput, OutputIsBounded) {
    SetEnvironmentVariableA("TAM_HELPER_MODE", "flood");
    EXPECT_EQ(Serial::win::runProgramOutput(helper(), 5000).size(), Serial::win::kChgportOutputLimit);
}

TEST_F(ProgramOutput, MissingProgramGivesNothingAtOnce) {
    const auto start = Clock::now();
    EXPECT_EQ(Serial::win::runProgramOutput(L"C:\\no\\such\\chgport.exe", 2000), "");
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(Serial::win::runProgramOutput(L"", 2000), "");
}

TEST_F(ProgramOutput, SystemListEndsWithinTheLimit) {
    const std::wstring chgport = Serial::win::systemChgportPath();
    EXPECT_GT(chgport.size(), 12u);
    EXPECT_EQ(chgport.substr(chgport.size() - 12), L"\\chgport.exe");
    const auto start = Clock::now();
    const auto ports = Serial::GetPortsList();
    EXPECT_LT(secondsSince(start), 4.0);
    for (const auto& port : ports)
        EXPECT_FALSE(port.port.empty());
}

}  // namespace
