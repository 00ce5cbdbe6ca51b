// Device uploads on the four roads against the simulated terminal, the LAN
// terminal, the relay and scripted peers: what reaches the terminal, what the
// finishing step gives, and every failure with its error.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CradlePortImpl.h"
#include "DbfChecker.h"
#include "DeviceTestSupport.h"
#include "LanDevice/LanRequest.h"
#include "LanTerminal.h"
#include "RdpRelay.h"
#include "RdpRequest.h"
#include "TcpPeer.h"
#include "TerminalErrors.h"
#include "UploadErrors.h"
#include "UploadTestSupport.h"

namespace {

using namespace std::chrono_literals;
using devtest::fault;
using uploadtest::goodsRecord;
using uploadtest::storedRecord;

Device::UploadTimings fastTimings() {
    Device::UploadTimings t;
    t.lanAnswerSeconds = 1;
    t.relayAnswerSeconds = 1;
    t.relayPauseMs = 0;
    t.diskModePauseMs = 0;
    t.cardSearchSeconds = 1;
    return t;
}

std::vector<std::string> expectedRecords(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(storedRecord(i));
    return out;
}

// ---------------------------------------------------------------- command road

TEST(UploadCommandRoad, RecordsArriveInOrderWithWrappingSequenceDigits) {
    devtest::SerialRig rig;
    rig.device.setDBDest(1);
    rig.device.setClearBeforeUpload(true);
    rig.terminal.modify([](sim::TerminalState& s) { s.databases[1].records = {"old;x;1;1"}; });
    ASSERT_TRUE(rig.device.readDBParams());
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(i), i == 24)) << i;
    EXPECT_TRUE(rig.device.isBusy());
    EXPECT_TRUE(rig.device.endFieldSendingFrom1C());
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_EQ(rig.terminal.snapshot().databases[1].records, expectedRecords(25));

    std::vector<std::string> puts;
    for (const auto& c : rig.commands())
        if (c.compare(0, 4, "NUDB") == 0) puts.push_back(c.substr(0, 5));
    ASSERT_EQ(puts.size(), 25u);
    EXPECT_EQ(puts[9], "NUDB9");
    EXPECT_EQ(puts[10], "NUDB0");  // the eleventh record
    const auto commands = rig.commands();
    const auto cl = std::find(commands.begin(), commands.end(), "CLDB01");
    const auto sp = std::find(commands.begin(), commands.end(), "SPDB01");
    EXPECT_TRUE(cl < sp);
    EXPECT_EQ(commands.back(), "NOVR");
}

TEST(UploadCommandRoad, StartWithoutAckStopsTheUpload) {
    struct Case {
        const char* what;
        sim::Fault fault;
        long code;
        long timeoutMs;
    };
    const Case cases[] = {
        {"no answer", fault(sim::Fault::Silence, 1000, "SPDB"), TerminalErrors::NoAnswer, devtest::kSilentTimeoutMs},
        {"ERR05", fault(sim::Fault::Err, 1, "SPDB", 5), 5, devtest::kTimeoutMs},
        {"OVR is no acknowledgement", fault(sim::Fault::Ovr, 1, "SPDB"), TerminalErrors::UnknownAnswerCode,
         devtest::kTimeoutMs},
    };
    for (const Case& c : cases) {
        devtest::SerialRig rig(sim::defaultState(), c.timeoutMs);
        rig.device.setDBDest(1);
    rig.device.setDBDest(1);
        rig.pty.line().addFault(c.fault);
        EXPECT_FALSE(rig.device.sendNamedField(goodsRecord(1), false)) << c.what;
        EXPECT_EQ(rig.owner.lastCode, c.code) << c.what;
        EXPECT_FALSE(rig.device.isBusy()) << c.what;
        for (const auto& command : rig.commands()) EXPECT_NE(command.compare(0, 4, "NUDB"), 0) << c.what;
    }
}

TEST(UploadCommandRoad, RefusedRecords) {
    {
        devtest::SerialRig rig;
        rig.device.setDBDest(1);
    rig.device.setDBDest(1);
        rig.pty.line().addFault(fault(sim::Fault::Err, 1, "NUDB", 7));
        EXPECT_FALSE(rig.device.sendNamedField(goodsRecord(1), false));
        EXPECT_EQ(rig.owner.lastCode, 7);
        EXPECT_FALSE(rig.device.isBusy());  // an "ERR" closes the upload
    }
    {
        devtest::SerialRig rig;
        rig.device.setDBDest(1);
    rig.device.setDBDest(1);
        rig.pty.line().addFault(fault(sim::Fault::Ovr, 1, "NUDB"));
        EXPECT_FALSE(rig.device.sendNamedField(goodsRecord(1), false));
        EXPECT_EQ(rig.owner.lastCode, DeviceError::TransferBroken);
        EXPECT_EQ(rig.owner.lastEnglish, L"Terminal break transmittion");
    }
}

