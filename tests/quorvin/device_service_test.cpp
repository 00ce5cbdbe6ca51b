// The older DOS terminal device: port set-up, the single exchange, the
// service commands and the IR cradle handshake, against the simulated
// terminal on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <termios.h>

#include "DeviceRig.h"
#include "common/Common.h"
#include "include/quorvin.h"
#include "serial/NixSerialPort.h"

using qvtest::DeviceRig;
using qvtest::fault;
using Strings = std::vector<std::string>;

using qvtest::cp1251;

TEST(QuorvinDevice, ServiceCommandsOnTheLine) {
    DeviceRig rig;
    rig.device.setWaitTime(qvtest::kAnswerWaitMs);
    ASSERT_TRUE(rig.open()) << rig.device.getLastError();
    EXPECT_TRUE(rig.device.isEnabled());
    EXPECT_EQ(rig.device.retries(), 4500u / qvtest::kAnswerWaitMs);

    std::string text;
    char state[300] = {};
    EXPECT_EQ(rig.device.pingDevice(), 0);
    EXPECT_EQ(rig.device.retries(), 4500u / qvtest::kAnswerWaitMs);  // restored after the ping
    EXPECT_EQ(rig.device.getFreeMemory(), 524288);
    EXPECT_EQ(rig.device.getSN(text), 0);
    EXPECT_EQ(text, "QV7700123");
    EXPECT_EQ(rig.device.getTime(text), 0);
    EXPECT_EQ(text, "20240102030405");
    EXPECT_EQ(rig.device.updateTime(), 0);
    EXPECT_EQ(rig.device.getCurrentState(state), 0);
    EXPECT_STREQ(state, "READY");
    EXPECT_EQ(rig.device.checkVersion(), 0);
    EXPECT_EQ(rig.device.getDataCount(3), 0);
    EXPECT_EQ(rig.device.getRecordsCount(2), 0);
    EXPECT_EQ(rig.device.clearDBField(2, 3), 0);
    EXPECT_EQ(rig.device.clearDoc(4), 0);
    EXPECT_EQ(rig.device.clearDB(1), 0);
    EXPECT_EQ(rig.device.clearTable(20), 0);  // document 9
    EXPECT_EQ(rig.device.clearTable(11), 0);  // document 0
    EXPECT_EQ(rig.device.finish(), 0);
    EXPECT_EQ(rig.device.getLastError(), 0);

    // A command goes again after every read that timed out: the ping's reads
    // wait a fixed 50 ms, which the terminal's thread may miss on a busy
    // machine. A ping counts once here; the resends are
    // SilenceIsAskedAgainWithinTheRetries'.
    Strings c = rig.commands();
    c.erase(std::unique(c.begin(), c.end(),
                        [](const std::string& a, const std::string& b) { return a == "PNG" && b == "PNG"; }),
            c.end());
    ASSERT_EQ(c.size(), 16u);
    EXPECT_EQ(c[4].substr(0, 3), "SST");
    EXPECT_EQ(c[4].size(), 17u);
    c[4] = "SST";
    EXPECT_EQ(c, (Strings{"PNG", "GFM", "GSN", "GST", "SST", "GCS", "PNG", "GVD  1", "GDC3", "GRC2", "CDF23", "CDC4",
                          "CDB1", "CDC9", "CDC0", "OVER"}));
}

// A slow terminal answers every send of a command it was asked again: the
// answers owed to the earlier sends are not the next command's.
TEST(QuorvinDevice, LateAnswersToARepeatedCommandAreNotTakenForTheNext) {
    DeviceRig rig;
    rig.device.setWaitTime(qvtest::kAnswerWaitMs);
    ASSERT_TRUE(rig.open()) << rig.device.getLastError();
    // The ping reads for 50 ms and sends again meanwhile; the terminal takes
    // 120 ms over each of the first three.
    rig.terminal.addFault(fault(older::Fault::Late, 3, "PNG", "120"));
    EXPECT_EQ(rig.device.pingDevice(), 0) << rig.device.getLastError();
    std::string serial;
    EXPECT_EQ(rig.device.getSN(serial), 0) << rig.device.getLastError();
    EXPECT_EQ(serial, "QV7700123");
    EXPECT_EQ(rig.device.getFreeMemory(), 524288) << rig.device.getLastError();

    // The same for a command the terminal was silent to once, then answered
    // late twice: one read of the wait time at most is spent on the silence.
    rig.device.setCommTimeOut(100);
    rig.terminal.addFault(fault(older::Fault::Silence, 1, "GST"));
    rig.terminal.addFault(fault(older::Fault::Late, 2, "GST", "150"));
    std::string clock;
    EXPECT_EQ(rig.device.getTime(clock), 0) << rig.device.getLastError();
    EXPECT_EQ(clock, "20240102030405");
    EXPECT_EQ(rig.device.getSN(serial), 0) << rig.device.getLastError();
    EXPECT_EQ(serial, "QV7700123");
}

