// UploadTable end to end: libtamsel loaded as the host loads it, configured
// with SetParameter, opened with Open, and a goods table uploaded in portions
// to the simulated terminal on every road (Q4 on a pty, LAN, RDP relay, SD
// card); the errors of every road through GetLastError; the uploads from a
// text file through the WQT methods.
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DBFCreator.h"
#include "DbfChecker.h"
#include "HostThread.h"
#include "LanTerminal.h"
#include "PtyTerminal.h"
#include "RdpRelay.h"
#include "RdpRequest.h"
#include "SimTerminal.h"
#include "TamselSession.h"
#include "TerminalErrors.h"
#include "UploadTestSupport.h"

namespace {

using testhost::Text;
using uploadtest::TamselSession;

constexpr int kRecords = 10000;
constexpr int kPortions = 4;
constexpr long kDelayMs = 50;

std::string name(int i) { return "Товар " + std::to_string(i); }  // UTF-8
// The same name as the terminal stores it (Windows-1251).
std::string storedName(int i) { return "\xD2\xEE\xE2\xE0\xF0 " + std::to_string(i); }

std::string code(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "46%011d", i);
    return text;
}
std::string price(int i) { return std::to_string(i % 1000) + ".50"; }
std::string quantity(int i) { return std::to_string(i % 97); }

std::string stored(int i, const std::string& d = ";") {
    return code(i) + d + storedName(i) + d + price(i) + d + quantity(i);
}

const char* mark(int portion, int portions) {
    return portion + 1 == portions ? "last" : portion == 0 ? "first" : "regular";
}

// Uploads records [0, count) in `portions` calls; false at the first call that fails.
bool uploadInPortions(TamselSession& host, long id, int count, int portions) {
    for (int p = 0; p < portions; ++p) {
        const int from = count * p / portions, to = count * (p + 1) / portions;
        if (!host.upload(id, uploadtest::goodsXml(from, to, name), uploadtest::u16(mark(p, portions)))) return false;
    }
    return true;
}

std::vector<std::string> expectedRecords(int count, const std::string& d = ";") {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(stored(i, d));
    return out;
}

// One road: the simulated terminal behind it and the settings that reach it.
struct Road {
    enum Kind { Q4, Lan, Relay, Card };
    explicit Road(Kind k, sim::TerminalState state = sim::defaultState())
        : kind(k), terminal(std::move(state)), pty(terminal, sim::PtyTerminal::Options{}), lan(terminal, lanOptions()),
          relay(terminal, sim::RdpRelay::Options{}) {
        bool started = true;
        if (kind == Q4 || kind == Card) started = pty.start();
        if (kind == Lan) started = lan.start();
        if (kind == Relay) started = relay.start();
        EXPECT_TRUE(started);
        if (kind == Card) {
            // The card (at dir) is mounted while the terminal is in disk mode.
            const std::string table = mountTable(), line = "/dev/sdz1 " + dir.path() + " vfat rw 0 0";
            terminal.modify([&](sim::TerminalState& s) {
                s.databases[1].onSD = true;
                s.cardMountTable = table;
                s.cardMountLine = line;
            });
            uploadtest::writeText(mountTable(), "");
        }
    }
    std::string mountTable() const { return dir.path() + "/mounts"; }
    static sim::LanTerminal::Options lanOptions() { return sim::LanTerminal::Options::freePortNoDiscovery(); }
    void configure(TamselSession& host) {
        if (kind == Card) host.library.testHook("mount-table", mountTable());
        host.setFlag(u"EnableDebugLog", false);
        host.setNumber(u"DBDest", 1);
        host.setFlag(u"ResizeDataOnUpload", false);
        switch (kind) {
            case Q4:
            case Card:
                host.setNumber(u"DeviceModel", 1);
                host.setText(u"COMPort", pty.slavePath());
                host.setNumber(u"Delay", kDelayMs);
                break;
            case Lan:
                host.setNumber(u"DeviceModel", 2);
                host.setText(u"LANIPAddr", "127.0.0.1");
                host.setNumber(u"LANTCPPort", lan.tcpPort());
                host.setNumber(u"LANDelimeterDB", ';');
                break;
            case Relay:
                host.setNumber(u"DeviceModel", 1);
                host.setText(u"COMPort", "ZRC");
                host.setText(u"RDPServerAddr", "127.0.0.1");
                host.setNumber(u"RDPServerPort", relay.port());
                break;
        }
    }
    std::vector<std::string> records() { return terminal.snapshot().databases[1].records; }
    // The records of the database file on the card, trailing spaces cut from each field.
    std::vector<std::string> cardRecords() {
        const auto db0 = uploadtest::readBytes(dir.path() + "/DK/DBF/DBF01.DB0");
        dbfcheck::Header h;
        uint64_t count = 0;
        EXPECT_EQ(dbfcheck::checkRecordFile(db0, &h, &count), "");
        std::vector<uint32_t> order;
        EXPECT_EQ(dbfcheck::checkIndexFile(db0, 1, uploadtest::readBytes(dir.path() + "/DK/DBF/DBF01.DB1"), {}, &order),
                  "");
        std::vector<std::string> out;
        for (uint64_t r = 0; r < count; ++r) {
            std::string rec(reinterpret_cast<const char*>(db0.data()) + 1024 + r * h.recordLength, h.recordLength);
            std::string joined, field;
            for (char c : rec + ";") {
                if (c != ';') { field += c; continue; }
                field.erase(field.find_last_not_of(' ') + 1);
                joined += field + ";";
                field.clear();
            }
            joined.pop_back();
            out.push_back(joined);
        }
        return out;
    }

    Kind kind;
    uploadtest::TempDir dir;
    sim::Terminal terminal;
    sim::PtyTerminal pty;
    sim::LanTerminal lan;
    sim::RdpRelay relay;
};

class UploadRoads : public ::testing::TestWithParam<Road::Kind> {};

TEST_P(UploadRoads, TenThousandRecordsInPortionsArriveCompleteAndInOrder) {
    Road road(GetParam());
    road.terminal.modify([](sim::TerminalState& s) {
        s.databases[1].records = {"old record"};
        s.freeMemory = 1 << 24;
    });
    if (road.kind == Road::Card) uploadtest::makeCard(road.dir.path());
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0) << host.lastError().utf8();
    ASSERT_TRUE(uploadInPortions(host, id, kRecords, kPortions)) << host.lastError().code << " "
                                                                  << host.lastError().utf8();
    EXPECT_EQ(host.lastError().code, 0);
    if (road.kind == Road::Card) {
        EXPECT_EQ(road.cardRecords(), expectedRecords(kRecords));
        EXPECT_EQ(road.terminal.snapshot().usbDiskSwitches, 1);
    } else {
        std::vector<std::string> expected = expectedRecords(kRecords);
        // The LAN terminal and the relay add to the database; the Q4 upload
        // clears it first (ClearBeforeUpload is on by default).
        if (road.kind != Road::Q4) expected.insert(expected.begin(), "old record");
        EXPECT_EQ(road.records(), expected);
    }
    EXPECT_TRUE(host.close(id));
    EXPECT_TRUE(host.memory.clean()) << host.memory.report();
}

