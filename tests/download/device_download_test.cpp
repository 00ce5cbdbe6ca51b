// Device downloads against the simulated terminals: the table XML and the
// text files on the LAN road, the Q4 command road and the SD road, read back
// with a real XML parser; and the faults each road must report.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CradlePortImpl.h"
#include "DBFCreator.h"
#include "TerminalErrors.h"
#include "DeviceTestSupport.h"
#include "DownloadTestSupport.h"
#include "LanDevice/LanRequest.h"
#include "LanTerminal.h"
#include "PtyPair.h"
#include "Q4Frame.h"
#include "RdpRelay.h"
#include "RdpRequest.h"
#include "TcpPeer.h"
#include "serial/Serial.h"

namespace {

using namespace std::chrono_literals;
using dltest::expectedValue;
using dltest::parseTable;
using dltest::XmlRecord;

Device::DownloadTimings fastTimings() {
    Device::DownloadTimings t;
    t.lanAnswerSeconds = 2;
    t.lanPayloadSeconds = 1;
    t.diskModePauseMs = 0;
    t.cardSearchSeconds = 1;
    return t;
}

// The fixed-map records the table must hold for these terminal records.
std::vector<XmlRecord> fixedMap(const std::vector<std::string>& records, bool document) {
    std::vector<XmlRecord> out;
    for (const auto& r : records) {
        auto f = dltest::splitAt(r, ';');
        f.resize(8);
        out.push_back({{"BarCode", expectedValue(f[0])}, {"Quantity", expectedValue(f[document ? 1 : 3])}});
    }
    return out;
}

sim::TerminalState sampleState() {
    sim::TerminalState s = sim::defaultState();
    s.databases[1].records = dltest::sampleDatabase();
    s.databases[2].records = {"2;second database"};
    s.documents[1].records = dltest::sampleDocument();
    s.documents[3].records = {"A;1", "B;2", "C;3", "D;4", "E;5"};
    return s;
}

// ---------------------------------------------------------------- LAN road

struct LanRig {
    explicit LanRig(sim::TerminalState state = sampleState()) : terminal(std::move(state)), lan(terminal, options()) {
        const bool started = lan.start();
        EXPECT_TRUE(started) << lan.error();
        device.setOwner(&owner);
        device.setModel(2);
        device.setLanDeviceIPAddr("127.0.0.1");
        device.setLanDeviceIPPort(lan.tcpPort());
        device.setDBDelimeter(";");
        device.setFDDelimeter(";");
        device.setDownloadTimings(fastTimings());
    }
    static sim::LanTerminal::Options options() { return sim::LanTerminal::Options::freePortNoDiscovery(); }
    sim::Terminal terminal;
    sim::LanTerminal lan;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(DownloadLan, DatabaseAndDocumentComeBackAsTheRecordsPutIn) {
    LanRig rig;
    const struct {
        long dbSrc;
        std::vector<std::string> records;
        bool document;
        uint8_t command;
        uint8_t index;
    } cases[] = {
        {1, dltest::sampleDatabase(), false, LANRequest::GetDatabase, 0},
        {2, {"2;second database"}, false, LANRequest::GetDatabase, 1},
        {101, dltest::sampleDocument(), true, LANRequest::GetDocument, 0},
    };
    for (const auto& c : cases) {
        rig.device.setDBSrc(c.dbSrc);
        std::string xml;
        ASSERT_TRUE(rig.device.getTableTo1C(xml)) << c.dbSrc << " error " << rig.owner.lastCode;
        EXPECT_EQ(parseTable(xml), fixedMap(c.records, c.document)) << xml;
        const LANRequest sent = rig.lan.requests().back();
        EXPECT_EQ(sent.command, c.command);
        EXPECT_EQ(sent.index, c.index);
        EXPECT_FALSE(rig.device.isBusy());
    }
}

TEST(DownloadLan, DownloadMapWritesTheChosenAttributesInPositionOrder) {
    LanRig rig;
    rig.device.setDBSrc(1);
    rig.device.setCustomFields(true);
    const long map[8] = {0, 1, 6, 7, 8, 8, 8, 8};
    rig.device.setDownloadField(map);
    std::string xml;
    ASSERT_TRUE(rig.device.getTableTo1C(xml));
    std::vector<XmlRecord> expected;
    for (const auto& r : dltest::sampleDatabase()) {
        const auto f = dltest::splitAt(r, ';');
        expected.push_back({{"BarCode", expectedValue(f[0])},
                            {"Name", expectedValue(f[1])},
                            {"Price", expectedValue(f[2])},
                            {"Quantity", expectedValue(f[3])}});
    }
    EXPECT_EQ(parseTable(xml), expected);
    // A line of the download map has a blank before "/>".
    EXPECT_NE(xml.find("\" />\n"), std::string::npos);
}

TEST(DownloadLan, EmptyFieldsKeepTheirPlaceOnTheLanRoad) {
    sim::TerminalState s = sampleState();
    s.databases[1].records = {";lead;;4", "a;;;4\r"};
    LanRig rig(s);
    rig.device.setDBSrc(1);
    rig.device.setCustomFields(true);
    const long map[8] = {0, 1, 5, 7, 8, 8, 8, 8};
    rig.device.setDownloadField(map);
    std::string xml;
    ASSERT_TRUE(rig.device.getTableTo1C(xml));
    const std::vector<XmlRecord> expected = {
        {{"BarCode", ""}, {"Name", "lead"}, {"Quality", ""}, {"Quantity", "4"}},
        {{"BarCode", "a"}, {"Name", ""}, {"Quality", ""}, {"Quantity", "4"}},  // CR LF ends the line
    };
    EXPECT_EQ(parseTable(xml), expected);
}

TEST(DownloadLan, FilesAskForTheNumberRequestedAndGetThePayloadUnchanged) {
    sim::TerminalState s = sampleState();
    s.databases[2].records = {"x;1\r", "y;;2"};
    LanRig rig(s);
    dltest::TempDir dir;
    ASSERT_TRUE(rig.device.baseToFile(2, dir.file("db2.txt")));
    EXPECT_EQ(rig.lan.requests().back().command, LANRequest::GetDatabase);
    EXPECT_EQ(rig.lan.requests().back().index, 1);
    EXPECT_EQ(dltest::readFile(dir.file("db2.txt")), "x;1\r\ny;;2\n");
    EXPECT_EQ(rig.device.getDBDest(), 2);

    ASSERT_TRUE(rig.device.dataToFile(3, dir.file("doc3.txt")));
    EXPECT_EQ(rig.lan.requests().back().command, LANRequest::GetDocument);
    EXPECT_EQ(rig.lan.requests().back().index, 2);
    EXPECT_EQ(dltest::readFile(dir.file("doc3.txt")), "A;1\nB;2\nC;3\nD;4\nE;5\n");
}

// A LAN device that knows no field delimiter gives the host no table whose
// records are one field each: the download fails with 930.
TEST(DownloadLan, WithoutADelimiterNoTableIsMade) {
    LanRig rig;
    rig.device.setDBDelimeter("");
    rig.device.setDBSrc(1);
    std::string xml;
    EXPECT_FALSE(rig.device.getTableTo1C(xml));
    EXPECT_EQ(rig.owner.lastCode, DeviceError::NoDelimiter);
    EXPECT_TRUE(xml.empty()) << xml;
    EXPECT_FALSE(rig.device.isBusy());
}

// The user's file as the user made it: a link is followed (the file it names
// gets the table, the link stays), the file's permissions stay, a read-only
// file is refused and kept, a name as long as a name may be is written; and
// nothing is left beside any of them.
TEST(DownloadLan, TheUsersFileKeepsWhatTheUserMadeOfIt) {
    LanRig rig;
    dltest::TempDir dir;
    const std::string earlier = "the user's earlier file\n";
    const std::string table = dltest::joinLines(dltest::sampleDatabase());
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
    dltest::writeFile(dir.file("real/data.txt"), earlier);
    ASSERT_EQ(::symlink("real/data.txt", dir.file("link.txt").c_str()), 0);
    dltest::writeFile(dir.file("private.txt"), earlier);
    ASSERT_EQ(::chmod(dir.file("private.txt").c_str(), 0600), 0);
    dltest::writeFile(dir.file("ro.txt"), earlier);
    ASSERT_EQ(::chmod(dir.file("ro.txt").c_str(), 0444), 0);
    const std::string longName = std::string(251, 'n') + ".txt";

    ASSERT_TRUE(rig.device.baseToFile(1, dir.file("link.txt"))) << rig.owner.lastCode;
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dltest::readFile(dir.file("real/data.txt")), table);