TEST(UploadCommandRoad, FinishingWithoutOpenUploadIsFalseWithoutError) {
    devtest::SerialRig rig;
    rig.device.setDBDest(1);
    EXPECT_FALSE(rig.device.endFieldSendingFrom1C());
    EXPECT_EQ(rig.owner.errors, 0);
    EXPECT_TRUE(rig.commands().empty());
}

// ---------------------------------------------------------------- SD road

// The terminal's card at <dir>/card, shown in the mount table <dir>/mounts
// (beside a network disk) while the terminal is in disk mode.
struct CardRig {
    explicit CardRig(sim::TerminalState state = cardState()) : rig(showingTheCard(std::move(state), dir.path())) {
        ::mkdir(root().c_str(), 0755);
        uploadtest::writeText(mountTable(), "/dev/nfs0 /nowhere nfs rw 0 0\n");
        rig.device.setDBDest(1);
        rig.device.setUploadTimings(fastTimings());
        const std::string table = mountTable();
        rig.device.setCardMounts([table] { return readMountTable(table.c_str()); });
        EXPECT_TRUE(rig.device.readDBParams());
        EXPECT_TRUE(rig.device.usesDBOnSD());
    }
    static sim::TerminalState showingTheCard(sim::TerminalState s, const std::string& dir) {
        s.cardMountTable = dir + "/mounts";
        s.cardMountLine = "/dev/sdz1 " + dir + "/card vfat rw 0 0";
        return s;
    }
    std::string root() const { return dir.path() + "/card"; }
    std::string mountTable() const { return dir.path() + "/mounts"; }
    static sim::TerminalState cardState() {
        sim::TerminalState s = sim::defaultState();
        s.databases[1].onSD = true;
        return s;
    }
    // The records of the written database, trailing spaces and all.
    std::vector<std::string> cardRecords(dbfcheck::Header* header = nullptr) {
        const auto db0 = uploadtest::readBytes(root() + "/DK/DBF/DBF01.DB0");
        dbfcheck::Header h;
        uint64_t count = 0;
        EXPECT_EQ(dbfcheck::checkRecordFile(db0, &h, &count), "");
        std::vector<uint32_t> order;
        const auto db1 = uploadtest::readBytes(root() + "/DK/DBF/DBF01.DB1");
        EXPECT_EQ(dbfcheck::checkIndexFile(db0, 1, db1, {}, &order), "");
        std::vector<std::string> out;
        for (uint64_t r = 0; r < count; ++r)
            out.emplace_back(reinterpret_cast<const char*>(db0.data()) + 1024 + r * h.recordLength, h.recordLength);
        if (header) *header = h;
        return out;
    }
    // "OPSD" is sent without waiting for an answer: the terminal may take it
    // in a moment later.
    bool sawDiskSwitch() {
        for (int i = 0; i < 200; ++i) {
            if (rig.terminal.snapshot().usbDiskSwitches > 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int count(const std::string& command) {
        int n = 0;
        for (const auto& c : rig.commands()) n += c == command;
        return n;
    }

    uploadtest::TempDir dir;
    devtest::SerialRig rig;
};

TEST(UploadCardRoad, DatabaseAndIndexWrittenToTheCard) {
    CardRig card;
    uploadtest::makeCard(card.root());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(card.rig.device.sendNamedField(goodsRecord(i), i >= 3));
    ASSERT_TRUE(card.sawDiskSwitch());
    EXPECT_EQ(card.count("OPSD"), 1);
    EXPECT_TRUE(card.rig.device.endFieldSendingFrom1C());
    EXPECT_FALSE(card.rig.device.isBusy());
    dbfcheck::Header h;
    const auto records = card.cardRecords(&h);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(h.recordLength, 13 + 20 + 8 + 6 + 3);
    EXPECT_EQ(records[2], "4600000000002;Item 2              ;2.50    ;2     ");
    EXPECT_EQ(card.count("PING"), 2);  // before the upload opens and before the first record
}

TEST(UploadCardRoad, NoPingAfterTheTerminalBecameADisk) {
    CardRig card;
    uploadtest::makeCard(card.root());
    // 10001 records, the last two in the final portion: the ping due before
    // the 10001st record would reach a terminal that is a USB disk by then.
    const int total = 10001;
    for (int i = 0; i < total; ++i) ASSERT_TRUE(card.rig.device.sendNamedField(goodsRecord(i), i >= total - 2)) << i;
    ASSERT_TRUE(card.sawDiskSwitch());
    const auto commands = card.rig.commands();
    const auto opsd = std::find(commands.begin(), commands.end(), "OPSD");
    ASSERT_NE(opsd, commands.end());
    EXPECT_EQ(std::find(opsd, commands.end(), "PING"), commands.end());
    EXPECT_TRUE(card.rig.device.endFieldSendingFrom1C());
    EXPECT_EQ(card.cardRecords().size(), static_cast<std::size_t>(total));
}

TEST(UploadCardRoad, LongestFieldLayoutFitsTheRecord) {
    sim::TerminalState s = CardRig::cardState();
    s.databases[1].fieldCount = 8;
    s.databases[1].fieldLength = {999, 999, 999, 999, 999, 999, 999, 999};
    CardRig card(s);
    uploadtest::makeCard(card.root());
    UploadRecord::GoodsValues v = goodsRecord(1);
    v[UploadRecord::Quantity] = std::string(1500, '7');
    ASSERT_TRUE(card.rig.device.sendNamedField(v, true));
    ASSERT_TRUE(card.rig.device.endFieldSendingFrom1C());
    const auto records = card.cardRecords();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 8u * 999 + 7);
    EXPECT_EQ(records[0].substr(3 * 1000, 999), std::string(999, '7'));
}

// The 928 text of a DOS terminal's card road when no disk appeared after
// "OPSD" and no disk there before is the card its line used last.
std::wstring cardNotShown(const std::string& folder) {
    return L"No disk appeared after the command to show the terminal's SD card, and none of the disks mounted before "
           L"is known to be its card (DK/DBF is on: " + std::wstring(folder.begin(), folder.end()) +
           L"). Take the card out (or end the terminal's disk mode) and start again, so that the card appears after "
           L"the command";
}

// The system may keep the card mounted after the upload wrote it: the next
// upload writes it again as the card this device used last (the only disk
// there). A device that never used it refuses it, naming it.
TEST(UploadCardRoad, ACardThatStaysMountedIsWrittenAgainOnlyAfterTheDeviceUsedIt) {
    sim::TerminalState state = CardRig::cardState();
    state.cardStaysMounted = true;
    CardRig card(state);
    uploadtest::makeCard(card.root());
    const auto upload = [&card](int from) {
        for (int i = from; i < from + 3; ++i)
            if (!card.rig.device.sendNamedField(goodsRecord(i), i == from + 2)) return false;
        return card.rig.device.endFieldSendingFrom1C();
    };
    ASSERT_TRUE(upload(0)) << card.rig.owner.lastCode;  // the card appeared after OPSD
    ASSERT_TRUE(card.rig.device.openPort());
    ASSERT_TRUE(upload(10))  // still mounted: written again
        << card.rig.owner.lastCode << " " << std::string(card.rig.owner.lastEnglish.begin(), card.rig.owner.lastEnglish.end());
    const auto records = card.cardRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].substr(0, 13), "4600000000010");
    EXPECT_EQ(card.rig.device.getCardFolderUsedLast(), card.root() + "/DK/DBF/");