std::string roadName(const ::testing::TestParamInfo<Road::Kind>& param) {
    const char* names[] = {"Q4", "Lan", "Relay", "Card"};
    return names[param.param];
}
INSTANTIATE_TEST_SUITE_P(EveryRoad, UploadRoads, ::testing::Values(Road::Q4, Road::Lan, Road::Relay, Road::Card),
                         roadName);

TEST(UploadText, CyrillicAndCharactersOutsideTheCodePage) {
    Road road(Road::Lan);
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0);
    // Cyrillic (with Ё), the euro sign (in Windows-1251), a check mark and an
    // emoji (not in it), and a character reference.
    const Text xml = uploadtest::fromUtf8(
        "<Table><Record BarCode=\"1\" Name=\"Ёжик Молоко € ✓ 😀 &#1046;\" Price=\"1\" Quantity=\"2\"/></Table>");
    ASSERT_TRUE(host.upload(id, xml, u"last")) << host.lastError().utf8();
    EXPECT_EQ(road.records(), std::vector<std::string>{"1;\xA8\xE6\xE8\xEA \xCC\xEE\xEB\xEE\xEA\xEE \x88 ? ? \xC6;1;2"});
}

// Every line of a debug log file that holds `text`.
std::vector<std::string> logLinesWith(const std::string& path, const std::string& text) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

const char* const kReplacedLine = "code page 1251 lacks, sent as '?'";

// A terminal holds code page 1251 alone: a character the code page lacks
// reaches it as '?' on every road, the other letters of its value as they
// were, and the upload succeeds. The debug log says so once per call that
// changed a value: how many values, and where the first stood. A value the
// record does not carry (UnitOfMeasurement here) is not sent and not counted.
TEST(UploadText, CharactersTheCodePageLacksGoAsQuestionMarksAndTheLogCountsThem) {
    const std::string first =
        "<Table><Record BarCode=\"1\" Name=\"Nestl\u00e9\" Price=\"1\" Quantity=\"2\"/>"
        "<Record BarCode=\"2\" Name=\"Milk\" UnitOfMeasurement=\"\u043c\u00b2\" Price=\"1\" Quantity=\"2\"/>"
        "<Record BarCode=\"3\" Name=\"\u041f\u043b\u0438\u0442\u043a\u0430 1 \u043c\u00b2\" Price=\"1\" "
        "Quantity=\"2\"/></Table>";
    const std::string last = "<Table><Record BarCode=\"4\" Name=\"Tea\" Price=\"1\" Quantity=\"2\"/></Table>";
    const std::vector<std::string> stored = {"1;Nestl?;1;2", "2;Milk;1;2", "3;\xCF\xEB\xE8\xF2\xEA\xE0 1 \xEC?;1;2",
                                             "4;Tea;1;2"};
    for (Road::Kind kind : {Road::Q4, Road::Lan, Road::Relay, Road::Card}) {
        SCOPED_TRACE(kind);
        Road road(kind);
        if (kind == Road::Card) uploadtest::makeCard(road.dir.path());
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        const std::string log = road.dir.path() + "/debug.log";
        host.library.testHook("debug-log", log);
        const long id = host.open();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(host.upload(id, uploadtest::fromUtf8(first), u"first")) << host.lastError().utf8();
        ASSERT_TRUE(host.upload(id, uploadtest::fromUtf8(last), u"last")) << host.lastError().utf8();
        EXPECT_EQ(host.lastError().code, 0);
        EXPECT_EQ(kind == Road::Card ? road.cardRecords() : road.records(), stored);
        const std::vector<std::string> lines = logLinesWith(log, kReplacedLine);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[UploadTable]: 2 values held characters that code page 1251 lacks, sent as '?': the "
                                "first, record 1 of the call (barcode \"1\"), field Name (terminal field 2)"),
                  std::string::npos)
            << lines[0];
        host.library.testHook("debug-log", "");
        EXPECT_TRUE(host.close(id));
    }
}

// WQTPutRecord and WQTUpdateRecord send a field the same way, one line in
// the log for each call that changed a field.
TEST(UploadText, AFieldPutWithACharacterTheCodePageLacksGoesWithAQuestionMark) {
    Road road(Road::Q4);
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const std::string log = road.dir.path() + "/debug.log";
    host.library.testHook("debug-log", log);
    const long id = host.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(host.ok(u"WQTChooseWQT", {testhost::HostValue::i4(static_cast<int32_t>(id))}));
    const auto record = [](const std::string& key, const std::string& f2, const std::string& f3) {
        std::vector<testhost::HostValue> params(8, testhost::HostValue::string(u""));
        params[0] = testhost::HostValue::string(uploadtest::fromUtf8(key));
        params[1] = testhost::HostValue::string(uploadtest::fromUtf8(f2));
        params[2] = testhost::HostValue::string(uploadtest::fromUtf8(f3));
        return params;
    };
    ASSERT_TRUE(host.ok(u"WQTStartPutRecord", {testhost::HostValue::i4(1)})) << host.lastError().utf8();
    EXPECT_TRUE(host.ok(u"WQTPutRecord", record("1", "Milk", "1"))) << host.lastError().utf8();
    EXPECT_TRUE(host.ok(u"WQTPutRecord", record("2", "\u041a\u043e\u0440\u043e\u0431\u043a\u0430 10\u00d7" "20", "\u00e9t\u00e9")))
        << host.lastError().utf8();
    EXPECT_TRUE(host.ok(u"WQTUpdateRecord", record("3", "Nestl\u00e9", ""))) << host.lastError().utf8();
    EXPECT_TRUE(host.ok(u"WQTFinish", {}));
    EXPECT_EQ(road.records(),
              (std::vector<std::string>{"1;Milk;1", "2;\xCA\xEE\xF0\xEE\xE1\xEA\xE0 10?20;?t?", "3;Nestl?"}));
    const std::vector<std::string> lines = logLinesWith(log, kReplacedLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[WQTPutRecord]: 2 values held characters that code page 1251 lacks, sent as '?': the "
                            "first, the record (field 1 \"2\"), field 2"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("[WQTUpdateRecord]: 1 value held characters that code page 1251 lacks, sent as '?': the "
                            "first, the record (field 1 \"3\"), field 2"),
              std::string::npos)
        << lines[1];
    host.library.testHook("debug-log", "");
}

