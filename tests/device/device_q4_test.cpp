// A Device against the Q4 DOS terminal simulator on a pseudo-terminal: the
// service commands, record transfers, and the exchange under line faults.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "serial/Serial.h"

namespace {

using devtest::fault;
using devtest::kSilentTimeoutMs;
using devtest::kTimeoutMs;
using devtest::SerialRig;
using sim::Fault;

sim::TerminalState stateWithData() {
    sim::TerminalState s = sim::defaultState();
    s.clock = "20240131235958";
    s.serial = "Q4-000123";
    s.freeMemory = 4711;
    s.freeMemorySD = 99000;
    s.databases[1].records = {"4600001;Milk;1;10", "4600002;Bread;2;20"};
    s.databases[2].records = {"1;a;;", "2;b;;", "3;c;;"};
    s.documents[1].records = {"D1;1", "D2;2"};
    s.documents[2].records = {"X;1"};
    return s;
}

TEST(DeviceQ4, OpensAPlainLineAndPings) {
    SerialRig rig;
    ASSERT_TRUE(rig.device.openPort());
    EXPECT_TRUE(rig.device.serialPort().isOpen());
    EXPECT_EQ(rig.device.serialPort().getBaudrate(), 115200u);
    EXPECT_TRUE(rig.device.openPort());  // already open: nothing new
    EXPECT_TRUE(rig.device.ping());
    EXPECT_EQ(rig.device.getTerminalVersion(), 2105);
    // The version is taken once.
    rig.terminal.modify([](sim::TerminalState& s) { s.version = 3000; });
    EXPECT_TRUE(rig.device.ping());
    EXPECT_EQ(rig.device.getTerminalVersion(), 2105);
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"PING", "PING"}));
    EXPECT_TRUE(rig.device.closePort());
    EXPECT_FALSE(rig.device.serialPort().isOpen());
}

TEST(DeviceQ4, ServiceCommandsReturnTheTerminalsValues) {
    SerialRig rig(stateWithData());
    Device& d = rig.device;

    std::string text;
    EXPECT_TRUE(d.getSerialNumber(text));
    EXPECT_EQ(text, "Q4-000123");
    EXPECT_TRUE(d.getTime(text));
    EXPECT_EQ(text, "20240131235958");
    EXPECT_TRUE(d.getDataFileDelimiter(text));
    EXPECT_EQ(text, ";");

    long value = 0;
    EXPECT_TRUE(d.getFreeMemory(value));
    EXPECT_EQ(value, 4711);
    EXPECT_TRUE(d.getFreeMemorySD(value));
    EXPECT_EQ(value, 99000);
    EXPECT_TRUE(d.getRecordCount(2, &value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(d.getDataFileCount(1, &value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(d.checkVersion2());

    EXPECT_TRUE(d.setTime("20250102030405"));
    EXPECT_EQ(rig.terminal.snapshot().clock, "20250102030405");
    EXPECT_TRUE(d.updateTime());
    const std::string clock = rig.terminal.snapshot().clock;
    EXPECT_EQ(clock.size(), 14u);
    EXPECT_EQ(CurrentDateTime().substr(0, 8), clock.substr(0, 8));

    EXPECT_TRUE(d.buzzer(3, 5, 2, 5));
    const auto calls = rig.terminal.snapshot().buzzer;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a * 1000 + calls[0].b * 100 + calls[0].c * 10 + calls[0].d, 3525);

    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"GSNU", "GSYT", "GDDF", "GFMC", "GFMS", "GREC02", "GDFC01",
                                                        "GVER002", "SSYT20250102030405", "SSYT" + clock, "PLBV3525"}));
    EXPECT_EQ(rig.owner.errors, 0);
}

