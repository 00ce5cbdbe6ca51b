// One session of a host with a Q4 DOS terminal (the simulator on a
// pseudo-terminal), through a relay on the line that changes only when the
// terminal's correct answers arrive: one answer in two parts with a pause
// past the read's time-out, late past the resend point or past its command's
// window, or given twice. Whatever answer it is, every call of the session
// gives what the terminal holds, or fails naming why; no record is lost or
// stored twice; the calls after it are right.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "Q4Relay.h"

namespace {

using namespace std::chrono_literals;
using Rule = tamtest::Q4Relay::Rule;
using Transcript = std::vector<std::string>;

// The terminal answers the counts and PING in either form (the count's
// command by its name alone or whole, with its number; the version after
// "PING" or before it).
sim::TerminalState sessionState(sim::Echo echo = sim::Echo::Name) {
    sim::TerminalState s = sim::defaultState();
    s.echo = echo;
    s.clock = "20240131235958";
    s.serial = "Q4-000123";
    s.freeMemory = 4711;
    s.databases[1].records = {"4600001;Milk;1;10", "4600002;Bread;2;20"};
    s.documents[1].records = {"D1;1", "D2;2"};
    return s;
}

const std::vector<std::string> kPutRecords = {"4600010;Tea;3;30", "4600011;Salt;4;40"};

// What each call of the session gave: its result and its values, or the
// error it recorded.
class Session {
public:
    Session(Device& device, devtest::RecordingOwner& errors) : d(device), owner(errors) {}