// A LAN terminal or a relay that restarts between two uploads of one session
// (its connection closed, the same port listening again) takes the second
// upload without Close and Open by the host.
TEST(UploadHost, ATerminalOrRelayRestartedMidSessionIsReachedAgain) {
    for (Road::Kind kind : {Road::Lan, Road::Relay}) {
        SCOPED_TRACE(kind);
        sim::Terminal terminal(sim::defaultState());
        auto lanOptions = Road::lanOptions();
        sim::RdpRelay::Options relayOptions;
        auto lan = std::make_unique<sim::LanTerminal>(terminal, lanOptions);
        auto relay = std::make_unique<sim::RdpRelay>(terminal, relayOptions);
        ASSERT_TRUE(kind == Road::Lan ? lan->start() : relay->start());
        const uint16_t port = kind == Road::Lan ? lan->tcpPort() : relay->port();

        TamselSession host(TAMSEL_PATH);
        host.setFlag(u"EnableDebugLog", false);
        host.setNumber(u"DBDest", 1);
        if (kind == Road::Lan) {
            host.setNumber(u"DeviceModel", 2);
            host.setText(u"LANIPAddr", "127.0.0.1");
            host.setNumber(u"LANTCPPort", port);
            host.setNumber(u"LANDelimeterDB", ';');
        } else {
            host.setNumber(u"DeviceModel", 1);
            host.setText(u"COMPort", "ZRC");
            host.setText(u"RDPServerAddr", "127.0.0.1");
            host.setNumber(u"RDPServerPort", port);
        }
        const long id = host.open();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 2, name), u"last")) << host.lastError().utf8();

        lan.reset();
        relay.reset();
        lanOptions.port = port;
        relayOptions.port = port;
        sim::LanTerminal lanAgain(terminal, lanOptions);
        sim::RdpRelay relayAgain(terminal, relayOptions);
        ASSERT_TRUE(kind == Road::Lan ? lanAgain.start() : relayAgain.start());
        EXPECT_TRUE(host.upload(id, uploadtest::goodsXml(2, 4, name), u"last")) << host.lastError().utf8();
        EXPECT_EQ(terminal.snapshot().databases[1].records, expectedRecords(4));
        EXPECT_TRUE(host.close(id));
    }
}

// A value with the delimiter or a line feed would split its record: it is
// refused with an error that names the record and the field, and nothing of
// it reaches the terminal. The LAN and relay roads and the SD card send the
// whole upload at its end, so none of it is sent (the terminal keeps what it
// had); the command road has sent the records before it, and ends the
// terminal's transfer with the last portion.
TEST(UploadHost, ValuesThatWouldSplitARecordAreRefusedBeforeSending) {
    const struct {
        const char* xml;
        const char* tail;  // how the error ends
    } bad[] = {
        {"Milk;1L", "field Name (terminal field 2): the value holds the field delimiter ';'"},
        {"Salt&#10;fine", "field Name (terminal field 2): the value holds the record separator LF"},
    };
    for (Road::Kind kind : {Road::Q4, Road::Lan, Road::Relay, Road::Card}) {
        for (const auto& b : bad) {
            SCOPED_TRACE(std::string(b.xml) + " road " + std::to_string(kind));
            Road road(kind);
            if (kind == Road::Card) uploadtest::makeCard(road.dir.path());
            road.terminal.modify([](sim::TerminalState& s) { s.databases[1].records = {"kept"}; });
            TamselSession host(TAMSEL_PATH);
            road.configure(host);
            if (kind == Road::Q4) host.setFlag(u"ClearBeforeUpload", false);
            const long id = host.open();
            ASSERT_GT(id, 0);
            ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 2, name), u"first"));
            const std::string xml = std::string("<Table><Record BarCode=\"1\" Name=\"ok\" Price=\"1\" Quantity=\"1\"/>") +
                                    "<Record BarCode=\"4600000000028\" Name=\"" + b.xml +
                                    "\" Price=\"10\" Quantity=\"2\"/></Table>";
            EXPECT_FALSE(host.upload(id, uploadtest::fromUtf8(xml), u"last"));
            const uploadtest::LastError error = host.lastError();
            EXPECT_EQ(error.code, 926);
            EXPECT_EQ(error.utf8(), std::string("Record 4 (barcode \"4600000000028\"), ") + b.tail);
            switch (kind) {
                case Road::Q4:
                    EXPECT_EQ(road.records(), (std::vector<std::string>{"kept", stored(0), stored(1), "1;ok;1;1"}));
                    for (const std::string& c : road.pty.line().commands())
                        EXPECT_EQ(c.find("4600000000028"), std::string::npos) << c;
                    EXPECT_EQ(road.pty.line().commands().back(), "NOVR");
                    break;
                case Road::Lan:
                    EXPECT_EQ(road.records(), std::vector<std::string>{"kept"});
                    EXPECT_TRUE(road.lan.requests().empty());
                    break;
                case Road::Relay:
                    EXPECT_EQ(road.records(), std::vector<std::string>{"kept"});
                    for (const RDPRequest& r : road.relay.requests()) EXPECT_NE(r.command, RDPRequest::PutData);
                    break;
                case Road::Card:
                    EXPECT_FALSE(uploadtest::fileExists(road.dir.path() + "/DK/DBF/DBF01.DB0"));
                    break;
            }

            // The next table is an upload of its own.
            EXPECT_TRUE(host.upload(id, uploadtest::goodsXml(5, 6, name), u"last")) << host.lastError().utf8();
            if (kind == Road::Card)
                EXPECT_EQ(road.cardRecords(), (std::vector<std::string>{stored(5)}));
            else if (kind == Road::Q4)
                EXPECT_EQ(road.records(), (std::vector<std::string>{"kept", stored(0), stored(1), "1;ok;1;1", stored(5)}));
            else
                EXPECT_EQ(road.records(), (std::vector<std::string>{"kept", stored(5)}));
        }
    }
}

// The command road with resize and the SD card carry each value cut to its
// field length: a delimiter beyond the cut never reaches the terminal, and
// the value is stored cut as before.
TEST(UploadHost, ADelimiterBeyondTheFieldLengthIsCutOffWithTheRest) {
    for (Road::Kind kind : {Road::Q4, Road::Card}) {
        SCOPED_TRACE(kind);
        Road road(kind);  // field lengths 13, 20, 8, 6
        if (kind == Road::Card) uploadtest::makeCard(road.dir.path());
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        host.setFlag(u"ResizeDataOnUpload", true);
        const long id = host.open();
        ASSERT_GT(id, 0);
        const std::string longName = "Green tea of twenty!;letters";
        const std::string xml = "<Table><Record BarCode=\"4600000000028\" Name=\"" + longName +
                                "\" Price=\"10\" Quantity=\"2\"/></Table>";
        ASSERT_TRUE(host.upload(id, uploadtest::fromUtf8(xml), u"last")) << host.lastError().utf8();
        const std::vector<std::string> expected{"4600000000028;Green tea of twenty!;10;2"};
        if (kind == Road::Card)
            EXPECT_EQ(road.cardRecords(), expected);
        else
            EXPECT_EQ(road.records(), std::vector<std::string>{"4600000000028;Green tea of twenty!;10      ;2     "});
    }
}

