// The Windows CE/Android device over TCP: its requests byte for byte, the
// simulated LAN terminal in the older driver's exchange-file mode, scripted
// peers for broken answers, and the terminal chooser hook.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "LanTerminal.h"
#include "TcpPeer.h"
#include "tests/support/ToolsStub.h"
#include "device/TerminalDeviceWinCe_wi_fi.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list)
        out.push_back(static_cast<char>(b));
    return out;
}
std::string encoded(const LANRequest& r) {
    const auto b = r.encode();
    return std::string(b.begin(), b.end());
}

// A file of the test's own to send.
struct LocalFile {
    explicit LocalFile(const std::string& content) {
        char name[] = "/tmp/quorvin_wifi_XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        path = name;
        std::ofstream(path, std::ios::binary) << content;
    }
    ~LocalFile() { ::unlink(path.c_str()); }
    std::string path;
};

std::vector<std::string> eight(std::initializer_list<const char*> list) {
    std::vector<std::string> f(list.begin(), list.end());
    f.resize(8);
    return f;
}

// The device against the simulated terminal software on 127.0.0.1.
class WiFiDevice : public ::testing::Test {
protected:
    WiFiDevice() : terminal(state()), lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery()) {}
    void SetUp() override {
        ASSERT_TRUE(lan.start()) << lan.error();
        device.setIpAddress(L"127.0.0.1");
        device.setIpPort(lan.tcpPort());
    }
    static sim::TerminalState state() {
        sim::TerminalState s = sim::defaultState();
        s.exchangeFiles = true;
        s.documents[2].records = {"4601\t5", "4602\t7"};
        return s;
    }

    sim::Terminal terminal;
    sim::LanTerminal lan;
    TerminalDeviceWinCe_wi_fi device;
};

}  // namespace

TEST(WiFiRequests, TableIndexToRequest) {
    const struct {
        int k;
        int fetchCommand, fetchIndex;  // -1: error 60
        int clearCommand, clearIndex;
        int putCommand, putIndex;      // -1: error 60
    } rows[] = {
        {0, 2, 0, 4, 0, 1, 0},     {4, 2, 4, 4, 4, 1, 4},       {5, 2, 5, 4, 5, -1, 0},
        {9, 2, 9, 4, 9, -1, 0},    {10, 7, 0, 8, 0, -1, 0},     {39, 7, 29, 8, 29, -1, 0},
        {40, -1, 0, 8, 30, -1, 0}, {-1, -1, 0, 4, 0xFF, 1, 0xFF},
    };
    for (const auto& row : rows) {
        const auto fetch = TerminalDeviceWinCe_wi_fi::fetchRequest(row.k);
        ASSERT_EQ(fetch.has_value(), row.fetchCommand >= 0) << row.k;
        if (fetch) {
            EXPECT_EQ(encoded(*fetch), bytes({0xD3, 0x1C, unsigned(row.fetchCommand), unsigned(row.fetchIndex), 0, 0, 0, 0}));
        }
        EXPECT_EQ(encoded(TerminalDeviceWinCe_wi_fi::clearRequest(row.k)),
                  bytes({0xD3, 0x1C, unsigned(row.clearCommand), unsigned(row.clearIndex), 0, 0, 0, 0}))
            << row.k;
        const auto put = TerminalDeviceWinCe_wi_fi::putRequest(row.k, 1000);
        ASSERT_EQ(put.has_value(), row.putCommand >= 0) << row.k;
        if (put) {
            EXPECT_EQ(encoded(*put), bytes({0xD3, 0x1C, 1, unsigned(row.putIndex), 0xE8, 0x03, 0, 0}));
        }
    }
}