TEST(QuorvinDevice, ArgumentsCheckedBeforeAnythingIsSent) {
    DeviceRig rig;
    ASSERT_TRUE(rig.open());
    rig.commands();
    const struct {
        int result;
        int error;
    } cases[] = {
        {rig.device.getDataCount(10), 23},   {rig.device.clearDoc(10), 23},     {rig.device.clearDoc(-1), 23},
        {rig.device.getRecordsCount(0), 22}, {rig.device.clearDB(4), 22},       {rig.device.clearDBField(1, 9), 46},
        {rig.device.clearDBField(0, 1), 22}, {rig.device.clearTable(4), 47},    {rig.device.clearTable(21), 47},
        // Table 10 would wrap onto document 9 (the document of table 20).
        {rig.device.clearTable(10), 47},     {rig.device.getRecord(10), 47},    {rig.device.getRecord(21), 47},
    };
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, -1) << i;
        ++i;
    }
    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.device.clearTable(10), -1);
    EXPECT_EQ(rig.device.getLastError(), 47);
}

// Tables the terminal does not have are refused with an error, and the
// device is left with no table: nothing reaches database 1 or document 9.
TEST(QuorvinDevice, UnknownDestinationAndSourceAreRefused) {
    older::TerminalState state;
    state.databases[0] = {"keep\t"};
    state.documents[9] = {"keep\t"};
    DeviceRig rig(state);
    ASSERT_TRUE(rig.open());
    rig.commands();
    for (unsigned table : {4u, 5u, 9u, 10u, 21u, 25u}) {
        EXPECT_EQ(rig.device.setDestination(table), -1) << table;
        EXPECT_EQ(rig.device.getLastError(), 47);
        EXPECT_EQ(rig.device.getDestination(), 0u);
        EXPECT_EQ(rig.device.setSource(table), -1);
        EXPECT_EQ(rig.device.getSource(), 0u);
        EXPECT_EQ(rig.device.setSink(table), -1);

        rig.device.dataToFields(Strings{"x", "", "", "", "", "", "", ""});
        EXPECT_EQ(rig.device.putRecord(static_cast<int>(rig.device.getDestination()), false, false), -1);
        EXPECT_EQ(rig.device.getLastError(), 22);
        EXPECT_EQ(rig.device.getRecord(static_cast<int>(rig.device.getSource())), -1);
        EXPECT_EQ(rig.device.getLastError(), 47);
        EXPECT_EQ(rig.device.clearTable(static_cast<int>(rig.device.getSink())), -1);
        EXPECT_EQ(rig.device.getLastError(), 47);
    }
    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.terminal.state().databases[0], Strings{"keep\t"});
    EXPECT_EQ(rig.terminal.state().documents[9], Strings{"keep\t"});

    EXPECT_EQ(rig.device.setDestination(20), 0);
    EXPECT_EQ(rig.device.setSource(3), 0);
    EXPECT_EQ(rig.device.getSink(), 20u);
}