    ASSERT_TRUE(rig.device.baseToFile(1, dir.file("private.txt"))) << rig.owner.lastCode;
    ASSERT_EQ(::stat(dir.file("private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dltest::readFile(dir.file("private.txt")), table);

    EXPECT_FALSE(rig.device.dataToFile(1, dir.file("ro.txt")));
    EXPECT_EQ(rig.owner.lastCode, 919);
    EXPECT_EQ(dltest::readFile(dir.file("ro.txt")), earlier);

    ASSERT_TRUE(rig.device.baseToFile(1, dir.file(longName))) << rig.owner.lastCode;
    EXPECT_EQ(dltest::readFile(dir.file(longName)), table);

    for (const char* folder : {"", "/real"}) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir((dir.path() + folder).c_str())) {
            while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected =
            folder[0] == 0 ? std::vector<std::string>{".", "..", longName, "link.txt", "private.txt", "real", "ro.txt"}
                           : std::vector<std::string>{".", "..", "data.txt"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << folder;
    }
}

TEST(DownloadLan, OutputFileThatCannotBeCreatedFails) {
    LanRig rig;
    const std::string path = "/nonexistent-folder-of-the-test/out.txt";
    EXPECT_FALSE(rig.device.baseToFile(1, path));
    EXPECT_EQ(rig.owner.lastCode, 919);
    EXPECT_EQ(rig.owner.lastEnglish, L"Can't open data file");
    rig.owner.clear();
    EXPECT_FALSE(rig.device.dataToFile(1, path));
    EXPECT_EQ(rig.owner.lastCode, 919);
}

// A scripted LAN terminal: reads one request and answers with `answer`.
struct PeerRig {
    PeerRig() : peer(tamtest::TcpPeer::listenOn("127.0.0.1")) {
        device.setOwner(&owner);
        device.setModel(3);
        device.setLanDeviceIPAddr("127.0.0.1");
        device.setLanDeviceIPPort(peer->port());
        device.setDBDelimeter(";");
        device.setDownloadTimings(fastTimings());
        device.setDBSrc(101);
    }
    void answerWith(const std::string& answer, bool closeAfter) {
        peer->serve([this, answer, closeAfter](tamtest::TcpPeer& p) {
            if (!p.accept(3s)) return;
            request = p.read(LANRequest::Size, 3s);
            p.write(answer);
            if (closeAfter) p.closeConnection();
            else rest = p.read(1, 1500ms);  // anything more the driver sends
        });
    }
    static std::string header(uint8_t status, uint32_t length) {
        const auto b = LANRequest::make(status, 0, length).encode();
        return std::string(b.begin(), b.end());
    }
    std::unique_ptr<tamtest::TcpPeer> peer;
    devtest::RecordingOwner owner;
    Device device;
    std::string request;
    std::string rest;
};

TEST(DownloadLan, AnnouncedLengthAboveTheCapIsNotRead) {
    PeerRig rig;
    rig.answerWith(PeerRig::header(0, 0xFFFFFFF0u) + "A;1\n", false);
    std::string xml;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.device.getTableTo1C(xml));
    rig.peer->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(rig.request.substr(0, 4), std::string("\xD3\x1C\x07\x00", 4));
    EXPECT_EQ(xml.find("<Record"), std::string::npos);
    EXPECT_LT(rig.device.getExchangeBuffer().capacity(), Device::kLanReserveAtOnce);
    EXPECT_GE(Device::kMaxLanPayload, std::size_t(64) << 20);  // room for a million records
}

TEST(DownloadLan, PayloadThatEndsEarlyIsAnErrorNotAShortTable) {
    PeerRig rig;
    rig.answerWith(PeerRig::header(0, 100) + "A;1\nB;2\n", true);
    std::string xml;
    EXPECT_FALSE(rig.device.getTableTo1C(xml));
    rig.peer->wait();
    EXPECT_EQ(rig.owner.lastCode, 33);
    EXPECT_EQ(xml.find("<Record"), std::string::npos);

    PeerRig again;
    again.answerWith(PeerRig::header(0, 100) + "A;1\n", true);
    dltest::TempDir dir;
    EXPECT_FALSE(again.device.dataToFile(1, dir.file("doc.txt")));
    again.peer->wait();
    EXPECT_EQ(again.owner.lastCode, 33);
}

TEST(DownloadLan, StatusesWithoutPayloadSetTheirErrors) {
    const struct {
        uint8_t status;
        long code;
    } cases[] = {{12, 404}, {11, 402}, {10, 403}};
    for (const auto& c : cases) {
        PeerRig rig;
        rig.answerWith(PeerRig::header(c.status, 0), true);
        std::string xml;
        // The LAN answer brought nothing; the command road that follows has
        // no serial line on a LAN terminal and fails with its own error.
        EXPECT_FALSE(rig.device.getTableTo1C(xml));
        rig.peer->wait();
        EXPECT_GE(rig.owner.errors, 2) << int(c.status);
        rig.owner.clear();
    }
    // The LAN error itself, seen by an owner that keeps the first one.
    struct FirstErrorOwner : devtest::RecordingOwner {
        void setError(long code, const std::wstring& ru, const std::wstring& en) override {
            if (errors == 0) RecordingOwner::setError(code, ru, en);
            else ++errors;
        }
    };
    for (const auto& c : cases) {
        PeerRig rig;
        FirstErrorOwner first;
        rig.device.setOwner(&first);
        rig.answerWith(PeerRig::header(c.status, 0), true);
        std::string xml;
        rig.device.getTableTo1C(xml);
        rig.peer->wait();
        EXPECT_EQ(first.lastCode, c.code) << int(c.status);
    }
}

// ---------------------------------------------------------------- relay

// Behind the relay the downloads are the LAN road's requests, sent over the
// relay connection; a database's lines are split at the delimiter the relay
// reports for that database.
TEST(DownloadRelay, DownloadsAreLanRequestsOverTheRelayConnection) {
    sim::TerminalState s = sampleState();
    s.databases[2].delimiter = ",";
    s.databases[2].records = {"7,seven,0.70,17", "8,eight,0.80,18"};
    sim::Terminal terminal(s);
    sim::RdpRelay relay(terminal, sim::RdpRelay::Options{});
    ASSERT_TRUE(relay.start()) << relay.error();
    devtest::RecordingOwner owner;
    Device device;
    device.setOwner(&owner);
    device.setPort("ZRC", 115200, devtest::kTimeoutMs);
    device.setRDPAddr("127.0.0.1");
    device.setRDPPort(relay.port());
    device.setDownloadTimings(fastTimings());
    device.setDBDest(1);
    ASSERT_TRUE(device.openPort());

    const struct {
        long dbSrc;
        std::vector<std::string> records;
        uint8_t command;
        uint8_t index;
    } cases[] = {
        {1, dltest::sampleDatabase(), LANRequest::GetDatabase, 0},
        {2, {"7;seven;0.70;17", "8;eight;0.80;18"}, LANRequest::GetDatabase, 1},
        {101, dltest::sampleDocument(), LANRequest::GetDocument, 0},
    };
    for (const auto& c : cases) {
        device.setDBSrc(c.dbSrc);
        device.readDBParams();
        std::string xml;
        ASSERT_TRUE(device.getTableTo1C(xml)) << c.dbSrc << " error " << owner.lastCode;
        EXPECT_EQ(parseTable(xml), fixedMap(c.records, c.dbSrc > 100)) << xml;
        ASSERT_FALSE(relay.lanRequests().empty());
        EXPECT_EQ(relay.lanRequests().back().command, c.command);
        EXPECT_EQ(relay.lanRequests().back().index, c.index);
    }

    dltest::TempDir dir;
    ASSERT_TRUE(device.baseToFile(2, dir.file("db2.txt"))) << owner.lastCode;
    EXPECT_EQ(dltest::readFile(dir.file("db2.txt")), "7,seven,0.70,17\n8,eight,0.80,18\n");
    EXPECT_EQ(relay.lanRequests().back().command, LANRequest::GetDatabase);
    ASSERT_TRUE(device.dataToFile(3, dir.file("doc3.txt"))) << owner.lastCode;
    EXPECT_EQ(dltest::readFile(dir.file("doc3.txt")), "A;1\nB;2\nC;3\nD;4\nE;5\n");
    EXPECT_EQ(relay.lanRequests().back().command, LANRequest::GetDocument);
    EXPECT_EQ(relay.lanRequests().back().index, 2);
}

// ---------------------------------------------------------------- Q4 command road

TEST(DownloadCommands, DatabaseAndDocumentComeBackAsTheRecordsPutIn) {
    devtest::SerialRig rig(sampleState());
    rig.device.setDBDest(1);
    ASSERT_TRUE(rig.device.readDBParams());
    for (long dbSrc : {1L, 101L}) {
        rig.device.setDBSrc(dbSrc);
        std::string xml;
        ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
        const bool document = dbSrc > 100;
        EXPECT_EQ(parseTable(xml), fixedMap(document ? dltest::sampleDocument() : dltest::sampleDatabase(), document));
        EXPECT_FALSE(rig.device.isBusy());
    }
    const auto commands = rig.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "SGDB01"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "SGDF01"), commands.end());
}

TEST(DownloadCommands, ManyRecordsWrapTheSequenceDigit) {
    sim::TerminalState s = sim::defaultState();
    for (int i = 0; i < 23; ++i) s.databases[2].records.push_back("code" + std::to_string(i) + ";n;p;" + std::to_string(i));
    devtest::SerialRig rig(s);
    rig.device.setDBDelimeter(";");
    rig.device.setDBSrc(2);
    std::string xml;
    ASSERT_TRUE(rig.device.getTableTo1C(xml));
    EXPECT_EQ(parseTable(xml), fixedMap(s.databases[2].records, false));
}

TEST(DownloadCommands, ErrInTheMiddleEmptiesTheTextAndReportsTheTerminalError) {
    devtest::SerialRig rig(sampleState());
    rig.device.setDBDelimeter(";");
    rig.device.setDBSrc(1);
    rig.pty.line().addFault(devtest::fault(sim::Fault::Err, 1, "NGDB2", 12));
    std::string xml;
    EXPECT_FALSE(rig.device.getTableTo1C(xml));
    EXPECT_TRUE(xml.empty());
    EXPECT_EQ(rig.owner.lastCode, 12);
    EXPECT_FALSE(rig.device.isBusy());
}

// A slow terminal answers a record command sent again after a silence once
// per send. Its answers show the command and sequence digit they answer, so
// the next record's command goes out at once and the owed answer, whenever it
// comes, is told from that record's own; the table is whole, no record twice.
TEST(DownloadCommands, LateAnswersToARecordSentAgainAreNotTakenForTheNextRecord) {
    // Reads of 25 ms: a command goes again after 500 ms of silence. The
    // terminal answers the first send after 600 ms, and the second 800 ms
    // after that, later than a resend period after the answer taken.
    for (const long dbSrc : {1L, 101L}) {
        SCOPED_TRACE(dbSrc);
        const bool document = dbSrc > 100;
        devtest::SerialRig rig(sampleState(), 25);
        rig.device.setDBDelimeter(";");
        rig.device.setFDDelimeter(";");
        rig.device.setDBSrc(dbSrc);
        const std::string first = document ? "NGDF0" : "NGDB0";
        rig.pty.line().addFault(devtest::fault(sim::Fault::Late, 1, first, 600));
        rig.pty.line().addFault(devtest::fault(sim::Fault::Late, 1, first, 800));
        std::string xml;
        ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
        EXPECT_EQ(parseTable(xml), fixedMap(document ? dltest::sampleDocument() : dltest::sampleDatabase(), document));
        EXPECT_FALSE(rig.device.isBusy());
        // The line holds nothing for the next command.
        std::string serial;
        EXPECT_TRUE(rig.device.getSerialNumber(serial));
        EXPECT_EQ(serial, "Q4SIM0000001");
    }
}

// A reading opened for single reads is ended, and the table is read from its
// first record, counted.
TEST(DownloadCommands, OpenReadingIsEndedAndTheTableStartsFromTheFirstRecord) {
    devtest::SerialRig rig(sampleState());
    rig.device.setDBDelimeter(";");
    rig.device.setDBSrc(1);
    ASSERT_TRUE(rig.device.startReadDB(1));
    std::string first;
    ASSERT_TRUE(rig.device.readRecordBD(first));
    rig.pty.line().clearLog();
    std::string xml;
    ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
    const auto commands = rig.commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4),
              (std::vector<std::string>{"NOVR", "GREC01", "SGDB01", "NGDB0"}));
    EXPECT_EQ(parseTable(xml), fixedMap(dltest::sampleDatabase(), false));
    EXPECT_FALSE(rig.device.isBusy());
    // Nothing is open now: a single read says so.
    rig.owner.clear();
    EXPECT_FALSE(rig.device.readRecordBD(first));
    EXPECT_EQ(rig.owner.lastCode, 12);
}