    // Another device (it never used a card), the card mounted since before.
    CardRig other(state);
    uploadtest::makeCard(other.root());
    uploadtest::writeText(other.mountTable(), "/dev/sdz1 " + other.root() + " vfat rw 0 0\n");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(other.rig.device.sendNamedField(goodsRecord(i), i == 2));
    EXPECT_FALSE(other.rig.device.endFieldSendingFrom1C());
    EXPECT_EQ(other.rig.owner.lastCode, UploadError::SDCardUnclear);
    const std::string folder = other.root() + "/DK/DBF/";
    EXPECT_EQ(other.rig.owner.lastEnglish, cardNotShown(folder));
    EXPECT_FALSE(uploadtest::fileExists(other.root() + "/DK/DBF/DBF01.DB0"));
}

// What a device took is its own. Terminal A's card stays mounted after A's
// upload; it is taken out, and terminal B's card, shown after B's "OPSD",
// is mounted at the same place and stays. A's next upload, whose card does
// not show, finds there the folder A used last, but B has taken it since:
// it is refused, and B's card keeps B's goods. B takes it again.
TEST(UploadCardRoad, AFolderAnotherDeviceTookSinceIsNotTaken) {
    sim::TerminalState state = CardRig::cardState();
    state.cardStaysMounted = true;
    CardRig a(state), b(state);
    uploadtest::makeCard(a.root());
    const std::string table = a.mountTable();
    const std::string folder = a.root() + "/DK/DBF/";
    b.rig.device.setOwner(&a.rig.owner);
    b.rig.device.setCardMounts([table] { return readMountTable(table.c_str()); });
    b.rig.terminal.modify([&](sim::TerminalState& s) {
        s.cardMountTable = table;
        s.cardMountLine = "/dev/sdy1 " + a.root() + " vfat rw 0 0";
    });
    const auto upload = [](CardRig& card, int from) {
        if (!card.rig.device.openPort()) return false;
        for (int i = from; i < from + 3; ++i)
            if (!card.rig.device.sendNamedField(goodsRecord(i), i == from + 2)) return false;
        return card.rig.device.endFieldSendingFrom1C();
    };
    const auto firstBarcode = [&a] {
        const auto records = a.cardRecords();
        return records.empty() ? std::string() : records[0].substr(0, 13);
    };

    ASSERT_TRUE(upload(a, 0)) << a.rig.owner.lastCode;
    EXPECT_EQ(a.rig.device.getCardFolderUsedLast(), folder);
    a.rig.terminal.modify([](sim::TerminalState& s) { s.cardMountTable.clear(); });
    uploadtest::writeText(table, "/dev/nfs0 /nowhere nfs rw 0 0\n");
    ASSERT_TRUE(upload(b, 10)) << a.rig.owner.lastCode;
    EXPECT_EQ(b.rig.device.getCardFolderUsedLast(), folder);
    EXPECT_EQ(firstBarcode(), "4600000000010");

    EXPECT_FALSE(upload(a, 20));
    EXPECT_EQ(a.rig.owner.lastCode, UploadError::SDCardUnclear);
    EXPECT_EQ(a.rig.owner.lastEnglish, cardNotShown(folder));
    EXPECT_EQ(a.rig.device.getCardFolderUsedLast(), "");
    EXPECT_EQ(firstBarcode(), "4600000000010");

    ASSERT_TRUE(upload(b, 30)) << a.rig.owner.lastCode;
    EXPECT_EQ(firstBarcode(), "4600000000030");
}