TEST_F(WiFiDevice, RecordsThereAndBack) {
    device.setDbIndex(1);
    device.setDestination(1);
    device.dataToFields(eight({"4601234567890", "\xCC\xEE\xEB\xEE\xEA\xEE", "89.90", "12"}));
    ASSERT_EQ(device.putRecord(1, false, false), 0);
    device.dataToFields(eight({"4600000000001", "x", "", "3"}));
    ASSERT_EQ(device.putRecord(1, false, false), 0);
    ASSERT_EQ(device.finish(), 0) << device.getLastError();
    const auto requests = lan.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, LANRequest::PutData);
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_EQ(requests[0].length, std::string("4601234567890\tXXXXXX\t89.90\t12\r\n4600000000001\tx\t\t3\r\n").size());
    EXPECT_EQ(terminal.snapshot().databases.at(1).records,
              (std::vector<std::string>{"4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE\t89.90\t12", "4600000000001\tx\t\t3"}));

    std::vector<std::string> out(8);
    EXPECT_EQ(device.getRecord(1), 1);
    device.dataFromFields(out);
    EXPECT_EQ(out, eight({"4601234567890", "\xCC\xEE\xEB\xEE\xEA\xEE", "89.90", "12"}));
    EXPECT_EQ(device.getRecord(1), 0);
    device.dataFromFields(out);
    EXPECT_EQ(out, eight({"4600000000001", "x", "", "3"}));
}

// A text file goes to the terminal as its exchange file, its lines as they
// stand; a file with a line of more fields than a record has is refused
// before anything of it is sent (error 63 naming the line and its fields),
// and the terminal keeps what it held.
TEST_F(WiFiDevice, TextFileWithALineOfMoreThanEightFieldsSendsNothing) {
    device.setDestination(1);
    const LocalFile taken("1\t2\t3\t4\t5\t6\t7\t8\r\nk\t\t\t\t\t\t\tz\t\t\r\n");
    ASSERT_EQ(device.fileToBase(1, taken.path, false), 0) << device.getLastError();
    const std::vector<std::string> stored = {"1\t2\t3\t4\t5\t6\t7\t8", "k\t\t\t\t\t\t\tz\t\t"};
    EXPECT_EQ(terminal.snapshot().databases.at(1).records, stored);
    ASSERT_EQ(lan.requests().size(), 1u);

    const LocalFile refused("a\tb\r\n\r\n1\t2\t3\t4\t5\t6\t7\t8\t\t10\r\n");
    EXPECT_EQ(device.fileToBase(1, refused.path, false), -1);
    EXPECT_EQ(device.getLastError(), 63);
    // "Строка 3 файла: полей 10, в записи не больше 8!" in code page 1251.
    EXPECT_STREQ(device.getErrorString(63),
                 "\xD1\xF2\xF0\xEE\xEA\xE0 3 \xF4\xE0\xE9\xEB\xE0: \xEF\xEE\xEB\xE5\xE9 10, "
                 "\xE2 \xE7\xE0\xEF\xE8\xF1\xE8 \xED\xE5 \xE1\xEE\xEB\xFC\xF8\xE5 8!");
    EXPECT_EQ(lan.requests().size(), 1u);
    // A CR that ends no line would split the exchange file's line: the file
    // is refused by the line's number, and nothing of it is sent.
    const LocalFile strayCr("24\tMilk\t10\t2\r\n24\tBr\read\t20\t3\r\n");
    EXPECT_EQ(device.fileToBase(1, strayCr.path, false), -1);
    EXPECT_EQ(device.getLastError(), 63);
    // "Строка 2 файла: символ CR не в конце строки!" in code page 1251.
    EXPECT_STREQ(device.getErrorString(63),
                 "\xD1\xF2\xF0\xEE\xEA\xE0 2 \xF4\xE0\xE9\xEB\xE0: \xF1\xE8\xEC\xE2\xEE\xEB CR "
                 "\xED\xE5 \xE2 \xEA\xEE\xED\xF6\xE5 \xF1\xF2\xF0\xEE\xEA\xE8!");
    EXPECT_EQ(lan.requests().size(), 1u);
    EXPECT_EQ(terminal.snapshot().databases.at(1).records, stored);
    EXPECT_FALSE(device.exchangeStarted());
}

