// The C exports over the WQT host methods where the two meet: field lengths
// of the database the caller names, a silent terminal's database location,
// the refusal of DOS-only calls on a LAN terminal, which is an error, the
// lines of a text file uploaded to a Q4 and a LAN terminal, and the end of a
// reading and the calls after it with a terminal in an IR cradle.
// The exports are compiled into this program; the driver object is the one
// of this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CradlePortImpl.h"
#include "LanTerminal.h"
#include "PtyTerminal.h"
#include "ScratchFile.h"
#include "SimTerminal.h"
#include "addin/AddInManager.h"
#include "driver/device/Device.h"
#include "driver/host/Tamsel.h"
#include "driver/host/include/tamsel_wqt.h"
#include "serial/Serial.h"

namespace {

constexpr int kUntouched = -7;

sim::TerminalState twoLayouts() {
    sim::TerminalState state = sim::defaultState();
    state.databases[2].fieldCount = 3;
    state.databases[2].fieldLength = {{10, 5, 7, 0, 0, 0, 0, 0}};
    return state;
}

// WQTFileToBase: a line ends at LF and the CR of a CR LF line end is part of
// the line end, so both files give the same records; a line with any other
// CR is refused by its number before anything is sent.
void expectTextFileLines(sim::Terminal& terminal) {
    tamtest::ScratchFile file("wqt_lines");
    file.write("1;one;1.00;1\r\n2;two;2.00;2\r\n");
    ASSERT_EQ(WQTFileToBase(1, file.path.c_str()), 0);
    const std::vector<std::string> records = {"1;one;1.00;1", "2;two;2.00;2"};
    EXPECT_EQ(terminal.snapshot().databases[1].records, records);
    terminal.modify([](sim::TerminalState& s) { s.databases[1].records.clear(); });
    file.write("1;one;1.00;1\n2;two;2.00;2\n");
    ASSERT_EQ(WQTFileToBase(1, file.path.c_str()), 0);
    EXPECT_EQ(terminal.snapshot().databases[1].records, records);

    file.write("24;Milk;10;2\r\n24;Br\read;20;3\r\n");
    EXPECT_EQ(WQTFileToBase(1, file.path.c_str()), -925);
    char text[WQT_MAX_TEXT] = {};
    EXPECT_EQ(WQTGetError(text), -925);
    EXPECT_EQ(std::string(text), "Line 2 of the file holds a CR that does not end the line (CR LF)");
    EXPECT_EQ(terminal.snapshot().databases[1].records, records);
}

// ---------------------------------------------------------------- the terminal's delimiter

// A database and a document whose records carry the delimiter a row gives,
// as the terminal reports it ("GDDB", "GDDF"): one character, or more (";;",
// whose fields end only at the whole text: a lone ';' is a byte of a field).
// Every record is given as its fields: an empty field between two
// delimiters keeps its place, and a record of eight fields is no wider than
// a read by fields takes.
struct DelimiterRow {
    const char* what;
    std::string delimiter;
    std::vector<std::vector<std::string>> database;
    std::vector<std::vector<std::string>> document;
};

std::vector<DelimiterRow> delimiterRows() {
    return {
        {"one character", ";",
         {{"4600001", "", "Milk", "10"}, {"1", "2", "3", "4", "5", "6", "7", "8"}, {"", "Tea\tgreen", "2"}},
         {{"4600001", "", "3"}, {"D2", "5"}}},
        {"TAB", "\t",
         {{"4600001", "", "Milk", "10"}, {"1", "2", "3", "4", "5", "6", "7", "8"}, {"", "Tea; green", "2"}},
         {{"4600001", "", "3"}, {"D2", "5"}}},
        {"two characters", ";;",
         {{"4600001", "", "Milk", "10"}, {"1", "2", "3", "4", "5", "6", "7", "8"}, {"", "Tea; green", "2"}},
         {{"4600001", "", "3"}, {"D;2", "5"}}},
    };
}

// The text file of these records, their fields joined by the delimiter.
std::string fileOf(const std::vector<std::vector<std::string>>& records, const std::string& delimiter) {
    std::vector<std::string> lines;
    for (const auto& r : records) lines.push_back(sim::joinFields(r, delimiter));
    return sim::joinLines(lines);
}

// Reads every record of the reading just started, by fields (narrow or W),
// to the end of data.
std::vector<std::vector<std::string>> readFields(bool document, bool wide) {
    std::vector<std::vector<std::string>> records;
    for (int guard = 0; guard < 10; ++guard) {
        std::vector<std::string> fields(WQT_FIELDS);
        long r = 0;
        if (wide) {
            static wchar_t w[WQT_FIELDS][WQT_MAX_TEXT];
            std::memset(w, 0, sizeof w);
            r = (document ? WQTReadDataW : WQTReadRecordW)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
            for (int i = 0; i < WQT_FIELDS; ++i)
                for (const wchar_t* c = w[i]; *c != 0; ++c) fields[i].push_back(static_cast<char>(*c));
        } else {
            static char n[WQT_FIELDS][WQT_MAX_TEXT];
            std::memset(n, 0, sizeof n);
            r = (document ? WQTReadData : WQTReadRecord)(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
            for (int i = 0; i < WQT_FIELDS; ++i) fields[i] = n[i];
        }
        if (r != 0) {
            EXPECT_EQ(r, -WQT_ERROR_END_OF_DATA);
            break;
        }
        while (!fields.empty() && fields.back().empty()) fields.pop_back();
        records.push_back(fields);
    }
    return records;
}

// The document's records as lines (WQTReadDataEx, narrow or W).
std::vector<std::string> readLines(bool wide) {
    std::vector<std::string> lines;
    for (int guard = 0; guard < 10; ++guard) {
        std::string line;
        long r = 0;
        if (wide) {
            static wchar_t w[WQT_MAX_TEXT];
            r = WQTReadDataExW(w);
            for (const wchar_t* c = w; r == 0 && *c != 0; ++c) line.push_back(static_cast<char>(*c));
        } else {
            static char n[WQT_MAX_TEXT];
            r = WQTReadDataEx(n);
            if (r == 0) line = n;
        }
        if (r != 0) {
            EXPECT_EQ(r, -WQT_ERROR_END_OF_DATA);
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

// Each row through the terminal given (on a line of its own or in an IR
// cradle): the reads by fields give every field in its place, the document's
// line reads and WQTDocToFile the records as the terminal holds them, WQTBaseToFile one
// line per record with the delimiter once between two fields, and that file
// uploaded to another database of the same delimiter gives its records back.
void expectEveryDelimiter(sim::Terminal& terminal) {
    for (const DelimiterRow& row : delimiterRows()) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> records, documentRecords;
        for (const auto& r : row.database) records.push_back(sim::joinFields(r, row.delimiter));
        for (const auto& r : row.document) documentRecords.push_back(sim::joinFields(r, row.delimiter));
        terminal.modify([&](sim::TerminalState& s) {
            for (int database : {1, 2}) {
                s.databases[database].delimiter = row.delimiter;
                s.databases[database].fieldCount = 8;
                s.databases[database].fieldLength = {{13, 20, 8, 6, 2, 2, 2, 2}};
            }
            s.databases[1].records = records;
            s.databases[2].records.clear();
            s.docDelimiter = row.delimiter;
            s.documents[1].records = documentRecords;
        });
        for (bool document : {false, true}) {
            SCOPED_TRACE(document ? "document" : "database");
            const auto& expected = document ? row.document : row.database;
            const auto start = [document] { return document ? WQTStartReadData(1) : WQTStartReadRecord(1); };
            for (bool wide : {false, true}) {
                SCOPED_TRACE(wide ? "W" : "narrow");
                ASSERT_EQ(start(), 0);
                EXPECT_EQ(readFields(document, wide), expected);
                EXPECT_EQ(WQTFinish(), 0);
                if (!document) continue;
                ASSERT_EQ(start(), 0);
                EXPECT_EQ(readLines(wide), documentRecords);
                EXPECT_EQ(WQTFinish(), 0);
            }
        }
        tamtest::ScratchFile file("wqt_delimiter");
        ASSERT_EQ(WQTBaseToFile(1, file.path.c_str()), 0);
        EXPECT_EQ(file.read(), fileOf(row.database, row.delimiter));
        ASSERT_EQ(WQTFileToBase(2, file.path.c_str()), 0);
        EXPECT_EQ(terminal.snapshot().databases.at(2).records, records);
        ASSERT_EQ(WQTDocToFile(1, file.path.c_str()), 0);
        EXPECT_EQ(file.read(), fileOf(row.document, row.delimiter));
    }
}

class CExports : public ::testing::Test {
protected:
    CExports() : terminal(twoLayouts()), pty(terminal, sim::PtyTerminal::Options{}) { started = pty.start(); }
    void SetUp() override {
        ASSERT_TRUE(started) << pty.error();
        WQTSetLang(1033);
        ASSERT_GT(WQTOpenComStr(pty.slavePath().c_str(), 115200, 0), 0);
    }
    void TearDown() override { WQTCloseCom(); }

    sim::Terminal terminal;
    sim::PtyTerminal pty;
    bool started = false;
};

TEST_F(CExports, FieldLengthsOfTheDatabaseGiven) {
    const struct {
        int database;
        std::vector<int> lengths;
    } cases[] = {
        {2, {10, 5, 7, 0, 0, 0, 0, 0}},
        {1, {13, 20, 8, 6, 0, 0, 0, 0}},
        {2, {10, 5, 7, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        std::vector<int> lengths(WQT_FIELDS, kUntouched);
        EXPECT_EQ(WQTGetFieldsLength(c.database, lengths.data()), 0);
        EXPECT_EQ(lengths, c.lengths);
    }
    // A database the terminal does not have: its error, the array untouched.
    std::vector<int> lengths(WQT_FIELDS, kUntouched);
    EXPECT_EQ(WQTGetFieldsLength(9, lengths.data()), -1);
    EXPECT_EQ(lengths, std::vector<int>(WQT_FIELDS, kUntouched));
}

TEST_F(CExports, BaseLocationOfASilentTerminalIsAFailure) {
    EXPECT_EQ(WQTGetBaseLocation(1), 0);  // in the terminal's memory
    sim::Fault silence;
    silence.kind = sim::Fault::Silence;
    silence.count = 6;
    silence.prefix = "GLDB";
    pty.line().addFault(silence);
    EXPECT_EQ(WQTGetBaseLocation(1), -33);
    pty.line().clearFaults();
    terminal.modify([](sim::TerminalState& s) { s.databases[1].onSD = true; });
    EXPECT_EQ(WQTGetBaseLocation(1), 1);
}

TEST_F(CExports, TextFileLinesEndAtLineFeed) { expectTextFileLines(terminal); }

TEST_F(CExports, RecordsCutAtTheTerminalsDelimiter) { expectEveryDelimiter(terminal); }

// A failure of a DOS terminal's call names its reason: an answer the driver
// cannot take, or a transfer in the way.
TEST_F(CExports, FailuresNameTheirReason) {
    const auto answered = [](sim::Fault::Kind kind, const char* prefix, int number = 0) {
        sim::Fault f;
        f.kind = kind;
        f.prefix = prefix;
        f.number = number;
        return f;
    };
    const auto putRecord = [] { return WQTPutRecord("1", "a", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); };
    const struct {
        const char* what;
        std::vector<sim::Fault> faults;
        long (*before)();  // a call that leaves the device as the row needs it
        long (*call)();
        long result;
        const char* text;
    } cases[] = {
        {"clock set answered OVR", {answered(sim::Fault::Ovr, "SSYT")}, nullptr, [] { return WQTUpdateTime(); }, -404,
         "Unknown answer from terminal"},
        {"free memory answered OVR", {answered(sim::Fault::Ovr, "GFMC")}, nullptr, [] { return WQTGetFreeMemory(); },
         -404, "Unknown answer from terminal"},
        {"ERR without a number", {answered(sim::Fault::Err, "PLBV", 0)}, nullptr,
         [] { return WQTPlayNotification(1, 1, 1, 1); }, -404, "Unknown answer from terminal"},
        {"start of puts with a reading open", {}, [] { return WQTStartReadData(1); },
         [] { return WQTStartPutRecord(3); }, -927, "An exchange with the terminal is open"},
        {"field lengths with a reading open", {}, [] { return WQTStartReadData(1); },
         [] {
             int lengths[WQT_FIELDS] = {};
             return WQTGetFieldsLength(1, lengths);
         },
         -927, "An exchange with the terminal is open"},
        {"put without a start", {}, nullptr, putRecord, -12, "Broken record sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WQTCloseCom();
        ASSERT_GT(WQTOpenComStr(pty.slavePath().c_str(), 115200, 0), 0);
        if (c.before != nullptr) {
            ASSERT_EQ(c.before(), 0);
        }
        for (const sim::Fault& f : c.faults) pty.line().addFault(f);
        EXPECT_EQ(c.call(), c.result);
        char text[WQT_MAX_TEXT] = {};
        EXPECT_EQ(WQTGetError(text), c.result);
        EXPECT_EQ(std::string(text), c.text);
        pty.line().clearFaults();
    }
}

TEST(CExportsLan, TextFileLinesEndAtLineFeed) {
    sim::Terminal terminal;
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();
    WQTSetLang(1033);
    ASSERT_GT(WQTLanConnect(0, "127.0.0.1", lan.tcpPort()), 0);
    expectTextFileLines(terminal);
    EXPECT_EQ(WQTCloseCom(), 0);
}

TEST(CExportsLan, DosOnlyCallsOnALanTerminalFail) {
    sim::Terminal terminal;
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();
    ASSERT_GT(WQTLanConnect(0, "127.0.0.1", lan.tcpPort()), 0);

    std::vector<int> lengths(WQT_FIELDS, kUntouched);
    EXPECT_EQ(WQTGetFreeMemory(), -300);
    EXPECT_EQ(WQTGetFieldsLength(1, lengths.data()), -300);
    EXPECT_EQ(lengths, std::vector<int>(WQT_FIELDS, kUntouched));
    char text[WQT_MAX_TEXT] = {};
    EXPECT_EQ(WQTGetError(text), -300);
    EXPECT_EQ(std::string(text), "\xCD\xE5 \xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF \xE4\xEB\xFF "
                                 "\xE4\xE0\xED\xED\xEE\xE9 \xEC\xEE\xE4\xE5\xEB\xE8 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0");
    // Calls for every model still run.
    EXPECT_EQ(WQTPingWQT(), 0);
    EXPECT_EQ(WQTCloseCom(), 0);
}

// A DOS terminal in an IR cradle (the cradle simulator as the device's
// serial port), made the driver object's current device.
class CradleExports : public ::testing::Test {
protected:
    void SetUp() override {
        rig->terminal.modify([](sim::TerminalState& s) {
            s.docDelimiter = "|";
            s.documents[1].records = {"D1|1", "D2|2"};
            s.databases[1].records = {"4600001;Milk;1;10", "4600002;Bread;2;20"};
        });
        WQTSetLang(1033);  // the driver object exists first: the device reports to it
        auto device = std::make_unique<Device>();
        device->setModel(1);
        device->setPort("CRADLE0", 115200, 100);
        device->setUseIR(true);
        device->setSerialPort(std::make_unique<Serial::Port>(std::make_unique<sim::CradlePortImpl>(rig)));
        ASSERT_TRUE(device->openPort());
        Tamsel* driver = AddInManager::getSingleton().getObject<Tamsel>();
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(WQTChooseWQT(static_cast<int>(driver->addDevice(std::move(device)))), 0);
    }
    void TearDown() override { WQTCloseCom(); }

    std::shared_ptr<sim::CradleRig> rig = std::make_shared<sim::CradleRig>();
};

// The end of a reading fails naming the end and writes nothing, also when the
// terminal's "OVR" came twice; the copy left on the line does not keep the
// next call from finding the cradle.
TEST_F(CradleExports, TheEndOfAReadingAndAnEndGivenTwice) {
    const struct {
        const char* what;
        bool document;
        long (*call)();
        long result;
    } cases[] = {
        {"document, then its count", true, [] { return WQTGetDataCount(1); }, 2},
        {"document, then a put", true, [] { return WQTStartPutRecord(3); }, 0},
        {"database, then a document count", false, [] { return WQTGetDataCount(1); }, 2},
        {"database, then a put", false, [] { return WQTStartPutRecord(3); }, 0},
    };
    char fields[WQT_FIELDS][64];
    const auto read = [&](bool document) {
        std::memset(fields, 'x', sizeof fields);
        return (document ? WQTReadData : WQTReadRecord)(fields[0], fields[1], fields[2], fields[3], fields[4],
                                                        fields[5], fields[6], fields[7]);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.document ? WQTStartReadData(1) : WQTStartReadRecord(1), 0);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(read(c.document), 0) << "record " << i + 1;
        EXPECT_EQ(std::string(fields[0]), c.document ? "D2" : "4600002");

        rig->line.addFault(sim::fault(sim::Fault::Twice, 1, c.document ? "NGDF" : "NGDB"));
        EXPECT_EQ(read(c.document), -WQT_ERROR_END_OF_DATA);
        for (const auto& field : fields)
            EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, 'x'));
        char text[WQT_MAX_TEXT] = {};
        EXPECT_EQ(WQTGetError(text), -WQT_ERROR_END_OF_DATA);
        EXPECT_EQ(std::string(text), "End of data: the terminal ended the transfer of records");

        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(WQTFinish(), 0);
    }
}

TEST_F(CradleExports, RecordsCutAtTheTerminalsDelimiter) { expectEveryDelimiter(rig->terminal); }

}  // namespace
