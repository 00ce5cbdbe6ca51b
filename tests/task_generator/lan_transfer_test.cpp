// The task generator's LAN client, terminal search and transfers against the
// simulated LAN terminal on 127.0.0.x: the wire bytes, the round trips, and
// the faults of the line (silence, statuses, short and bad headers, drops,
// split segments), none of which may lose a file or a database.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "DaskorTestSupport.h"
#include "FileSizeLimit.h"
#include "LanClient.h"
#include "LanTerminal.h"
#include "LanTransfers.h"
#include "Language.h"
#include "SimTerminal.h"
#include "TerminalSearch.h"

namespace {

using daskor_test::readFile;
using daskor_test::RecordingMessageBox;
using daskor_test::TempDir;
using daskor_test::writeFile;

// Records per line, as a database text file holds them.
std::string databaseText(int records, const char* end = "\n") {
    std::string text;
    for (int i = 0; i < records; ++i)
        text += "4600000000" + std::to_string(1000 + i) + ";Item " + std::to_string(i) + ";" +
                std::to_string(i % 97) + ";pcs" + end;
    return text;
}

std::string bytesOf(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

std::string wire(const LANRequest& header) {
    const auto bytes = header.encode();
    return std::string(bytes.begin(), bytes.end());
}

// A terminal's whole answer to the get of database index `index`: the header,
// the data and the closing header.
std::string getAnswer(int index, const std::string& data) {
    return wire(LANRequest::make(LANRequest::Done, index, static_cast<std::uint32_t>(data.size()))) + data +
           wire(LANRequest::make(LANRequest::Done, index));
}

// The terminal dialog and the progress dialog of the tests: the dialog's
// choice comes from the test; the progress is recorded.
struct ScriptedTransferUi : daskor::ITransferUi {
    server terminal{};
    bool cancel = false;
    int selected = 0;
    int databaseIndex = 0;
    int clean = 0;
    int dialogs = 0;
    bool lastUploadTask = false;
    int progressOpened = 0, progressClosed = 0;
    std::vector<unsigned> steps;

    bool chooseTerminal(daskor::TerminalChoice& choice, bool uploadTask) override {
        ++dialogs;
        lastUploadTask = uploadTask;
        if (cancel) {
            choice.selected = -1;
            return false;
        }
        choice.terminals.fill(server{});
        choice.terminals[0] = terminal;
        choice.selected = selected;
        if (!uploadTask)
            choice.databaseIndex = databaseIndex;
        choice.cleanAfterExport = clean;
        return true;
    }
    void progressOpen(bool) override { ++progressOpened; }
    void progressStep(unsigned step) override { steps.push_back(step); }
    void progressClose() override { ++progressClosed; }
};

// A simulated LAN terminal on a loopback address, without discovery.
class LanTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(daskor::LanCreate(), 0);
        language.setMessageBox(&box);
        lan = std::make_unique<sim::LanTerminal>(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
        ASSERT_TRUE(lan->start()) << lan->error();
        ui.terminal.port = lan->tcpPort();
        copyServerText(ui.terminal.ip, sizeof ui.terminal.ip, "127.0.0.1");
    }

    // A terminal of the test's own instead of the simulated one: `listener`
    // listens on 127.0.0.1 at a free port, where the transfers connect.
    void listenOnLoopback(int backlog, int& listener) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(::listen(listener, backlog), 0);
        socklen_t length = sizeof at;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
        ui.terminal.port = ntohs(at.sin_port);
    }

    // Runs `transfer` against a terminal of the test's own on 127.0.0.1: it
    // takes the program's connections one after another, reads each request
    // and sends the next of `answers` (the bytes as they go on the wire); an
    // empty answer is silence until the program closes the connection, and a
    // request beyond the answers is read and the connection closed without
    // an answer. The requests it read; `requestConnections` says on which
    // connection (counted from 0) each came.
    template <class Transfer>
    std::vector<LANRequest> againstScriptedTerminal(const std::vector<std::string>& answers, Transfer transfer) {
        requestConnections.clear();
        int listener = -1;
        listenOnLoopback(1, listener);
        if (listener < 0)
            return {};
        std::vector<LANRequest> requests;
        std::thread peer([&] {
            std::size_t next = 0;
            // Ends when the listener is shut down after the transfer.
            for (int connection = 0;; ++connection) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                const auto readRequest = [&] {
                    std::uint8_t bytes[LANRequest::Size];
                    std::size_t got = 0;
                    while (got < sizeof bytes) {
                        const ssize_t n = ::recv(fd, bytes + got, sizeof bytes - got, 0);
                        if (n <= 0)
                            return false;
                        got += static_cast<std::size_t>(n);
                    }
                    requests.push_back(*LANRequest::decode(bytes, sizeof bytes));
                    requestConnections.push_back(connection);
                    return true;
                };
                while (readRequest() && next < answers.size()) {
                    const std::string& answer = answers[next++];
                    if (answer.empty()) {
                        char byte;
                        ::recv(fd, &byte, 1, 0);  // until the program gives up and closes
                        break;
                    }
                    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
                ::close(fd);
            }
        });
        transfer();
        ::shutdown(listener, SHUT_RDWR);  // wakes the waiting accept
        peer.join();
        ::close(listener);
        return requests;
    }