TEST(UploadCardRoad, Failures) {
    {  // no card among the mounted disks
        CardRig card;
        ASSERT_TRUE(card.rig.device.sendNamedField(goodsRecord(1), true));
        EXPECT_FALSE(card.rig.device.endFieldSendingFrom1C());
        EXPECT_EQ(card.rig.owner.lastCode, UploadError::SDCardNotFound);
        EXPECT_EQ(card.rig.owner.lastEnglish, L"SD card not found");
        EXPECT_FALSE(card.rig.device.isBusy());
    }
    {  // the record file cannot be written
        CardRig card;
        uploadtest::makeCard(card.root());
        ::mkdir((card.root() + "/DK/DBF/DBF01.DB0").c_str(), 0755);
        ASSERT_TRUE(card.rig.device.sendNamedField(goodsRecord(1), true));
        EXPECT_FALSE(card.rig.device.endFieldSendingFrom1C());
        EXPECT_EQ(card.rig.owner.lastCode, UploadError::CantWriteDB);
    }
    {  // the index file cannot be written
        CardRig card;
        uploadtest::makeCard(card.root());
        ::mkdir((card.root() + "/DK/DBF/DBF01.DB1").c_str(), 0755);
        ASSERT_TRUE(card.rig.device.sendNamedField(goodsRecord(1), true));
        EXPECT_FALSE(card.rig.device.endFieldSendingFrom1C());
        EXPECT_EQ(card.rig.owner.lastCode, UploadError::CantWriteIndex);
    }
    {  // the terminal does not answer the opening ping
        CardRig card;
        card.rig.setTimeout(devtest::kSilentTimeoutMs);  // nothing is answered from here on
        card.rig.pty.line().addFault(fault(sim::Fault::Silence, 1000, "PING"));
        EXPECT_FALSE(card.rig.device.sendNamedField(goodsRecord(1), false));
        EXPECT_EQ(card.rig.owner.lastCode, UploadError::TerminalNotFound);
        EXPECT_EQ(card.rig.owner.lastEnglish, L"Terminal not found");
        EXPECT_FALSE(card.rig.device.isBusy());
    }
}

// ---------------------------------------------------------------- LAN road

struct LanRig {
    explicit LanRig(sim::TerminalState state = sim::defaultState()) : terminal(std::move(state)), lan(terminal, options()) {
        EXPECT_TRUE(lan.start()) << lan.error();
        device.setOwner(&owner);
        device.setModel(2);
        device.setDBDest(1);
        device.setDBDelimeter(";");
        device.setLanDeviceIPAddr("127.0.0.1");
        device.setLanDeviceIPPort(lan.tcpPort());
        device.setUploadTimings(fastTimings());
        EXPECT_TRUE(device.openPort());
    }
    static sim::LanTerminal::Options options() { return sim::LanTerminal::Options::freePortNoDiscovery(); }
    sim::Terminal terminal;
    sim::LanTerminal lan;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(UploadLanRoad, WholeBufferInOneRequest) {
    LanRig rig;
    // The terminal answers once it has stored every record: a few seconds
    // on a slow machine, so the upload waits as long as it does for a host.
    Device::UploadTimings timings = fastTimings();
    timings.lanAnswerSeconds = Device::UploadTimings{}.lanAnswerSeconds;
    rig.device.setUploadTimings(timings);
    const int count = 60000;  // a few megabytes: more than one send of the socket
    for (int i = 0; i < count; ++i) ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(i), false));
    EXPECT_TRUE(rig.device.endFieldSendingFrom1C());
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_EQ(rig.terminal.snapshot().databases[1].records, expectedRecords(count));
    const auto requests = rig.lan.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, LANRequest::PutData);
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_EQ(requests[0].length, rig.device.getExchangeBuffer().size());
}

