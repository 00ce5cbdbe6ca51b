// The WQT host methods of libtamsel through the test host, against a DOS
// terminal simulated on a pty and a LAN terminal on loopback: opening and
// choosing devices, the queries with the terminal's values, clearing, the
// record reads and puts, the notification, and the failures without a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "LanTerminal.h"
#include "Net.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "TamselRig.h"

namespace {

using rig::HostValue;
using rig::TamselHost;
using testhost::Text;

HostValue i4(long v) { return HostValue::i4(static_cast<int32_t>(v)); }
HostValue str(const Text& v) { return HostValue::string(v); }

std::vector<HostValue> filled(std::size_t n, const Text& text) { return std::vector<HostValue>(n, str(text)); }

sim::TerminalState wqtState() {
    sim::TerminalState state = sim::defaultState();
    state.serial = "Q4SIM-WQT-42";
    state.clock = "20260102030405";
    state.freeMemory = 1234;
    state.freeMemorySD = 5678;
    state.docDelimiter = "|";
    state.documents[1].records = {"4600000000011||3", "4600000000028|x|5|7"};
    state.documents[2].records = {"a", "b", "c"};
    state.databases[1].records = {"1;one;10;1"};
    state.databases[2].delimiter = ",";
    state.databases[2].fieldCount = 3;
    state.databases[2].fieldLength = {{10, 5, 7, 0, 0, 0, 0, 0}};
    state.databases[2].onSD = true;
    state.databases[2].records = {"k1,,v1", "k2,n2,v2", "k3,n3,v3", "k4,n4,v4", "k5,n5,v5"};
    return state;
}

// A DOS terminal on a pty, and the driver with it opened by WQTOpenComStr as
// device 1, the current device.
class WqtSerial : public ::testing::Test {
protected:
    WqtSerial() : terminal(wqtState()), pty(terminal, sim::PtyTerminal::Options{}) {
        started = pty.start();
    }
    void SetUp() override {
        ASSERT_TRUE(started) << pty.error();
        host.component.setLocale(u"en_US");
        ASSERT_EQ(host.openComStr(pty.slavePath()), 1);
        pty.line().clearLog();
    }
    std::vector<std::string> commands() { return pty.line().commands(); }
    bool sent(const std::string& prefix) {
        for (const auto& c : commands())
            if (c.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    sim::Terminal terminal;
    sim::PtyTerminal pty;
    bool started = false;
    TamselHost host;
};

// The queries of the terminal of wqtState, in either form of its answers.
void expectQueries(TamselHost& host) {
    const struct {
        const char16_t* method;
        std::vector<HostValue> params;
        std::size_t out;
        HostValue expected;
    } cases[] = {
        {u"WQTGetSerialNumber", {HostValue::empty()}, 0, str(u"Q4SIM-WQT-42")},
        {u"ВКТПолучитьВремя", {HostValue::empty()}, 0, str(u"20260102030405")},
        {u"WQTGetFreeMemory", {HostValue::empty()}, 0, i4(1234)},
        {u"WQTGetFreeMemorySD", {HostValue::empty()}, 0, i4(5678)},
        {u"WQTGetDataCount", {i4(1), HostValue::empty()}, 1, i4(2)},
        {u"WQTGetDataCount", {i4(2), HostValue::empty()}, 1, i4(3)},
        {u"WQTGetRecordsCount", {i4(2), HostValue::empty()}, 1, i4(5)},
        {u"WQTGetRecordsCount", {i4(3), HostValue::empty()}, 1, i4(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testhost::toUtf8(c.method));
        const auto call = host.call(c.method, c.params);
        EXPECT_EQ(call.result, HostValue::boolean(true));
        EXPECT_EQ(call.params.at(c.out), c.expected);
    }
    EXPECT_TRUE(host.ok(u"WQTPingWQT"));
}

TEST_F(WqtSerial, QueriesGiveTheTerminalsValues) {
    expectQueries(host);
    // A plain serial line has no cradle to echo the probe.
    EXPECT_FALSE(host.ok(u"WQTPingIRCradle"));

    // A query the terminal refuses: its error, the out parameter untouched.
    const auto refused = host.call(u"WQTGetDataCount", {i4(30), i4(-1)});
    EXPECT_EQ(refused.result, HostValue::boolean(false));
    EXPECT_FALSE(refused.written[1]);
    EXPECT_EQ(host.lastError().code, 2);
}

// A terminal whose count answers show the whole command, with its number
// ("ACK5GREC02"), and whose PING answer has the version before the name.
class WqtSerialWholeCommand : public WqtSerial {
protected:
    WqtSerialWholeCommand() {
        terminal.modify([](sim::TerminalState& s) { s.echo = sim::Echo::Whole; });
    }
};

TEST_F(WqtSerialWholeCommand, QueriesGiveTheTerminalsValues) {
    expectQueries(host);
    // Each count asked once.
    const auto all = commands();
    EXPECT_EQ(std::count(all.begin(), all.end(), "GREC02"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "GDFC01"), 1);
}

TEST_F(WqtSerial, UpdateTimeSetsTheTerminalClock) {
    EXPECT_TRUE(host.ok(u"WQTUpdateTime"));
    EXPECT_TRUE(sent("SSYT"));
    const std::string clock = terminal.snapshot().clock;
    EXPECT_EQ(clock.size(), 14u);
    EXPECT_NE(clock, "20260102030405");
}

TEST_F(WqtSerial, FieldLengthsOfTheDatabaseAsked) {
    const struct {
        long database;
        std::vector<long> lengths;
    } cases[] = {
        {1, {13, 20, 8, 6, 0, 0, 0, 0}},
        {2, {10, 5, 7, 0, 0, 0, 0, 0}},
        // A document has no fields of its own: the lengths the device holds.
        {101, {10, 5, 7, 0, 0, 0, 0, 0}},
        {1, {13, 20, 8, 6, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        std::vector<HostValue> params{i4(c.database)};
        params.resize(9, i4(-1));
        const auto call = host.call(u"WQTGetFieldsLengths", params);
        ASSERT_EQ(call.result, HostValue::boolean(true));
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(call.params[i + 1].integer, c.lengths[i]) << "field " << i + 1;
    }
    // A database the terminal does not have: no lengths of another one.
    std::vector<HostValue> params{i4(9)};
    params.resize(9, i4(-1));
    const auto call = host.call(u"WQTGetFieldsLengths", params);
    EXPECT_EQ(call.result, HostValue::boolean(false));
    for (std::size_t i = 1; i < 9; ++i)
        EXPECT_FALSE(call.written[i]);
    EXPECT_EQ(host.lastError().code, 1);
}

TEST_F(WqtSerial, ClearDocumentAndDatabase) {
    EXPECT_TRUE(host.ok(u"WQTClearDoc", {i4(2)}));
    EXPECT_TRUE(host.ok(u"WQTClearDB", {i4(1)}));
    const sim::TerminalState state = terminal.snapshot();
    EXPECT_TRUE(state.documents.at(2).records.empty());
    EXPECT_EQ(state.documents.at(1).records.size(), 2u);
    EXPECT_TRUE(state.databases.at(1).records.empty());
    EXPECT_EQ(state.databases.at(2).records.size(), 5u);
    EXPECT_FALSE(host.ok(u"WQTClearDoc", {i4(25)}));
    EXPECT_EQ(host.lastError().code, 2);
}

TEST_F(WqtSerial, DatabaseLocationAndASilentTerminal) {
    const auto inMemory = host.call(u"WQTIsDBOnSD", {i4(1), HostValue::empty()});
    EXPECT_EQ(inMemory.result, HostValue::boolean(true));
    EXPECT_EQ(inMemory.params[1], HostValue::boolean(false));

    // No answer about the location is a failure, not "in memory".
    pty.line().addFault(sim::fault(sim::Fault::Silence, 6, "GLDB"));
    const auto silent = host.call(u"WQTIsDBOnSD", {i4(1), i4(-1)});
    EXPECT_EQ(silent.result, HostValue::boolean(false));
    EXPECT_FALSE(silent.written[1]);
    EXPECT_EQ(host.lastError().code, 33);
    pty.line().clearFaults();

    const auto onCard = host.call(u"WQTIsDBOnSD", {i4(2), HostValue::empty()});
    EXPECT_EQ(onCard.result, HostValue::boolean(true));
    EXPECT_EQ(onCard.params[1], HostValue::boolean(true));
}

// A terminal that refuses only the location or the field count, with an
// error or by not knowing the command (it answers every try "NAK"): the
// database is in its memory, and records go in all the same.
TEST_F(WqtSerial, RefusedLocationOrFieldCountStillTakesRecords) {
    const auto refusal = [](sim::Fault::Kind kind, const char* command) {
        return sim::fault(kind, kind == sim::Fault::Nak ? 1000 : 1, command, 2);
    };
    std::vector<std::string> stored;
    for (const sim::Fault::Kind kind : {sim::Fault::Err, sim::Fault::Nak}) {
        SCOPED_TRACE(kind == sim::Fault::Err ? "ERR" : "NAK");
        pty.line().addFault(refusal(kind, "GLDB"));  // database 2 is on the card
        const auto location = host.call(u"WQTIsDBOnSD", {i4(2), i4(-1)});
        EXPECT_EQ(location.result, HostValue::boolean(true));
        EXPECT_EQ(location.params[1], HostValue::boolean(false));
        pty.line().clearFaults();

        for (const char* refused : {"GLDB", "GFDB"}) {
            SCOPED_TRACE(refused);
            pty.line().addFault(refusal(kind, refused));
            ASSERT_TRUE(host.ok(u"WQTStartPutRecord", {i4(3)})) << host.lastError().code;
            std::vector<HostValue> record = filled(8, u"");
            record[0] = str(u"77");
            record[1] = str(u"seven");
            EXPECT_TRUE(host.ok(u"WQTPutRecord", record));
            EXPECT_TRUE(host.ok(u"WQTFinish"));
            pty.line().clearFaults();
            stored.push_back("77;seven");
        }
    }
    EXPECT_EQ(terminal.snapshot().databases.at(3).records, stored);
}

TEST_F(WqtSerial, DocumentRecordsKeepEveryFieldInItsSlot) {
    ASSERT_TRUE(host.ok(u"WQTStartReadData", {i4(1)}));
    // Parameters hold what the host passed: every slot must be rewritten.
    const auto first = host.call(u"WQTReadData", filled(8, u"old"));
    ASSERT_EQ(first.result, HostValue::boolean(true));
    const Text expectedFirst[8] = {u"4600000000011", u"", u"3", u"", u"", u"", u"", u""};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(first.params[i], str(expectedFirst[i])) << "field " << i + 1;

    const auto second = host.call(u"ВКТПрочитатьИзФайла", filled(8, u"old"));
    ASSERT_EQ(second.result, HostValue::boolean(true));
    const Text expectedSecond[8] = {u"4600000000028", u"x", u"5", u"7", u"", u"", u"", u""};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(second.params[i], str(expectedSecond[i])) << "field " << i + 1;

    // The end of the document: a failure that names the end and writes
    // nothing; then no reading is open.
    const auto end = host.call(u"WQTReadData", filled(8, u"old"));
    EXPECT_EQ(end.result, HostValue::boolean(false));
    for (bool written : end.written)
        EXPECT_FALSE(written);
    EXPECT_EQ(host.lastError().code, 910);
    EXPECT_EQ(host.lastError().text, u"End of data: the terminal ended the transfer of records");
    EXPECT_FALSE(host.ok(u"WQTReadData", filled(8, u"old")));
    EXPECT_EQ(host.lastError().code, 12);

    // The whole line, delimiters and all; the end as above.
    ASSERT_TRUE(host.ok(u"WQTStartReadData", {i4(1)}));
    EXPECT_EQ(host.call(u"WQTReadDataEx", {str(u"old")}).params[0], str(u"4600000000011||3"));
    EXPECT_EQ(host.call(u"WQTReadDataEx", {str(u"old")}).params[0], str(u"4600000000028|x|5|7"));
    const auto endLine = host.call(u"WQTReadDataEx", {str(u"old")});
    EXPECT_EQ(endLine.result, HostValue::boolean(false));
    EXPECT_FALSE(endLine.written.at(0));
    EXPECT_EQ(host.lastError().code, 910);
}

TEST_F(WqtSerial, DatabaseRecordsSplitByThatDatabasesDelimiter) {
    // The device learns database 1's delimiter ";" first; database 2 uses ",".
    std::vector<HostValue> lengths{i4(1)};
    lengths.resize(9, HostValue::empty());
    ASSERT_TRUE(host.ok(u"WQTGetFieldsLengths", lengths));

    ASSERT_TRUE(host.ok(u"WQTStartReadRecord", {i4(2)}));
    const auto first = host.call(u"WQTReadRecord", filled(8, u"old"));
    ASSERT_EQ(first.result, HostValue::boolean(true));
    const Text expected[8] = {u"k1", u"", u"v1", u"", u"", u"", u"", u""};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(first.params[i], str(expected[i])) << "field " << i + 1;
    EXPECT_EQ(host.call(u"WQTReadRecordEx", {str(u"old")}).params[0], str(u"k2,n2,v2"));
    for (int i = 3; i <= 5; ++i)
        EXPECT_TRUE(host.ok(u"WQTReadRecord", filled(8, u"old")));
    // The end of a database read is a failure that names the end and writes
    // nothing, by fields and as a line.
    const auto end = host.call(u"WQTReadRecord", filled(8, u"old"));
    EXPECT_EQ(end.result, HostValue::boolean(false));
    for (bool written : end.written)
        EXPECT_FALSE(written);
    EXPECT_EQ(host.lastError().code, 910);
    ASSERT_TRUE(host.ok(u"WQTStartReadRecord", {i4(2)}));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(host.ok(u"WQTReadRecordEx", {str(u"old")}));
    const auto endLine = host.call(u"WQTReadRecordEx", {str(u"old")});
    EXPECT_EQ(endLine.result, HostValue::boolean(false));
    EXPECT_FALSE(endLine.written.at(0));
    EXPECT_EQ(host.lastError().code, 910);
}

TEST_F(WqtSerial, PutUpdateAndFinish) {
    // Without an open upload nothing is sent.
    EXPECT_FALSE(host.ok(u"WQTPutRecord", filled(8, u"x")));

    ASSERT_TRUE(host.ok(u"WQTStartPutRecord", {i4(3)}));
    std::vector<HostValue> record = filled(8, u"");
    record[0] = str(u"111");
    record[2] = str(u"333");
    EXPECT_TRUE(host.ok(u"WQTPutRecord", record));
    record[0] = str(u"222");
    record[1] = str(u"два");
    record[2] = str(u"");
    EXPECT_TRUE(host.ok(u"ВКТОбновитьВБД", record));
    EXPECT_TRUE(host.ok(u"WQTFinish"));
    EXPECT_TRUE(sent("NOVR"));

    const sim::TerminalState state = terminal.snapshot();
    // The empty second field keeps its place; Cyrillic goes out in code page 1251.
    const std::vector<std::string> expected = {"111;;333", "222;\xE4\xE2\xE0"};
    EXPECT_EQ(state.databases.at(3).records, expected);

    // A field that is not a string is the host's type error.
    ASSERT_TRUE(host.ok(u"WQTStartPutRecord", {i4(3)}));
    record[5] = i4(5);
    EXPECT_FALSE(host.component.call(u"WQTPutRecord", record).ok);
    EXPECT_EQ(host.lastError().code, 111);
}

// The process locale for one test; the one before comes back afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, before_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

// Terminal text is Windows-1251 on the way back too, whatever the locale:
// the fields, the whole line, and the texts of the queries.
TEST_F(WqtSerial, CyrillicComesBackFromTheTerminalUnderEveryLocale) {
    terminal.modify([](sim::TerminalState& s) {
        s.databases[3].records = {"222;\xE4\xE2\xE0"};
        s.documents[2].records = {"\xF8\xEA|\xEF\xFF\xF2\xFC"};
        s.serial = "\xC0\xC1-1";
    });
    for (const char* name : {"C.UTF-8", "C"}) {
        const LocaleScope locale(name);
        ASSERT_TRUE(locale.ok()) << name;
        SCOPED_TRACE(name);
        ASSERT_TRUE(host.ok(u"WQTStartReadRecord", {i4(3)}));
        const auto fields = host.call(u"WQTReadRecord", filled(8, u"old"));
        ASSERT_EQ(fields.result, HostValue::boolean(true));
        EXPECT_EQ(fields.params[0], str(u"222"));
        EXPECT_EQ(fields.params[1], str(u"два"));
        ASSERT_TRUE(host.ok(u"WQTStartReadRecord", {i4(3)}));
        EXPECT_EQ(host.call(u"WQTReadRecordEx", {str(u"old")}).params[0], str(u"222;два"));

        ASSERT_TRUE(host.ok(u"WQTStartReadData", {i4(2)}));
        const auto doc = host.call(u"WQTReadData", filled(8, u"old"));
        ASSERT_EQ(doc.result, HostValue::boolean(true));
        EXPECT_EQ(doc.params[0], str(u"шк"));
        EXPECT_EQ(doc.params[1], str(u"пять"));
        ASSERT_TRUE(host.ok(u"WQTStartReadData", {i4(2)}));
        EXPECT_EQ(host.call(u"WQTReadDataEx", {str(u"old")}).params[0], str(u"шк|пять"));
        EXPECT_EQ(host.call(u"WQTGetSerialNumber", {HostValue::empty()}).params[0], str(u"АБ-1"));
    }
}

TEST_F(WqtSerial, NotificationValuesGoAsTheyAre) {
    EXPECT_TRUE(host.ok(u"WQTPlayNotification", {i4(1), i4(2), i4(1), i4(5)}));
    EXPECT_TRUE(host.ok(u"ВКТПроигратьУведомление", {i4(3), i4(0), i4(9), i4(-1)}));
    const auto buzzer = terminal.snapshot().buzzer;
    ASSERT_EQ(buzzer.size(), 2u);
    EXPECT_EQ((std::vector<int>{buzzer[0].a, buzzer[0].b, buzzer[0].c, buzzer[0].d}), (std::vector<int>{1, 2, 1, 5}));
    // Values out of range become 0 on the way.
    EXPECT_EQ((std::vector<int>{buzzer[1].a, buzzer[1].b, buzzer[1].c, buzzer[1].d}), (std::vector<int>{3, 0, 0, 0}));
}

TEST_F(WqtSerial, ASilentDeviceIsReconnectedBeforeAQuery) {
    pty.line().addFault(sim::fault(sim::Fault::Silence, 1, "PING"));
    const auto call = host.call(u"WQTGetFreeMemory", {HostValue::empty()});
    EXPECT_EQ(call.result, HostValue::boolean(true));
    EXPECT_EQ(call.params[0], i4(1234));
    const auto log = commands();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().compare(0, 4, "PING"), 0);
    EXPECT_EQ(log.back().compare(0, 4, "GFMC"), 0);
}

TEST_F(WqtSerial, OpenChooseAndClose) {
    // Device 1 is current. A port that does not exist: 0 in parameter 3,
    // the current device stays.
    const auto failed = host.call(u"WQTOpenComStr", {str(u"/dev/tam-wqt-no-such-port"), i4(115200), i4(0), i4(-1)});
    EXPECT_EQ(failed.result, HostValue::boolean(false));
    EXPECT_EQ(failed.params[3], i4(0));
    EXPECT_NE(host.lastError().code, 0);
    // The port name from its number comes back in parameter 0.
    const auto byNumber = host.call(u"WQTOpenCom", {i4(987), i4(115200), i4(0), i4(-1)});
    EXPECT_EQ(byNumber.result, HostValue::boolean(false));
    EXPECT_EQ(byNumber.params[0], str(u"/dev/ttyUSB987"));
    EXPECT_EQ(byNumber.params[3], i4(0));
    EXPECT_EQ(host.call(u"WQTGetIDWQT", {i4(0)}).params[0], i4(1));

    // A second device becomes current at once.
    sim::Terminal second;
    sim::PtyTerminal secondPty(second, sim::PtyTerminal::Options{});
    ASSERT_TRUE(secondPty.start());
    EXPECT_EQ(host.openComStr(secondPty.slavePath()), 2);
    EXPECT_EQ(host.call(u"WQTGetIDWQT", {i4(0)}).params[0], i4(2));
    EXPECT_TRUE(host.ok(u"WQTChooseWQT", {i4(1)}));
    EXPECT_FALSE(host.ok(u"WQTChooseWQT", {i4(99)}));
    EXPECT_EQ(host.lastError().code, 77);
    EXPECT_EQ(host.call(u"WQTGetIDWQT", {i4(0)}).params[0], i4(1));

    // WQTCloseCom forgets device 1 and leaves no current device.
    EXPECT_TRUE(host.ok(u"WQTCloseCom"));
    const auto none = host.call(u"WQTGetIDWQT", {i4(-1)});
    EXPECT_EQ(none.result, HostValue::boolean(false));
    EXPECT_FALSE(none.written[0]);
    EXPECT_EQ(host.lastError().code, 0);
    EXPECT_TRUE(host.ok(u"WQTCloseCom"));
    EXPECT_EQ(host.lastError().code, 77);
    EXPECT_FALSE(host.ok(u"WQTChooseWQT", {i4(1)}));
    // Device 2 is still open, also for Close.
    EXPECT_TRUE(host.ok(u"WQTChooseWQT", {i4(2)}));
    EXPECT_TRUE(host.ok(u"WQTPingWQT"));
    EXPECT_TRUE(host.ok(u"Close", {i4(2)}));
}

TEST(WqtLan, ConnectChangesTheModelOnlyOnSuccess) {
    sim::Terminal terminal;
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();
    sim::Terminal dos;
    sim::PtyTerminal pty(dos, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start());
    const int fd = sim::net::listenTcp("127.0.0.1", 0);
    const int nobody = sim::net::boundPort(fd);
    ::close(fd);

    TamselHost host;
    host.component.setLocale(u"en_US");
    host.configureSerial(pty.slavePath());
    host.setText(u"LANIPAddr", "127.0.0.1");
    host.setNumber(u"LANTCPPort", nobody);

    const auto failed = host.call(u"WQTLanConnect", {i4(0), str(u"127.0.0.1"), i4(nobody), i4(-1)});
    EXPECT_EQ(failed.result, HostValue::boolean(false));
    EXPECT_FALSE(failed.written[3]);
    EXPECT_EQ(host.lastError().code, 401);
    // The driver still opens DOS terminals.
    EXPECT_EQ(host.open(), 1);

    const auto connected =
        host.call(u"ВКТСетевоеСоединение", {i4(0), str(u"127.0.0.1"), i4(lan.tcpPort()), i4(-1)});
    EXPECT_EQ(connected.result, HostValue::boolean(true));
    EXPECT_EQ(connected.params[3], i4(2));
    EXPECT_EQ(host.call(u"WQTGetIDWQT", {i4(0)}).params[0], i4(2));
    EXPECT_TRUE(host.ok(u"WQTPingWQT"));
    // Now the driver works with LAN terminals: Open goes to the settings' LAN address.
    EXPECT_EQ(host.open(), -1);
    EXPECT_EQ(host.lastError().code, 401);
}

// A LAN terminal that restarts in the middle of a session (its connection
// closed, the same port listening again) is reached again by the next call:
// the ping tells the dead connection, and a fresh socket connects.
TEST(WqtLan, ATerminalRestartedMidSessionIsReachedAgain) {
    sim::TerminalState state = sim::defaultState();
    state.databases[1].records = {"1;one;1;1"};
    auto terminal = std::make_unique<sim::Terminal>(state);
    auto lan = std::make_unique<sim::LanTerminal>(*terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan->start()) << lan->error();
    const uint16_t port = lan->tcpPort();

    TamselHost host;
    host.component.setLocale(u"en_US");
    ASSERT_TRUE(host.ok(u"WQTLanConnect", {i4(0), str(u"127.0.0.1"), i4(port), i4(-1)}));
    ASSERT_TRUE(host.ok(u"WQTClearDB", {i4(1)}));
    EXPECT_TRUE(terminal->snapshot().databases.at(1).records.empty());

    // The terminal goes away: the ping says so.
    lan.reset();
    EXPECT_FALSE(host.ok(u"WQTPingWQT"));

    // It comes back on the same port with its database filled again.
    state.databases[1].records = {"2;two;2;2"};
    sim::Terminal restarted(state);
    sim::LanTerminal::Options options = sim::LanTerminal::Options::freePortNoDiscovery();
    options.port = port;
    sim::LanTerminal again(restarted, options);
    ASSERT_TRUE(again.start()) << again.error();
    EXPECT_TRUE(host.ok(u"WQTClearDB", {i4(1)})) << host.lastError().code;
    EXPECT_FALSE(again.requests().empty());
    EXPECT_TRUE(restarted.snapshot().databases.at(1).records.empty());
    EXPECT_TRUE(host.ok(u"WQTPingWQT"));
}

// A clear answered with another request's index is no clear (407); the
// connection it came on is given up, and the next call reaches the terminal
// again.
TEST(WqtLan, AClearAnsweredForAnotherRequestFails) {
    sim::TerminalState state = sim::defaultState();
    state.databases[2].records = {"1;one;1;1"};
    sim::Terminal terminal(state);
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();

    TamselHost host;
    host.component.setLocale(u"en_US");
    ASSERT_TRUE(host.ok(u"WQTLanConnect", {i4(0), str(u"127.0.0.1"), i4(lan.tcpPort()), i4(-1)}));
    lan.setFault(sim::LanTerminal::Fault::OtherIndex);
    EXPECT_FALSE(host.ok(u"WQTClearDB", {i4(2)}));
    EXPECT_EQ(host.lastError().code, 407);

    lan.setFault(sim::LanTerminal::Fault::None);
    terminal.putLines(2, "2;two;2;2\n");
    EXPECT_TRUE(host.ok(u"WQTClearDB", {i4(2)})) << host.lastError().code;
    EXPECT_TRUE(terminal.snapshot().databases.at(2).records.empty());
}

TEST(WqtNoDevice, EveryTerminalOperationNeedsTheCurrentDevice) {
    const std::vector<HostValue> one{HostValue::empty()};
    const std::vector<HostValue> number{i4(1)};
    const std::vector<HostValue> numberAndOut{i4(1), HostValue::empty()};
    std::vector<HostValue> lengths{i4(1)};
    lengths.resize(9, HostValue::empty());
    const struct {
        const char16_t* method;
        std::vector<HostValue> params;
    } cases[] = {
        {u"WQTPingWQT", {}},
        {u"WQTPingIRCradle", {}},
        {u"WQTGetFreeMemory", one},
        {u"WQTGetFreeMemorySD", one},
        {u"WQTGetSerialNumber", one},
        {u"WQTGetTime", one},
        {u"WQTUpdateTime", {}},
        {u"WQTGetDataCount", numberAndOut},
        {u"WQTGetRecordsCount", numberAndOut},
        {u"WQTGetFieldsLengths", lengths},
        {u"WQTClearDoc", number},
        {u"WQTClearDB", number},
        {u"WQTIsDBOnSD", numberAndOut},
        {u"WQTStartReadData", number},
        {u"WQTReadData", filled(8, u"")},
        {u"WQTReadDataEx", one},
        {u"WQTStartReadRecord", number},
        {u"WQTReadRecord", filled(8, u"")},
        {u"WQTReadRecordEx", one},
        {u"WQTStartPutRecord", number},
        {u"WQTPutRecord", filled(8, u"")},
        {u"WQTUpdateRecord", filled(8, u"")},
        {u"WQTFinish", {}},
        {u"WQTPlayNotification", {i4(1), i4(1), i4(1), i4(1)}},
    };
    TamselHost host;
    for (const Text locale : {u"en_US", u"ru_RU"}) {
        host.component.setLocale(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(testhost::toUtf8(c.method));
            const auto call = host.call(c.method, c.params);
            EXPECT_EQ(call.result, HostValue::boolean(false));
            for (bool written : call.written)
                EXPECT_FALSE(written);
            const rig::LastError error = host.lastError();
            EXPECT_EQ(error.code, 77);
            EXPECT_EQ(error.text, locale == u"en_US" ? Text(u"Can't find device by ID")
                                                     : Text(u"Устройство с таким ID не найдено"));
        }
    }
}

TEST(WqtNoDevice, PortListIsOneSeparatedText) {
    TamselHost host;
    const auto call = host.call(u"WQTGetComList", {i4(0)});
    EXPECT_EQ(call.result, HostValue::boolean(true));
    ASSERT_EQ(call.params[0].type, BaseNativeAPI::VTYPE_PWSTR);
    const Text& list = call.params[0].text;
    if (!list.empty()) {
        EXPECT_NE(list.front(), u';');
        EXPECT_NE(list.back(), u';');
        EXPECT_EQ(list.find(u";;"), Text::npos);
    }
    EXPECT_EQ(host.lastError().code, 0);
}

}  // namespace