TEST(DownloadCommands, BaseToFileJoinsFieldsAndEmptyDatabaseGivesEmptyFile) {
    sim::TerminalState s = sampleState();
    s.databases[3].records = {"a;;b;", "c;d  ;e;f", ";g;h"};
    devtest::SerialRig rig(s);
    dltest::TempDir dir;
    ASSERT_TRUE(rig.device.baseToFile(3, dir.file("db3.txt"))) << rig.owner.lastCode;
    // Every field in its column; delimiters at the end add no field.
    EXPECT_EQ(dltest::readFile(dir.file("db3.txt")), "a;;b\nc;d  ;e;f\n;g;h\n");
    EXPECT_EQ(rig.device.getDBDest(), 3);
    ASSERT_TRUE(rig.device.baseToFile(4, dir.file("db4.txt")));
    EXPECT_EQ(dltest::readFile(dir.file("db4.txt")), "");
    // A reading left open: ended, and the database read from its first record.
    ASSERT_TRUE(rig.device.startReadDB(3));
    std::string first;
    ASSERT_TRUE(rig.device.readRecordBD(first));
    rig.pty.line().clearLog();
    ASSERT_TRUE(rig.device.baseToFile(3, dir.file("busy.txt"))) << rig.owner.lastCode;
    EXPECT_EQ(dltest::readFile(dir.file("busy.txt")), "a;;b\nc;d  ;e;f\n;g;h\n");
    EXPECT_EQ(rig.commands().front(), "NOVR");
}

TEST(DownloadCommands, OutputFileThatCannotBeCreatedFailsBeforeTheReading) {
    devtest::SerialRig rig(sampleState());
    EXPECT_FALSE(rig.device.baseToFile(1, "/nonexistent-folder-of-the-test/db.txt"));
    EXPECT_EQ(rig.owner.lastCode, 919);
    EXPECT_FALSE(rig.device.isBusy());
    for (const auto& c : rig.commands()) EXPECT_NE(c.substr(0, 4), "SGDB");
    rig.owner.clear();
    EXPECT_FALSE(rig.device.dataToFile(1, "/nonexistent-folder-of-the-test/doc.txt"));
    EXPECT_EQ(rig.owner.lastCode, 919);
}

TEST(DownloadCommands, DocumentToFileWholeAndEndingEarly) {
    dltest::TempDir dir;
    {
        devtest::SerialRig rig(sampleState());
        ASSERT_TRUE(rig.device.dataToFile(3, dir.file("whole.txt")));
        EXPECT_EQ(dltest::readFile(dir.file("whole.txt")), "A;1\nB;2\nC;3\nD;4\nE;5\n");
        // Read to the terminal's end: the sixth record command is answered "OVR".
        EXPECT_EQ(rig.commands().back(), "NGDF5");
        EXPECT_FALSE(rig.device.isBusy());
    }
    // A document that does not come whole, or not at all, leaves the file
    // that was there, and every failure names its reason.
    const std::string earlier = "the user's earlier file\n";
    {
        devtest::SerialRig rig(sampleState());
        rig.pty.line().addFault(devtest::fault(sim::Fault::Ovr, 1, "NGDF3"));
        dltest::writeFile(dir.file("ovr.txt"), earlier);
        EXPECT_FALSE(rig.device.dataToFile(3, dir.file("ovr.txt")));
        EXPECT_EQ(dltest::readFile(dir.file("ovr.txt")), earlier);
        EXPECT_EQ(rig.owner.lastCode, DeviceError::TransferBroken);
        EXPECT_FALSE(rig.device.isBusy());
    }
    {
        devtest::SerialRig rig(sampleState());
        rig.pty.line().addFault(devtest::fault(sim::Fault::Err, 1, "NGDF1", 12));
        EXPECT_FALSE(rig.device.dataToFile(3, dir.file("err.txt")));
        EXPECT_FALSE(dltest::fileExists(dir.file("err.txt")));
        EXPECT_EQ(rig.owner.lastCode, 12);
    }
    {
        // A reading already open: ended, and the document read whole.
        devtest::SerialRig rig(sampleState());
        ASSERT_TRUE(rig.device.startReadFile(3));
        std::string first;
        ASSERT_TRUE(rig.device.readRecordFile(first));
        rig.pty.line().clearLog();
        ASSERT_TRUE(rig.device.dataToFile(3, dir.file("whole.txt"))) << rig.owner.lastCode;
        EXPECT_EQ(rig.commands().front(), "NOVR");
        EXPECT_EQ(dltest::readFile(dir.file("whole.txt")), "A;1\nB;2\nC;3\nD;4\nE;5\n");
    }
    {
        // An upload open on the device: refused at once, nothing sent, error 927.
        devtest::SerialRig rig(sampleState());
        ASSERT_TRUE(rig.device.startPutDB(2));
        rig.pty.line().clearLog();
        EXPECT_FALSE(rig.device.dataToFile(3, dir.file("busy.txt")));
        EXPECT_TRUE(rig.commands().empty());
        EXPECT_EQ(rig.owner.lastCode, DeviceError::ExchangeOpen);
        EXPECT_FALSE(dltest::fileExists(dir.file("busy.txt")));
        EXPECT_TRUE(rig.device.isBusy());
    }
    {
        devtest::SerialRig rig(sampleState());
        // Reported empty: false with error 404, the file as it was.
        dltest::writeFile(dir.file("empty.txt"), earlier);
        EXPECT_FALSE(rig.device.dataToFile(2, dir.file("empty.txt")));
        EXPECT_EQ(rig.owner.lastCode, 404);
        EXPECT_EQ(dltest::readFile(dir.file("empty.txt")), earlier);
    }
    // No temporary file is left beside the targets.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "empty.txt", "ovr.txt", "whole.txt"}));
}