    std::vector<std::string> records(int database) { return terminal.snapshot().databases[database].records; }
    // The texts shown, without the blanks some of them are padded with.
    std::vector<std::string> textsShown() const {
        std::vector<std::string> texts;
        for (const auto& s : box.shown)
            texts.push_back(s.text.substr(0, s.text.find_last_not_of(' ') + 1));
        return texts;
    }

    sim::Terminal terminal;
    std::unique_ptr<sim::LanTerminal> lan;
    RecordingMessageBox box;
    daskor::Language language;
    ScriptedTransferUi ui;
    daskor::TerminalChoice choice;
    bool uploadTask = false;
    daskor::LanTransfers transfers{language, ui, choice, uploadTask, daskor::TransferTimeouts{1, 1, 1}};
    TempDir dir;
    std::vector<int> requestConnections;  // see againstScriptedTerminal
};

// ---------------------------------------------------------------- the client

TEST(LanClient, RefusesBadArgumentsAndReportsItsErrors) {
    daskor::LanClient client;
    EXPECT_EQ(client.connect("192.168.1", 3000), daskor::kLanBadArgument);
    EXPECT_EQ(client.connect("127.0.0.1x", 3000), daskor::kLanBadArgument);
    EXPECT_EQ(client.connect("127.0.0.1", 0), daskor::kLanBadArgument);
    EXPECT_EQ(client.send("abc", 0), daskor::kLanBadArgument);  // the code, not a count
    EXPECT_EQ(client.lastError(), daskor::kLanBadArgument);
    EXPECT_EQ(client.send("abc", 3), 0);
    EXPECT_EQ(client.lastError(), daskor::kLanNotConnected);
    char buffer[8];
    EXPECT_EQ(client.recv(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.lastError(), daskor::kLanNotConnected);
    EXPECT_EQ(client.sendTo("abc", 3, nullptr, 1), 0);
    EXPECT_EQ(client.lastError(), daskor::kLanBadArgument);

    for (const char* text : {"1.2.3.4", "127.0.0.1", "255.255.255.255"})
        EXPECT_TRUE(daskor::IsDottedIPv4(text)) << text;
    for (const char* text : {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(daskor::IsDottedIPv4(text)) << text;
}

TEST(LanClient, ConnectsSendsAndTimesOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);

    daskor::LanClient client;
    int connects = 0;
    static int* counter = nullptr;
    counter = &connects;
    client.addHandler(daskor::ITcp_client::kConnected, [](void*, int) { ++*counter; });
    ASSERT_EQ(client.connect("127.0.0.1", ntohs(at.sin_port)), 0);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(connects, 1);
    const int peer = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(client.send("hello", 5), 5);
    char got[5] = {};
    EXPECT_EQ(::recv(peer, got, sizeof got, MSG_WAITALL), 5);

    client.setTimeout(1);
    char buffer[8];
    EXPECT_EQ(client.recv(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.lastError(), daskor::kLanTimeout);
    ::close(peer);  // the peer closes: 0, nothing recorded beyond it
    EXPECT_EQ(client.recv(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.close(), 0);
    EXPECT_FALSE(client.isConnected());
    ::close(listener);

    // Nobody listens there any more.
    EXPECT_EQ(client.connect("127.0.0.1", ntohs(at.sin_port)), daskor::kLanNotConnected);
}

TEST(LanClient, FreeFunctionsRefuseAMissingAddressOrPortZeroWithoutTheClient) {
    ASSERT_EQ(daskor::LanCreate(), 0);
    EXPECT_EQ(daskor::LanConnect(nullptr, 3000), daskor::kLanBadArgument);
    EXPECT_EQ(daskor::LanConnect("127.0.0.1", 0), daskor::kLanBadArgument);
    EXPECT_FALSE(daskor::LanIsConnected());
}

// ---------------------------------------------------------------- pure rules

TEST(LanTransferRules, TaskNameBlockProgressStepAndStatusTexts) {
    struct Case {
        std::string path;
        std::string block;  // 20 bytes
    };
    const Case cases[] = {
        {"C:\\tasks\\shop.Q95", std::string("shop.Q95") + std::string(12, '\0')},
        {"C:\\a\\b\\c\\", std::string(20, '\0')},
        {"D:\\x\\exactly_twenty_chars", "exactly_twenty_chars"},
        {"D:\\x\\a_name_longer_than_twenty.Q95", "a_name_longer_than_t"},
        {"D:\\x\\nineteen_chars_ab", std::string("nineteen_chars_ab") + std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        const auto block = daskor::TaskNameBlock(c.path);
        EXPECT_EQ(std::string(block.begin(), block.end()), c.block) << c.path;
    }

    EXPECT_EQ(daskor::ProgressStep(10000), 81u);
    EXPECT_EQ(daskor::ProgressStep(1000000), 0u);
    EXPECT_EQ(daskor::ProgressStep(819200), 1u);
    EXPECT_EQ(daskor::ProgressStep(0), 0u);

    EXPECT_EQ(daskor::TerminalStatusText(10), 4510);
    EXPECT_EQ(daskor::TerminalStatusText(11), 5230);
    EXPECT_EQ(daskor::TerminalStatusText(12), 3801);
    EXPECT_EQ(daskor::TerminalStatusText(0), 0);
    EXPECT_EQ(daskor::TerminalStatusText(1), 0);
}

TEST(TerminalSearchRules, RangesSkipTheOwnHostAndReachOneFurther) {
    const auto ranges37 = daskor::DiscoveryRanges(37);
    ASSERT_EQ(ranges37.size(), 5u);
    std::vector<int> first;
    for (int h = 1; h <= 51; ++h)
        if (h != 37)
            first.push_back(h);
    EXPECT_EQ(ranges37[0], first);
    EXPECT_EQ(ranges37[1].front(), 51);  // 51 twice
    EXPECT_EQ(ranges37[4].back(), 254);
    std::map<int, int> times;
    for (const auto& r : ranges37)
        for (int h : r)
            ++times[h];
    EXPECT_EQ(times.count(37), 0u);
    EXPECT_EQ(times[51], 2);
    for (int h = 1; h <= 254; ++h)
        if (h != 37 && h != 51) {
            EXPECT_EQ(times[h], 1) << h;
        }

    const auto ranges210 = daskor::DiscoveryRanges(210);
    EXPECT_EQ(ranges210[4].size(), 54u);
    EXPECT_EQ(ranges210[4].back(), 255);

    struct Split {
        const char* address;
        const char* prefix;
        int host;
    };
    for (const Split& s : {Split{"192.168.1.37", "192.168.1.", 37}, Split{"10.0.0.210", "10.0.0.", 210},
                           Split{"nodots", "", 0}, Split{"1.2.3.", "1.2.3.", 0}}) {
        const auto net = daskor::SplitInterfaceAddress(s.address);
        EXPECT_EQ(net.prefix, s.prefix) << s.address;
        EXPECT_EQ(net.ownHost, s.host) << s.address;
    }

    const std::vector<daskor::NetInterface> table = {
        {"10.1.2.3", "eth", 1, "a"}, {"192.168.100.200", "wlan", 2, "b"}, {"", "", 0, ""}, {"1.1.1.1", "x", 3, "c"}};
    EXPECT_EQ(daskor::CopyInterfaceAddress(table, 1, 20), "192.168.100.200");
    EXPECT_EQ(daskor::CopyInterfaceAddress(table, 1, 8), "192.168");
    EXPECT_EQ(daskor::CopyInterfaceAddress(table, 3, 20), "");  // after the first empty one
    EXPECT_EQ(daskor::CopyInterfaceAddress(table, -1, 20), "");
}

// A discovery answer as a terminal would send it, with its fields raw.
std::vector<std::uint8_t> answer(std::int64_t port, const std::string& ip, const std::string& name,
                                 const std::string& serial, std::size_t size = kServerRecordSize) {
    std::vector<std::uint8_t> bytes(kServerRecordSize, 0);
    const auto p = static_cast<std::uint32_t>(port);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
    std::memcpy(&bytes[4], ip.data(), std::min<std::size_t>(ip.size(), 20));
    std::memcpy(&bytes[24], name.data(), std::min<std::size_t>(name.size(), 255));
    std::memcpy(&bytes[279], serial.data(), std::min<std::size_t>(serial.size(), 21));
    bytes.resize(size);
    return bytes;
}

TEST(TerminalSearchRules, DiscoveryAnswersAreUntrusted) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool taken;
    };
    const std::string longText(400, 'Z');
    const Case cases[] = {
        {"ordinary", answer(3000, "", "T1", "S1"), true},
        {"port 0", answer(0, "", "T", "S0"), false},
        {"port above 65535", answer(65536, "", "T", "S65536"), false},
        {"negative port", answer(-5, "", "T", "Sneg"), false},
        {"port 65535", answer(65535, "", "T", "Smax"), true},
        {"unterminated texts", answer(1, longText, longText, longText), true},
        {"short datagram", answer(3000, "", "", "", 6), true},
        {"empty datagram", {}, false},
    };
    for (const Case& c : cases) {
        std::vector<server> found;
        EXPECT_EQ(daskor::TakeDiscoveryAnswer(found, c.bytes.data(), c.bytes.size(), "127.0.0.9"), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_TRUE(found.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_STREQ(found[0].ip, "127.0.0.9") << c.what;  // the sender's address, whatever the answer says
        EXPECT_LT(strnlen(found[0].name, sizeof found[0].name), sizeof found[0].name) << c.what;
        EXPECT_LT(strnlen(found[0].serial, sizeof found[0].serial), sizeof found[0].serial) << c.what;
    }

    // The same serial number twice: one entry, with the later answer's data.
    std::vector<server> found;
    const auto first = answer(3000, "1.1.1.1", "old name", "SAME");
    const auto later = answer(3002, "2.2.2.2", "new name", "SAME");
    const auto other = answer(3000, "", "other", "OTHER");
    daskor::TakeDiscoveryAnswer(found, first.data(), first.size(), "127.0.0.2");
    daskor::TakeDiscoveryAnswer(found, other.data(), other.size(), "127.0.0.3");
    daskor::TakeDiscoveryAnswer(found, later.data(), later.size(), "127.0.0.4");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_STREQ(found[0].name, "new name");
    EXPECT_STREQ(found[0].ip, "127.0.0.4");
    EXPECT_EQ(found[0].port, 3002);

    // At most 255 terminals.
    found.clear();
    for (int i = 0; i < 300; ++i) {
        const auto a = answer(3000, "", "T", "S" + std::to_string(i));
        daskor::TakeDiscoveryAnswer(found, a.data(), a.size(), "127.0.0.5");
    }
    EXPECT_EQ(found.size(), daskor::kTerminalTableSize);
}

// ---------------------------------------------------------------- the search

// LAN terminals that answer probes, on several loopback addresses with one
// TCP port (discovery on the port after it).
class SearchTest : public ::testing::Test {
protected:
    struct Sim {
        std::unique_ptr<sim::Terminal> terminal;
        std::unique_ptr<sim::LanTerminal> lan;
    };

    // Starts terminals (address, serial) on one free port pair; false when
    // no pair could be found.
    bool startAll(const std::vector<std::pair<std::string, std::string>>& terminals) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            sims.clear();
            const int port = 20000 + static_cast<int>((::getpid() * 7 + attempt * 613) % 40000);
            bool ok = true;
            for (const auto& [address, serial] : terminals) {
                sim::TerminalState state = sim::defaultState();
                state.serial = serial;
                Sim s;
                s.terminal = std::make_unique<sim::Terminal>(state);
                sim::LanTerminal::Options options;
                options.address = address;
                options.port = static_cast<std::uint16_t>(port);
                options.name = "Terminal " + serial;
                s.lan = std::make_unique<sim::LanTerminal>(*s.terminal, options);
                if (!s.lan->start()) {
                    ok = false;
                    break;
                }
                sims.push_back(std::move(s));
            }
            if (ok) {
                tcpPort = port;
                return true;
            }
        }
        return false;
    }

    static daskor::SearchTiming quick() { return daskor::SearchTiming{0, 1, 300, 20}; }

    std::vector<Sim> sims;
    int tcpPort = 0;
};

TEST_F(SearchTest, FindsEachTerminalOnceAtItsSourceAddress) {
    ASSERT_TRUE(startAll({{"127.0.0.2", "SER-A"}, {"127.0.0.3", "SER-B"}, {"127.0.0.51", "SER-C"}}));
    std::vector<char> spins;
    std::mutex spinMutex;
    daskor::TerminalSearch search("127.0.0.37", tcpPort + 1, quick(), [&](char c) {
        std::lock_guard<std::mutex> lock(spinMutex);
        spins.push_back(c);
    });
    daskor::TerminalTable table;
    table[0].port = 1;  // a previous search's entry goes
    EXPECT_EQ(daskor::FindTerminals(search, table), 1);
    EXPECT_EQ(search.socketError(), 0);
    EXPECT_EQ(search.probes(), 254);

    std::map<std::string, std::string> bySerial;
    int rows = 0;
    for (const server& s : table) {
        if (s.port <= 0)
            break;
        ++rows;
        bySerial[s.serial] = s.ip;
        EXPECT_EQ(s.port, tcpPort);
    }
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(bySerial["SER-A"], "127.0.0.2");
    EXPECT_EQ(bySerial["SER-B"], "127.0.0.3");
    EXPECT_EQ(bySerial["SER-C"], "127.0.0.51");
    // Host 51 is probed twice (the first range reaches one further past host 37).
    EXPECT_EQ(sims[2].lan->probes(), 2);
    EXPECT_EQ(sims[0].lan->probes(), 1);
    ASSERT_EQ(spins.size(), 254u);
    EXPECT_EQ(std::string(spins.begin(), spins.begin() + 5), "\\|/-\\");
}

TEST_F(SearchTest, TwoTerminalsWithOneSerialNumberGiveOneRow) {
    ASSERT_TRUE(startAll({{"127.0.0.4", "TWIN"}, {"127.0.0.5", "TWIN"}}));
    daskor::TerminalSearch search("127.0.0.1", tcpPort + 1, quick());
    daskor::TerminalTable table;
    EXPECT_EQ(daskor::FindTerminals(search, table), 1);
    EXPECT_STREQ(table[0].serial, "TWIN");
    EXPECT_EQ(table[1].port, 0);
}

TEST_F(SearchTest, CancelEndsTheSearchAndItsThreadsAtOnce) {
    ASSERT_TRUE(startAll({{"127.0.0.6", "C1"}}));
    daskor::TerminalSearch search("127.0.0.1", tcpPort + 1, daskor::SearchTiming{20, 100, 2000, 100});
    daskor::TerminalTable table;
    const auto start = std::chrono::steady_clock::now();
    // Cancelled once its senders are under way.
    std::thread canceller([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (search.probes() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        search.cancel();
    });
    daskor::FindTerminals(search, table);
    canceller.join();
    EXPECT_GT(search.probes(), 0);
    EXPECT_LT(search.probes(), 100);
    // Well before the probes (about 5 s) and the grace (2 s) would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(search.cancelled());
}

TEST_F(SearchTest, AnInterfaceAddressThatCannotBeBoundSendsNothing) {
    ASSERT_TRUE(startAll({{"127.0.0.7", "N1"}}));
    daskor::TerminalSearch search("nonsense", tcpPort + 1, quick());
    daskor::TerminalTable table;
    EXPECT_EQ(daskor::FindTerminals(search, table), 0);
    EXPECT_NE(search.socketError(), 0);
    EXPECT_EQ(search.probes(), 0);
    EXPECT_EQ(sims[0].lan->probes(), 0);
}

// ---------------------------------------------------------------- transfers

TEST_F(LanTransferTest, PutsADatabaseInPiecesAndGetsItBackByteEqual) {
    const std::string text = databaseText(400, "\r\n");  // more than one piece
    ASSERT_GT(text.size(), 8192u);
    const std::string path = dir.file("goods.txt");
    writeFile(path, text);
    ui.databaseIndex = 2;

    EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 1);
    EXPECT_TRUE(box.shown.empty());
    const auto requests = lan->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, 1);
    EXPECT_EQ(requests[0].index, 2);
    EXPECT_EQ(requests[0].length, text.size());
    EXPECT_EQ(records(3).size(), 400u);
    const unsigned step = daskor::ProgressStep(static_cast<long long>(text.size()));
    EXPECT_EQ(ui.steps, std::vector<unsigned>((text.size() + 8191) / 8192, step));
    EXPECT_EQ(ui.progressOpened, 1);
    EXPECT_EQ(ui.progressClosed, 1);

    const std::string back = dir.file("back.txt");
    EXPECT_GT(transfers.ReceiveDatabaseFromTerminal(back), 0);
    EXPECT_EQ(readFile(back), text);
    EXPECT_FALSE(std::filesystem::exists(back + ".part"));
    EXPECT_EQ(records(3).size(), 400u);  // not cleared without the flag
    EXPECT_EQ(lan->requests().back().command, 2);
    EXPECT_EQ(lan->requests().back().index, 2);
}

TEST_F(LanTransferTest, PutOf10000BytesSendsTwoPiecesAndMovesTheBarBy81) {
    const std::string path = dir.file("ten.txt");
    std::string text = databaseText(1000);
    text.resize(9999);
    text += "\n";
    writeFile(path, text);
    EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 1);
    EXPECT_EQ(lan->requests().at(0).length, 10000u);
    EXPECT_EQ(ui.steps, (std::vector<unsigned>{81, 81}));
}

TEST_F(LanTransferTest, CleanAfterExportClearsTheSameDatabaseOnTheSameConnection) {
    terminal.putLines(2, databaseText(5));
    ui.databaseIndex = 1;
    ui.clean = 1;
    const std::string path = dir.file("out.txt");
    EXPECT_EQ(transfers.ReceiveDatabaseFromTerminal(path), 1);
    EXPECT_EQ(readFile(path), databaseText(5));
    const auto requests = lan->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].command, 4);
    EXPECT_EQ(requests[1].index, 1);
    EXPECT_TRUE(records(2).empty());
}

