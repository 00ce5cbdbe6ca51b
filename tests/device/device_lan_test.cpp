// A Device for a LAN terminal: connecting (with and without the chooser), the
// clear requests with their LANRequest headers, and the answers that fail.
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "LanDevice/Itools.h"
#include "LanDevice/LanRequest.h"
#include "LanTerminal.h"
#include "ScratchFile.h"
#include "TcpPeer.h"
#include "TcpRelay.h"
#include "TestIo.h"
#include "tests/upload/GoodsRecords.h"

namespace {

using namespace std::chrono_literals;

using testio::bytes;

sim::TerminalState stateWithRecords() {
    sim::TerminalState s = sim::defaultState();
    for (int db = 1; db <= 3; ++db) s.databases[db].records = {"1;a", "2;b"};
    s.documents[2].records = {"D;1"};
    return s;
}

struct LanRig {
    explicit LanRig(sim::TerminalState state = stateWithRecords())
        : terminal(std::move(state)), lan(terminal, options()) {
        const bool started = lan.start();
        EXPECT_TRUE(started) << lan.error();
        device.setOwner(&owner);
        device.setModel(2);
        device.setLanDeviceIPAddr("127.0.0.1");
        device.setLanDeviceIPPort(lan.tcpPort());
    }
    static sim::LanTerminal::Options options() { return sim::LanTerminal::Options::freePortNoDiscovery(); }
    std::size_t records(int db) { return terminal.snapshot().databases[db].records.size(); }

    sim::Terminal terminal;
    sim::LanTerminal lan;
    devtest::RecordingOwner owner;
    Device device;
};

// A scripted far end that reads one request header and answers (or closes).
struct PeerRig {
    PeerRig() : peer(tamtest::TcpPeer::listenOn("127.0.0.1")) {
        EXPECT_NE(peer, nullptr);
        device.setOwner(&owner);
        device.setModel(3);
        device.setLanDeviceIPAddr("127.0.0.1");
        device.setLanDeviceIPPort(peer->port());
    }
    // Runs the device call while the peer reads `count` bytes and answers
    // `reply` (empty: closes the connection). Returns what the peer read.
    template <class Call>
    std::string exchange(std::size_t count, const std::string& reply, Call call, bool& result) {
        std::string got;
        peer->serve([&](tamtest::TcpPeer& p) {
            if (!p.accept(2s)) return;
            got = p.read(count, 2s);
            if (reply.empty()) p.closeConnection();
            else p.write(reply);
        });
        result = call();
        peer->wait();
        return got;
    }