TEST(DeviceQ4, ClearingDatabasesFieldsAndDocuments) {
    SerialRig rig(stateWithData());
    Device& d = rig.device;
    EXPECT_TRUE(d.clearBase(2));
    EXPECT_TRUE(rig.terminal.snapshot().databases[2].records.empty());
    EXPECT_TRUE(d.clearBDField(1, 2));
    EXPECT_EQ(rig.terminal.snapshot().databases[1].records[0], "4600001;;1;10");
    d.setDBDest(101);
    EXPECT_TRUE(d.clearTable());
    EXPECT_TRUE(rig.terminal.snapshot().documents[1].records.empty());
    d.setDBDest(1);
    EXPECT_TRUE(d.clearTable());
    EXPECT_TRUE(rig.terminal.snapshot().databases[1].records.empty());
    EXPECT_TRUE(d.clearDoc(2));
    EXPECT_TRUE(rig.terminal.snapshot().documents[2].records.empty());
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"CLDB02", "CDBF012", "CLDF01", "CLDB01", "CLDF02"}));

    // Refusals carry the terminal's error.
    EXPECT_FALSE(d.clearDoc(9));
    EXPECT_EQ(rig.owner.lastCode, 3);
    EXPECT_EQ(rig.owner.lastEnglish, L"Document not found");
    EXPECT_FALSE(d.clearBDField(1, 1));
    EXPECT_EQ(rig.owner.lastCode, 21);
    EXPECT_EQ(rig.owner.lastRussian, L"Ключевое поле очистить нельзя");
}

TEST(DeviceQ4, CardLocationFollowsTheDatabaseAskedAbout) {
    sim::TerminalState state = sim::defaultState();
    state.databases[1].onSD = true;
    SerialRig rig(state);
    Device& d = rig.device;
    EXPECT_TRUE(d.isDBOnSD(1));
    EXPECT_TRUE(d.usesDBOnSD());
    // The next database lives in the terminal's memory: the card flag of the
    // first one must not stick to it.
    EXPECT_FALSE(d.isDBOnSD(2));
    EXPECT_FALSE(d.usesDBOnSD());
    EXPECT_TRUE(d.isDBOnSD(1));
}

TEST(DeviceQ4, DatabaseParameters) {
    SerialRig rig;
    Device& d = rig.device;
    d.setDBDest(1);
    EXPECT_TRUE(d.readDBParams());
    EXPECT_EQ(d.getDBDelimeter(), ";");
    EXPECT_EQ(d.getFDDelimeter(), ";");
    EXPECT_EQ(d.getFieldsCount(), 4u);
    EXPECT_EQ(d.getRecordLength(), 13 + 20 + 8 + 6 + 3);
    EXPECT_FALSE(d.usesDBOnSD());
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"GDDB01", "GDDF", "GFDB01", "GSDB01", "GLDB01"}));

    std::string delimiter;
    EXPECT_TRUE(d.getDBDelimiter(delimiter));  // known: nothing is asked
    EXPECT_EQ(delimiter, ";");
    EXPECT_EQ(rig.commands().size(), 5u);
}

TEST(DeviceQ4, DatabaseOnTheSDCard) {
    sim::TerminalState s = sim::defaultState();
    s.databases[3].onSD = true;
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        SerialRig rig(s);
        rig.device.setIgnoreSD(ignore);
        EXPECT_FALSE(rig.device.isDBOnSD(2));
        EXPECT_EQ(rig.device.isDBOnSD(3), !ignore);
        EXPECT_EQ(rig.device.getDBDest(), 3);
    }
}

TEST(DeviceQ4, DocumentTargetAsksOnlyTheDocumentDelimiter) {
    SerialRig rig;
    rig.device.setDBDest(101);
    EXPECT_FALSE(rig.device.readDBParams());
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"GDDF"}));
    EXPECT_EQ(rig.device.getFDDelimeter(), ";");
}