// A document record that holds a line feed cannot be one line of the file:
// the reading still goes to the terminal's end, the file that was there
// stays, and the error names the record; a device that knows no document
// delimiter names it by its text up to the line feed.
TEST(DownloadCommands, ADocumentRecordThatHoldsALineFeedIsNoLineOfTheFile) {
    dltest::TempDir dir;
    sim::TerminalState s = sampleState();
    s.documents[3].records = {"A;1", "B\nx;2", "C;3"};
    devtest::SerialRig rig(s);
    const std::string earlier = "the user's earlier file\n";
    dltest::writeFile(dir.file("doc.txt"), earlier);
    EXPECT_FALSE(rig.device.dataToFile(3, dir.file("doc.txt")));
    EXPECT_EQ(rig.owner.lastCode, DeviceError::SplittingValue);
    EXPECT_EQ(rig.owner.lastEnglish,
              L"Record 2 of the terminal (\"B\"): byte 2 is a line feed (LF); a line of the text file cannot hold the "
              L"record");
    EXPECT_EQ(dltest::readFile(dir.file("doc.txt")), earlier);
    EXPECT_EQ(rig.commands().back(), "NGDF3");  // answered "OVR"
    EXPECT_FALSE(rig.device.isBusy());
}

// A Q4 line whose terminal opens the reading and then answers every record
// command with a text that is none of "ACK", "OVR" or "ERR".
TEST(DownloadCommands, SendingTheSameCommandAgainIsBounded) {
    tamtest::PtyPair pty;
    std::atomic<bool> stop{false};
    std::atomic<int> recordCommands{0};
    std::thread terminal([&] {
        std::string pending;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!stop && std::chrono::steady_clock::now() < until) {
            pending += pty.readMaster(256, 2ms);
            for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
                const std::string frame = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                const bool record = frame.compare(0, 4, "NGDB") == 0;
                if (record) ++recordCommands;
                // The parameters and the count answered with nothing but
                // the command they answer.
                const std::string text = frame.substr(0, frame.size() - 2);
                const std::string name = text.substr(0, 4);
                std::string answer = record ? "WAIT" : "ACK";
                if (name == "GDDB" || name == "GFDB" || name == "GSDB" || name == "GLDB")
                    answer += text;
                else if (name == "GDDF" || name == "GREC")
                    answer += name;
                Q4::addCRC(answer);
                pty.writeMaster(answer);
            }
        }
    });
    for (int road = 0; road < 2; ++road) {
        devtest::RecordingOwner owner;
        Device device;
        device.setOwner(&owner);
        device.setModel(1);
        device.setPort(pty.slavePath(), 115200, devtest::kTimeoutMs);
        device.setDBDelimeter(";");
        device.setDBSrc(1);
        recordCommands = 0;
        dltest::TempDir dir;
        std::string xml;
        const bool result = road == 0 ? device.getTableTo1C(xml) : device.baseToFile(1, dir.file("db.txt"));
        EXPECT_FALSE(result) << road;
        EXPECT_FALSE(device.isBusy());
        EXPECT_EQ(owner.lastCode, TerminalErrors::UnknownAnswerCode) << road;
        EXPECT_EQ(owner.lastEnglish, L"Unknown answer from terminal");
        EXPECT_LE(recordCommands.load(), 200) << road;
        EXPECT_GE(recordCommands.load(), 1) << road;
        device.closePort();
    }
    stop = true;
    terminal.join();
}

// ---------------------------------------------------------------- the terminal's count

// The Q4 command road on a serial line and through an IR cradle: a Device on
// either, against one simulated terminal.
struct CountRig {
    CountRig(bool cradle, const sim::TerminalState& state, long lineTimeoutMs = devtest::kTimeoutMs) {
        if (cradle) {
            cradleRig = std::make_shared<sim::CradleRig>(115200);
            cradleRig->terminal.setState(state);
            cradleDevice.setOwner(&cradleOwner);
            cradleDevice.setModel(0);
            cradleDevice.setPort("CRADLE0", 115200, 10);
            cradleDevice.setUseIR(true);
            cradleDevice.setSerialPort(
                std::make_unique<Serial::Port>(std::make_unique<sim::CradlePortImpl>(cradleRig)));
        } else {
            serial = std::make_unique<devtest::SerialRig>(state, lineTimeoutMs);
        }
        device().setDBDelimeter(";");
        device().setFDDelimeter(";");
    }
    Device& device() { return serial ? serial->device : cradleDevice; }
    devtest::RecordingOwner& owner() { return serial ? serial->owner : cradleOwner; }
    sim::Q4Line& line() { return serial ? serial->pty.line() : cradleRig->line; }
    std::vector<std::string> commands() { return line().commands(); }

    std::shared_ptr<sim::CradleRig> cradleRig;
    std::unique_ptr<devtest::SerialRig> serial;
    devtest::RecordingOwner cradleOwner;
    Device cradleDevice;
};

// Each download of the command road: the table of a database and of a
// document, a database and a document to a file.
enum class Download { TableDB, TableDoc, BaseFile, DocFile };

bool runDownload(Device& device, Download what, const std::string& path) {
    std::string xml;
    switch (what) {
        case Download::TableDB: device.setDBSrc(3); return device.getTableTo1C(xml);
        case Download::TableDoc: device.setDBSrc(103); return device.getTableTo1C(xml);
        case Download::BaseFile: return device.baseToFile(3, path);
        case Download::DocFile: return device.dataToFile(3, path);
    }
    return false;
}

// Five records, counted 3 or 7: every download reads to the terminal's "OVR"
// and fails with 910 naming both numbers, on the line and through the cradle.
TEST(DownloadCounts, RecordsAndTheCountDisagreeOnTheLineAndThroughTheCradle) {
    dltest::TempDir dir;
    for (bool cradle : {false, true}) {
        for (long counted : {3L, 7L}) {
            for (Download what : {Download::TableDB, Download::TableDoc, Download::BaseFile, Download::DocFile}) {
                SCOPED_TRACE(std::string(cradle ? "cradle" : "line") + " counted " + std::to_string(counted) +
                             " download " + std::to_string(static_cast<int>(what)));
                sim::TerminalState state = sampleState();
                state.databases[3].records = {"A;a;1;1", "B;b;2;2", "C;c;3;3", "D;d;4;4", "E;e;5;5"};
                state.databases[3].countAnswer = counted;
                state.documents[3].countAnswer = counted;
                CountRig rig(cradle, state);
                const std::string out = dir.file("out.txt");
                dltest::writeFile(out, "kept\n");
                EXPECT_FALSE(runDownload(rig.device(), what, out));
                EXPECT_EQ(rig.owner().lastCode, DeviceError::TransferBroken);
                EXPECT_EQ(rig.owner().lastEnglish,
                          L"The terminal counted " + std::to_wstring(counted) + L" records and sent 5");
                EXPECT_FALSE(rig.device().isBusy());
                EXPECT_EQ(dltest::readFile(out), "kept\n");
                // Six record commands: five records and the terminal's "OVR".
                const auto commands = rig.commands();
                EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                        [](const std::string& c) { return c.compare(0, 3, "NGD") == 0; }),
                          6);
            }
        }
    }
}