TEST(UploadLanRoad, AnswerStatuses) {
    struct Case {
        int status;  // -1: silence
        long code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {11, 402, L"Ошибка на стороне ТСД"},
        {10, 403, L"На ТСД не загружена задача"},
        {12, 406, L"На ТСД нет такой БД"},
        {5, 405, L"Нет ответа от терминала"},  // skipped; then nothing more comes
        {-1, 405, L"Нет ответа от терминала"},
    };
    for (const Case& c : cases) {
        LanRig rig;
        if (c.status < 0)
            rig.lan.setSilent(true);
        else
            rig.lan.setForcedStatus(c.status);
        ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(1), true));
        EXPECT_FALSE(rig.device.endFieldSendingFrom1C()) << c.status;
        EXPECT_EQ(rig.owner.lastCode, c.code) << c.status;
        EXPECT_EQ(rig.owner.lastEnglish, c.text) << c.status;  // Russian whatever the language
        EXPECT_FALSE(rig.device.isBusy());
    }
}

TEST(UploadLanRoad, SecondUploadSendsOnlyItsOwnLines) {
    LanRig rig;
    ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(1), true));
    ASSERT_TRUE(rig.device.endFieldSendingFrom1C());
    ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(2), true));
    ASSERT_TRUE(rig.device.endFieldSendingFrom1C());
    EXPECT_EQ(rig.device.getExchangeBuffer(), storedRecord(2) + "\n");
    EXPECT_EQ(rig.terminal.snapshot().databases[1].records, (std::vector<std::string>{storedRecord(1), storedRecord(2)}));
}

// A LAN device that knows no field delimiter sends nothing whose fields would
// run together into one: the goods upload and the text file are refused
// (930) before the terminal is asked for anything, and an upload started on
// the device is dropped.
TEST(UploadLanRoad, WithoutADelimiterNothingGoesOut) {
    LanRig rig;
    ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(1), false));
    rig.device.setDBDelimeter("");
    EXPECT_FALSE(rig.device.sendNamedField(goodsRecord(2), true));
    EXPECT_EQ(rig.owner.lastCode, DeviceError::NoDelimiter);
    EXPECT_EQ(rig.owner.lastEnglish,
              L"The field delimiter of the terminal's database is unknown: the fields of its records cannot be told apart");
    EXPECT_EQ(rig.owner.lastRussian, L"Разделитель полей базы данных терминала неизвестен: поля записей не разделить");
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_FALSE(rig.device.endFieldSendingFrom1C());

    uploadtest::TempDir dir;
    const std::string path = dir.path() + "/goods.txt";
    uploadtest::writeText(path, "1;one\n");
    rig.owner.clear();
    EXPECT_FALSE(rig.device.fileToBase(1, path, false));
    EXPECT_EQ(rig.owner.lastCode, DeviceError::NoDelimiter);
    EXPECT_TRUE(rig.lan.requests().empty());
    EXPECT_TRUE(rig.terminal.snapshot().databases[1].records.empty());
}

// ---------------------------------------------------------------- relay road

struct RelayRig {
    RelayRig() : terminal(sim::defaultState()), relay(terminal, sim::RdpRelay::Options{}) {
        EXPECT_TRUE(relay.start()) << relay.error();
        device.setOwner(&owner);
        device.setPort("ZRC", 115200, devtest::kTimeoutMs);
        device.setRDPAddr("127.0.0.1");
        device.setRDPPort(relay.port());
        device.setDBDest(2);
        device.setDBSrc(1);
        device.setUploadTimings(fastTimings());
        EXPECT_TRUE(device.openPort());
        EXPECT_TRUE(device.readDBParams());
    }
    sim::Terminal terminal;
    sim::RdpRelay relay;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(UploadRelayRoad, RecordsReachTheTerminal) {
    RelayRig rig;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(i), i == 999));
    EXPECT_TRUE(rig.device.endFieldSendingFrom1C());
    EXPECT_EQ(rig.terminal.snapshot().databases[2].records, expectedRecords(1000));
    const auto requests = rig.relay.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().command, RDPRequest::PutData);
    EXPECT_EQ(requests.back().errCode, 2);
}