// A terminal that refuses only the field count or the location, with an
// error or by not knowing the command ("NAK" to every try), still takes
// records: the count is unknown, the database in its memory.
TEST(DeviceQ4, RefusedFieldCountOrLocationStillGivesTheLayout) {
    for (const Fault::Kind kind : {Fault::Err, Fault::Nak}) {
        for (const char* refused : {"GFDB", "GLDB"}) {
            SCOPED_TRACE(refused);
            SCOPED_TRACE(kind == Fault::Err ? "ERR" : "NAK");
            sim::TerminalState s = sim::defaultState();
            s.databases[1].onSD = true;
            SerialRig rig(s);
            rig.pty.line().addFault(fault(kind, kind == Fault::Err ? 1 : 1000, refused, 2));
            rig.device.setDBDest(1);
            EXPECT_TRUE(rig.device.readDBParams());
            EXPECT_EQ(rig.owner.errors, 0);
            EXPECT_EQ(rig.device.getDBDelimeter(), ";");
            EXPECT_EQ(rig.device.getRecordLength(), 13 + 20 + 8 + 6 + 3);
            if (std::string(refused) == "GLDB") {
                EXPECT_FALSE(rig.device.usesDBOnSD());
                EXPECT_EQ(rig.device.getFieldsCount(), 4u);
            } else {
                EXPECT_TRUE(rig.device.usesDBOnSD());
                EXPECT_EQ(rig.device.getFieldsCount(), 0u);
            }
        }
    }
}

// The layout needs the delimiters and the field sizes, and every command an
// answer: without them the parameters are a failure.
TEST(DeviceQ4, PartialDatabaseParametersAreAFailure) {
    struct Case {
        const char* name;
        Fault f;
        long code;
        long timeoutMs = kTimeoutMs;
    };
    const Case cases[] = {
        {"delimiter refused", fault(Fault::Err, 1, "GDDB", 4), 4},
        {"field sizes refused", fault(Fault::Err, 1, "GSDB", 1), 1},
        // Six silent reads; the commands before it get three reads before
        // they are sent again.
        {"location never answered", fault(Fault::Silence, 10, "GLDB"), 33, 250},
        {"fields count garbled", fault(Fault::BadChecksum, 10, "GFDB"), 33},
        {"field sizes not understood", fault(Fault::Nak, 10, "GSDB"), 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(c.timeoutMs);
        rig.pty.line().addFault(c.f);
        rig.device.setDBDest(1);
        EXPECT_FALSE(rig.device.readDBParams());
        EXPECT_EQ(rig.owner.lastCode, c.code);
        // The other parameters were still read.
        EXPECT_EQ(rig.device.getFDDelimeter(), ";");
    }
}

TEST(DeviceQ4, BusyDeviceRefusesParametersAndPingsWithoutTraffic) {
    SerialRig rig(stateWithData());
    ASSERT_TRUE(rig.device.startReadDB(1));
    EXPECT_TRUE(rig.device.isBusy());
    EXPECT_FALSE(rig.device.readDBParams());
    EXPECT_TRUE(rig.device.ping());
    EXPECT_FALSE(rig.device.startPutDB(1));
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"SGDB01"}));
}

TEST(DeviceQ4, UploadRecordsKeepsColumnsAndSequence) {
    SerialRig rig;
    Device& d = rig.device;
    std::string f[8];
    EXPECT_FALSE(d.putDBRecord("x", "", "", "", "", "", "", "", false));  // no upload open
    EXPECT_TRUE(rig.commands().empty());

    ASSERT_TRUE(d.startPutDB(2));
    EXPECT_TRUE(d.isBusy());
    EXPECT_EQ(d.getDBDest(), 2);
    EXPECT_TRUE(d.putDBRecord("A", "", "C", "", "", "", "", "", false));
    EXPECT_TRUE(d.putDBRecord("B", "b", "", "d", "", "", "", "", false));
    EXPECT_TRUE(d.putDBRecord("", "2", "", "", "", "", "", "", false));
    EXPECT_TRUE(d.stopTransmittion());
    EXPECT_FALSE(d.isBusy());
    EXPECT_EQ(rig.terminal.snapshot().databases[2].records, (std::vector<std::string>{"A;;C", "B;b;;d", ";2"}));

    const auto cmds = rig.commands();
    ASSERT_GE(cmds.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{"SPDB02", "NPDB0A;;C", "NPDB1B;b;;d", "NPDB2;2", "NOVR"}));
}