// A terminal whose count answers show the whole command, with its number
// ("ACK5GREC03"): every download takes the count and reads the records, on
// the line and through the cradle.
TEST(DownloadCounts, CountsShowingTheWholeCommandOnTheLineAndThroughTheCradle) {
    dltest::TempDir dir;
    const std::vector<std::string> records = {"A;a;1;1", "B;b;2;2", "C;c;3;3"};
    for (bool cradle : {false, true}) {
        for (Download what : {Download::TableDB, Download::TableDoc, Download::BaseFile, Download::DocFile}) {
            SCOPED_TRACE(std::string(cradle ? "cradle" : "line") + " download " +
                         std::to_string(static_cast<int>(what)));
            sim::TerminalState state = sampleState();
            state.echo = sim::Echo::Whole;
            state.databases[3].records = records;
            state.documents[3].records = records;
            // Reads of 300 ms, as a host's device waits.
            CountRig rig(cradle, state, 300);
            const std::string out = dir.file("out.txt");
            ASSERT_TRUE(runDownload(rig.device(), what, out)) << rig.owner().lastCode;
            EXPECT_EQ(rig.owner().errors, 0);
            if (what == Download::BaseFile || what == Download::DocFile) {
                EXPECT_EQ(dltest::readFile(out), dltest::joinLines(records));
            }
            const auto commands = rig.commands();
            EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                    [](const std::string& c) { return c == "GREC03" || c == "GDFC03"; }),
                      1);
            EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                    [](const std::string& c) { return c.compare(0, 3, "NGD") == 0; }),
                      4);
        }
    }
}

// "NAK" to the count on every try is the terminal refusing it (931), not
// silence (33); no reading is opened.
TEST(DownloadCounts, ARefusedCountIsNamedOnTheLineAndThroughTheCradle) {
    dltest::TempDir dir;
    for (bool cradle : {false, true}) {
        for (Download what : {Download::TableDB, Download::TableDoc, Download::BaseFile, Download::DocFile}) {
            SCOPED_TRACE(std::string(cradle ? "cradle" : "line") + " download " +
                         std::to_string(static_cast<int>(what)));
            sim::TerminalState state = sampleState();
            state.databases[3].records = {"A;a;1;1"};
            CountRig rig(cradle, state);
            rig.line().addFault(devtest::fault(sim::Fault::Nak, 1000, "GREC"));
            rig.line().addFault(devtest::fault(sim::Fault::Nak, 1000, "GDFC"));
            EXPECT_FALSE(runDownload(rig.device(), what, dir.file("out.txt")));
            EXPECT_EQ(rig.owner().lastCode, DeviceError::CountRefused);
            EXPECT_EQ(rig.owner().lastEnglish, L"The terminal refused to give its record count");
            for (const std::string& c : rig.commands()) EXPECT_NE(c.compare(0, 2, "SG"), 0) << c;
            EXPECT_FALSE(dltest::fileExists(dir.file("out.txt")));
        }
    }
}

// ---------------------------------------------------------------- SD road