TEST_F(WiFiDevice, TableIndexOfTheRequests) {
    LocalFile file("4601\t1\r\n");
    device.setDbIndex(6);
    EXPECT_EQ(device.sendFile(file.path, L""), 0);
    EXPECT_EQ(device.getLastError(), 60);
    EXPECT_TRUE(lan.requests().empty());

    device.setDbIndex(12);
    const std::string local = (fs::temp_directory_path() / ("quorvin_fetch_" + std::to_string(::getpid()))).string();
    EXPECT_EQ(device.getFile(L"", local), 1);
    std::ifstream in(local, std::ios::binary);
    std::string fetched((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fetched, "4601\t5\r\n4602\t7\r\n");
    ::unlink(local.c_str());
    EXPECT_EQ(device.clearTable(0), 0);
    EXPECT_TRUE(terminal.snapshot().documents.at(2).records.empty());
    EXPECT_EQ(device.getFile(L"", local), 0);  // the document is empty now
    EXPECT_EQ(device.getLastError(), 61);
    ::unlink(local.c_str());
    const auto requests = lan.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests)
        EXPECT_EQ(r.index, 1);
    EXPECT_EQ(requests[0].command, LANRequest::GetDocument);
    EXPECT_EQ(requests[1].command, LANRequest::ClearDocument);
    EXPECT_EQ(requests[2].command, LANRequest::GetDocument);

    device.setDbIndex(41);
    EXPECT_EQ(device.getFile(L"", local), 0);
    EXPECT_EQ(device.getLastError(), 60);
}

TEST_F(WiFiDevice, AnswerStatuses) {
    lan.setForcedStatus(12);
    device.setDbIndex(1);
    EXPECT_EQ(device.getRecord(1), -1);
    EXPECT_EQ(device.getLastError(), 61);
    lan.setForcedStatus(10);
    EXPECT_EQ(device.getRecord(1), -1);
    EXPECT_EQ(device.getLastError(), 57);
    lan.setForcedStatus(11);
    EXPECT_EQ(device.getRecord(1), -1);
    EXPECT_EQ(device.getLastError(), 29);
    EXPECT_EQ(device.clearTable(1), -1);
    EXPECT_EQ(device.getLastError(), 29);
    LocalFile file("x\r\n");
    EXPECT_EQ(device.sendFile(file.path, L""), 0);  // refused: no error of its own, finish tells
}

TEST_F(WiFiDevice, EmptyUploadSendsNothing) {
    LocalFile empty("");
    device.setDbIndex(1);
    EXPECT_EQ(device.sendFile(empty.path, L""), 0);
    EXPECT_EQ(device.getLastError(), 0);
    EXPECT_TRUE(lan.requests().empty());
    EXPECT_EQ(device.finish(), -1);  // nothing was put either
    EXPECT_EQ(device.getLastError(), 9);
}

TEST_F(WiFiDevice, ConnectionState) {
    TerminalDeviceWinCe_wi_fi noPort;
    noPort.setIpAddress(L"127.0.0.1");
    EXPECT_EQ(noPort.initComm(), -1);
    EXPECT_EQ(noPort.getLastError(), 54);
    TerminalDeviceWinCe_wi_fi noAddress;
    noAddress.setIpPort(3000);
    EXPECT_EQ(noAddress.initComm(), -1);
    EXPECT_EQ(noAddress.getLastError(), 54);

    ASSERT_EQ(device.initComm(), 0);
    EXPECT_FALSE(device.isInitComm());
    EXPECT_TRUE(device.isEnabled());
    EXPECT_EQ(device.pingDevice(), 0);
    EXPECT_EQ(device.closeComm(), 0);
    EXPECT_FALSE(device.isEnabled());
    lan.stop();
    EXPECT_EQ(device.pingDevice(), -1);
    EXPECT_EQ(device.getLastError(), 62);
    EXPECT_EQ(device.initComm(), -1);
    EXPECT_EQ(device.getLastError(), 62);
    device.setDbIndex(1);
    EXPECT_EQ(device.getRecord(1), -1);
    EXPECT_EQ(device.getLastError(), 1);
}