TEST(DeviceQ4, SequenceDigitWrapsAndRepeatsAfterAFailedRecord) {
    SerialRig rig;
    Device& d = rig.device;
    ASSERT_TRUE(d.startPutDB(1));
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(d.putDBRecord("r" + std::to_string(i), "", "", "", "", "", "", "", false));
    EXPECT_EQ(d.getSequence(), 1u);
    const auto cmds = rig.commands();
    EXPECT_EQ(cmds[cmds.size() - 2], "NPDB9r9");
    EXPECT_EQ(cmds.back(), "NPDB0r10");

    // A record lost on the line is sent again with the same digit.
    rig.pty.line().addFault(fault(Fault::BadChecksum, 1, "NPDB1"));
    ASSERT_TRUE(d.putDBRecord("again", "", "", "", "", "", "", "", false));
    const auto after = rig.commands();
    EXPECT_EQ(after[after.size() - 2], "NPDB1again");
    EXPECT_EQ(after.back(), "NPDB1again");
    EXPECT_EQ(d.getSequence(), 2u);
    EXPECT_EQ(rig.terminal.snapshot().databases[1].records.size(), 12u);
}

TEST(DeviceQ4, RecordRefusalsEndTheUpload) {
    struct Case {
        const char* name;
        Fault f;
        long code;
        const wchar_t* english;
        const wchar_t* russian;
    };
    const Case cases[] = {
        {"terminal error", fault(Fault::Err, 1, "NPDB", 7), 7, L"Field size more than specified in the task",
         L"Размер поля больше, чем задано в задаче"},
        {"terminal breaks off", fault(Fault::Ovr, 1, "NPDB"), 910, L"Terminal break transmittion",
         L"Терминал отменил передачу"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        ASSERT_TRUE(rig.device.startPutDB(1));
        rig.pty.line().addFault(c.f);
        EXPECT_FALSE(rig.device.putDBRecord("A", "B", "", "", "", "", "", "", false));
        EXPECT_FALSE(rig.device.isBusy());
        EXPECT_EQ(rig.owner.lastCode, c.code);
        EXPECT_EQ(rig.owner.lastEnglish, c.english);
        EXPECT_EQ(rig.owner.lastRussian, c.russian);
    }
}

TEST(DeviceQ4, ReadDatabaseAndDocumentRecordByRecord) {
    SerialRig rig(stateWithData());
    Device& d = rig.device;
    std::string record = "stale";
    EXPECT_FALSE(d.readRecordBD(record));  // no read open

    ASSERT_TRUE(d.startReadDB(1));
    EXPECT_EQ(d.getDBSrc(), 1);
    std::vector<std::string> got;
    for (int i = 0; i < 10 && d.readRecordBD(record); ++i) got.push_back(record);
    EXPECT_EQ(got, (std::vector<std::string>{"4600001;Milk;1;10", "4600002;Bread;2;20"}));
    EXPECT_FALSE(d.isBusy());  // "OVR": the read is over, and readRecordBD says false
    EXPECT_EQ(record, "");

    ASSERT_TRUE(d.startReadFile(1));
    EXPECT_EQ(d.getDBSrc(), 1);
    got.clear();
    for (int i = 0; i < 10 && d.isBusy(); ++i) {
        ASSERT_TRUE(d.readRecordFile(record));
        if (d.isBusy()) got.push_back(record);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"D1;1", "D2;2"}));
    EXPECT_FALSE(d.isBusy());  // "OVR" of a document is its normal end
}

TEST(DeviceQ4, DocumentReadRefusedEndsTheRead) {
    SerialRig rig(stateWithData());
    ASSERT_TRUE(rig.device.startReadFile(1));
    rig.pty.line().addFault(fault(Fault::Err, 1, "NGDF", 12));
    std::string record;
    EXPECT_FALSE(rig.device.readRecordFile(record));
    EXPECT_FALSE(rig.device.isBusy());
    EXPECT_EQ(rig.owner.lastCode, 12);
    EXPECT_EQ(rig.owner.lastEnglish, L"Broken record sequence");
}