// Fault mended: with "Clean DB after export" the clear request's answer was
// not looked at, so a terminal that refused the clear, or did not answer it,
// still gave "Database export OK !!" alone. The export stands (the file holds
// the database), and the user is told that its records stay on the terminal.
TEST_F(LanTransferTest, CleanAfterExportThatTheTerminalDidNotDoIsReported) {
    const std::string data = databaseText(4);
    const std::string clearDone = wire(LANRequest::make(LANRequest::Done, 0));
    const struct {
        const char* what;
        std::vector<std::string> clear;  // the answers to the clear request (see againstScriptedTerminal)
        bool cleared;
    } cases[] = {
        {"cleared", {clearDone}, true},
        {"refused (status 11)", {wire(LANRequest::make(LANRequest::TerminalError, 0))}, false},
        {"connection closed", {}, false},
        {"no answer", {""}, false},
        // An answer to another request (the clear of another database,
        // answered late) says nothing of this one.
        {"status 0 for another database", {wire(LANRequest::make(LANRequest::Done, 3))}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box.shown.clear();
        ui.clean = 1;
        std::vector<std::string> answers = {getAnswer(0, data)};
        answers.insert(answers.end(), c.clear.begin(), c.clear.end());
        const std::string path = dir.file("out.txt");
        int result = 0;
        const auto requests =
            againstScriptedTerminal(answers, [&] { result = transfers.ReceiveDatabaseFromTerminal(path); });
        EXPECT_GT(result, 0);
        EXPECT_EQ(readFile(path), data);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].command, LANRequest::ClearDatabase);
        if (c.cleared) {
            EXPECT_TRUE(box.shown.empty());
        } else {
            EXPECT_EQ(textsShown(), std::vector<std::string>{"The database was exported, but the terminal did not "
                                                             "clear it: its records stay on the terminal."});
        }
    }
}