    std::unique_ptr<tamtest::TcpPeer> peer;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(DeviceLan, ConnectsAndPingsWithoutTraffic) {
    LanRig rig;
    ASSERT_TRUE(rig.device.openPort());
    EXPECT_TRUE(rig.device.openPort());
    EXPECT_TRUE(rig.device.ping());
    EXPECT_TRUE(rig.device.readDBParams());  // LAN terminals: from the settings
    EXPECT_TRUE(rig.lan.requests().empty());
    EXPECT_TRUE(rig.device.closePort());
    EXPECT_FALSE(rig.device.ping());
}

// The ping of a LAN terminal sends nothing: the terminal is there while its
// connection is, also when an exchange that gave up closed it and it can be
// opened anew (without the chooser again). A device the host closed stays
// closed (a ping, a clear and an upload open no connection, and the clear
// and the upload fail with their reason), and a connection that cannot be
// opened is a failure that says so.
TEST(DeviceLan, APingOpensAnewOnlyWhatAnExchangeClosed) {
    using Rule = tamtest::TcpRelay::Rule;
    enum Form { Open, ClosedByHost, TerminalGone };
    const char* const forms[] = {"the device stays open", "the host closed the device", "the terminal went away"};
    const struct {
        Rule rule;
        const char* what;
        bool putTaken;
    } rows[] = {
        {Rule{}, "the put answered in time", true},
        {{Rule::Delay, "put database 2", 0, 30s}, "the put's answer late past its wait", false},
        {{Rule::Cut, "put database 2", 0, 30s}, "the put's answer cut past its wait", false},
    };
    struct Outcome {
        bool put = false;
        bool pinged = false;
        int newConnections = 0;
        long code = 0;
        // The device the host closed: a clear and an upload after the ping.
        bool cleared = true;
        long clearCode = 0;
        bool uploaded = true;
        long uploadCode = 0;
        std::size_t requestsAfterClose = 0;
        int chooserCalls = 0;
        std::string error;
    };
    std::mutex opening;
    const auto run = [&opening](const Rule& rule, Form form) {
        Outcome o;
        sim::Terminal terminal(stateWithRecords());
        sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
        if (!lan.start()) {
            o.error = lan.error();
            return o;
        }
        auto relay = std::make_unique<tamtest::TcpRelay>(lan.tcpPort(), rule);
        if (!relay->started()) {
            o.error = relay->error();
            return o;
        }
        devtest::RecordingOwner owner;
        devtest::ScriptedChooser chooser;
        chooser.row = 0;
        chooser.address = L"127.0.0.1";
        chooser.port = relay->port();
        Device device;
        device.setOwner(&owner);
        device.setModel(2);
        device.setDBDelimeter(";");  // a LAN terminal's is the host's setting
        device.setTools(&chooser);
        device.setLanDeviceSearcher(true);
        // The wait of a put whose answer comes late or cut, shortened (the
        // relay's pause is far longer and ends when the driver gives up);
        // an answer that comes in time has the driver's own.
        if (rule.kind != Rule::Pass) {
            Device::UploadTimings timings;
            timings.lanAnswerSeconds = 2;
            device.setUploadTimings(timings);
        }
        bool opened = false;
        {
            // The network interface table the chooser fills is the process's.
            std::lock_guard<std::mutex> lock(opening);
            opened = device.openPort();
        }
        if (!opened) {
            o.error = "the device did not open";
            return o;
        }
        tamtest::ScratchFile put("lan_ping");
        put.write("4600010;Tea\n");
        o.put = device.fileToBase(2, put.path, false);
        if (form == ClosedByHost) device.closePort();
        const int before = relay->connectionsSoFar();
        if (before < 0) {
            o.error = "the relay did not count its connections";
            return o;
        }
        const std::size_t requestsBefore = relay->requests().size();
        if (form == TerminalGone) relay.reset();
        owner.clear();
        o.pinged = device.ping();
        o.code = owner.lastCode;
        if (form == ClosedByHost) {
            // Each on the device as the host closed it (closed again: what
            // one of them opened is no road for the next).
            device.closePort();
            owner.clear();
            device.setDBDest(2);
            o.cleared = device.clearTable();
            o.clearCode = owner.lastCode;
            device.closePort();
            owner.clear();
            o.uploaded = device.sendNamedField(uploadtest::goodsRecord(1), true) && device.endFieldSendingFrom1C();
            o.uploadCode = owner.lastCode;
        }
        if (relay) {
            o.newConnections = relay->connectionsSoFar() - before;
            o.requestsAfterClose = relay->requests().size() - requestsBefore;
        }
        o.chooserCalls = chooser.calls;
        return o;
    };
    std::vector<std::future<Outcome>> runs;
    for (const auto& row : rows)
        for (const Form form : {Open, ClosedByHost, TerminalGone})
            runs.push_back(std::async(std::launch::async, [&row, form, &run] { return run(row.rule, form); }));
    std::size_t next = 0;
    for (const auto& row : rows) {
        for (const Form form : {Open, ClosedByHost, TerminalGone}) {
            SCOPED_TRACE(std::string(row.what) + ", " + forms[form]);
            const Outcome o = runs[next++].get();
            ASSERT_TRUE(o.error.empty()) << o.error;
            EXPECT_EQ(o.put, row.putTaken);
            EXPECT_EQ(o.chooserCalls, 1) << "the chooser was shown again";
            switch (form) {
                case Open:
                    EXPECT_TRUE(o.pinged);
                    EXPECT_EQ(o.code, 0);
                    // Opened anew only where the put's exchange closed it.
                    EXPECT_EQ(o.newConnections, row.putTaken ? 0 : 1);
                    break;
                case ClosedByHost:
                    EXPECT_FALSE(o.pinged);
                    EXPECT_EQ(o.code, 0);
                    EXPECT_FALSE(o.cleared) << "a clear on a closed device";
                    EXPECT_EQ(o.clearCode, 34) << "a failure without its reason";
                    EXPECT_FALSE(o.uploaded) << "an upload on a closed device";
                    EXPECT_EQ(o.uploadCode, 34) << "a failure without its reason";
                    EXPECT_EQ(o.newConnections, 0) << "a closed device opened a connection";
                    EXPECT_EQ(o.requestsAfterClose, 0u) << "a closed device sent a request";
                    break;
                case TerminalGone:
                    EXPECT_FALSE(o.pinged);
                    EXPECT_EQ(o.code, 401) << "a failure without its reason";
                    break;
            }
        }
    }
}

TEST(DeviceLan, ConnectFailure) {
    devtest::RecordingOwner owner;
    Device device;
    device.setOwner(&owner);
    device.setModel(2);
    device.setLanDeviceIPAddr("127.0.0.1");
    {
        auto closed = tamtest::TcpPeer::listenOn("127.0.0.1");
        ASSERT_NE(closed, nullptr);
        device.setLanDeviceIPPort(closed->port());
    }  // nothing listens there any more
    EXPECT_FALSE(device.openPort());
    EXPECT_EQ(owner.lastCode, 401);
    EXPECT_EQ(owner.lastEnglish, L"Can't connnect to terminal");
    EXPECT_EQ(owner.lastRussian, L"Не удалось выполнить подключение к терминалу");
}

TEST(DeviceLan, ChooserPicksTheTerminal) {
    LanRig rig;
    devtest::ScriptedChooser chooser;
    chooser.row = 0;
    chooser.address = L"127.0.0.1";
    chooser.port = rig.lan.tcpPort();
    rig.device.setTools(&chooser);
    rig.device.setLanDeviceSearcher(true);
    rig.device.setLanDeviceIPAddr("127.0.0.9");  // replaced by the choice
    rig.device.setLanDeviceIPPort(1);
    rig.device.setLanDeviceInterface(3);
    ASSERT_TRUE(rig.device.openPort());
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.givenPort, 1);
    EXPECT_EQ(chooser.givenInterface, 3);
    EXPECT_EQ(rig.device.getLanDeviceIndex(), 0);
    EXPECT_EQ(rig.device.getDeviceSerial(), "SN-42");
    EXPECT_EQ(rig.device.getLanDeviceIPAddr(), "127.0.0.1");
    EXPECT_EQ(rig.device.getLanDeviceIPPort(), rig.lan.tcpPort());
    EXPECT_STREQ(net_iface[0].ip, "127.0.0.1");
}

// The database locations the terminals report to the search reach the owner
// (where a download finds a database on the card), whatever the user picks;
// the tools keep no sink after the chooser.
TEST(DeviceLan, SearchReportsDatabaseLocationsToTheOwner) {
    for (const int pick : {0, -1}) {
        LanRig rig;
        devtest::ScriptedChooser chooser;
        chooser.row = pick;
        chooser.address = L"127.0.0.1";
        chooser.port = rig.lan.tcpPort();
        chooser.reported = {{"SN-42", 0, 1}, {"SN-42", 2, 2}, {"SN-7", 1, 0}};
        rig.device.setTools(&chooser);
        rig.device.setLanDeviceSearcher(true);
        ASSERT_TRUE(rig.device.openPort());
        EXPECT_EQ(rig.owner.getDosWifiDBPath("SN-42", 0), 1) << pick;
        EXPECT_EQ(rig.owner.getDosWifiDBPath("SN-42", 2), 2) << pick;
        EXPECT_EQ(rig.owner.getDosWifiDBPath("SN-7", 1), 0) << pick;
        EXPECT_FALSE(chooser.sink) << "the sink outlives the chooser";
    }
}

TEST(DeviceLan, CancelledChooserKeepsTheConfiguredTerminal) {
    LanRig rig;
    devtest::ScriptedChooser chooser;  // row -1: cancelled
    rig.device.setTools(&chooser);
    rig.device.setLanDeviceSearcher(true);
    ASSERT_TRUE(rig.device.openPort());
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(rig.device.getLanDeviceIndex(), -1);
    EXPECT_EQ(rig.device.getLanDeviceIPPort(), rig.lan.tcpPort());
}

TEST(DeviceLan, ClearRequestsOnTheWire) {
    struct Case {
        const char* name;
        long dbDest;
        bool document;  // clearDoc(number) instead of clearTable
        std::string request;
        std::string reply;
        bool result;
    };
    const Case cases[] = {
        {"database 5", 5, false, bytes({0xD3, 0x1C, 0x04, 0x04, 0, 0, 0, 0}),
         bytes({0xD3, 0x1C, 0x00, 0x04, 0, 0, 0, 0}), true},
        {"document 3 by target 103", 103, false, bytes({0xD3, 0x1C, 0x08, 0x03, 0, 0, 0, 0}), "ACK", true},
        {"document 3", 3, true, bytes({0xD3, 0x1C, 0x08, 0x03, 0, 0, 0, 0}), "ACK", true},
        {"status 11 is a refusal", 1, false, bytes({0xD3, 0x1C, 0x04, 0x00, 0, 0, 0, 0}),
         bytes({0xD3, 0x1C, 0x0B, 0x00, 0, 0, 0, 0}), false},
        {"other magic is a refusal", 1, false, bytes({0xD3, 0x1C, 0x04, 0x00, 0, 0, 0, 0}),
         bytes({0xD4, 0x1C, 0x00, 0x00, 0, 0, 0, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        ASSERT_TRUE(rig.device.openPort());
        rig.device.setDBDest(c.dbDest);
        bool result = !c.result;
        const std::string got = rig.exchange(
            8, c.reply, [&] { return c.document ? rig.device.clearDoc(c.dbDest) : rig.device.clearTable(); }, result);
        EXPECT_EQ(got, c.request);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rig.owner.errors, 0);  // a refused clear carries no error text
    }
}

TEST(DeviceLan, ClearingAgainstTheTerminal) {
    LanRig rig;
    ASSERT_TRUE(rig.device.openPort());
    rig.device.setDBDest(1);

    // clearBase clears the database it is given, not the upload target.
    EXPECT_TRUE(rig.device.clearBase(3));
    EXPECT_EQ(rig.records(3), 0u);
    EXPECT_EQ(rig.records(1), 2u);

    EXPECT_TRUE(rig.device.clearTable());
    EXPECT_EQ(rig.records(1), 0u);

    EXPECT_TRUE(rig.device.clearDoc(2));
    EXPECT_TRUE(rig.terminal.snapshot().documents[2].records.empty());

    const auto requests = rig.lan.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].command, LANRequest::ClearDatabase);
    EXPECT_EQ(requests[0].index, 2);
    EXPECT_EQ(requests[1].command, LANRequest::ClearDatabase);
    EXPECT_EQ(requests[1].index, 0);
    EXPECT_EQ(requests[2].command, LANRequest::ClearDocument);
    EXPECT_EQ(requests[2].index, 2);

    // Refusals: a missing database is a status, a missing document a terminal error.
    EXPECT_FALSE(rig.device.clearBase(9));
    EXPECT_EQ(rig.owner.errors, 0);
    EXPECT_FALSE(rig.device.clearDoc(9));
    EXPECT_EQ(rig.owner.lastCode, 3);
    EXPECT_EQ(rig.owner.lastEnglish, L"Document not found");
    EXPECT_EQ(rig.owner.lastRussian, L"Документ не создан");
}

// An answer header with another index answers another request (one answered
// late): whatever its status, it does not say that this clear was done.
TEST(DeviceLan, AClearAnsweredForAnotherIndexFails) {
    struct Case {
        const char* name;
        bool base;  // clearBase(3) instead of clearTable with target 1
    };
    for (const Case& c : {Case{"clearTable", false}, Case{"clearBase", true}}) {
        SCOPED_TRACE(c.name);
        LanRig rig;
        rig.lan.setFault(sim::LanTerminal::Fault::OtherIndex);
        ASSERT_TRUE(rig.device.openPort());
        rig.device.setDBDest(1);
        EXPECT_FALSE(c.base ? rig.device.clearBase(3) : rig.device.clearTable());
        EXPECT_EQ(rig.owner.lastCode, 407);
        EXPECT_EQ(rig.owner.lastEnglish, L"Wrong answer from terminal");
        const auto requests = rig.lan.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].command, LANRequest::ClearDatabase);
        EXPECT_EQ(requests[0].index, c.base ? 2 : 0);
    }
}