// On the SD road a final portion without records still puts the terminal in
// disk mode, so that its card can be found and written.
TEST(UploadHost, CardRoadWithAnEmptyLastPortionShowsTheCard) {
    Road road(Road::Card);
    uploadtest::makeCard(road.dir.path());
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"first"));
    EXPECT_EQ(road.terminal.snapshot().usbDiskSwitches, 0);
    ASSERT_TRUE(host.upload(id, u"<Table/>", u"last")) << host.lastError().utf8();
    EXPECT_EQ(road.terminal.snapshot().usbDiskSwitches, 1);
    EXPECT_EQ(road.cardRecords(), expectedRecords(3));
}

// The 928 text of a DOS terminal's card road when no disk appeared after
// "OPSD" and no disk there before is the card this terminal line used last.
std::string cardNotShown(const std::string& list) {
    return "No disk appeared after the command to show the terminal's SD card, and none of the disks mounted before "
           "is known to be its card (DK/DBF is on: " + list + "). Take the card out (or end the terminal's disk mode) "
           "and start again, so that the card appears after the command";
}

// The records of the table XML of a download, as the fixed map gives them:
// barcode and quantity.
std::vector<std::string> tableRecords(const std::string& xml) {
    std::vector<std::string> out;
    const std::string barcode = "BarCode=\"", quantity = "Quantity=\"";
    for (std::size_t at = xml.find(barcode); at != std::string::npos; at = xml.find(barcode, at + 1)) {
        const std::size_t b = at + barcode.size();
        const std::size_t q = xml.find(quantity, b) + quantity.size();
        out.push_back(xml.substr(b, xml.find('"', b) - b) + ";" + xml.substr(q, xml.find('"', q) - q));
    }
    return out;
}

std::string downloaded(int i) { return code(i) + ";" + quantity(i); }

// The upload writes the card the terminal showed after "OPSD". Another
// disk with a database folder that was mounted before (another terminal's
// card, listed first) is never written; when no disk can be told to be the
// terminal's card, the upload fails naming the disks that may be.
TEST(UploadHost, OnlyTheCardThatAppearedIsWritten) {
    uploadtest::TempDir others;
    const std::string other = others.path() + "/other", second = others.path() + "/second";
    ::mkdir(other.c_str(), 0755);
    ::mkdir(second.c_str(), 0755);
    uploadtest::makeCard(other);
    uploadtest::makeCard(second);
    enum Shown { Card, Nothing, TwoDisks };
    for (Shown shown : {Card, Nothing, TwoDisks}) {
        SCOPED_TRACE(shown);
        Road road(Road::Card);
        uploadtest::makeCard(road.dir.path());
        const std::string ours = "/dev/sdz1 " + road.dir.path() + " vfat rw 0 0";
        road.terminal.modify([&](sim::TerminalState& s) {
            s.cardMountLine = shown == Card ? ours : shown == Nothing ? "" : ours + "\n/dev/sdz2 " + second + " vfat rw 0 0";
        });
        uploadtest::writeText(road.mountTable(), "/dev/sdy1 " + other + " vfat rw 0 0\n");
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        const long id = host.open();
        ASSERT_GT(id, 0);
        const bool done = host.upload(id, uploadtest::goodsXml(0, 3, name), u"last");
        EXPECT_FALSE(uploadtest::fileExists(other + "/DK/DBF/DBF01.DB0"));
        if (shown == Card) {
            ASSERT_TRUE(done) << host.lastError().utf8();
            EXPECT_EQ(road.cardRecords(), expectedRecords(3));
            continue;
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(host.lastError().code, 928);
        if (shown == Nothing) {
            EXPECT_EQ(host.lastError().utf8(), cardNotShown(other + "/DK/DBF/"));
        } else {
            EXPECT_EQ(host.lastError().utf8(), "Any of these disks may be the terminal's SD card: " + road.dir.path() +
                                                   "/DK/DBF/, " + second + "/DK/DBF/");
            EXPECT_FALSE(uploadtest::fileExists(road.dir.path() + "/DK/DBF/DBF01.DB0"));
            EXPECT_FALSE(uploadtest::fileExists(second + "/DK/DBF/DBF01.DB0"));
        }
    }
}

// The system may keep the terminal's card mounted once it showed it: the
// terminal line (the device's port) that wrote it takes it again, the card
// as its last exchange left it, when no disk appears after "OPSD": on the
// same device, and on a device opened again on the same port after Close,
// for uploads and downloads alike. Another disk with DK/DBF mounted beside it
// changes nothing. A driver loaded anew has used no card: it refuses the
// disks by name and says what to do.
TEST(UploadHost, ACardThatStaysMountedIsTheCardOfTheTerminalLineThatUsedIt) {
    Road road(Road::Card);
    uploadtest::makeCard(road.dir.path());
    road.terminal.modify([](sim::TerminalState& s) { s.cardStaysMounted = true; });
    uploadtest::TempDir others;
    const std::string other = others.path() + "/other";
    ::mkdir(other.c_str(), 0755);
    const std::string otherFolder = uploadtest::makeCard(other);
    const std::string cardFolder = road.dir.path() + "/DK/DBF/";
    {
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        host.library.testHook("card-waits", "0 1");
        ASSERT_TRUE(host.setNumber(u"DBSrc", 1));
        long id = host.open();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"last")) << host.lastError().utf8();
        ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(10, 12, name), u"last")) << host.lastError().utf8();
        EXPECT_EQ(road.cardRecords(), (std::vector<std::string>{stored(10), stored(11)}));
        EXPECT_EQ(road.terminal.snapshot().usbDiskSwitches, 2);
        ASSERT_TRUE(host.close(id));

        // Opened again on the same port: the card is the line's.
        id = host.open();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(20, 22, name), u"last")) << host.lastError().utf8();
        EXPECT_EQ(road.cardRecords(), (std::vector<std::string>{stored(20), stored(21)}));
        ASSERT_TRUE(host.close(id));

        // Another disk with DK/DBF mounted beside it, listed first.
        const std::string table = road.mountTable();
        uploadtest::writeText(table + ".new", "/dev/sdy1 " + other + " vfat rw 0 0\n" +
                                                  uploadtest::readText(table));
        ASSERT_EQ(std::rename((table + ".new").c_str(), table.c_str()), 0);
        id = host.open();
        ASSERT_GT(id, 0);
        const testhost::CallResult download = host.call(
            u"DownloadTable", {testhost::HostValue::i4(static_cast<int32_t>(id)), testhost::HostValue::empty()});
        ASSERT_TRUE(download.result.flag) << host.lastError().utf8();
        EXPECT_EQ(tableRecords(download.params[1].bytes), (std::vector<std::string>{downloaded(20), downloaded(21)}));
        EXPECT_EQ(road.terminal.snapshot().usbDiskSwitches, 4);
        ASSERT_TRUE(host.close(id));
    }
    EXPECT_FALSE(uploadtest::fileExists(otherFolder + "DBF01.DB0"));

    // The library loaded anew: its driver has used no card yet.
    TamselSession another(TAMSEL_PATH);
    road.configure(another);
    another.library.testHook("card-waits", "0 1");
    const long id = another.open();
    ASSERT_GT(id, 0);
    EXPECT_FALSE(another.upload(id, uploadtest::goodsXml(30, 31, name), u"last"));
    EXPECT_EQ(another.lastError().code, 928);
    EXPECT_EQ(another.lastError().utf8(), cardNotShown(otherFolder + ", " + cardFolder));
    EXPECT_EQ(road.cardRecords(), (std::vector<std::string>{stored(20), stored(21)}));
}