// Fault mended: with "Clean DB after export" the clear went out on the
// export's connection even when a copy of the export's answer already waited
// there, and took the copy's header (the same index, status 0) for its own
// answer: the database was reported cleared whatever the terminal answered to
// the clear, or when it did not answer. What waits now goes with the
// connection, and the clear goes on a fresh one to the same terminal.
TEST_F(LanTransferTest, TheClearAfterAnExportTakesNoCopyOfTheExportsAnswer) {
    const std::string data = databaseText(4);
    const std::string answer = getAnswer(1, data);
    const std::string header = wire(LANRequest::make(LANRequest::Done, 1, static_cast<std::uint32_t>(data.size())));
    const std::string notCleared =
        "The database was exported, but the terminal did not clear it: its records stay on the terminal.";
    const struct {
        const char* what;
        std::string waiting;             // sent right behind the export's whole answer
        std::vector<std::string> clear;  // the answers to the clear (see againstScriptedTerminal)
        std::vector<std::string> shown;
    } cases[] = {
        {"a whole copy waits, the clear is refused", answer, {wire(LANRequest::make(LANRequest::TerminalError, 1))},
         {notCleared}},
        {"a whole copy waits, the clear is not answered", answer, {""}, {notCleared}},
        {"a whole copy waits, the terminal closes without an answer", answer, {}, {notCleared}},
        {"a copy's header waits, the clear is done", header, {wire(LANRequest::make(LANRequest::Done, 1))}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box.shown.clear();
        ui.databaseIndex = 1;
        ui.clean = 1;
        std::vector<std::string> answers = {answer + c.waiting};
        answers.insert(answers.end(), c.clear.begin(), c.clear.end());
        const std::string path = dir.file("out.txt");
        int result = 0;
        const auto requests =
            againstScriptedTerminal(answers, [&] { result = transfers.ReceiveDatabaseFromTerminal(path); });
        EXPECT_GT(result, 0) << "the export itself succeeded";
        EXPECT_EQ(readFile(path), data);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].command, LANRequest::ClearDatabase);
        EXPECT_EQ(requests[1].index, 1);
        EXPECT_EQ(requestConnections, (std::vector<int>{0, 1})) << "the clear goes on a fresh connection";
        EXPECT_EQ(textsShown(), c.shown);
    }
}