    Transcript run() {
        bool ok = d.ping();
        note("ping", ok);
        long count = -1;
        ok = d.getDataFileCount(1, &count);
        note("document count", ok, std::to_string(count));
        ok = d.startReadFile(1);
        note("start document read", ok);
        for (int i = 0; i < 3; ++i) readRecord(true);
        count = -1;
        ok = d.getRecordCount(1, &count);
        note("database count", ok, std::to_string(count));
        ok = d.startReadDB(1);
        note("start database read", ok);
        for (int i = 0; i < 3; ++i) readRecord(false);
        ok = d.startPutDB(3);
        note("start put", ok,
             "[" + d.getDBDelimeter() + "] [" + d.getFDDelimeter() + "] fields " + std::to_string(d.getFieldsCount()) +
                 " length " + std::to_string(d.getRecordLength()) + (d.usesDBOnSD() ? " card" : " memory"));
        for (const std::string& record : kPutRecords) {
            const std::vector<std::string> f = split(record);
            ok = d.putDBRecord(f[0], f[1], f[2], f[3], "", "", "", "", false);
            note("put " + f[0], ok);
        }
        ok = d.stopTransmittion();
        note("finish", ok, d.isBusy() ? "busy" : "");
        std::string text;
        ok = d.getSerialNumber(text);
        note("serial number", ok, text);
        text.clear();
        ok = d.getTime(text);
        note("time", ok, text);
        count = -1;
        ok = d.getRecordCount(3, &count);
        note("read back count", ok, std::to_string(count));
        ok = d.startReadDB(3);
        note("start read back", ok);
        for (int i = 0; i < 3; ++i) readRecord(false);
        text.clear();
        ok = d.getDataFileDelimiter(text);
        note("document delimiter", ok, text);
        long memory = 0;
        ok = d.getFreeMemory(memory);
        note("free memory", ok, std::to_string(memory));
        return transcript;
    }

private:
    static std::vector<std::string> split(const std::string& record) {
        std::vector<std::string> fields(1);
        for (char c : record) {
            if (c == ';')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        return fields;
    }

    void readRecord(bool document) {
        std::string record = "stale";
        const bool ok = document ? d.readRecordFile(record) : d.readRecordBD(record);
        note(document ? "document record" : "database record", ok, record + (d.isBusy() ? "" : " (ended)"));
    }

    void note(const std::string& call, bool ok, const std::string& values = std::string()) {
        transcript.push_back(call + (ok ? ": " + values : ": failed " + std::to_string(owner.lastCode)));
        owner.clear();
    }

    Device& d;
    devtest::RecordingOwner& owner;
    Transcript transcript;
};

// The session as the terminal answers it with nothing in the way.
const Transcript kSession = {
    "ping: ",
    "document count: 2",
    "start document read: ",
    "document record: D1;1",
    "document record: D2;2",
    "document record:  (ended)",
    "database count: 2",
    "start database read: ",
    "database record: 4600001;Milk;1;10",
    "database record: 4600002;Bread;2;20",
    "database record: failed 0",  // "OVR" ends a database read with false, and no error
    "start put: [;] [;] fields 4 length 50 memory",
    "put 4600010: ",
    "put 4600011: ",
    "finish: ",
    "serial number: Q4-000123",
    "time: 20240131235958",
    "read back count: 2",
    "start read back: ",
    "database record: 4600010;Tea;3;30",
    "database record: 4600011;Salt;4;40",
    "database record: failed 0",
    "document delimiter: ;",
    "free memory: 4678",
};

struct Outcome {
    Transcript transcript;
    std::string changed;  // the command whose answer the relay changed
    std::vector<std::string> put;        // database 3 on the terminal afterwards
    std::vector<std::string> document;   // document 1 on the terminal afterwards
};

// The session through a relay with `rule`, on a device that waits 300 ms a
// read (a WQT device: 100 ms, tripled).
Outcome runSession(const Rule& rule, sim::Echo echo = sim::Echo::Name) {
    sim::Terminal terminal(sessionState(echo));
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    Outcome out;
    if (!pty.start()) {
        ADD_FAILURE() << pty.error();
        return out;
    }
    tamtest::Q4Relay relay(pty.slavePath(), rule);
    if (!relay.started()) {
        ADD_FAILURE() << relay.error();
        return out;
    }
    devtest::RecordingOwner owner;
    Device device;
    device.setOwner(&owner);
    device.setModel(1);
    device.setPort(relay.slavePath(), 115200, 100);
    device.setUseIR(false);
    out.transcript = Session(device, owner).run();
    device.closePort();
    out.changed = relay.ruleAppliedTo();
    sim::TerminalState after = terminal.snapshot();
    out.put = after.databases[3].records;
    out.document = after.documents[1].records;
    return out;
}

void expectSession(const Rule& rule, const Transcript& expected, const std::string& row,
                   sim::Echo echo = sim::Echo::Name) {
    SCOPED_TRACE(row);
    const Outcome out = runSession(rule, echo);
    ASSERT_FALSE(out.changed.empty()) << "the relay changed no answer";
    SCOPED_TRACE("the answer to " + out.changed);
    EXPECT_EQ(out.transcript, expected);
    EXPECT_EQ(out.put, kPutRecords);
    EXPECT_EQ(out.document, sessionState().documents[1].records);
}

constexpr std::size_t kAnswers = 29;  // the terminal's answers in one session

TEST(DeviceRelay, SessionAsTheTerminalAnswersIt) {
    Rule none;
    const Outcome out = runSession(none);
    EXPECT_EQ(out.transcript, kSession);
    EXPECT_EQ(out.put, kPutRecords);
    // Every answer of the session is the place of a row below: the rule
    // reaches the last one and no answer beyond it.
    Rule last{Rule::Delay, "", static_cast<int>(kAnswers) - 1, 0ms};
    EXPECT_FALSE(runSession(last).changed.empty());
    Rule beyond{Rule::Delay, "", static_cast<int>(kAnswers), 0ms};
    EXPECT_TRUE(runSession(beyond).changed.empty());
}

// A terminal that shows the whole command in a count's answer ("ACK2GREC01")
// and the version before "PING": the same session, and an answer of it given
// twice still reaches no other command.
TEST(DeviceRelay, AnswersShowingTheWholeCommand) {
    const Outcome out = runSession(Rule{}, sim::Echo::Whole);
    EXPECT_EQ(out.transcript, kSession);
    EXPECT_EQ(out.put, kPutRecords);
    for (std::size_t place = 0; place < kAnswers; ++place)
        expectSession(Rule{Rule::Double, "", static_cast<int>(place), 30ms}, kSession,
                      "answer " + std::to_string(place) + " given twice, the whole command shown", sim::Echo::Whole);
}

// The terminal (or an adapter, or a stalled reader) pauses inside an answer
// for longer than a read waits: the first part ends a read without its CR.
TEST(DeviceRelay, AnAnswerInTwoPartsIsOneAnswer) {
    for (std::size_t place = 0; place < kAnswers; ++place)
        expectSession(Rule{Rule::Cut, "", static_cast<int>(place), 450ms}, kSession,
                      "answer " + std::to_string(place) + " in two parts 450 ms apart");
}

// The same answer comes again a moment later, while the next command waits
// for its own.
TEST(DeviceRelay, AnAnswerGivenTwiceIsTakenOnce) {
    for (std::size_t place = 0; place < kAnswers; ++place)
        expectSession(Rule{Rule::Double, "", static_cast<int>(place), 30ms}, kSession,
                      "answer " + std::to_string(place) + " given twice");
}

TEST(DeviceRelay, LateAnswers) {
    // A PING answered after its five reads (1.5 s) fails; its answer then
    // reaches no other command.
    Transcript pingFailed = kSession;
    pingFailed[0] = "ping: failed 33";
    for (const auto late : {1700ms, 2500ms})
        expectSession(Rule{Rule::Delay, "PING", 0, late}, pingFailed,
                      "PING answered after " + std::to_string(late.count()) + " ms");

    // Answered past the resend point, within the command's reads: the
    // command went again, and the terminal answers both sends.
    const struct {
        const char* command;
        int place;
        std::chrono::milliseconds late;
    } pastResend[] = {
        {"GDDB", 0, 1200ms},  // database parameters: sent again after 900 ms
        {"GSNU", 0, 6600ms},  // every other command: after 6 s
        {"NGDB", 1, 6600ms},
        {"NPDB", 0, 6600ms},
    };
    for (const auto& c : pastResend)
        expectSession(Rule{Rule::Delay, c.command, c.place, c.late}, kSession,
                      std::string(c.command) + " answered after " + std::to_string(c.late.count()) + " ms");
}

}  // namespace