TEST(UploadRelayRoad, StatusesAreTerminalErrors) {
    for (int status : {7, 33, 35}) {
        RelayRig rig;
        rig.relay.setForcedPutStatus(status);
        ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(1), true));
        EXPECT_FALSE(rig.device.endFieldSendingFrom1C());
        EXPECT_EQ(rig.owner.lastCode, status);
        if (status > 34) EXPECT_EQ(rig.owner.lastEnglish, L"Unknown error");
        else EXPECT_EQ(rig.owner.lastEnglish, TerminalErrors::text(status, false));
    }
}

// A relay that answers the ping and then the put as scripted.
void relayPeer(tamtest::TcpPeer& peer, const std::string& putAnswer) {
    if (!peer.accept(5000ms)) return;
    const std::string ping = peer.read(RDPRequest::Size, 5000ms);
    const auto pong = RDPRequest::make(RDPRequest::Ping).encode();
    peer.write(std::string(pong.begin(), pong.end()));
    const std::string head = peer.read(RDPRequest::Size, 5000ms);
    const auto put = RDPRequest::decode(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (!put) return;
    peer.read(put->length, 5000ms);
    if (!putAnswer.empty()) peer.write(putAnswer);
    peer.read(1, 3000ms);  // keeps the connection until the device is done
}

TEST(UploadRelayRoad, UnansweredOrMalformedPutIsAFailure) {
    const auto ok = RDPRequest::make(RDPRequest::PutData).encode();
    std::string wrong(ok.begin(), ok.end());
    wrong[0] = 'X';
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"silence", ""},
        {"ten bytes of sixteen", std::string(ok.begin(), ok.begin() + 10)},
        {"not an RDPC answer", wrong},
    };
    for (const Case& c : cases) {
        auto peer = tamtest::TcpPeer::listenOn("127.0.0.1");
        ASSERT_NE(peer, nullptr);
        const std::string answer = c.answer;
        peer->serve([answer](tamtest::TcpPeer& p) { relayPeer(p, answer); });
        devtest::RecordingOwner owner;
        Device device;
        device.setOwner(&owner);
        device.setPort("ZRC", 115200, devtest::kTimeoutMs);
        device.setRDPAddr("127.0.0.1");
        device.setRDPPort(peer->port());
        device.setDBDest(1);
        device.setUploadTimings(fastTimings());
        ASSERT_TRUE(device.openPort());
        ASSERT_TRUE(device.sendNamedField(goodsRecord(1), true));
        EXPECT_FALSE(device.endFieldSendingFrom1C()) << c.what;
        EXPECT_EQ(owner.lastCode, DeviceError::RdpServer) << c.what;
        device.closePort();
        peer->wait();
    }
}

// ---------------------------------------------------------------- upload from a text file

TEST(UploadFromFile, EveryRoad) {
    uploadtest::TempDir dir;
    const std::string path = dir.path() + "/goods.txt";
    uploadtest::writeText(path, "1;one;1.00;1\r\n2;;2.00;2;\n3;three;3.00;3");
    {  // command road: NPDB, CR LF line ends, an empty field in its place
        devtest::SerialRig rig;
        rig.device.setDBDest(1);
    rig.device.setDBDest(1);
        ASSERT_TRUE(rig.device.fileToBase(3, path, false));
        EXPECT_EQ(rig.terminal.snapshot().databases[3].records,
                  (std::vector<std::string>{"1;one;1.00;1", "2;;2.00;2", "3;three;3.00;3"}));
        int npdb = 0;
        for (const auto& c : rig.commands()) npdb += c.compare(0, 4, "NPDB") == 0;
        EXPECT_EQ(npdb, 3);
    }
    {  // LAN road: the lines as they stand
        LanRig rig;
        ASSERT_TRUE(rig.device.fileToBase(2, path, false));
        EXPECT_EQ(rig.terminal.snapshot().databases[2].records.size(), 3u);
        EXPECT_EQ(rig.lan.requests().at(0).index, 1);
    }
    {  // relay road: the LAN road's request, over the relay connection
        RelayRig rig;
        ASSERT_TRUE(rig.device.fileToBase(3, path, false));
        EXPECT_EQ(rig.terminal.snapshot().databases[3].records.size(), 3u);
        ASSERT_EQ(rig.relay.lanRequests().size(), 1u);
        EXPECT_EQ(rig.relay.lanRequests()[0].command, LANRequest::PutData);
        EXPECT_EQ(rig.relay.lanRequests()[0].index, 2);
        for (const RDPRequest& r : rig.relay.requests()) EXPECT_NE(r.command, RDPRequest::PutData);
    }
    {  // SD road
        CardRig card;
        uploadtest::makeCard(card.root());
        ASSERT_TRUE(card.rig.device.fileToBase(1, path, false));
        const auto records = card.cardRecords();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[1], "2            ;" + std::string(20, ' ') + ";2.00    ;2     ");
        EXPECT_TRUE(card.sawDiskSwitch());
    }
}

