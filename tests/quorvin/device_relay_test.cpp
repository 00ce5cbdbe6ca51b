// One session of the older DOS terminal (the simulator on a pseudo-terminal)
// through a relay on the line that changes only when the terminal's replies
// arrive: one reply in two parts with a pause longer than a read waits. The
// bytes after the pause complete the reply: every call gives what the
// terminal holds, and no record is lost or stored twice. The same session
// with a reply that broke off (on the terminal's own line), and calls after
// a reply that came twice.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceRig.h"
#include "Q4Relay.h"

namespace {

using namespace std::chrono_literals;
using Rule = tamtest::Q4Relay::Rule;
using Strings = std::vector<std::string>;

older::TerminalState sessionState() {
    older::TerminalState s;
    s.databases[0] = {"a\t1", "b\t2"};
    s.documents[0] = {"d\t5"};
    return s;
}

const Strings kPut = {"p", "q"};

std::string result(TerminalDevice& d, int r, const std::string& values = std::string()) {
    return r < 0 ? "failed " + std::to_string(d.getLastError()) : std::to_string(r) + " " + values;
}

Strings runSession(TerminalDevice& d) {
    Strings out;
    std::string text;
    int r = d.getSN(text);
    out.push_back("serial number " + result(d, r, text));
    text.clear();
    r = d.getTime(text);
    out.push_back("time " + result(d, r, text));
    r = d.getFreeMemory();
    out.push_back("free memory " + result(d, r));
    r = d.getRecordsCount(1);
    out.push_back("count " + result(d, r));
    for (int table : {1, 11}) {  // database 1, document 0
        for (int i = 0; i < 3; ++i) {
            r = d.getRecord(table);
            out.push_back("record " + result(d, r, r == 1 ? d.fields()[0] + "," + d.fields()[1] : ""));
            if (r <= 0) break;
        }
    }
    for (const std::string& key : kPut) {
        Strings fields(8);
        fields[0] = key;
        fields[1] = "7";
        d.dataToFields(fields);
        r = d.putRecord(2, false, false);
        out.push_back("put " + result(d, r, key));
    }
    r = d.finish();
    out.push_back("finish " + result(d, r));
    r = d.getRecordsCount(2);
    out.push_back("put count " + result(d, r));
    char state[300] = {};
    r = d.getCurrentState(state);
    out.push_back("state " + result(d, r, state));
    return out;
}

const Strings kSession = {
    "serial number 0 QV7700123",
    "time 0 20240102030405",
    "free memory 524288 ",
    "count 2 ",
    "record 1 a,1",
    "record 1 b,2",
    "record 0 ",
    "record 1 d,5",
    "record 0 ",
    "put 0 p",
    "put 0 q",
    "finish 0 ",
    "put count 2 ",
    "state 0 READY",
};
constexpr int kReplies = 16;  // the terminal's replies in one session

struct Outcome {
    Strings transcript;
    std::string changed;
    Strings put;  // database 2 afterwards
};

// The calls of a session and what each gave.
using Calls = std::function<Strings(TerminalDevice&)>;

// A session through a relay that applies `rule`; with no rule, straight on
// the terminal's line (the relay passes a reply only once its CR has come:
// the start of a reply that broke off would reach the driver with the next
// reply, and no silence between them).
Outcome session(const std::optional<Rule>& rule, const std::vector<older::Fault>& faults = {},
                const Calls& calls = runSession) {
    older::OlderTerminal terminal(sessionState());
    for (const older::Fault& f : faults)
        terminal.addFault(f);
    older::OlderPty pty(terminal);
    std::optional<tamtest::Q4Relay> relay;
    if (rule)
        relay.emplace(pty.slavePath(), *rule, 0);
    Outcome out;
    if (relay && !relay->started()) {
        ADD_FAILURE() << relay->error();
        return out;
    }
    TerminalDevice device;
    // The port name, without "/dev/".
    device.setPort((relay ? relay->slavePath() : pty.slavePath()).substr(5).c_str());
    device.setBaudrate(1);
    if (device.initComm() != 0) {
        ADD_FAILURE() << "initComm: " << device.getLastError();
        return out;
    }
    out.transcript = calls(device);
    device.closeComm();
    out.changed = relay ? relay->ruleAppliedTo() : std::string();
    out.put = terminal.state().databases[1];
    return out;
}

TEST(QuorvinRelay, SessionAsTheTerminalRepliesIt) {
    const Outcome out = session(Rule{});
    EXPECT_EQ(out.transcript, kSession);
    EXPECT_EQ(out.put, (Strings{"p\t7\t", "q\t7\t"}));
    EXPECT_FALSE(session(Rule{Rule::Delay, "", kReplies - 1, 0ms}).changed.empty());
    EXPECT_TRUE(session(Rule{Rule::Delay, "", kReplies, 0ms}).changed.empty());
}

// The terminal (or the adapter, or a stalled reader) pauses inside a reply
// for longer than a read waits (300 ms).
TEST(QuorvinRelay, AReplyInTwoPartsIsOneReply) {
    for (int place = 0; place < kReplies; ++place) {
        SCOPED_TRACE("reply " + std::to_string(place) + " in two parts 450 ms apart");
        const Outcome out = session(Rule{Rule::Cut, "", place, 450ms});
        ASSERT_FALSE(out.changed.empty());
        SCOPED_TRACE("the reply to " + out.changed);
        EXPECT_EQ(out.transcript, kSession);
        EXPECT_EQ(out.put, (Strings{"p\t7\t", "q\t7\t"}));
    }
}

// A reply that breaks off: the terminal sends its start without a CR and
// then nothing. The command goes again after the silence, and the terminal
// answers that send whole: the start is no part of the reply, and the
// session goes on as the terminal holds it.
TEST(QuorvinRelay, AReplyThatBrokeOffIsNoStartOfTheNext) {
    const struct {
        const char* command;
        std::string start;
    } rows[] = {
        {"GSN", "xx"},
        {"GST", "12"},
        {"GFM", "5"},
        {"GRC1", "12"},
        {"GRC1", "x"},
        {"GCS", "RE"},
        // Record replies: the start of an answer, and one so long that with
        // the whole answer after it the reply would pass 260 characters.
        {"GDB1", "ISD0a"},
        {"GDB1", std::string(255, 'x')},
        {"GDF0", "IS"},
        {"PDB2", "ACK0"},
        {"OVER", "AC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("the reply to " + std::string(row.command) + " broke off after \"" + row.start.substr(0, 8) + "\"");
        const Outcome out =
            session(std::nullopt, {qvtest::fault(older::Fault::Partial, 1, row.command, row.start)});
        EXPECT_EQ(out.transcript, kSession);
        EXPECT_EQ(out.put, (Strings{"p\t7\t", "q\t7\t"}));
    }
}

// A reply that comes twice: the copy reaches the next command, whose reply
// shows no command. A count, or the free memory, is a whole number an int
// holds: a clock is refused, and the next call gets its own reply.
TEST(QuorvinRelay, AClockThatCameTwiceIsNoCount) {
    const struct {
        const char* what;
        int (*call)(TerminalDevice&);
        std::string value;
    } rows[] = {
        {"count", [](TerminalDevice& d) { return d.getRecordsCount(1); }, "2"},
        {"document count", [](TerminalDevice& d) { return d.getDataCount(0); }, "1"},
        {"free memory", [](TerminalDevice& d) { return d.getFreeMemory(); }, "524288"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome out = session(Rule{Rule::Double, "GST", 0, 30ms}, {}, [&](TerminalDevice& d) {
            std::string clock;
            int r = d.getTime(clock);
            Strings calls{"time " + result(d, r, clock)};
            for (int i = 0; i < 2; ++i) {
                r = row.call(d);
                calls.push_back(std::to_string(r) + ", error " + std::to_string(d.getLastError()));
            }
            return calls;
        });
        EXPECT_EQ(out.changed, "GST");
        EXPECT_EQ(out.transcript, (Strings{"time 0 20240102030405", "-1, error 16", row.value + ", error 0"}));
    }
}

}  // namespace