// A card is known by what it holds, not by its folder alone. The card a
// terminal line used is taken out, and another card (the same label: the
// same mount point) comes up in its place and stays: no exchange of that
// line takes it for its own, neither a download, a download to a file nor
// an upload; the other card keeps its files. Taken out and shown after
// "OPSD", it is the terminal's card.
TEST(UploadHost, AnotherCardInThePlaceOfTheCardUsedLastIsNotTaken) {
    Road road(Road::Card);
    const std::string folder = uploadtest::makeCard(road.dir.path());
    road.terminal.modify([](sim::TerminalState& s) { s.cardStaysMounted = true; });
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    host.library.testHook("card-waits", "0 1");
    ASSERT_TRUE(host.setNumber(u"DBSrc", 1));
    const long id = host.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"last")) << host.lastError().utf8();

    // The other card: a database of its own in the same folder.
    DBFCreator creator("DBF01");
    ASSERT_EQ(creator.createDBF(20), 0);
    ASSERT_EQ(creator.createIndex(1, 0, 13), 1);
    for (const char* record : {"4699999999991;7      ", "4699999999992;8      "})
        ASSERT_EQ(creator.addMember(record, 20), 1);
    const std::vector<uint8_t> otherDb0 = creator.recordImage().bytes(), otherDb1 = creator.indexImage(1).bytes();
    uploadtest::writeText(folder + "DBF01.DB0", std::string(otherDb0.begin(), otherDb0.end()));
    uploadtest::writeText(folder + "DBF01.DB1", std::string(otherDb1.begin(), otherDb1.end()));

    const testhost::CallResult download = host.call(
        u"DownloadTable", {testhost::HostValue::i4(static_cast<int32_t>(id)), testhost::HostValue::empty()});
    EXPECT_FALSE(download.result.flag) << (download.params.size() > 1 ? download.params[1].bytes : std::string());
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(), cardNotShown(folder));
    ASSERT_TRUE(host.ok(u"WQTChooseWQT", {testhost::HostValue::i4(static_cast<int32_t>(id))}));
    const std::string out = road.dir.path() + "/db1.txt";
    EXPECT_FALSE(host.ok(u"WQTBaseToFile", {testhost::HostValue::i4(1), testhost::HostValue::string(uploadtest::fromUtf8(out))}));
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_FALSE(uploadtest::fileExists(out));
    EXPECT_FALSE(host.upload(id, uploadtest::goodsXml(10, 12, name), u"last"));
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(), cardNotShown(folder));
    EXPECT_EQ(uploadtest::readBytes(folder + "DBF01.DB0"), otherDb0);
    EXPECT_EQ(uploadtest::readBytes(folder + "DBF01.DB1"), otherDb1);

    // As the text says: the card taken out, and shown after the command.
    uploadtest::writeText(road.mountTable(), "");
    ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(20, 22, name), u"last")) << host.lastError().utf8();
    EXPECT_EQ(road.cardRecords(), (std::vector<std::string>{stored(20), stored(21)}));
}

// Two Q4 terminals A and B of one driver object, database 1 on the SD card of
// each, both cards in the one mount table the driver searches. After A's
// upload its card stays mounted. A card B did not find after its own "OPSD"
// is never B's: an upload to B whose card does not show, and B's downloads
// (the table, the database to a file), fail naming A's card and leave it as
// it was; A takes its own card again; when B's card shows late (after the
// first search) B's goods go onto B's card.
TEST(UploadHost, ACardAnotherDeviceUsedIsNeverTaken) {
    Road a(Road::Card), b(Road::Card);
    const std::string table = a.mountTable();
    const std::string lineA = "/dev/sdz1 " + a.dir.path() + " vfat rw 0 0";
    const std::string lineB = "/dev/sdy1 " + b.dir.path() + " vfat rw 0 0";
    uploadtest::makeCard(a.dir.path());
    uploadtest::makeCard(b.dir.path());
    a.terminal.modify([](sim::TerminalState& s) { s.cardStaysMounted = true; });
    b.terminal.modify([&](sim::TerminalState& s) {
        s.cardMountTable = table;
        s.cardMountLine = lineB;
    });
    TamselSession host(TAMSEL_PATH);
    a.configure(host);
    host.library.testHook("card-waits", "0 1");
    ASSERT_TRUE(host.setNumber(u"DBSrc", 1));
    const long idA = host.open();
    ASSERT_GT(idA, 0);
    ASSERT_TRUE(host.setText(u"COMPort", b.pty.slavePath()));
    const long idB = host.open();
    ASSERT_GT(idB, 0);

    // Each terminal's card shows after its "OPSD" and takes its goods; A's
    // stays mounted, B's is taken out and does not show again.
    ASSERT_TRUE(host.upload(idB, uploadtest::goodsXml(100, 103, name), u"last")) << host.lastError().utf8();
    ASSERT_TRUE(host.upload(idA, uploadtest::goodsXml(0, 3, name), u"last")) << host.lastError().utf8();
    b.terminal.modify([](sim::TerminalState& s) { s.cardMountTable.clear(); });
    uploadtest::writeText(table, lineA + "\n");
    const std::vector<std::string> cardA = expectedRecords(3);
    const std::vector<std::string> cardB = {stored(100), stored(101), stored(102)};
    ASSERT_EQ(a.cardRecords(), cardA);
    ASSERT_EQ(b.cardRecords(), cardB);
    const std::string onlyA = cardNotShown(a.dir.path() + "/DK/DBF/");

    EXPECT_FALSE(host.upload(idB, uploadtest::goodsXml(200, 203, name), u"last"));
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(), onlyA);
    EXPECT_EQ(a.cardRecords(), cardA);

    const testhost::CallResult download = host.call(
        u"DownloadTable", {testhost::HostValue::i4(static_cast<int32_t>(idB)), testhost::HostValue::empty()});
    EXPECT_FALSE(download.result.flag) << (download.params.size() > 1 ? download.params[1].bytes : std::string());
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(), onlyA);
    ASSERT_TRUE(host.ok(u"WQTChooseWQT", {testhost::HostValue::i4(static_cast<int32_t>(idB))}));
    const std::string out = b.dir.path() + "/db1.txt";
    EXPECT_FALSE(host.ok(u"WQTBaseToFile", {testhost::HostValue::i4(1), testhost::HostValue::string(uploadtest::fromUtf8(out))}));
    EXPECT_EQ(host.lastError().code, 928);
    EXPECT_EQ(host.lastError().utf8(), onlyA);
    EXPECT_FALSE(uploadtest::fileExists(out));
    EXPECT_EQ(b.terminal.snapshot().usbDiskSwitches, 4);

    // A's own card, still mounted, is A's.
    ASSERT_TRUE(host.upload(idA, uploadtest::goodsXml(10, 12, name), u"last")) << host.lastError().utf8();
    EXPECT_EQ(a.cardRecords(), (std::vector<std::string>{stored(10), stored(11)}));

    // B's card shows only some time after "OPSD", when the first search has
    // ended: the second search finds it.
    host.library.testHook("card-waits", "0 3");
    const int switches = b.terminal.snapshot().usbDiskSwitches;
    std::thread late([&] {
        for (int i = 0; i < 3000 && b.terminal.snapshot().usbDiskSwitches == switches; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        const std::string part = table + ".new";
        uploadtest::writeText(part, lineA + "\n" + lineB + "\n");
        std::rename(part.c_str(), table.c_str());
    });
    const bool uploaded = host.upload(idB, uploadtest::goodsXml(300, 303, name), u"last");
    late.join();
    ASSERT_TRUE(uploaded) << host.lastError().utf8();
    EXPECT_EQ(b.cardRecords(), (std::vector<std::string>{stored(300), stored(301), stored(302)}));
    EXPECT_EQ(a.cardRecords(), (std::vector<std::string>{stored(10), stored(11)}));
}