// Fault mended: a get believed any answer with the magic. An answer whose
// status is not 0 wrote the terminal's text about it into the chosen file
// when data followed it and the closing header said 0; an answer for another
// database was exported as the one asked for; and either was then cleared on
// the terminal with "Clean DB after export". Each is now told by name, the
// chosen file keeps what it held and no clear is sent.
TEST_F(LanTransferTest, AGetTakesOnlyAWholeAnswerToItsOwnRequest) {
    const std::string data = databaseText(6);
    // "Ошибка терминала: база занята" in code page 1251.
    const std::string busy = "\xCE\xF8\xE8\xE1\xEA\xE0 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0: "
                             "\xE1\xE0\xE7\xE0 \xE7\xE0\xED\xFF\xF2\xE0";
    const auto header = [](int status, int index, std::size_t length) {
        return wire(LANRequest::make(status, index, static_cast<std::uint32_t>(length)));
    };
    const std::string closed = header(LANRequest::Done, 1, 0);
    const std::string exportStatus = "The terminal refused the export with a status this program does not know: the "
                                     "database was not exported. Status:";
    const struct {
        const char* what;
        std::string answer;
        std::string message;
    } cases[] = {
        {"status 11 with its text, closed by status 0", header(11, 1, busy.size()) + busy + closed, "I/O error!"},
        {"status 10 with data", header(10, 1, data.size()) + data + closed, "Task not opened"},
        {"status 0 for another database", getAnswer(4, data),
         "The terminal answered another request: the database was not exported."},
        {"fewer bytes announced than sent", header(0, 1, data.size() / 2) + data + closed,
         "The terminal's data did not end where it announced: the database was not exported."},
        // Fault mended: a status without a text of its own refused the get
        // with no word at all.
        {"status 7 in the answer", header(7, 1, 0), exportStatus + " 7"},
        {"status 7 in the closing header", header(0, 1, data.size()) + data + header(7, 1, 0), exportStatus + " 7"},
        {"status 255 in the closing header", header(0, 1, data.size()) + data + header(255, 1, 0),
         exportStatus + " 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box.shown.clear();
        ui.databaseIndex = 1;
        ui.clean = 1;
        const std::string file = dir.file("file.txt");
        const std::string original = "the file that was there\n";
        writeFile(file, original);
        int result = -1;
        const auto requests =
            againstScriptedTerminal({c.answer}, [&] { result = transfers.ReceiveDatabaseFromTerminal(file); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(textsShown(), std::vector<std::string>{c.message});
        EXPECT_EQ(transfers.lastError(), 0) << "told by name, not again by the main window";
        EXPECT_EQ(readFile(file), original);
        EXPECT_EQ(daskor_test::filesIn(dir.path()), std::vector<std::string>{"file.txt"});
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.size(), 1u) << "no clear after it";
        EXPECT_EQ(requests[0].command, LANRequest::GetDatabase);
        EXPECT_EQ(requests[0].index, 1);
    }
}

TEST_F(LanTransferTest, CopiesTheTaskWithItsNameBlock) {
    const std::string task = bytesOf(135916, 3);
    TempDir tasks;
    const std::string path = tasks.file("shop.Q95");
    writeFile(path, task);
    choice.databaseIndex = 3;  // shown, not changed by the dialog
    EXPECT_EQ(transfers.CopyTaskToTerminal(path), 1);
    EXPECT_TRUE(ui.lastUploadTask);
    EXPECT_FALSE(uploadTask);
    const auto requests = lan->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, 5);
    EXPECT_EQ(requests[0].index, 3);
    EXPECT_EQ(requests[0].length, 135936u);
    const sim::TerminalState state = terminal.snapshot();
    EXPECT_EQ(state.lanTaskName, "shop.Q95");
    EXPECT_TRUE(state.lanTask == task);
}

TEST_F(LanTransferTest, RefusesATaskPathWithoutAFolderBeforeAnyDialog) {
    EXPECT_EQ(transfers.CopyTaskToTerminal("shop.Q95"), 0);
    EXPECT_EQ(ui.dialogs, 0);
    EXPECT_EQ(textsShown(), std::vector<std::string>{"Cannot open this file !! not found"});
    EXPECT_EQ(box.shown[0].caption, "Error");
}

TEST_F(LanTransferTest, CancelAnEmptyFileAndAFailedConnectStartNothing) {
    const std::string path = dir.file("db.txt");
    writeFile(path, "a;b\n");
    ui.cancel = true;
    EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 0);
    EXPECT_EQ(transfers.lastError(), 0);

    ui.cancel = false;
    const std::string empty = dir.file("empty.txt");
    writeFile(empty, "");
    EXPECT_EQ(transfers.SendDatabaseToTerminal(empty), 0);
    EXPECT_EQ(transfers.lastError(), 0);

    lan->stop();
    EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 0);
    EXPECT_EQ(transfers.lastError(), daskor::kLanNotConnected);
    EXPECT_TRUE(lan->requests().empty());
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(LanTransferTest, OkWithoutAChosenTerminalDoesNotReadOutsideTheTable) {
    const std::string path = dir.file("db.txt");
    writeFile(path, "a;b\n");
    for (int selected : {-1, 255, 1000}) {
        ui.selected = selected;
        EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 0) << selected;
        EXPECT_EQ(transfers.lastError(), daskor::kLanBadArgument) << selected;
        EXPECT_EQ(transfers.ReceiveDatabaseFromTerminal(dir.file("o.txt")), 0) << selected;
        EXPECT_EQ(transfers.lastError(), daskor::kLanBadArgument) << selected;
    }
    EXPECT_TRUE(lan->requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.txt")));
}