// Faults on the line: which are sent again, and which end in an error.
TEST(DeviceQ4, LineFaultsOnPing) {
    struct Case {
        const char* name;
        Fault f;
        bool result;
        std::size_t pings;  // PING commands the terminal saw
        long code;
        const wchar_t* english;
        const wchar_t* russian;
        long timeoutMs = kTimeoutMs;
    };
    const Case cases[] = {
        {"NAK is sent again", fault(Fault::Nak, 1), true, 2, 0, L"", L""},
        {"bad answer checksum is sent again", fault(Fault::BadChecksum, 1), true, 2, 0, L"", L""},
        {"ERR13 is sent again", fault(Fault::Err, 1, "", 13), true, 2, 0, L"", L""},
        // The noise's read ends only at its time-out.
        {"noise without CR is sent again", fault(Fault::Garbage, 1), true, 2, 0, L"", L"", 250},
        {"silence: one write, five reads", fault(Fault::Silence, 1), false, 1, 33, L"No answer from terminal",
         L"Нет ответа от терминала", kSilentTimeoutMs},
        {"NAK forever is bounded", fault(Fault::Nak, 1000), false, 5, 33, L"No answer from terminal",
         L"Нет ответа от терминала"},
        {"ERR13 forever is bounded", fault(Fault::Err, 1000, "", 13), false, 5, 33, L"No answer from terminal",
         L"Нет ответа от терминала"},
        {"terminal error", fault(Fault::Err, 1, "", 4), false, 1, 4, L"Wrong data base number (01..10)",
         L"Неверный диапазон номера БД (01..10)"},
        {"error beyond the table", fault(Fault::Err, 1, "", 47), false, 1, 47, L"Unknown error",
         L"Ошибка не обработана"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(c.timeoutMs);
        rig.pty.line().addFault(c.f);
        EXPECT_EQ(rig.device.ping(), c.result);
        EXPECT_EQ(rig.commands(c.pings).size(), c.pings);
        EXPECT_EQ(rig.owner.lastCode, c.code);
        EXPECT_EQ(rig.owner.lastEnglish, c.english);
        EXPECT_EQ(rig.owner.lastRussian, c.russian);
    }
}

TEST(DeviceQ4, SilenceIsOutlastedByTheResendSchedule) {
    // Twenty silent reads; the answer to the command sent again has as many.
    SerialRig rig(50);
    rig.pty.line().addFault(fault(Fault::Silence, 1, "GSNU"));
    std::string serial;
    EXPECT_TRUE(rig.device.getSerialNumber(serial));  // resent after the 20th silent read
    EXPECT_EQ(serial, "Q4SIM0000001");
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"GSNU", "GSNU"}));
}

// "OVR" to a query or a parameter read names no command: it is no answer to
// take, but the send it answered owes nothing more, so the command goes
// again at once instead of after a silence; its reads are kept for the
// answers to come. The terminal answers "OVR" to the first sends, then the
// value.
TEST(DeviceQ4, AnOverToAQueryAnswersItsSend) {
    const struct {
        const char* command;
        int overs;  // as many as the command's reads cover in silences before it is sent again
        long timeoutMs;
    } cases[] = {
        {"GFDB01", 2, kTimeoutMs},  // six reads, sent again after three silent ones
        {"GLDB01", 2, kTimeoutMs},
        {"GSNU", 5, 100},  // a hundred reads, sent again after twenty silent ones
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        sim::TerminalState s = stateWithData();
        s.databases[1].onSD = true;
        SerialRig rig(s, c.timeoutMs);
        rig.pty.line().addFault(fault(Fault::Ovr, c.overs, c.command));
        if (std::string(c.command) == "GSNU") {
            std::string serial;
            EXPECT_TRUE(rig.device.getSerialNumber(serial));
            EXPECT_EQ(serial, "Q4-000123");
        } else {
            rig.device.setDBDest(1);
            EXPECT_TRUE(rig.device.readDBParams());
            EXPECT_EQ(rig.device.getFieldsCount(), 4u);
            EXPECT_TRUE(rig.device.usesDBOnSD());
        }
        EXPECT_EQ(rig.owner.errors, 0);
        const auto commands = rig.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), c.command), c.overs + 1);
    }
}