// The terminal's card at <dir>/card, shown in the mount table <dir>/mounts
// (beside a network disk) while the terminal is in disk mode.
struct CardRig {
    explicit CardRig(const std::string& recordFile) : rig(cardState(dir.path())) {
        const std::string folder = dir.path() + "/card/DK/DBF";
        ::mkdir((dir.path() + "/card").c_str(), 0700);
        ::mkdir((dir.path() + "/card/DK").c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        if (!recordFile.empty()) dltest::writeFile(folder + "/DBF01.DB0", recordFile);
        dltest::writeFile(mountTable(), "/dev/nfs0 /nowhere nfs rw 0 0\n");
        rig.device.setDownloadTimings(fastTimings());
        const std::string table = mountTable();
        rig.device.setCardMounts([table] { return readMountTable(table.c_str()); });
        rig.device.setDBDest(1);
        rig.device.setDBSrc(1);
        EXPECT_TRUE(rig.device.readDBParams());
        EXPECT_TRUE(rig.device.usesDBOnSD());
    }
    static sim::TerminalState cardState(const std::string& dir) {
        sim::TerminalState s = sampleState();
        s.databases[1].onSD = true;
        s.cardMountTable = dir + "/mounts";
        s.cardMountLine = "/dev/sdz1 " + dir + "/card vfat rw 0 0";
        return s;
    }
    std::string mountTable() const { return dir.path() + "/mounts"; }
    std::string file(const std::string& name) const { return dir.path() + "/card/DK/DBF/" + name; }
    // A record file as the terminal keeps it: fields padded to their lengths.
    static std::string recordFile(const std::vector<std::string>& records, const std::vector<int>& lengths) {
        unsigned recordLength = 0;
        for (int l : lengths) recordLength += static_cast<unsigned>(l) + 1;
        DBFCreator creator("DBF01");
        EXPECT_EQ(creator.createDBF(recordLength - 1), 0);
        for (const auto& r : records) {
            auto f = dltest::splitAt(r, ';');
            f.resize(lengths.size());
            std::string padded;
            for (std::size_t i = 0; i < lengths.size(); ++i) {
                std::string field = f[i].substr(0, static_cast<std::size_t>(lengths[i]));
                field.resize(static_cast<std::size_t>(lengths[i]), ' ');
                padded += (i ? ";" : "") + field;
            }
            EXPECT_EQ(creator.addMember(padded.data(), padded.size()), 1);
        }
        const DBFImage& image = creator.recordImage();
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    }
    dltest::TempDir dir;
    devtest::SerialRig rig;
};

const std::vector<int> kCardLengths = {13, 40, 8, 6};

TEST(DownloadCard, DatabaseOnTheCardComesBackAsTheRecordsPutIn) {
    CardRig card(CardRig::recordFile(dltest::sampleDatabase(), kCardLengths));
    std::string xml;
    ASSERT_TRUE(card.rig.device.getTableTo1C(xml)) << card.rig.owner.lastCode;
    EXPECT_EQ(parseTable(xml), fixedMap(dltest::sampleDatabase(), false));
    EXPECT_FALSE(card.rig.device.isBusy());
}

TEST(DownloadCard, BaseToFileKeepsThePadding) {
    CardRig card(CardRig::recordFile({"a;b;c;d", "e;f;g;h"}, {3, 2, 1, 2}));
    ASSERT_TRUE(card.rig.device.baseToFile(1, card.dir.file("card.txt"))) << card.rig.owner.lastCode;
    EXPECT_EQ(dltest::readFile(card.dir.file("card.txt")), "a  ;b ;c;d \ne  ;f ;g;h \n");
    EXPECT_EQ(card.rig.device.getConnectRetries(), 30);
}

// The terminal is asked no record count for its card: a terminal that
// answers "GREC" from its memory (0) or with another number has its card's
// file read whole all the same, into the table and into a text file.
TEST(DownloadCard, NoCountIsAskedForTheCard) {
    const std::vector<std::string> records = {"1;a;1;1", "2;b;2;2", "3;c;3;3"};
    for (long counted : {0L, 5L}) {
        SCOPED_TRACE(counted);
        CardRig card(CardRig::recordFile(records, kCardLengths));
        card.rig.terminal.modify([counted](sim::TerminalState& s) { s.databases[1].countAnswer = counted; });
        std::string xml;
        ASSERT_TRUE(card.rig.device.getTableTo1C(xml)) << card.rig.owner.lastCode;
        EXPECT_EQ(parseTable(xml), fixedMap(records, false));
        ASSERT_TRUE(card.rig.device.baseToFile(1, card.dir.file("card.txt"))) << card.rig.owner.lastCode;
        const std::string text = dltest::readFile(card.dir.file("card.txt"));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
        for (const std::string& c : card.rig.commands()) EXPECT_NE(c.compare(0, 4, "GREC"), 0);
    }
}

TEST(DownloadCard, BadOrMissingFilesAndMissingCardAreErrors) {
    std::string zeroLength = CardRig::recordFile({"a;b;c;d"}, kCardLengths);
    zeroLength[276] = zeroLength[277] = 0;
    const struct {
        const char* name;
        std::string file;
        long code;
    } cases[] = {{"record length 0", zeroLength, 924}, {"no file", std::string(), 924}};
    for (const auto& c : cases) {
        CardRig card(c.file);
        std::string xml;
        EXPECT_FALSE(card.rig.device.getTableTo1C(xml)) << c.name;
        EXPECT_EQ(card.rig.owner.lastCode, c.code) << c.name;
        EXPECT_EQ(card.rig.owner.lastEnglish, L"DB file not found") << c.name;
        EXPECT_FALSE(card.rig.device.isBusy());
    }
    CardRig card(std::string{});
    card.rig.device.setCardMounts([] { return std::vector<MountEntry>{{"/dev/sdz1", "/nowhere"}}; });
    std::string xml;
    EXPECT_FALSE(card.rig.device.getTableTo1C(xml));
    EXPECT_EQ(card.rig.owner.lastCode, 920);
    // A download to a file that finds no card leaves the file that was there.
    dltest::writeFile(card.dir.file("db.txt"), "earlier\n");
    card.rig.owner.clear();
    EXPECT_FALSE(card.rig.device.baseToFile(1, card.dir.file("db.txt")));
    EXPECT_EQ(card.rig.owner.lastCode, 920);
    EXPECT_EQ(dltest::readFile(card.dir.file("db.txt")), "earlier\n");
}

// The 928 text of a DOS terminal's card road when no disk appeared after
// "OPSD" and no disk there before is the card its line used last.
std::wstring cardNotShown(const std::string& folder, bool english) {
    const std::wstring list(folder.begin(), folder.end());
    if (english)
        return L"No disk appeared after the command to show the terminal's SD card, and none of the disks mounted "
               L"before is known to be its card (DK/DBF is on: " + list +
               L"). Take the card out (or end the terminal's disk mode) and start again, so that the card appears "
               L"after the command";
    return L"После команды показать SD карту терминала не появилось ни одного диска, а ни один из дисков, подключённых "
           L"раньше, не известен как его карта (папка DK/DBF есть на: " + list +
           L"). Извлеките карту (или выведите терминал из режима диска) и начните заново, чтобы карта появилась после "
           L"команды";
}

// A card that the system keeps mounted once the terminal showed it never
// appears anew: the next reading takes it as the card this line read last,
// once both searches found nothing new, while it holds what the reading left.
// Its files changed since, it is not known to be the terminal's card; a card
// after a failed reading neither.
TEST(DownloadCard, ACardThatStaysMountedIsReadAgainWhileItIsAsTheLastReadingLeftIt) {
    CardRig card(CardRig::recordFile({"1;a;1;1"}, kCardLengths));
    card.rig.terminal.modify([](sim::TerminalState& s) { s.cardStaysMounted = true; });
    const std::string folder = card.file("");
    std::string xml;
    ASSERT_TRUE(card.rig.device.getTableTo1C(xml)) << card.rig.owner.lastCode;  // the card appeared after OPSD
    EXPECT_EQ(card.rig.device.getCardFolderUsedLast(), folder);
    ASSERT_TRUE(card.rig.device.openPort());
    xml.clear();
    ASSERT_TRUE(card.rig.device.getTableTo1C(xml))  // still mounted: read again
        << card.rig.owner.lastCode << " " << std::string(card.rig.owner.lastEnglish.begin(), card.rig.owner.lastEnglish.end());
    EXPECT_EQ(parseTable(xml), fixedMap({"1;a;1;1"}, false));
    EXPECT_EQ(card.rig.terminal.snapshot().usbDiskSwitches, 2);

    // Taken out (the terminal's disk mode ended, as the host's parameter read
    // before a download ends it), and shown after "OPSD" again without its
    // file: the reading fails, and the card is forgotten.
    const auto takeOut = [&card] {
        dltest::writeFile(card.mountTable(), "/dev/nfs0 /nowhere nfs rw 0 0\n");
        return card.rig.device.openPort() && card.rig.device.readDBParams();
    };
    ASSERT_TRUE(takeOut());
    ::unlink(card.file("DBF01.DB0").c_str());
    EXPECT_FALSE(card.rig.device.getTableTo1C(xml));
    EXPECT_EQ(card.rig.owner.lastCode, 924);
    EXPECT_EQ(card.rig.device.getCardFolderUsedLast(), "");
    dltest::writeFile(card.file("DBF01.DB0"), CardRig::recordFile({"3;c;3;3"}, kCardLengths));
    ASSERT_TRUE(card.rig.device.openPort());
    EXPECT_FALSE(card.rig.device.getTableTo1C(xml));
    EXPECT_EQ(card.rig.owner.lastCode, 928);
    EXPECT_EQ(card.rig.owner.lastEnglish, cardNotShown(folder, true));
    EXPECT_EQ(card.rig.owner.lastRussian, cardNotShown(folder, false));

    // Shown anew and read; then its database written anew in the meantime.
    ASSERT_TRUE(takeOut());
    xml.clear();
    ASSERT_TRUE(card.rig.device.getTableTo1C(xml)) << card.rig.owner.lastCode;
    EXPECT_EQ(parseTable(xml), fixedMap({"3;c;3;3"}, false));
    dltest::writeFile(card.file("DBF01.DB0"), CardRig::recordFile({"4;d;4;4"}, kCardLengths));
    ASSERT_TRUE(card.rig.device.openPort());
    xml.clear();
    EXPECT_FALSE(card.rig.device.getTableTo1C(xml));
    EXPECT_EQ(card.rig.owner.lastCode, 928);
    EXPECT_EQ(card.rig.owner.lastEnglish, cardNotShown(folder, true));
    EXPECT_EQ(xml.find("<Record"), std::string::npos);
}

TEST(DownloadCard, TextFileRoundTripThroughTheCard) {
    CardRig card(std::string{});
    Device::UploadTimings upload;
    upload.diskModePauseMs = 0;
    upload.cardSearchSeconds = 1;
    card.rig.device.setUploadTimings(upload);
    // Fields within the terminal's lengths (13, 20, 8, 6), Windows-1251 text.
    const std::vector<std::string> lines = {
        "4600000000011;" + dltest::cp1251(L"Сыр \"Гауда\" & <к>") + ";12.50;3",
        "29;" + dltest::cp1251(L"Ёжик") + ";1;1",
    };
    dltest::writeFile(card.dir.file("in.txt"), dltest::joinLines(lines));
    // The upload sends "OPSD" without reading its answer; an answer that came
    // late would wait on the line and be read as the answer to the next
    // command. The terminal here goes to disk mode without a word.
    card.rig.pty.line().addFault(devtest::fault(sim::Fault::Silence, 2, "OPSD"));
    ASSERT_TRUE(card.rig.device.fileToBase(1, card.dir.file("in.txt"), false)) << card.rig.owner.lastCode;
    ASSERT_TRUE(card.rig.device.baseToFile(1, card.dir.file("out.txt"))) << card.rig.owner.lastCode;
    // The card keeps every field padded to its length.
    std::vector<std::string> padded;
    for (const auto& line : lines) {
        const auto f = dltest::splitAt(line, ';');
        const std::size_t lengths[] = {13, 20, 8, 6};
        std::string out;
        for (std::size_t i = 0; i < 4; ++i) {
            std::string field = f[i];
            field.resize(lengths[i], ' ');
            out += (i ? ";" : "") + field;
        }
        padded.push_back(out);
    }
    EXPECT_EQ(dltest::readFile(card.dir.file("out.txt")), dltest::joinLines(padded));
}

// ---------------------------------------------------------------- LAN terminal, database on its card

// A LAN terminal picked in the chooser, whose search reported database 2 on
// its SD card (location 2), and which sends no records for it. It cannot be
// told over the network to show its card: the user shows it, and the host
// mounts it, while the device looks for it. The host's disks are the lines
// of a mount table file.
struct LanCardRig {
    LanCardRig() : terminal(sampleState()), lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery()) {
        const bool started = lan.start();
        EXPECT_TRUE(started) << lan.error();
        terminal.modify([](sim::TerminalState& s) { s.databases[2].records.clear(); });
        chooser.row = 0;
        chooser.address = L"127.0.0.1";
        chooser.port = lan.tcpPort();
        chooser.reported = {{"SN-42", 1, 2}};
        device.setOwner(&owner);
        device.setModel(2);
        device.setTools(&chooser);
        device.setLanDeviceSearcher(true);
        device.setDBDelimeter(";");
        device.setDownloadTimings(fastTimings());
        device.setDBSrc(2);
        dltest::writeFile(mountTable(), "/dev/sda1 " + dir.path() + "/plain ext4 rw 0 0\n");  // no database folder
        device.setCardMounts([this] { return mountList(); });
        EXPECT_TRUE(device.openPort());
        EXPECT_EQ(chooser.calls, 1);
    }
    std::string mountTable() const { return dir.path() + "/mounts"; }
    std::string mountLine(const std::string& name) const {
        return "/dev/sd" + name + " " + dir.path() + "/" + name + " vfat rw 0 0";
    }
    // A disk at <dir>/<name> whose database folder holds `file` (DBF02.DB0),
    // not mounted; its folder as the search names it.
    std::string makeDisk(const std::string& name, const std::string& file) {
        const std::string root = dir.path() + "/" + name;
        ::mkdir(root.c_str(), 0700);
        ::mkdir((root + "/DK").c_str(), 0700);
        ::mkdir((root + "/DK/DBF").c_str(), 0700);
        dltest::writeFile(root + "/DK/DBF/DBF02.DB0", file);
        return root + "/DK/DBF/";
    }
    // Mounts the disk now, or, with `hiddenReads` above 0, while the device
    // looks for its card: the mount list is read that many times without it
    // (the device reads it once before its search, then on every pass).
    void mount(const std::string& name, int hiddenReads = 0) {
        if (hiddenReads > 0)
            pending.emplace_back(mountLine(name), hiddenReads);
        else
            dltest::writeFile(mountTable(), dltest::readFile(mountTable()) + mountLine(name) + "\n");
    }
    std::string addCard(const std::string& name, const std::string& file) {
        const std::string folder = makeDisk(name, file);
        mount(name);
        return folder;
    }
    void unmount(const std::string& name) {
        const std::string line = mountLine(name) + "\n";
        std::string table = dltest::readFile(mountTable());
        const std::size_t at = table.find(line);
        if (at != std::string::npos) table.erase(at, line.size());
        dltest::writeFile(mountTable(), table);
    }
    std::vector<MountEntry> mountList() {
        ++reads;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second-- > 0) {
                ++it;
                continue;
            }
            dltest::writeFile(mountTable(), dltest::readFile(mountTable()) + it->first + "\n");
            it = pending.erase(it);
        }
        return readMountTable(mountTable().c_str());
    }
    // The terminal got one request for its database per download, and
    // nothing else; the chooser came up for the opening only.
    void expectOnlyDatabaseRequests(std::size_t downloads) {
        const auto requests = lan.requests();
        EXPECT_EQ(requests.size(), downloads);
        for (const LANRequest& r : requests) {
            EXPECT_EQ(r.command, LANRequest::GetDatabase);
            EXPECT_EQ(r.index, 1);
        }
        EXPECT_EQ(chooser.calls, 1);
    }
    dltest::TempDir dir;
    sim::Terminal terminal;
    sim::LanTerminal lan;
    devtest::ScriptedChooser chooser;
    devtest::RecordingOwner owner;
    std::vector<std::pair<std::string, int>> pending;  // mount table lines still hidden, and for how many reads
    int reads = 0;                                      // of the mount list by the device
    Device device;
};