// The faults of the line: each fails with its message, and neither the
// chosen file nor the terminal's database loses anything.
TEST_F(LanTransferTest, FaultMatrix) {
    enum class Op { put, get, getClean, copy };
    struct Case {
        const char* what;
        Op op;
        sim::LanTerminal::Fault fault;
        int status;   // forced answer status, -1 none
        bool silent;
        std::vector<std::string> messages;
        int error;    // the transfer's error for the main window (-1: any but 0)
    };
    const std::string repeat = "Timeout wait answer.\nRepeat?";
    const std::string notClosed = "The terminal's data did not end where it announced: the database was not exported.";
    const std::string otherGet = "The terminal answered another request: the database was not exported.";
    const std::string otherSent = "The terminal answered another request: the file sent is not confirmed.";
    const std::string sentStatus = "The terminal refused the file with a status this program does not know: the file "
                                   "sent is not confirmed. Status:";
    const std::string exportStatus = "The terminal refused the export with a status this program does not know: the "
                                     "database was not exported. Status:";
    using F = sim::LanTerminal::Fault;
    const Case cases[] = {
        {"silent put", Op::put, F::None, -1, true, {repeat, repeat}, daskor::kLanTimeout},
        {"silent get", Op::get, F::None, -1, true, {repeat, repeat}, daskor::kLanTimeout},
        {"silent copy", Op::copy, F::None, -1, true, {repeat, repeat}, daskor::kLanTimeout},
        {"put, status 10", Op::put, F::None, 10, false, {"Task not opened"}, 0},
        {"put, status 11", Op::put, F::None, 11, false, {"I/O error!"}, 0},
        {"put, status 12", Op::put, F::None, 12, false, {"Cannot open database !!"}, 0},
        {"copy, status 11", Op::copy, F::None, 11, false, {"I/O error!"}, 0},
        {"get, status 10", Op::get, F::None, 10, false, {"Task not opened"}, 0},
        {"get, status 12", Op::getClean, F::None, 12, false, {"Cannot open database !!"}, 0},
        // Fault mended: a status without a text of its own failed the
        // request with no word at all.
        {"put, status 7", Op::put, F::None, 7, false, {sentStatus + " 7"}, 0},
        {"copy, status 1", Op::copy, F::None, 1, false, {sentStatus + " 1"}, 0},
        {"get, status 7", Op::getClean, F::None, 7, false, {exportStatus + " 7"}, 0},
        {"put, short answer", Op::put, F::ShortAnswer, -1, false, {}, daskor::kTransferDropped},
        {"copy, short answer", Op::copy, F::ShortAnswer, -1, false, {}, daskor::kTransferDropped},
        {"get, short answer", Op::getClean, F::ShortAnswer, -1, false, {}, daskor::kTransferDropped},
        {"get, bad closing header", Op::getClean, F::BadClosingHeader, -1, false, {notClosed}, 0},
        {"get, fewer bytes announced than sent", Op::getClean, F::ShortLength, -1, false, {notClosed}, 0},
        {"get, drop in the middle", Op::getClean, F::DropMidGet, -1, false, {}, -1},
        {"get, status 11 with its text", Op::getClean, F::ErrorWithText, -1, false, {"I/O error!"}, 0},
        {"get, another request's answer", Op::getClean, F::OtherIndex, -1, false, {otherGet}, 0},
        {"put, another request's answer", Op::put, F::OtherIndex, -1, false, {otherSent}, 0},
        {"copy, another request's answer", Op::copy, F::OtherIndex, -1, false, {otherSent}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.shown.clear();
        box.answers = {daskor::kButtonYes, daskor::kButtonNo};  // "Repeat?" once, then give up
        lan->setFault(c.fault);
        lan->setForcedStatus(c.status);
        lan->setSilent(c.silent);
        terminal.putLines(1, databaseText(3));
        const auto before = records(1);
        ui.databaseIndex = 0;
        ui.clean = c.op == Op::getClean ? 1 : 0;

        const std::string original = "the file that was there\n";
        const std::string file = dir.file("file.txt");
        writeFile(file, original);
        int result = 0;
        switch (c.op) {
        case Op::put:
            result = transfers.SendDatabaseToTerminal(file);
            break;
        case Op::get:
        case Op::getClean:
            result = transfers.ReceiveDatabaseFromTerminal(file);
            break;
        case Op::copy: {
            TempDir tasks;
            const std::string task = tasks.file("t.Q95");
            writeFile(task, bytesOf(5000, 1));
            result = transfers.CopyTaskToTerminal(task);
            break;
        }
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(textsShown(), c.messages);
        if (c.error < 0) {
            EXPECT_NE(transfers.lastError(), 0);
        } else {
            EXPECT_EQ(transfers.lastError(), c.error);
        }
        EXPECT_EQ(readFile(file), original);  // never emptied, never half-written
        EXPECT_EQ(daskor_test::filesIn(dir.path()), std::vector<std::string>{"file.txt"}) << "nothing left beside it";
        if (c.op != Op::put) {
            EXPECT_EQ(records(1), before);  // a failed get clears nothing
        }
        for (const LANRequest& r : lan->requests())
            EXPECT_NE(r.command, LANRequest::ClearDatabase);
    }
}

// Fault mended: after "Repeat?" Yes, a terminal that then closed the
// connection made the question come back at once, again and again until No:
// the time-out of the wait before was still the client's last error. The
// terminal here takes the request, stays silent past the first wait and
// closes its side while the question is on the screen.
TEST_F(LanTransferTest, RepeatAfterTheTerminalClosedIsNotAskedAgain) {
    int listener = -1;
    ASSERT_NO_FATAL_FAILURE(listenOnLoopback(4, listener));

    // At the question: the pending connection is taken, what it sent is read,
    // and it is closed in order.
    struct ClosingTerminal : RecordingMessageBox {
        int listener = -1;
        int show(const std::string& text, const std::string& caption, unsigned type) override {
            const int peer = shown.empty() ? ::accept(listener, nullptr, nullptr) : -1;
            if (peer >= 0) {
                char bytes[4096];
                while (::recv(peer, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
                }
                ::close(peer);
            }
            return RecordingMessageBox::show(text, caption, type);
        }
    };
    const std::string file = dir.file("db.txt");
    writeFile(file, databaseText(3));
    for (bool get : {false, true}) {
        SCOPED_TRACE(get ? "get" : "put");
        ClosingTerminal closing;
        closing.listener = listener;
        closing.answers = {daskor::kButtonYes, daskor::kButtonNo};
        language.setMessageBox(&closing);
        const int result = get ? transfers.ReceiveDatabaseFromTerminal(dir.file("out.txt"))
                               : transfers.SendDatabaseToTerminal(file);
        EXPECT_LE(result, 0);
        ASSERT_FALSE(closing.shown.empty());
        EXPECT_EQ(closing.shown.size(), 1u) << "the question comes once";
        EXPECT_EQ(closing.shown[0].text, "Timeout wait answer.\nRepeat?");
        EXPECT_EQ(transfers.lastError(), daskor::kTransferDropped);
        language.setMessageBox(&box);
    }
    ::close(listener);
}

TEST_F(LanTransferTest, SplitSegmentsStillMakeWholeAnswers) {
    lan->setFault(sim::LanTerminal::Fault::SplitSegments);
    const std::string text = databaseText(60);
    const std::string path = dir.file("in.txt");
    writeFile(path, text);
    EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 1);
    const std::string back = dir.file("back.txt");
    EXPECT_GT(transfers.ReceiveDatabaseFromTerminal(back), 0);
    EXPECT_EQ(readFile(back), text);
    TempDir tasks;
    const std::string task = tasks.file("split.Q95");
    writeFile(task, bytesOf(3000, 2));
    EXPECT_EQ(transfers.CopyTaskToTerminal(task), 1);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(LanTransferTest, AFailedSendFailsThePut) {
    // The terminal reads half of the data and goes: the rest cannot be sent.
    lan->setFault(sim::LanTerminal::Fault::DropMidPut);
    const std::string path = dir.file("big.txt");
    writeFile(path, std::string(16u << 20, 'x'));
    EXPECT_EQ(transfers.SendDatabaseToTerminal(path), 0);
    EXPECT_NE(transfers.lastError(), 0);
    EXPECT_TRUE(records(1).empty());
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(LanTransferTest, AGetIntoAFolderThatCannotTakeTheFileFailsAndClearsNothing) {
    terminal.putLines(1, databaseText(3));
    ui.clean = 1;
    EXPECT_EQ(transfers.ReceiveDatabaseFromTerminal(dir.file("missing-folder/out.txt")), 0);
    EXPECT_EQ(transfers.lastError(), daskor::kTransferFileError);
    EXPECT_EQ(records(1).size(), 3u);
}

// A database that cannot be written whole (the disk full, for the process:
// no file grows beyond 1000 bytes) fails the get: the chosen file keeps what
// it held, nothing is left beside it and the terminal's database is not
// cleared.
TEST_F(LanTransferTest, AGetThatCannotBeWrittenFailsAndClearsNothing) {
    terminal.putLines(1, databaseText(200));
    ui.databaseIndex = 0;
    ui.clean = 1;
    const std::string file = dir.file("file.txt");
    const std::string original = "the file that was there\n";
    writeFile(file, original);
    int result = -1;
    {
        const qvtest::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        result = transfers.ReceiveDatabaseFromTerminal(file);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(transfers.lastError(), daskor::kTransferFileError);
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(daskor_test::filesIn(dir.path()), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(records(1).size(), 200u);
}

}  // namespace