// The relay's answer decides a put only when it is the answer to it: the
// relay's magic and the put's command. An answer to another command, or "R"
// and zeros, is a failure (330), never an upload done.
TEST(UploadHost, RelayAnswersThatAreNoAnswerToThePutAreFailures) {
    for (bool otherCommand : {true, false}) {
        SCOPED_TRACE(otherCommand);
        Road road(Road::Relay);
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        const long id = host.open();
        ASSERT_GT(id, 0);
        if (otherCommand) road.relay.setOtherCommand(true);
        else road.relay.setBarePutAnswer(true);
        EXPECT_FALSE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"last"));
        EXPECT_EQ(host.lastError().code, 330);
        EXPECT_EQ(host.lastError().utf8(), "Wrong answer from RDP server");
    }
}

// A last portion that is not readable XML ends the open upload: error 915,
// and the next table is an upload of its own (cleared first, as the settings
// ask), not more records of the one before.
TEST(UploadHost, UnreadableLastPortionEndsTheOpenUpload) {
    Road road(Road::Q4);
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"first"));
    EXPECT_FALSE(host.upload(id, uploadtest::fromUtf8("<Table><Record BarCode=\"x\"></Table>"), u"last"));
    EXPECT_EQ(host.lastError().code, 915);
    const auto commands = road.pty.line().commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "NOVR");

    ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(100, 102, name), u"last")) << host.lastError().utf8();
    EXPECT_EQ(road.records(), (std::vector<std::string>{stored(100), stored(101)}));
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    const char* what;
    Road::Kind road;
    std::function<void(Road&)> fault;
    int records;        // uploaded in two portions
    long code;
    std::wstring text;  // English texts (Russian where the driver has no other)
};

class UploadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UploadErrors, ComeBackThroughGetLastError) {
    const ErrorCase& c = GetParam();
    Road road(c.road);
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0) << host.lastError().utf8();
    c.fault(road);
    EXPECT_FALSE(uploadInPortions(host, id, c.records, 2));
    const uploadtest::LastError error = host.lastError();
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, testhost::fromWide(c.text));
}

using sim::fault;

const ErrorCase kErrorCases[] = {
    {"Q4 record refused in the first portion", Road::Q4,
     [](Road& r) { r.pty.line().addFault(fault(sim::Fault::Err, 1, "NUDB", 7)); }, 10, 7, TerminalErrors::text(7, false)},
    {"Q4 record refused in the last portion", Road::Q4,
     [](Road& r) { r.terminal.modify([](sim::TerminalState& s) { s.freeMemory = 500; }); },  // ERR10 in portion 2
     20, 10, TerminalErrors::text(10, false)},
    {"Q4 transfer broken off", Road::Q4, [](Road& r) { r.pty.line().addFault(fault(sim::Fault::Ovr, 1, "NUDB")); }, 10,
     910, L"Terminal break transmittion"},
    {"Q4 record unanswered", Road::Q4, [](Road& r) { r.pty.line().addFault(fault(sim::Fault::Silence, 1000, "NUDB")); }, 10,
     33, TerminalErrors::text(33, false)},
    {"LAN status 10", Road::Lan, [](Road& r) { r.lan.setForcedStatus(10); }, 10, 403, L"На ТСД не загружена задача"},
    {"LAN status 11", Road::Lan, [](Road& r) { r.lan.setForcedStatus(11); }, 10, 402, L"Ошибка на стороне ТСД"},
    {"LAN status 12", Road::Lan, [](Road& r) { r.lan.setForcedStatus(12); }, 10, 406, L"На ТСД нет такой БД"},
    {"LAN silence", Road::Lan, [](Road& r) { r.lan.setSilent(true); }, 10, 405, L"Нет ответа от терминала"},
    {"LAN answer for another database only", Road::Lan,
     [](Road& r) { r.lan.setFault(sim::LanTerminal::Fault::OtherIndex); }, 10, 405, L"Нет ответа от терминала"},
    {"relay status 7", Road::Relay, [](Road& r) { r.relay.setForcedPutStatus(7); }, 10, 7, TerminalErrors::text(7, false)},
    {"relay status 35", Road::Relay, [](Road& r) { r.relay.setForcedPutStatus(35); }, 10, 35, L"Unknown error"},
    {"SD terminal silent", Road::Card, [](Road& r) { r.pty.line().addFault(fault(sim::Fault::Silence, 1000, "PING")); },
     10, 912, L"Terminal not found"},
    {"SD card not mounted", Road::Card, [](Road&) {}, 10, 920, L"SD card not found"},
};

