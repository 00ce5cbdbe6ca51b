// A Device for a terminal behind the RDP relay server: the "ZRC" port name,
// ping statuses, database parameters and the relay's faults.
#include <string>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "LanDevice/LanRequest.h"
#include "RdpRelay.h"
#include "RdpRequest.h"
#include "TcpPeer.h"

namespace {

using namespace std::chrono_literals;

struct RelayRig {
    explicit RelayRig(sim::TerminalState state = sim::defaultState())
        : terminal(std::move(state)), relay(terminal, sim::RdpRelay::Options{}) {
        const bool started = relay.start();
        EXPECT_TRUE(started) << relay.error();
        device.setOwner(&owner);
        device.setModel(0);
        device.setPort("ZRC", 115200, devtest::kTimeoutMs);
        device.setRDPAddr("127.0.0.1");
        device.setRDPPort(relay.port());
    }

    sim::Terminal terminal;
    sim::RdpRelay relay;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(DeviceRdp, PortNameZRCSelectsTheRelay) {
    RelayRig rig;
    ASSERT_TRUE(rig.device.openPort());
    EXPECT_EQ(rig.device.getModel(), 7);
    EXPECT_FALSE(rig.device.serialPort().isOpen());
    EXPECT_TRUE(rig.device.ping());
    const auto requests = rig.relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, RDPRequest::Ping);
    EXPECT_EQ(requests[0].length, 0u);
}

TEST(DeviceRdp, PingStatuses) {
    struct Case {
        int status;
        bool result;
        long code;
        const wchar_t* english;
        const wchar_t* russian;
    };
    const Case cases[] = {
        {0, true, 0, L"", L""},
        {1, false, 331, L"Device not connected", L"Терминал не подключен"},
        {2, false, 331, L"Device not connected to cradle", L"Терминала нет на подставке"},
        {5, false, 0, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RelayRig rig;
        ASSERT_TRUE(rig.device.openPort());
        rig.relay.setPingStatus(c.status);
        EXPECT_EQ(rig.device.ping(), c.result);
        EXPECT_EQ(rig.owner.lastCode, c.code);
        EXPECT_EQ(rig.owner.lastEnglish, c.english);
        EXPECT_EQ(rig.owner.lastRussian, c.russian);
    }
}

TEST(DeviceRdp, DatabaseParametersOfTargetAndSource) {
    sim::TerminalState s = sim::defaultState();
    s.databases[2].fieldLength = {{5, 6, 7, 8, 9, 10, 11, 12}};
    s.databases[2].fieldCount = 8;
    s.docDelimiter = "|";
    RelayRig rig(s);
    ASSERT_TRUE(rig.device.openPort());
    rig.device.setDBDest(1);
    rig.device.setDBSrc(2);
    EXPECT_TRUE(rig.device.readDBParams());
    EXPECT_EQ(rig.device.getDBDelimeter(), ";");
    EXPECT_EQ(rig.device.getFDDelimeter(), "|");
    int32_t lengths[8] = {};
    rig.device.getFieldsLength(lengths);
    // The source's lengths replace the target's.
    const int32_t want[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lengths[i], want[i]) << i;
    const auto requests = rig.relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, RDPRequest::DatabaseParams);
    EXPECT_EQ(requests[0].length, 1u);
    EXPECT_EQ(requests[1].length, 2u);
}

TEST(DeviceRdp, TwoCharacterDocumentDelimiter) {
    sim::TerminalState s = sim::defaultState();
    s.docDelimiter = "#;";
    RelayRig rig(s);
    ASSERT_TRUE(rig.device.openPort());
    rig.device.setDBDest(1);
    rig.device.setDBSrc(1);
    EXPECT_TRUE(rig.device.readDBParams());
    EXPECT_EQ(rig.device.getFDDelimeter(), "#;");
}

TEST(DeviceRdp, MissingDatabaseParametersAreAFailure) {
    RelayRig rig;
    ASSERT_TRUE(rig.device.openPort());
    rig.device.setDBDest(1);
    rig.device.setDBSrc(9);  // no such database: the relay answers without a block
    EXPECT_FALSE(rig.device.readDBParams());
    EXPECT_EQ(rig.device.getDBDelimeter(), ";");
}

TEST(DeviceRdp, WrongAnswerKeepsTheConnection) {
    RelayRig rig;
    ASSERT_TRUE(rig.device.openPort());
    rig.relay.setWrongMagic(true);
    EXPECT_FALSE(rig.device.ping());
    EXPECT_EQ(rig.owner.lastCode, 330);
    EXPECT_EQ(rig.owner.lastEnglish, L"Wrong answer from RDP server");
    EXPECT_EQ(rig.owner.lastRussian, L"Неверный ответ от RDP сервера");
    rig.relay.setWrongMagic(false);
    rig.owner.clear();
    EXPECT_TRUE(rig.device.ping());  // same connection
}

TEST(DeviceRdp, NoAnswerClosesTheConnection) {
    auto peer = tamtest::TcpPeer::listenOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    devtest::RecordingOwner owner;
    Device device;
    device.setOwner(&owner);
    device.setPort("ZRC", 0, devtest::kTimeoutMs);
    device.setRDPAddr("127.0.0.1");
    device.setRDPPort(peer->port());
    ASSERT_TRUE(device.openPort());
    std::string got;
    peer->serve([&](tamtest::TcpPeer& p) {
        if (!p.accept(2s)) return;
        got = p.read(16, 2s);
        p.write("RDPC");  // a short answer, then the server goes away
        p.closeConnection();
    });
    EXPECT_FALSE(device.ping());
    peer->wait();
    // The ping request on the wire: "RDPC", command 1, status 0, length 0, reserved 0.
    EXPECT_EQ(got, std::string("RDPC\x01\x00", 6) + std::string(10, '\0'));
    EXPECT_EQ(owner.lastCode, 330);
    EXPECT_EQ(owner.lastEnglish, L"No answer from RDP server");
    EXPECT_EQ(owner.lastRussian, L"Нет ответа от RDP сервера");
    // Closed: the next request opens the connection anew, and the rest of
    // the old answer never reaches it.
    owner.clear();
    peer->serve([&](tamtest::TcpPeer& p) {
        if (!p.accept(2s)) return;
        p.read(16, 2s);
        p.write(std::string("RDPC\x01\x00", 6) + std::string(10, '\0'));
    });
    RDPRequest answer;
    EXPECT_TRUE(device.sendRDPCommand(RDPRequest::make(RDPRequest::Ping), answer, true));
    peer->wait();
    EXPECT_EQ(owner.errors, 0);
}

TEST(DeviceRdp, ConnectFailure) {
    devtest::RecordingOwner owner;
    Device device;
    device.setOwner(&owner);
    device.setPort("ZRC", 0, devtest::kTimeoutMs);
    device.setRDPAddr("127.0.0.1");
    {
        auto closed = tamtest::TcpPeer::listenOn("127.0.0.1");
        ASSERT_NE(closed, nullptr);
        device.setRDPPort(closed->port());
    }
    EXPECT_FALSE(device.openPort());
    EXPECT_EQ(owner.lastCode, 111);  // the connect result: connection refused
    EXPECT_EQ(owner.lastEnglish, L"Can't connnect to RDP server");
    EXPECT_EQ(owner.lastRussian, L"Не удалось выполнить подключение к RDP серверу");
}

TEST(DeviceRdp, ClearsTravelAsLanRequestsOnTheRelayConnection) {
    sim::TerminalState s = sim::defaultState();
    s.databases[2].records = {"1;x"};
    RelayRig rig(s);
    ASSERT_TRUE(rig.device.openPort());
    rig.device.setDBDest(2);
    EXPECT_TRUE(rig.device.clearTable());
    EXPECT_TRUE(rig.terminal.snapshot().databases[2].records.empty());
}

}  // namespace