// ---- scripted peers

namespace {

class ScriptedPeer : public ::testing::Test {
protected:
    void SetUp() override {
        peer = tamtest::TcpPeer::listenOn("127.0.0.1");
        ASSERT_TRUE(peer);
        device.setIpAddress(L"127.0.0.1");
        device.setIpPort(peer->port());
        TerminalDeviceWinCe_wi_fi::Waits waits;
        waits.connect = 1;
        waits.answer = 1;
        waits.piece = 1;
        waits.putAnswer = 1;
        device.setWaits(waits);
        device.setDbIndex(1);
    }
    std::unique_ptr<tamtest::TcpPeer> peer;
    TerminalDeviceWinCe_wi_fi device;
};

}  // namespace

TEST_F(ScriptedPeer, WrongMagic) {
    peer->serve([](tamtest::TcpPeer& p) {
        if (p.accept(5s) && p.read(8, 5s).size() == 8)
            p.write("XXXXXXXX");
    });
    EXPECT_EQ(device.getRecord(1), -1);
    peer->wait();
    EXPECT_EQ(device.getLastError(), 55);
}

// A length beyond what a terminal may send is refused before anything is read.
TEST_F(ScriptedPeer, AnnouncedLengthIsCapped) {
    std::string rest;
    peer->serve([&](tamtest::TcpPeer& p) {
        if (!p.accept(5s) || p.read(8, 5s).size() != 8)
            return;
        p.write(encoded(LANRequest::make(0, 0, TerminalDeviceWinCe_wi_fi::kMaxPayload + 1)) + "abc");
        rest = p.read(1, 5s);  // the device closes without reading on
    });
    EXPECT_EQ(device.getRecord(1), -1);
    peer->wait();
    EXPECT_EQ(device.getLastError(), 55);
    EXPECT_EQ(rest, "");
}

// A file shorter than announced is an error, whether the terminal closes
// the connection or stops sending.
TEST_F(ScriptedPeer, ShortPayloadClosed) {
    peer->serve([](tamtest::TcpPeer& p) {
        if (p.accept(5s) && p.read(8, 5s).size() == 8) {
            p.write(encoded(LANRequest::make(0, 0, 100)) + std::string(50, 'a'));
            p.closeConnection();
        }
    });
    EXPECT_EQ(device.getRecord(1), -1);
    peer->wait();
    EXPECT_EQ(device.getLastError(), 56);
    EXPECT_FALSE(device.exchangeStarted());
}

TEST_F(ScriptedPeer, ShortPayloadStalled) {
    peer->serve([](tamtest::TcpPeer& p) {
        if (p.accept(5s) && p.read(8, 5s).size() == 8) {
            p.write(encoded(LANRequest::make(0, 0, 100)) + std::string(50, 'a'));
            p.read(1, 5s);  // until the device gives up and closes
        }
    });
    EXPECT_EQ(device.getRecord(1), -1);
    peer->wait();
    EXPECT_EQ(device.getLastError(), 59);
}

// Every answer has a time limit: a silent terminal fails the request.
TEST_F(ScriptedPeer, SilentTerminalFailsEveryRequest) {
    peer->serve([](tamtest::TcpPeer& p) {
        for (int i = 0; i < 3; ++i) {
            if (!p.accept(5s))
                return;
            p.read(1000, 3s);  // takes the request, never answers, until the device closes
        }
    });
    LocalFile file("4601\t1\r\n");
    EXPECT_EQ(device.sendFile(file.path, L""), 0);
    EXPECT_EQ(device.getLastError(), 59);
    EXPECT_EQ(device.getRecord(1), -1);
    EXPECT_EQ(device.getLastError(), 59);
    EXPECT_EQ(device.clearTable(1), -1);
    EXPECT_EQ(device.getLastError(), 59);
    peer->wait();
}