// In an IR cradle the command road reads the file as it does on a plain
// line: a CR LF line gives the record an LF line gives, and a line with a CR
// that ends no line (which would end the Q4 command) refuses the file before
// the terminal opens its database.
TEST(UploadFromFile, ThroughTheIrCradleACrEndsALineOnlyBeforeItsLineFeed) {
    uploadtest::TempDir dir;
    const std::string path = dir.path() + "/goods.txt";
    const auto cradleDevice = [](Device& device, devtest::RecordingOwner& owner,
                                 const std::shared_ptr<sim::CradleRig>& cradle) {
        device.setOwner(&owner);
        device.setModel(0);
        device.setPort("CRADLE0", 115200, devtest::kTimeoutMs);
        device.setUseIR(true);
        device.setSerialPort(std::make_unique<Serial::Port>(std::make_unique<sim::CradlePortImpl>(cradle)));
    };
    {
        uploadtest::writeText(path, "1;one;1.00;1\r\n2;;2.00;2;\r\n3;three;3.00;3\n");
        auto cradle = std::make_shared<sim::CradleRig>(115200);
        devtest::RecordingOwner owner;
        Device device;
        cradleDevice(device, owner, cradle);
        ASSERT_TRUE(device.fileToBase(1, path, false)) << owner.lastCode;
        EXPECT_EQ(cradle->terminal.snapshot().databases[1].records,
                  (std::vector<std::string>{"1;one;1.00;1", "2;;2.00;2", "3;three;3.00;3"}));
    }
    {
        uploadtest::writeText(path, "24;Milk;10;2\r\n24;Br\read;20;3\r\n");
        auto cradle = std::make_shared<sim::CradleRig>(115200);
        devtest::RecordingOwner owner;
        Device device;
        cradleDevice(device, owner, cradle);
        EXPECT_FALSE(device.fileToBase(1, path, false));
        EXPECT_EQ(owner.lastCode, DeviceError::CarriageReturn);
        EXPECT_EQ(owner.lastEnglish, L"Line 2 of the file holds a CR that does not end the line (CR LF)");
        EXPECT_FALSE(device.isBusy());
        for (const auto& ex : cradle->line.log()) {
            EXPECT_NE(ex.command.compare(0, 4, "SPDB"), 0) << ex.command;
            EXPECT_NE(ex.command.compare(0, 4, "NPDB"), 0) << ex.command;
        }
        EXPECT_TRUE(cradle->terminal.snapshot().databases[1].records.empty());
    }
}

TEST(UploadFromFile, CommandRoadUpdatesRefusesALineOfTenFieldsAndStopsAtARefusedRecord) {
    uploadtest::TempDir dir;
    const std::string path = dir.path() + "/goods.txt";
    {  // the update flag: every record goes as "NUDB", and all of them are taken
        uploadtest::writeText(path, "1;one;1.00;1\n2;two;2.00;2\n");
        devtest::SerialRig rig;
        ASSERT_TRUE(rig.device.fileToBase(1, path, true)) << rig.owner.lastCode;
        int nudb = 0, npdb = 0;
        for (const auto& c : rig.commands()) {
            nudb += c.compare(0, 4, "NUDB") == 0;
            npdb += c.compare(0, 4, "NPDB") == 0;
        }
        EXPECT_EQ(nudb, 2);
        EXPECT_EQ(npdb, 0);
        EXPECT_EQ(rig.terminal.snapshot().databases[1].records,
                  (std::vector<std::string>{"1;one;1.00;1", "2;two;2.00;2"}));
        EXPECT_EQ(rig.commands().back(), "NOVR");
    }
    {  // ten fields: a record of eight would lose two, so the file is
       // refused before the terminal opens the database
        uploadtest::writeText(path, "e1;e2;e3;e4;e5;e6;e7;e8\nf1;f2;f3;f4;f5;f6;f7;f8;f9;f10\n");
        sim::TerminalState eight = sim::defaultState();
        eight.databases[1].fieldCount = 8;
        eight.databases[1].fieldLength = {{13, 20, 8, 6, 4, 4, 4, 4}};
        devtest::SerialRig rig(eight);
        EXPECT_FALSE(rig.device.fileToBase(1, path, false));
        EXPECT_EQ(rig.owner.lastCode, 926);
        EXPECT_EQ(rig.owner.lastEnglish, L"Line 2 of the file holds 10 fields; a terminal record holds at most 8");
        EXPECT_FALSE(rig.device.isBusy());
        for (const auto& c : rig.commands()) {
            EXPECT_NE(c.compare(0, 4, "SPDB"), 0) << c;
            EXPECT_NE(c.compare(0, 4, "NPDB"), 0) << c;
        }
        EXPECT_TRUE(rig.terminal.snapshot().databases[1].records.empty());
    }
    {  // a record refused midway: the transfer is closed and the upload fails
        uploadtest::writeText(path, "1;one\n2;two\n3;three\n");
        devtest::SerialRig rig;
        rig.pty.line().addFault(fault(sim::Fault::Err, 1, "NPDB1", 8));
        EXPECT_FALSE(rig.device.fileToBase(1, path, false));
        EXPECT_EQ(rig.owner.lastCode, 8);
        EXPECT_FALSE(rig.device.isBusy());
        const auto commands = rig.commands();
        EXPECT_EQ(commands.back(), "NOVR");
        for (const auto& c : commands) EXPECT_NE(c.compare(0, 5, "NPDB2"), 0) << c;
        EXPECT_EQ(rig.terminal.snapshot().databases[1].records, (std::vector<std::string>{"1;one"}));
    }
}