// Records as the card's file keeps them, each field padded to its length.
std::vector<std::string> paddedRecords(const std::vector<std::string>& records, const std::vector<int>& lengths) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        auto f = dltest::splitAt(r, ';');
        f.resize(lengths.size());
        std::string line;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            std::string field = f[i];
            field.resize(static_cast<std::size_t>(lengths[i]), ' ');
            line += (i ? ";" : "") + field;
        }
        out.push_back(line);
    }
    return out;
}

// The folders as the error texts name them.
std::wstring folderList(const std::vector<std::string>& folders) {
    std::wstring list;
    for (const std::string& f : folders) list += (list.empty() ? L"" : L", ") + std::wstring(f.begin(), f.end());
    return list;
}

// The 928 texts of a LAN device's card road: several disks with DK/DBF and
// none that appeared; the only one, another terminal's card.
std::wstring severalCards(const std::vector<std::string>& folders, bool english) {
    if (english)
        return L"Several disks hold DK/DBF, and nothing tells which of them is the LAN terminal's SD card: " +
               folderList(folders) + L". Leave only the terminal's card mounted and start again";
    return L"Папка DK/DBF есть на нескольких дисках, и ничто не говорит, какой из них SD карта LAN-терминала: " +
           folderList(folders) + L". Оставьте подключённой только карту терминала и начните заново";
}
std::wstring anotherTerminalsCard(const std::string& folder, bool english) {
    if (english)
        return L"The only disk with DK/DBF holds the SD card that another terminal of this driver took last: " +
               folderList({folder}) +
               L". Take it out and show this terminal's card to the computer while the database is downloaded";
    return L"Единственный диск с папкой DK/DBF — SD карта, которую последним брал другой терминал этого драйвера: " +
           folderList({folder}) + L". Извлеките её и подключите карту этого терминала к компьютеру во время загрузки базы";
}

// A DOS terminal of the rig's driver object on a pty, whose card is the
// rig's disk `name`: shown after its "OPSD" in the rig's mount table, and
// kept mounted by the system.
struct DosCardNeighbour {
    DosCardNeighbour(LanCardRig& lan, const std::string& name) : dos(sampleState()) {
        const std::string table = lan.mountTable();
        const std::string line = lan.mountLine(name);
        dos.terminal.modify([&](sim::TerminalState& s) {
            s.cardMountTable = table;
            s.cardMountLine = line;
            s.cardStaysMounted = true;
            s.databases[2].onSD = true;
        });
        dos.device.setOwner(&lan.owner);
        dos.device.setDownloadTimings(fastTimings());
        dos.device.setCardMounts([table] { return readMountTable(table.c_str()); });
        dos.device.setDBDest(2);
        dos.device.setDBSrc(2);
        EXPECT_TRUE(dos.device.readDBParams());
    }
    devtest::SerialRig dos;
};

const std::vector<std::string> kLanCardRecords = {"4600000000011;" + dltest::cp1251(L"Сыр \"Гауда\" & <к>") + ";12.50;3",
                                                  "4600000000028;Salt;1.00;7"};