std::string errorName(const ::testing::TestParamInfo<ErrorCase>& param) {
    std::string n;
    for (const char* p = param.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}
INSTANTIATE_TEST_SUITE_P(EveryRoad, UploadErrors, ::testing::ValuesIn(kErrorCases), errorName);

TEST(UploadHost, MissingDeviceMalformedXmlAndEmptyTable) {
    Road road(Road::Lan);
    TamselSession host(TAMSEL_PATH, u"ru_RU");
    road.configure(host);
    EXPECT_FALSE(host.upload(42, uploadtest::goodsXml(0, 1, name), u"last"));
    EXPECT_EQ(host.lastError().code, 909);
    EXPECT_EQ(host.lastError().text, uploadtest::fromUtf8("Устройство не найдено или не подключено"));

    const long id = host.open();
    ASSERT_GT(id, 0);
    for (const char* bad : {"<Table><Record BarCode=\"1\"></Table>", "just text", ""}) {
        EXPECT_FALSE(host.upload(id, uploadtest::fromUtf8(bad), u"last")) << bad;
        EXPECT_EQ(host.lastError().code, 915) << bad;
        EXPECT_NE(host.lastError().utf8().find("Ошибка в XML таблицы товаров"), std::string::npos) << bad;
    }
    EXPECT_TRUE(road.lan.requests().empty());  // nothing was sent

    // A non-final portion with no record is accepted and sends nothing.
    EXPECT_TRUE(host.upload(id, u"<Table/>", u"first"));
    // "Last" differs from "last": still not the final portion.
    EXPECT_TRUE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"Last"));
    EXPECT_TRUE(road.lan.requests().empty());
    EXPECT_TRUE(host.upload(id, uploadtest::goodsXml(3, 5, name), u"last"));
    EXPECT_EQ(road.records(), expectedRecords(5));
}