// The SD road pings the terminal before every 10000th record: a ping that
// fails there loses that record (error 912), the next line tries again, and
// the upload is finished but reported as failed.
TEST(UploadFromFile, CardRoadPingFailingMidwayLosesOneRecordAndFails) {
    CardRig card;
    uploadtest::makeCard(card.root());
    std::string text;
    for (int i = 0; i < 10002; ++i) text += std::to_string(100000 + i) + ";n;1;1\n";
    const std::string path = card.dir.path() + "/goods.txt";
    uploadtest::writeText(path, text);
    // Two pings pass: the one that opens the upload and the one before record 0.
    sim::Fault silentPing = fault(sim::Fault::Silence, 1, "PING");
    silentPing.after = 2;
    card.rig.pty.line().addFault(silentPing);
    card.rig.setTimeout(devtest::kMixedTimeoutMs);
    EXPECT_FALSE(card.rig.device.fileToBase(1, path, false));
    EXPECT_EQ(card.rig.owner.lastCode, UploadError::TerminalNotFound);
    const auto records = card.cardRecords();
    ASSERT_EQ(records.size(), 10001u);
    EXPECT_EQ(records[9999].substr(0, 6), "109999");
    EXPECT_EQ(records[10000].substr(0, 6), "110001");  // record 10000's line is lost
    EXPECT_TRUE(card.sawDiskSwitch());
    EXPECT_FALSE(card.rig.device.isBusy());
}

TEST(UploadFromFile, MissingFileIsAnErrorOnEveryRoad) {
    const std::string missing = "/tmp/tam_upload_no_such_file.txt";
    {
        LanRig rig;
        EXPECT_FALSE(rig.device.fileToBase(1, missing, false));
        EXPECT_EQ(rig.owner.lastCode, UploadError::CantOpenDataFile);
        EXPECT_TRUE(rig.lan.requests().empty());  // no empty database sent
    }
    {
        devtest::SerialRig rig;
        rig.device.setDBDest(1);
    rig.device.setDBDest(1);
        EXPECT_FALSE(rig.device.fileToBase(1, missing, false));
        EXPECT_EQ(rig.owner.lastCode, UploadError::CantOpenDataFile);
        EXPECT_EQ(rig.owner.lastEnglish, L"Can't open data file");
    }
}

TEST(UploadFromFile, LanAnswerWaitIsBounded) {
    uploadtest::TempDir dir;
    const std::string path = dir.path() + "/goods.txt";
    uploadtest::writeText(path, "1;one\n");
    LanRig rig;
    rig.lan.setSilent(true);
    EXPECT_FALSE(rig.device.fileToBase(1, path, true));
    EXPECT_EQ(rig.owner.lastCode, UploadError::LanNoAnswer);
    EXPECT_FALSE(rig.device.isBusy());
}

TEST(UploadFromFile, RefusedWhileAnUploadIsOpen) {
    uploadtest::TempDir dir;
    const std::string path = dir.path() + "/goods.txt";
    uploadtest::writeText(path, "1;one\n");
    LanRig rig;
    ASSERT_TRUE(rig.device.sendNamedField(goodsRecord(1), false));
    EXPECT_FALSE(rig.device.fileToBase(1, path, false));
    EXPECT_EQ(rig.device.getExchangeBuffer(), storedRecord(1) + "\n");  // the open upload keeps its lines
}

}  // namespace