// No answer is no success, and the closed serial line of a LAN terminal is
// never tried instead.
TEST(DeviceLan, UnansweredClearsFail) {
    struct Case {
        const char* name;
        int which;  // 0 clearTable, 1 clearBase, 2 clearDoc
    };
    const Case cases[] = {{"clearTable", 0}, {"clearBase", 1}, {"clearDoc", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        ASSERT_TRUE(rig.device.openPort());
        rig.device.setDBDest(2);
        bool result = true;
        rig.exchange(
            8, "",
            [&] {
                switch (c.which) {
                    case 0: return rig.device.clearTable();
                    case 1: return rig.device.clearBase(2);
                    default: return rig.device.clearDoc(2);
                }
            },
            result);
        EXPECT_FALSE(result);
        EXPECT_EQ(rig.owner.lastCode, 33);
        EXPECT_EQ(rig.owner.lastEnglish, L"No answer from terminal");
        EXPECT_FALSE(rig.device.serialPort().isOpen());
    }
}

TEST(DeviceLan, ClearOnAClosedConnectionSendsNothing) {
    LanRig rig;  // never opened
    rig.device.setDBDest(1);
    EXPECT_FALSE(rig.device.clearTable());
    EXPECT_EQ(rig.owner.lastCode, 34);
    EXPECT_EQ(rig.owner.lastEnglish, L"Can't send data to port");
    EXPECT_FALSE(rig.device.clearBase(1));
    EXPECT_FALSE(rig.device.clearDoc(1));
    EXPECT_FALSE(rig.device.serialPort().isOpen());
    EXPECT_EQ(rig.records(1), 2u);
}

}  // namespace