// A card shown during the search is read from the card's file, as a DOS
// terminal's is, and becomes this device's: the table with the download map
// (names decoded from Windows-1251 and escaped), the text file with every
// field padded as on the card. Disks that were there before are not taken
// for it. The terminal gets its request and nothing else: no "OPSD", no new
// connection, no chooser.
TEST(DownloadLanCard, ACardShownDuringTheSearchIsReadWithoutACommandOrTheChooser) {
    const std::string table =
        u8"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n"
        u8"\t<Record BarCode=\"4600000000011\" Name=\"Сыр &quot;Гауда&quot; &amp; &lt;к&gt;\" Price=\"12.50\" "
        u8"Quantity=\"3\" />\n"
        u8"\t<Record BarCode=\"4600000000028\" Name=\"Salt\" Price=\"1.00\" Quantity=\"7\" />\n"
        u8"</Table>\n";
    const struct {
        const char* what;
        bool toFile;
        bool diskBefore;
    } cases[] = {
        {"table", false, false},
        {"table, two other disks with DK/DBF there before", false, true},
        {"file", true, false},
        {"file, two other disks with DK/DBF there before", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanCardRig rig;
        const long map[8] = {0, 1, 6, 7, 8, 8, 8, 8};
        rig.device.setCustomFields(true);
        rig.device.setDownloadField(map);
        if (c.diskBefore) {
            rig.addCard("c1", CardRig::recordFile({"4699999999999;Old;1;1"}, kCardLengths));
            rig.addCard("d1", CardRig::recordFile({"4699999999998;Old;1;1"}, kCardLengths));
        }
        const std::string folder = rig.makeDisk("b1", CardRig::recordFile(kLanCardRecords, kCardLengths));
        rig.mount("b1", 2);
        if (c.toFile) {
            dltest::TempDir out;
            ASSERT_TRUE(rig.device.baseToFile(2, out.file("db2.txt"))) << rig.owner.lastCode;
            EXPECT_EQ(dltest::readFile(out.file("db2.txt")),
                      dltest::joinLines(paddedRecords(kLanCardRecords, kCardLengths)));
        } else {
            std::string xml;
            ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
            EXPECT_EQ(xml, table);
        }
        EXPECT_EQ(rig.owner.lastCode, 0);
        EXPECT_FALSE(rig.device.isBusy());
        EXPECT_EQ(rig.device.getCardFolderUsedLast(), folder);
        rig.expectOnlyDatabaseRequests(1);
    }
}

// The one disk with a database folder when the download starts is the
// terminal's card when no other device of the driver object took it (a
// terminal in a USB cradle, or its card put in a reader first): nothing
// tells whose card it is. It is read at once, without a search (the mount
// list is read once), to a table and to a file, and on every download.
TEST(DownloadLanCard, TheOneDiskThereWhenTheDownloadStartsIsReadAtOnce) {
    LanCardRig rig;
    const std::string folder = rig.addCard("b1", CardRig::recordFile(kLanCardRecords, kCardLengths));
    for (int download = 0; download < 2; ++download) {
        SCOPED_TRACE(download);
        const int reads = rig.reads;
        std::string xml;
        ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
        EXPECT_EQ(parseTable(xml), fixedMap(kLanCardRecords, false));
        EXPECT_EQ(rig.reads, reads + 1);
        EXPECT_EQ(rig.device.getCardFolderUsedLast(), folder);
    }
    dltest::TempDir out;
    ASSERT_TRUE(rig.device.baseToFile(2, out.file("db2.txt"))) << rig.owner.lastCode;
    EXPECT_EQ(dltest::readFile(out.file("db2.txt")), dltest::joinLines(paddedRecords(kLanCardRecords, kCardLengths)));
    EXPECT_EQ(rig.owner.lastCode, 0);
    rig.expectOnlyDatabaseRequests(3);
}

// Disks that were there before the search, none of which can be told to be
// the terminal's card, are named and not read: two that nobody used, and
// the one disk there, a DOS terminal's card that a DOS device of the same
// driver object found after its "OPSD" and read (the system kept it
// mounted). The texts say what to do.
TEST(DownloadLanCard, DisksThereBeforeThatCannotBeTheTerminalsCardAreNotRead) {
    enum class Before { TwoUnused, ReadByADosDevice };
    const struct {
        const char* what;
        Before before;
    } cases[] = {
        {"two disks nobody used", Before::TwoUnused},
        {"the card a DOS device of the driver found and read", Before::ReadByADosDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanCardRig rig;
        std::vector<std::string> named;
        if (c.before == Before::ReadByADosDevice) {
            named.push_back(rig.makeDisk("b1", CardRig::recordFile({"1;a;1;1"}, kCardLengths)));
            DosCardNeighbour neighbour(rig, "b1");
            std::string xml;
            ASSERT_TRUE(neighbour.dos.device.getTableTo1C(xml)) << rig.owner.lastCode;
            ASSERT_EQ(neighbour.dos.device.getCardFolderUsedLast(), named.front());
            rig.owner.clear();
        } else {
            named.push_back(rig.addCard("b1", CardRig::recordFile({"1;a;1;1"}, kCardLengths)));
            named.push_back(rig.addCard("c1", CardRig::recordFile({"2;b;2;2"}, kCardLengths)));
        }
        const std::wstring english = c.before == Before::TwoUnused ? severalCards(named, true)
                                                                   : anotherTerminalsCard(named.front(), true);
        const std::wstring russian = c.before == Before::TwoUnused ? severalCards(named, false)
                                                                   : anotherTerminalsCard(named.front(), false);
        std::string xml;
        EXPECT_FALSE(rig.device.getTableTo1C(xml));
        EXPECT_EQ(rig.owner.lastCode, 928);
        EXPECT_EQ(rig.owner.lastEnglish, english);
        EXPECT_EQ(rig.owner.lastRussian, russian);
        EXPECT_EQ(xml.find("<Record"), std::string::npos);
        EXPECT_FALSE(rig.device.isBusy());
        EXPECT_EQ(rig.device.getCardFolderUsedLast(), "");
        dltest::TempDir out;
        dltest::writeFile(out.file("db2.txt"), "earlier\n");
        rig.owner.clear();
        EXPECT_FALSE(rig.device.baseToFile(2, out.file("db2.txt")));
        EXPECT_EQ(rig.owner.lastCode, 928);
        EXPECT_EQ(rig.owner.lastEnglish, english);
        EXPECT_EQ(dltest::readFile(out.file("db2.txt")), "earlier\n");
        rig.expectOnlyDatabaseRequests(2);
    }
}

// Two disks shown during the search: either may be the card.
TEST(DownloadLanCard, TwoDisksShownDuringTheSearchAreNamedAndNeitherIsRead) {
    LanCardRig rig;
    const std::string first = rig.makeDisk("b1", CardRig::recordFile({"1;a;1;1"}, kCardLengths));
    const std::string second = rig.makeDisk("c1", CardRig::recordFile({"2;b;2;2"}, kCardLengths));
    rig.mount("b1", 2);
    rig.mount("c1", 2);
    std::string xml;
    EXPECT_FALSE(rig.device.getTableTo1C(xml));
    EXPECT_EQ(rig.owner.lastCode, 928);
    const std::wstring both = std::wstring(first.begin(), first.end()) + L", " + std::wstring(second.begin(), second.end());
    EXPECT_EQ(rig.owner.lastEnglish, L"Any of these disks may be the terminal's SD card: " + both);
    EXPECT_EQ(rig.owner.lastRussian, L"SD картой терминала может быть любой из дисков: " + both);
    EXPECT_EQ(xml.find("<Record"), std::string::npos);
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_EQ(rig.device.getCardFolderUsedLast(), "");
}

// The card this device read stays mounted, the only disk with a database
// folder: it is read again, to a table and to a file, whatever it holds
// now. When a DOS terminal of the same driver object showed
// its card at the same place since, and a DOS device read it, the folder is
// that device's: the LAN device names it and reads nothing.
TEST(DownloadLanCard, TheCardTheDeviceReadIsReadAgainWhileItStaysShownUntilAnotherDeviceTakesIt) {
    LanCardRig rig;
    const std::string folder = rig.makeDisk("b1", CardRig::recordFile({"1;a;1;1"}, kCardLengths));
    rig.mount("b1", 2);
    std::string xml;
    ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
    EXPECT_EQ(parseTable(xml), fixedMap({"1;a;1;1"}, false));

    dltest::writeFile(folder + "DBF02.DB0", CardRig::recordFile({"2;b;2;2"}, kCardLengths));
    xml.clear();
    ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
    EXPECT_EQ(parseTable(xml), fixedMap({"2;b;2;2"}, false));
    dltest::TempDir out;
    ASSERT_TRUE(rig.device.baseToFile(2, out.file("db2.txt"))) << rig.owner.lastCode;
    EXPECT_EQ(dltest::readFile(out.file("db2.txt")), dltest::joinLines(paddedRecords({"2;b;2;2"}, kCardLengths)));
    EXPECT_EQ(rig.device.getCardFolderUsedLast(), folder);

    // The card is taken out; a DOS terminal's card comes up at the same place
    // after its "OPSD", and stays mounted.
    rig.unmount("b1");
    dltest::writeFile(folder + "DBF02.DB0", CardRig::recordFile({"3;dos;3;3"}, kCardLengths));
    DosCardNeighbour neighbour(rig, "b1");
    ASSERT_TRUE(neighbour.dos.device.getTableTo1C(xml)) << rig.owner.lastCode;
    rig.owner.clear();
    xml.clear();
    EXPECT_FALSE(rig.device.getTableTo1C(xml));
    EXPECT_EQ(rig.owner.lastCode, 928);
    EXPECT_EQ(rig.owner.lastEnglish, anotherTerminalsCard(folder, true));
    EXPECT_EQ(xml.find("<Record"), std::string::npos);
    EXPECT_EQ(rig.device.getCardFolderUsedLast(), "");
    rig.expectOnlyDatabaseRequests(4);
}

// A database the search did not see on the card is never read from it, also
// after a database that lies there was read.
TEST(DownloadLanCard, ADatabaseNotOnTheCardIsNotReadFromIt) {
    LanCardRig rig;
    rig.terminal.modify([](sim::TerminalState& s) { s.databases[1].records.clear(); });
    const std::string folder = rig.makeDisk("b1", CardRig::recordFile({"2;card;2;2"}, kCardLengths));
    dltest::writeFile(folder + "DBF01.DB0", CardRig::recordFile({"1;stale;1;1"}, kCardLengths));
    rig.mount("b1", 2);
    std::string xml;
    ASSERT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
    dltest::TempDir out;
    EXPECT_FALSE(rig.device.baseToFile(1, out.file("db1.txt")));
    EXPECT_NE(::access(out.file("db1.txt").c_str(), F_OK), 0);
}

// A terminal that answers nothing: its database is looked for on the card
// all the same, and no chooser comes up for a command that has no way there.
TEST(DownloadLanCard, ATerminalThatDoesNotAnswerBringsUpNoChooser) {
    PeerRig rig;
    devtest::ScriptedChooser chooser;  // row -1: cancelled
    rig.device.setModel(2);
    rig.device.setTools(&chooser);
    rig.device.setLanDeviceSearcher(true);
    rig.device.setDBSrc(2);
    rig.owner.dbLocations["/1"] = 2;  // database 2 of the terminal (chosen without a serial number)
    dltest::TempDir dir;
    ::mkdir((dir.path() + "/DK").c_str(), 0700);
    ::mkdir((dir.path() + "/DK/DBF").c_str(), 0700);
    dltest::writeFile(dir.path() + "/DK/DBF/DBF02.DB0", CardRig::recordFile({"2;b;2;2"}, kCardLengths));
    const std::string root = dir.path();
    int reads = 0;  // the card comes up on the search's second pass
    rig.device.setCardMounts([root, &reads] {
        return ++reads > 2 ? std::vector<MountEntry>{{"/dev/sdb1", root}} : std::vector<MountEntry>{};
    });
    rig.answerWith(std::string(), true);
    std::string xml;
    EXPECT_TRUE(rig.device.getTableTo1C(xml)) << rig.owner.lastCode;
    rig.peer->wait();
    EXPECT_EQ(parseTable(xml), fixedMap({"2;b;2;2"}, false));
    EXPECT_EQ(chooser.calls, 0);
}

}  // namespace