// A slow terminal answers every send of a command it was asked again: the
// answer owed to the second send is not the next command's.
TEST(DeviceQ4, LateAnswersToACommandSentAgainAreNotTakenForTheNext) {
    // Reads of 20 ms: the command goes again after 400 ms of silence; the
    // terminal answers the first send after 500 ms, the second 300 ms later.
    SerialRig rig(20);
    rig.pty.line().addFault(fault(Fault::Late, 1, "GSNU", 500));
    rig.pty.line().addFault(fault(Fault::Late, 1, "GSNU", 300));
    std::string serial;
    EXPECT_TRUE(rig.device.getSerialNumber(serial));
    EXPECT_EQ(serial, "Q4SIM0000001");
    long memory = 0;
    EXPECT_TRUE(rig.device.getFreeMemory(memory));
    EXPECT_EQ(memory, 524288);
    EXPECT_EQ(rig.commands(3), (std::vector<std::string>{"GSNU", "GSNU", "GFMC"}));
}

// The same for the record commands. A record read's answer shows its command
// and sequence digit: the next record's command tells the owed answer apart,
// and any other command reads it off first. A record put is answered "ACK"
// alone: its owed answer is read off before the next command, whatever it is.
TEST(DeviceQ4, LateAnswersToARecordCommandSentAgainAreNotTakenForTheNext) {
    {
        SCOPED_TRACE("record read, then another command, then the next record");
        SerialRig rig(stateWithData(), 20);
        ASSERT_TRUE(rig.device.startReadDB(1));
        rig.pty.line().addFault(fault(Fault::Late, 1, "NGDB0", 500));
        rig.pty.line().addFault(fault(Fault::Late, 1, "NGDB0", 200));
        std::string record;
        ASSERT_TRUE(rig.device.readRecordBD(record));
        EXPECT_EQ(record, "4600001;Milk;1;10");
        std::string serial;
        EXPECT_TRUE(rig.device.getSerialNumber(serial));
        EXPECT_EQ(serial, "Q4-000123");
        ASSERT_TRUE(rig.device.readRecordBD(record));
        EXPECT_EQ(record, "4600002;Bread;2;20");
        EXPECT_FALSE(rig.device.readRecordBD(record));  // "OVR"
        EXPECT_FALSE(rig.device.isBusy());
    }
    {
        SCOPED_TRACE("record read, then the line closed and opened again");
        SerialRig rig(stateWithData(), 20);
        ASSERT_TRUE(rig.device.startReadDB(1));
        rig.pty.line().addFault(fault(Fault::Late, 1, "NGDB0", 500));
        rig.pty.line().addFault(fault(Fault::Late, 1, "NGDB0", 200));
        std::string record;
        ASSERT_TRUE(rig.device.readRecordBD(record));
        EXPECT_EQ(record, "4600001;Milk;1;10");
        rig.device.closePort();
        std::string serial;
        EXPECT_TRUE(rig.device.getSerialNumber(serial));
        EXPECT_EQ(serial, "Q4-000123");
    }
    {
        SCOPED_TRACE("record put, then the next record");
        SerialRig rig(stateWithData(), 20);
        ASSERT_TRUE(rig.device.startPutDB(3));
        rig.pty.line().addFault(fault(Fault::Late, 1, "NPDB0", 500));
        rig.pty.line().addFault(fault(Fault::Late, 1, "NPDB0", 200));
        rig.pty.line().addFault(fault(Fault::Err, 1, "NPDB1", 7));
        EXPECT_TRUE(rig.device.putDBRecord("1", "a", "", "", "", "", "", "", false));
        // Taken for this record's, the owed "ACK" would hide its refusal.
        EXPECT_FALSE(rig.device.putDBRecord("2", "b", "", "", "", "", "", "", false));
        EXPECT_EQ(rig.owner.lastCode, 7);
        EXPECT_FALSE(rig.device.isBusy());
        EXPECT_EQ(rig.terminal.snapshot().databases[3].records, (std::vector<std::string>{"1;a"}));
    }
}