// A terminal that takes no connection (its queue of connections is full and
// it accepts none): the connection attempt ends at its time limit.
TEST_F(ScriptedPeer, ConnectionAttemptHasATimeLimit) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t n = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // fills the queue
    device.setIpPort(ntohs(a.sin_port));
    EXPECT_EQ(device.pingDevice(), -1);
    EXPECT_EQ(device.getLastError(), 62);
    EXPECT_EQ(device.getRecord(1), -1);
    EXPECT_EQ(device.getLastError(), 1);
    ::close(filler);
    ::close(listener);
}

// One exchange per connection: the device closes it after the answer.
TEST_F(ScriptedPeer, EveryRequestOnItsOwnConnection) {
    std::vector<std::string> seen;
    peer->serve([&](tamtest::TcpPeer& p) {
        // initComm's connection: closed by the device when its first request starts.
        if (!p.accept(5s))
            return;
        seen.push_back(p.read(1, 5s));
        for (int i = 0; i < 2; ++i) {
            if (!p.accept(5s))
                return;
            seen.push_back(p.read(8, 5s));
            p.write(encoded(LANRequest::make(0, 1, 0)));
            seen.push_back(p.read(1, 5s));  // empty: the device closed the connection
        }
    });
    ASSERT_EQ(device.initComm(), 0);  // a connection the first request does not reuse
    device.setDbIndex(2);
    EXPECT_EQ(device.clearTable(0), 0);
    EXPECT_EQ(device.clearTable(0), 0);
    peer->wait();
    EXPECT_EQ(seen, (std::vector<std::string>{"", bytes({0xD3, 0x1C, 4, 1, 0, 0, 0, 0}), "",
                                              bytes({0xD3, 0x1C, 4, 1, 0, 0, 0, 0}), ""}));
}

// ---- the terminal chooser

namespace {

class FakeTools : public ToolsStub {
public:
    int GetNetInterfaces(_net_interface* table, int size) override {
        ++interfaceLookups;
        return ToolsStub::GetNetInterfaces(table, size);
    }
    int chooseDev(std::wstring& address, int& port, int& iface) override {
        askedPort = port;
        askedIface = iface;
        askedAddress = address;
        if (row < 0)
            return row;
        address = L"127.0.0.5";
        port = 3100;
        iface = 0;
        return row;
    }

    int row = 0;
    int interfaceLookups = 0;
    int askedPort = 0, askedIface = 0;
    std::wstring askedAddress;
};

}  // namespace

TEST(WiFiChooser, ChooserHook) {
    FakeTools tools;
    net_iface.fill(_net_interface{});
    TerminalDeviceWinCe_wi_fi device([&] { return &tools; });
    device.setNetIfaceIndex(static_cast<unsigned>(-1));
    std::wstring address = L"10.0.0.9";
    int port = 3000;
    EXPECT_EQ(device.chooseDevice(address, port), 0);
    EXPECT_EQ(address, L"127.0.0.5");
    EXPECT_EQ(port, 3100);
    EXPECT_EQ(tools.askedAddress, L"10.0.0.9");
    EXPECT_EQ(tools.askedPort, 3000);
    EXPECT_EQ(tools.askedIface, -1);
    EXPECT_EQ(device.getNetIfaceIndex(), 0);
    EXPECT_STREQ(net_iface[0].ip, "127.0.0.1");
    // The interface table is filled only while it is empty.
    tools.row = -1;
    EXPECT_EQ(device.chooseDevice(address, port), -1);
    EXPECT_EQ(tools.interfaceLookups, 1);
    net_iface.fill(_net_interface{});

    TerminalDeviceWinCe_wi_fi withoutTools([] { return static_cast<PltTools::Itools*>(nullptr); });
    EXPECT_EQ(withoutTools.chooseDevice(address, port), 0);
}