// A goods table nested ten thousand levels deep, uploaded from a host thread
// with a stack of 256 KiB: refused as unreadable XML (the depth in the
// text), nothing sent, and the next table goes through.
TEST(UploadHost, DeeplyNestedGoodsXmlIsRefusedOnASmallHostStack) {
    Road road(Road::Lan);
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0);
    std::string deep = "<Table>";
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    bool refused = false;
    uploadtest::LastError error;
    ASSERT_TRUE(testhost::runOnThread(256 * 1024, [&] {
        refused = !host.upload(id, uploadtest::fromUtf8(deep), u"last");
        error = host.lastError();
    }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(error.code, 915);
    EXPECT_EQ(error.utf8(), "Goods table XML error: elements nested deeper than 16 levels (52)");
    EXPECT_TRUE(road.lan.requests().empty());
    EXPECT_TRUE(host.upload(id, uploadtest::goodsXml(0, 2, name), u"last")) << host.lastError().utf8();
    EXPECT_EQ(road.records(), expectedRecords(2));
}

TEST(UploadHost, ClearTable) {
    Road road(Road::Q4);
    road.terminal.modify([](sim::TerminalState& s) { s.databases[1].records = {"a;b"}; });
    TamselSession host(TAMSEL_PATH);
    road.configure(host);
    const long id = host.open();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(host.ok(u"ClearTable", {testhost::HostValue::i4(static_cast<int32_t>(id))}));
    EXPECT_TRUE(road.records().empty());
    EXPECT_FALSE(host.ok(u"ClearTable", {testhost::HostValue::i4(77)}));
    EXPECT_EQ(host.lastError().code, 77);
}

// ---------------------------------------------------------------- text-file uploads

TEST(UploadHost, FileToBaseOnEveryRoad) {
    uploadtest::TempDir files;
    const std::string path = files.path() + "/goods.txt";
    uploadtest::writeText(path, "1;one;1.00;1\n2;two;2.00;2\n");
    for (Road::Kind kind : {Road::Q4, Road::Lan, Road::Relay, Road::Card}) {
        Road road(kind);
        if (kind == Road::Card) uploadtest::makeCard(road.dir.path());
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        const long id = host.open();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(host.ok(u"WQTChooseWQT", {testhost::HostValue::i4(static_cast<int32_t>(id))}));
        EXPECT_TRUE(host.ok(u"WQTFileToBase", {testhost::HostValue::i4(1), uploadtest::HostValue::string(uploadtest::u16(path))}))
            << kind << " " << host.lastError().utf8();
        if (kind == Road::Card) {
            EXPECT_EQ(road.cardRecords(), (std::vector<std::string>{"1;one;1.00;1", "2;two;2.00;2"}));
        } else {
            EXPECT_EQ(road.records(), (std::vector<std::string>{"1;one;1.00;1", "2;two;2.00;2"})) << kind;
        }
        // A missing file is an error, and nothing reaches the terminal.
        EXPECT_FALSE(host.ok(u"WQTFileToBaseUpd",
                             {testhost::HostValue::i4(1), uploadtest::HostValue::string(uploadtest::u16(path + ".none"))}));
        EXPECT_EQ(host.lastError().code, 919);
    }
}

// A LAN terminal opened with WQTLanConnect has its records' fields apart as
// one that Open makes: the settings' delimiter separates the fields of the
// goods that UploadTable sends (the terminal gets each field, not one), and
// counts the fields of a text file's lines (a line of nine is refused before
// anything of its file is sent).
TEST(UploadHost, ALanTerminalOpenedByWQTLanConnectKeepsTheFieldsApart) {
    Road road(Road::Lan);
    TamselSession host(TAMSEL_PATH);
    host.setFlag(u"EnableDebugLog", false);
    host.setFlag(u"ResizeDataOnUpload", false);
    host.setNumber(u"LANDelimeterDB", ';');
    const testhost::CallResult connected =
        host.call(u"WQTLanConnect", {testhost::HostValue::i4(0), testhost::HostValue::string(u"127.0.0.1"),
                                     testhost::HostValue::i4(road.lan.tcpPort()), testhost::HostValue::i4(-1)});
    ASSERT_TRUE(connected.result.flag) << host.lastError().utf8();
    const long id = static_cast<long>(connected.params.at(3).integer);

    uploadtest::TempDir files;
    const std::string path = files.path() + "/lines.txt";
    const auto fileToBase = [&] {
        return host.ok(u"WQTFileToBase", {testhost::HostValue::i4(1), uploadtest::HostValue::string(uploadtest::u16(path))});
    };
    uploadtest::writeText(path, "a;b\n1;2;3;4;5;6;7;8;9\n");
    EXPECT_FALSE(fileToBase());
    EXPECT_EQ(host.lastError().code, 926);
    EXPECT_EQ(host.lastError().utf8(), "Line 2 of the file holds 9 fields; a terminal record holds at most 8");
    EXPECT_TRUE(road.lan.requests().empty());
    uploadtest::writeText(path, "1;one;1.00;1\n");
    ASSERT_TRUE(fileToBase()) << host.lastError().utf8();

    // The database the file went to is the device's upload target.
    ASSERT_TRUE(host.upload(id, uploadtest::goodsXml(0, 3, name), u"last")) << host.lastError().utf8();
    std::vector<std::string> expected = {"1;one;1.00;1"};
    for (const std::string& record : expectedRecords(3)) expected.push_back(record);
    EXPECT_EQ(road.records(), expected);
}

// A text file's lines reach the terminal as its records, each kept as it
// stands: up to eight fields, empty fields in their places; the CR of a CR LF
// line end is part of the line end on every road, so a CR LF line gives the
// record an LF line gives. A line the terminal could not take whole is
// refused with the error naming it (its number in the file), before anything
// of the file is sent, on every road, and the terminal keeps what it held: a
// line with more fields than a terminal record holds (it would lose the
// rest), and a line with a CR that ends no line (a Q4 command would end at
// it; elsewhere it would be a byte of the last field, or split the record).
// The cases run in order on one terminal per road.
TEST(UploadHost, TextFileLineTheTerminalCannotTakeWholeIsRefusedOnEveryRoad) {
    struct Case {
        const char* what;
        std::string file;
        long code;          // 0: the file is taken
        std::string error;  // of the line refused
    };
    const auto tooMany = [](int line, int fields) {
        return "Line " + std::to_string(line) + " of the file holds " + std::to_string(fields) +
               " fields; a terminal record holds at most 8";
    };
    const auto strayCr = [](int line) {
        return "Line " + std::to_string(line) + " of the file holds a CR that does not end the line (CR LF)";
    };
    // The records the first file gives: on the LAN and through the relay
    // each line as it stands; on the Q4 road its fields up to the last one
    // set; on the card all eight fields, each in its place. Lines 1 and 4
    // end in CR LF, the others in LF.
    const std::string taken = "1;2;3;4;5;6;7;8\r\nk;;;;;;;z\n;b;;;;;;;;;\nm;n;o;p;q;r;s;t;\r\n";
    const std::vector<std::string> asSent = {"1;2;3;4;5;6;7;8", "k;;;;;;;z", ";b;;;;;;;;;", "m;n;o;p;q;r;s;t;"};
    const std::vector<std::string> asFields = {"1;2;3;4;5;6;7;8", "k;;;;;;;z", ";b", "m;n;o;p;q;r;s;t"};
    const std::vector<std::string> onCard = {"1;2;3;4;5;6;7;8", "k;;;;;;;z", ";b;;;;;;", "m;n;o;p;q;r;s;t"};
    const Case cases[] = {
        {"eight fields, empty ones in place and at the end, CR LF and LF line ends", taken, 0, ""},
        {"a ninth field", "a;b\n1;2;3;4;5;6;7;8;9\n", 926, tooMany(2, 9)},
        {"a ninth field behind empty ones", "1;;;;;;;;9\n", 926, tooMany(1, 9)},
        {"blank lines count", "a\n\n\nb;;;;;;;;;;x;\r\n", 926, tooMany(4, 11)},
        {"the last line without its line end", "a\nb\n1;2;3;4;5;6;7;8;9;10", 926, tooMany(3, 10)},
        {"a CR inside a field", "24;Milk;10;2\r\n24;Br\read;20;3\r\n", 925, strayCr(2)},
        {"a CR before the CR LF line end", "a;b\r\r\n", 925, strayCr(1)},
        {"CR line ends without LF", "a;b\rc;d\r", 925, strayCr(1)},
        {"a CR that ends the file", "a;b\r\nc;d\r", 925, strayCr(2)},
    };
    sim::TerminalState state = sim::defaultState();
    state.databases[1].fieldCount = 8;
    state.databases[1].fieldLength = {13, 10, 10, 10, 10, 10, 10, 10};
    uploadtest::TempDir files;
    for (Road::Kind kind : {Road::Q4, Road::Lan, Road::Relay, Road::Card}) {
        Road road(kind, state);
        if (kind == Road::Card) uploadtest::makeCard(road.dir.path());
        TamselSession host(TAMSEL_PATH);
        road.configure(host);
        const long id = host.open();
        ASSERT_GT(id, 0) << kind;
        ASSERT_TRUE(host.ok(u"WQTChooseWQT", {testhost::HostValue::i4(static_cast<int32_t>(id))}));
        const auto stored = [&] { return kind == Road::Card ? road.cardRecords() : road.records(); };
        for (const Case& c : cases) {
            const std::string path = files.path() + "/lines.txt";
            uploadtest::writeText(path, c.file);
            const std::string card = kind == Road::Card ? road.dir.path() + "/DK/DBF/DBF01.DB0" : "";
            const auto cardBefore = card.empty() ? std::vector<uint8_t>() : uploadtest::readBytes(card);
            const std::size_t lanRequests = road.lan.requests().size(), relayRequests = road.relay.lanRequests().size();
            road.pty.line().clearLog();
            const bool ok =
                host.ok(u"WQTFileToBase", {testhost::HostValue::i4(1), uploadtest::HostValue::string(uploadtest::u16(path))});
            const uploadtest::LastError error = host.lastError();
            if (c.code == 0) {
                ASSERT_TRUE(ok) << kind << " " << c.what << ": " << error.utf8();
                EXPECT_EQ(stored(), kind == Road::Card ? onCard : kind == Road::Q4 ? asFields : asSent) << kind;
                continue;
            }
            EXPECT_FALSE(ok) << kind << " " << c.what;
            EXPECT_EQ(error.code, c.code) << kind << " " << c.what;
            EXPECT_EQ(error.utf8(), c.error) << kind << " " << c.what;
            // Nothing of the file went out: the terminal holds what it held.
            EXPECT_EQ(stored(), kind == Road::Card ? onCard : kind == Road::Q4 ? asFields : asSent) << kind << " " << c.what;
            EXPECT_EQ(road.lan.requests().size(), lanRequests) << c.what;
            EXPECT_EQ(road.relay.lanRequests().size(), relayRequests) << c.what;
            for (const std::string& command : road.pty.line().commands()) {
                for (const char* upload : {"SPDB", "NPDB", "NUDB", "OPSD"}) {
                    EXPECT_NE(command.compare(0, 4, upload), 0) << kind << " " << c.what << ": " << command;
                }
            }
            if (!card.empty()) {
                EXPECT_EQ(uploadtest::readBytes(card), cardBefore) << c.what;
            }
        }
        EXPECT_EQ(road.terminal.snapshot().usbDiskSwitches, kind == Road::Card ? 1 : 0);
    }
}

}  // namespace