TEST(DeviceQ4, ErrorsOfValueCommands) {
    SerialRig rig;
    Device& d = rig.device;

    rig.pty.line().addFault(fault(Fault::Err, 1, "GREC05", 4));
    long count = 99;
    EXPECT_FALSE(d.getRecordCount(5, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rig.owner.lastCode, 4);
    EXPECT_EQ(rig.owner.lastEnglish, L"Wrong data base number (01..10)");

    rig.terminal.modify([](sim::TerminalState& s) { s.freeMemorySD = -1; });  // no SD card: ERR18
    long memory = 0;
    EXPECT_FALSE(d.getFreeMemorySD(memory));
    EXPECT_EQ(memory, -18);
    EXPECT_EQ(rig.owner.lastRussian, L"SD-карта отсутствует в терминале");

    {
        SerialRig silent(kSilentTimeoutMs);
        silent.pty.line().addFault(fault(Fault::Silence, 100, "GFMC"));
        EXPECT_FALSE(silent.device.getFreeMemory(memory));
        EXPECT_EQ(memory, -200);
        EXPECT_EQ(silent.owner.lastCode, 33);
    }

    rig.pty.line().addFault(fault(Fault::Err, 1, "GSNU", 10));
    std::string serial = "stale";
    EXPECT_FALSE(d.getSerialNumber(serial));
    EXPECT_EQ(serial, "");
    EXPECT_EQ(rig.owner.lastCode, 10);

    rig.terminal.modify([](sim::TerminalState& s) { s.protocolVersion = 3; });
    EXPECT_FALSE(d.checkVersion2());
    EXPECT_EQ(rig.owner.lastCode, 31);
    EXPECT_EQ(rig.owner.lastEnglish, L"Firmware version more");
}

TEST(DeviceQ4, PortErrorsOnOpen) {
    {
        SerialRig rig;
        rig.device.setPort("/nonexistent/ttyQ4", 115200, devtest::kTimeoutMs);
        EXPECT_FALSE(rig.device.openPort());
        EXPECT_EQ(rig.owner.lastCode, 2);
        EXPECT_EQ(rig.owner.lastEnglish, L"Unknown error opening the serial port : 2");
        EXPECT_EQ(rig.owner.lastRussian, rig.owner.lastEnglish);
    }
    {
        // A second connection on a line that is already held.
        SerialRig rig;
        ASSERT_TRUE(rig.device.openPort());
        devtest::RecordingOwner other;
        Device second;
        second.setOwner(&other);
        second.setPort(rig.pty.slavePath(), 115200, devtest::kTimeoutMs);
        EXPECT_FALSE(second.openPort());
        EXPECT_EQ(other.lastCode, 5);
        EXPECT_EQ(other.lastEnglish, L"The port is already open or in use by another application");
        EXPECT_EQ(other.lastRussian, L"Порт уже открыт или занят другим приложением");
    }
}

TEST(DeviceQ4, ConnectionAttemptsBeforeACommand) {
    SerialRig rig;
    // A line that comes up at once: the command goes out and the count drops to 1.
    rig.device.setConnectRetries(2);
    EXPECT_TRUE(rig.device.ping());
    EXPECT_EQ(rig.device.getConnectRetries(), 1);

    // A line that never comes up: the error of the last attempt.
    rig.device.closePort();
    rig.device.setPort("/nonexistent/ttyQ4", 115200, devtest::kTimeoutMs);
    rig.device.setConnectRetries(2);
    EXPECT_FALSE(rig.device.ping());
    EXPECT_EQ(rig.owner.lastCode, 2);
    EXPECT_EQ(rig.device.getConnectRetries(), 2);
}

}  // namespace