TEST(QuorvinDevice, ReplyWordsDecide) {
    using older::Fault;
    struct Case {
        const char* what;
        Fault fault;
        int (*call)(TerminalDevice&);
        int result;
        int error;
    };
    const Case cases[] = {
        {"ping NAK", fault(Fault::Answer, 1, "PNG", "NAK"), [](TerminalDevice& d) { return d.pingDevice(); }, 0, 0},
        {"ping ACK in a long reply", fault(Fault::Answer, 1, "PNG", "xxACKxxx"),
         [](TerminalDevice& d) { return d.pingDevice(); }, -1, 16},
        {"time NAK", fault(Fault::Answer, 1, "GST", "NAK"),
         [](TerminalDevice& d) { std::string t; return d.getTime(t); }, -1, 25},
        {"time of 13 characters", fault(Fault::Answer, 1, "GST", "2024010203040"),
         [](TerminalDevice& d) { std::string t; return d.getTime(t); }, -1, 16},
        {"negative count", fault(Fault::Answer, 1, "GRC", "-5"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, -1, 10},
        // A count is a whole number an int holds, never a value cut from
        // another reply (a clock left on the line, a start glued in front).
        {"count of a clock", fault(Fault::Answer, 1, "GRC", "20240102030405"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, -1, 16},
        {"count past an int", fault(Fault::Answer, 1, "GRC", "2147483648"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, -1, 16},
        {"largest count", fault(Fault::Answer, 1, "GRC", "2147483647"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, 2147483647, 0},
        {"count padded with blanks", fault(Fault::Answer, 1, "GRC", " +12 "),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, 12, 0},
        {"count after a start", fault(Fault::Answer, 1, "GRC", "x2"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, -1, 16},
        {"count with more after it", fault(Fault::Answer, 1, "GRC", "12x"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, -1, 16},
        {"empty count", fault(Fault::Answer, 1, "GRC", ""), [](TerminalDevice& d) { return d.getRecordsCount(1); },
         -1, 16},
        {"document count of a clock", fault(Fault::Answer, 1, "GDC", "20240102030405"),
         [](TerminalDevice& d) { return d.getDataCount(0); }, -1, 16},
        {"free memory of a clock", fault(Fault::Answer, 1, "GFM", "20240102030405"),
         [](TerminalDevice& d) { return d.getFreeMemory(); }, -1, 16},
        {"free memory of a serial number", fault(Fault::Answer, 1, "GFM", "QV7700123"),
         [](TerminalDevice& d) { return d.getFreeMemory(); }, -1, 16},
        {"database not defined", fault(Fault::Answer, 1, "GRC", "NTD"),
         [](TerminalDevice& d) { return d.getRecordsCount(1); }, -1, 26},
        {"memory OVER", fault(Fault::Answer, 1, "GFM", "OVER"), [](TerminalDevice& d) { return d.getFreeMemory(); },
         -1, 13},
        {"driver outdated", fault(Fault::Answer, 1, "GVD", "DLL"), [](TerminalDevice& d) { return d.checkVersion(); },
         -1, 42},
        {"firmware outdated", fault(Fault::Answer, 1, "GVD", "SHX"),
         [](TerminalDevice& d) { return d.checkVersion(); }, -1, 43},
        {"version reply unknown", fault(Fault::Answer, 1, "GVD", "WHAT"),
         [](TerminalDevice& d) { return d.checkVersion(); }, -1, 99},
        {"field not defined", fault(Fault::Answer, 1, "CDF", "NTF"),
         [](TerminalDevice& d) { return d.clearDBField(1, 2); }, -1, 33},
        {"clear refused", fault(Fault::Answer, 1, "CDB", "ERR"), [](TerminalDevice& d) { return d.clearDB(1); }, -1,
         15},
        {"finish ERF3", fault(Fault::Answer, 1, "OVER", "ERF3"), [](TerminalDevice& d) { return d.finish(); }, -1, 39},
        {"finish ERF4", fault(Fault::Answer, 1, "OVER", "ERF4"), [](TerminalDevice& d) { return d.finish(); }, -1, 40},
        {"finish OK", fault(Fault::Answer, 1, "OVER", "OK"), [](TerminalDevice& d) { return d.finish(); }, 0, 0},
        {"state text", fault(Fault::Answer, 1, "GCS", "NAK"),
         [](TerminalDevice& d) { char b[300]; return d.getCurrentState(b); }, -1, 12},
        {"reply of 260 characters", fault(Fault::Answer, 1, "GSN", std::string(260, 's')),
         [](TerminalDevice& d) { std::string t; return d.getSN(t) == 0 && t.size() == 260 ? 0 : -1; }, 0, 0},
        {"reply of 261 characters", fault(Fault::Answer, 1, "GSN", std::string(261, 's')),
         [](TerminalDevice& d) { std::string t; return d.getSN(t); }, -1, 17},
        {"no CR at all", fault(Fault::Garbage, 1, "GSN"), [](TerminalDevice& d) { std::string t; return d.getSN(t); },
         -1, 17},
    };
    for (const Case& c : cases) {
        DeviceRig rig;
        ASSERT_TRUE(rig.open());
        rig.terminal.addFault(c.fault);
        EXPECT_EQ(c.call(rig.device), c.result) << c.what;
        EXPECT_EQ(rig.device.getLastError(), c.error) << c.what;
    }

    // A zero byte inside a reply is a CR character in the reply text.
    DeviceRig rig;
    ASSERT_TRUE(rig.open());
    rig.terminal.addFault(fault(older::Fault::Answer, 1, "GSN", std::string("A\0B", 3)));
    std::string serial;
    EXPECT_EQ(rig.device.getSN(serial), 0);
    EXPECT_EQ(serial, "A\rB");

    // The ping must answer for the version check: its error is 8 whatever the ping's was.
    rig.terminal.addFault(fault(older::Fault::Answer, 1, "PNG", "HUH"));
    EXPECT_EQ(rig.device.checkVersion(), -1);
    EXPECT_EQ(rig.device.getLastError(), 8);
}

// A silent read is asked again, up to the retry count: one read time-out does
// not end the exchange.
TEST(QuorvinDevice, SilenceIsAskedAgainWithinTheRetries) {
    DeviceRig rig;
    ASSERT_TRUE(rig.open());
    // Reads of 450 ms (10 tries): long enough for the answer to the third try.
    rig.device.setCommTimeOut(450);
    rig.commands();
    rig.terminal.addFault(fault(older::Fault::Silence, 2, "GSN"));
    std::string serial;
    EXPECT_EQ(rig.device.getSN(serial), 0) << rig.device.getLastError();
    EXPECT_EQ(serial, "QV7700123");
    EXPECT_EQ(rig.commands(), (Strings{"GSN", "GSN", "GSN"}));

    // A terminal that stays silent: error 8 after the retries, not sooner and not never.
    rig.device.setCommTimeOut(30);  // 150 silent reads allowed
    rig.terminal.addFault(fault(older::Fault::Silence, 1000, "GFM"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.device.getFreeMemory(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(rig.device.getLastError(), 8);
    EXPECT_EQ(rig.commands(151).size(), 151u);

    // A terminal that answers every try with a broken-off reply: the tries
    // are counted all the same, and the exchange ends with error 8.
    rig.device.setCommTimeOut(450);  // 10 tries
    rig.terminal.addFault(fault(older::Fault::Partial, 1000, "GCS", "RE"));
    char state[300];
    EXPECT_EQ(rig.device.getCurrentState(state), -1);
    EXPECT_EQ(rig.device.getLastError(), 8);
    EXPECT_EQ(rig.commands(11).size(), 11u);

    // Texts of the errors.
    EXPECT_EQ(std::string(rig.device.getErrorString(8)), cp1251("Тайм - аут! Данные не переданы!"));
    EXPECT_EQ(std::string(rig.device.getErrorString(5)), cp1251("Ошибка СОМ порта!"));
    EXPECT_EQ(std::string(rig.device.getErrorString(10054)), cp1251("Подключение было разорвано на стороне устройства"));
    EXPECT_EQ(std::string(rig.device.getErrorString(63)),
              cp1251("Значение поля содержит разделитель полей или перевод строки!"));
    EXPECT_EQ(std::string(rig.device.getErrorString(66)),
              cp1251("Число записей не совпадает с числом, названным терминалом!"));
    EXPECT_EQ(std::string(rig.device.getErrorString(67)), cp1251("Терминал отказался сообщить число записей!"));
    for (int code : {69, -1, 99, 100})
        EXPECT_EQ(std::string(rig.device.getErrorString(code)), cp1251("Неизвестная ошибка!")) << code;
    // Every text fits the error buffer of the C interface, the longest exactly.
    std::size_t longest = 0;
    for (int code = -1; code <= 10100; ++code)
        longest = std::max(longest, std::strlen(rig.device.getErrorString(code)));
    EXPECT_EQ(longest + 1, static_cast<std::size_t>(QUORVIN_ERROR_TEXT_SIZE));
}

// A reply that breaks off: the terminal sends its start without a CR and
// then nothing; the command goes again after the silence, and the terminal
// answers that send whole. The start is no part of the reply, on the line
// and through the IR cradle, and the next call gets its own reply.
TEST(QuorvinDevice, AReplyThatBrokeOffIsNoStartOfTheNext) {
    const struct {
        const char* command;
        const char* start;
        std::string (*call)(TerminalDevice&);
        const char* value;
    } rows[] = {
        {"GSN", "xx", [](TerminalDevice& d) { std::string t; return std::to_string(d.getSN(t)) + " " + t; },
         "0 QV7700123"},
        {"GRC2", "12", [](TerminalDevice& d) { return std::to_string(d.getRecordsCount(2)); }, "2"},
        {"GRC2", "x", [](TerminalDevice& d) { return std::to_string(d.getRecordsCount(2)); }, "2"},
        {"GDC0", "1", [](TerminalDevice& d) { return std::to_string(d.getDataCount(0)); }, "1"},
        {"GST", "12", [](TerminalDevice& d) { std::string t; return std::to_string(d.getTime(t)) + " " + t; },
         "0 20240102030405"},
    };
    older::TerminalState state;
    state.databases[1] = {"a\t1", "b\t2"};
    state.documents[0] = {"d\t5"};
    for (const bool cradle : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(cradle ? "through the cradle: " : "on the line: ") + row.command +
                         " broke off after " + row.start);
            DeviceRig rig(state);
            if (cradle)
                rig.pty.line().setCradle(115200);
            ASSERT_TRUE(rig.open(cradle)) << rig.device.getLastError();
            rig.commands();
            rig.terminal.addFault(fault(older::Fault::Partial, 1, row.command, row.start));
            EXPECT_EQ(row.call(rig.device), row.value);
            EXPECT_EQ(rig.device.getLastError(), 0);
            const std::vector<older::Exchange> log = rig.terminal.log();
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[0].reply, row.start);  // the start the terminal sent, then its whole reply
            std::string serial;
            EXPECT_EQ(rig.device.getSN(serial), 0);
            EXPECT_EQ(serial, "QV7700123");
        }
    }
}

TEST(QuorvinDevice, SettingsAndPortLifecycle) {
    DeviceRig rig;
    TerminalDevice& d = rig.device;
    EXPECT_EQ(d.initComm(), -1);
    EXPECT_EQ(d.getLastError(), 51);
    EXPECT_EQ(d.pingDevice(), -1);
    EXPECT_EQ(d.getLastError(), 1);
    EXPECT_EQ(d.closeComm(), 0);
    EXPECT_FALSE(d.isEnabled());

    EXPECT_EQ(d.setWaitTime(299), -1);
    EXPECT_EQ(d.getWaitTime(), 300u);
    EXPECT_EQ(d.setWaitTime(10000), 0);
    EXPECT_EQ(d.setWaitTime(10001), -1);
    EXPECT_EQ(d.setBaudrate(6), -1);
    EXPECT_EQ(d.setBaudrate(5), 0);
    EXPECT_EQ(d.getBaudrate(), 5);
    d.setCommTimeOut(0);
    EXPECT_EQ(d.retries(), 35u);

    EXPECT_EQ(d.setParameters(rig.pty.portName().c_str(), 2, false, 500), 0);
    char port[300];
    int setting = 0;
    bool ir = true;
    unsigned wait = 0;
    EXPECT_EQ(d.getParameters(port, &setting, &ir, &wait), 0);
    EXPECT_EQ(std::string(port), rig.pty.portName());
    EXPECT_EQ(setting, 2);
    EXPECT_FALSE(ir);
    EXPECT_EQ(wait, 500u);
    EXPECT_EQ(d.getParameters(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(d.isInitComm());
    ASSERT_EQ(d.initComm(), 0);
    auto* nix = dynamic_cast<NixSerialPort*>(d.port());
    ASSERT_NE(nix, nullptr);
    EXPECT_EQ(::cfgetospeed(&nix->settings()), static_cast<speed_t>(B57600));
    EXPECT_EQ(d.setBaudrate(4), 0);  // an open port follows at once
    EXPECT_EQ(::cfgetospeed(&nix->settings()), static_cast<speed_t>(B19200));
    EXPECT_EQ(nix->getControlLinesState(), LINE_DTR | LINE_RTS);
    EXPECT_EQ(nix->getXonChar(), 0x0B);
    EXPECT_EQ(nix->getXoffChar(), 0x0D);

    // A new port replaces the old one, closed.
    EXPECT_EQ(d.setPort("no-such-port"), 0);
    EXPECT_FALSE(d.isEnabled());
    EXPECT_EQ(d.initComm(), -1);
    EXPECT_EQ(d.getLastError(), 2);
}
