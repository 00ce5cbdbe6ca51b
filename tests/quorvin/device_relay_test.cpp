// One session of the older DOS terminal (the simulator on a pseudo-terminal)
// through a relay on the line that changes only when the terminal's replies
// arrive: one reply in two parts with a pause longer than a read waits. The
// bytes after the pause complete the reply: every call gives what the
// terminal holds, and no record is lost or stored twice. The same session
// with a reply that broke off (on the terminal's own line), and calls after
// a reply that came twice. Replies that pause while the command the driver
// sends again is lost, answered late, or answered with a reply that pauses
// in its turn, on the line and through the IR cradle.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceRig.h"
#include "Q4Relay.h"
#include "device/OlderFrame.h"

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

// The serial number, the clock and the free memory, as each call gave them.
void askSerialTimeMemory(TerminalDevice& d, Strings& out) {
    std::string text;
    int r = d.getSN(text);
    out.push_back("serial number " + result(d, r, text));
    text.clear();
    r = d.getTime(text);
    out.push_back("time " + result(d, r, text));
    r = d.getFreeMemory();
    out.push_back("free memory " + result(d, r));
}

Strings runSession(TerminalDevice& d) {
    Strings out;
    askSerialTimeMemory(d, out);
    int r = d.getRecordsCount(1);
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
    int lost = 0;  // commands of the driver that never reached the terminal
    unsigned long sent = 0;  // commands the driver sent
    unsigned retries = 0;    // the device's resends allowed per exchange, at the end
    Strings stalled;         // the answers the relay stalled, whole
    bool held = true;        // the relay met the case its rule means
    int runs = 1;            // sessions run to meet it
};

// The calls of a session and what each gave.
using Calls = std::function<Strings(TerminalDevice&)>;

// A session through a relay that applies `rule`; with no rule, straight on
// the terminal's line (the relay passes a reply only once its CR has come:
// the start of a reply that broke off would reach the driver with the next
// reply, and no silence between them). With `cradle`, through an IR cradle
// at 115200 (the driver's speed setting).
Outcome session(const std::optional<Rule>& rule, const std::vector<older::Fault>& faults = {},
                const Calls& calls = runSession, bool cradle = false,
                const older::TerminalState& state = sessionState()) {
    older::OlderTerminal terminal(state);
    for (const older::Fault& f : faults)
        terminal.addFault(f);
    older::OlderPty pty(terminal);
    if (cradle)
        pty.line().setCradle(115200);
    std::optional<tamtest::Q4Relay> relay;
    if (rule)
        relay.emplace(pty.slavePath(), *rule, 0, cradle);
    Outcome out;
    if (relay && !relay->started()) {
        ADD_FAILURE() << relay->error();
        return out;
    }
    TerminalDevice device;
    // The port name, without "/dev/".
    device.setPort((relay ? relay->slavePath() : pty.slavePath()).substr(5).c_str());
    device.setBaudrate(1);
    device.setIR(cradle);
    if (device.initComm() != 0) {
        ADD_FAILURE() << "initComm: " << device.getLastError();
        return out;
    }
    out.transcript = calls(device);
    out.retries = device.retries();
    device.closeComm();
    if (relay) {
        out.changed = relay->ruleAppliedTo();
        out.lost = relay->commandsLost();
        out.sent = relay->commandsSent();
        out.stalled = relay->stalledAnswers();
        out.held = relay->preconditionHeld();
    }
    out.put = terminal.state().databases[1];
    return out;
}

// The sessions of rows side by side, each on lines of its own, at most four
// at a time (each runs four threads: the driver's, the terminal's, the
// relay's two), and what each gave, in the rows' order.
std::vector<Outcome> sideBySide(std::size_t rows, const std::function<Outcome(std::size_t)>& run) {
    constexpr std::size_t kAtOnce = 4;
    std::vector<Outcome> outcomes(rows);
    std::atomic<std::size_t> next{0};
    std::vector<std::future<void>> workers;
    for (std::size_t w = 0; w < std::min(rows, kAtOnce); ++w) {
        workers.push_back(std::async(std::launch::async, [&] {
            for (std::size_t i; (i = next++) < rows;)
                outcomes[i] = run(i);
        }));
    }
    for (std::future<void>& w : workers)
        w.get();
    return outcomes;
}

// A session whose relay says the driver's own timing changed the row's case
// (on a busy machine a read may give up before the answer it waits for got
// through) runs again, three runs at most; the caller checks that the last
// met it.
Outcome untilHeld(const std::function<Outcome()>& run) {
    constexpr int kRuns = 3;
    Outcome out;
    for (int r = 1; r <= kRuns; ++r) {
        out = run();
        out.runs = r;
        if (out.held)
            break;
    }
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
// holds: a clock is refused, and the next call gets its own reply. On the
// line and through the IR cradle.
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
    for (const bool cradle : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(cradle ? "through the cradle: " : "on the line: ") + row.what);
            const Outcome out = session(
                Rule{Rule::Double, "GST", 0, 30ms}, {},
                [&](TerminalDevice& d) {
                    std::string clock;
                    int r = d.getTime(clock);
                    Strings calls{"time " + result(d, r, clock)};
                    for (int i = 0; i < 2; ++i) {
                        r = row.call(d);
                        calls.push_back(std::to_string(r) + ", error " + std::to_string(d.getLastError()));
                    }
                    return calls;
                },
                cradle);
            EXPECT_EQ(out.changed, "GST");
            EXPECT_EQ(out.transcript, (Strings{"time 0 20240102030405", "-1, error 16", row.value + ", error 0"}));
        }
    }
}


// ---- A service reply that pauses while the command sent again is lost or late

// Document 3 holds 12 records: a count of two digits.
older::TerminalState serviceState() {
    older::TerminalState s;
    for (int i = 0; i < 12; ++i)
        s.documents[3].push_back("d" + std::to_string(i) + "\t1");
    return s;
}

Strings serviceCalls(TerminalDevice& d) {
    Strings out;
    askSerialTimeMemory(d, out);
    int r = d.getDataCount(3);
    out.push_back("document count " + result(d, r));
    char state[300] = {};
    r = d.getCurrentState(state);
    out.push_back("state " + result(d, r, state));
    return out;
}

const Strings kService = {
    "serial number 0 QV7700123", "time 0 20240102030405", "free memory 524288 ", "document count 12 ",
    "state 0 READY",
};

// A stall of the `place`-th answer to `command`: its first `split` bytes,
// then nothing until the driver has sent `resends` more commands, which fare
// as `resent` says.
Rule stallRule(const std::string& command, std::size_t split, int resends, Rule::Resent resent, int place = 0) {
    Rule rule;
    rule.kind = Rule::Stall;
    rule.command = command;
    rule.place = place;
    rule.split = split;
    rule.resends = resends;
    rule.resent = resent;
    return rule;
}

// The replies that pause, the bytes of each that come before the pause, and
// the reply whole.
const struct {
    const char* command;
    std::size_t split;
    const char* reply;
} kPaused[] = {{"GSN", 2, "QV7700123\r"}, {"GST", 4, "20240102030405\r"}, {"GFM", 3, "524288\r"}, {"GDC3", 1, "12\r"}};

struct StallRow {
    std::string what;
    Rule rule;
    bool cradle = false;
    std::string reply;    // each answer the rule's `count` names, whole
    std::string replyToo; // Paused: the answer to the command sent during the pause (empty: `reply`)
    std::string changed;  // the command of the first (empty: the rule's command)
    Calls calls = serviceCalls;
    older::TerminalState state = serviceState();
    Strings expected = kService;
    std::function<void(const Outcome&)> check;  // what else the row checks
};

std::string road(bool cradle) { return cradle ? "through the cradle: " : "on the line: "; }

// The rows of a stall on `road` (the line, or the IR cradle), one per paused
// reply and count of commands sent during the stall.
std::vector<StallRow> stallRows(Rule::Resent resent, std::initializer_list<int> resends, bool cradle) {
    static const char* const kFate[] = {"lost", "answered late", "answered", "answered, the first answer pausing too",
                                        "the last answered, the reply broken off",
                                        "lost, and every command after them"};
    std::vector<StallRow> rows;
    for (const auto& paused : kPaused) {
        for (const int n : resends) {
            StallRow row;
            row.what = road(cradle) + paused.command + " paused after " + std::to_string(paused.split) + " bytes, its " +
                       std::to_string(n) + " sends during the pause " + kFate[resent];
            row.rule = stallRule(paused.command, paused.split, n, resent);
            row.cradle = cradle;
            row.reply = paused.reply;
            rows.push_back(row);
        }
    }
    return rows;
}

// The commands a rule loses (none where it loses every command after the
// stall too: such a row checks them itself).
std::optional<int> lostBy(const Rule& rule) {
    switch (rule.resent) {
        case Rule::Lost: return rule.resends * rule.count;
        case Rule::BrokeOff: return rule.resends - 1;
        case Rule::Silent: return std::nullopt;
        case Rule::Late:
        case Rule::Answered:
        case Rule::Paused: break;
    }
    return 0;
}

// The sessions of the rows (see sideBySide; each met its case, see
// untilHeld), and what each gave. The relay stalled the answers the row
// means, and no other.
void expectStallSessions(const std::vector<StallRow>& rows) {
    const std::vector<Outcome> outcomes = sideBySide(rows.size(), [&](std::size_t i) {
        const StallRow& row = rows[i];
        return untilHeld([&] { return session(row.rule, {}, row.calls, row.cradle, row.state); });
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StallRow& row = rows[i];
        SCOPED_TRACE(row.what);
        const Outcome& out = outcomes[i];
        if (out.runs > 1)
            std::printf("[ ran again] %s: %d runs\n", row.what.c_str(), out.runs);
        EXPECT_TRUE(out.held) << "the driver's timing changed the row's case in each of " << out.runs << " runs";
        EXPECT_EQ(out.changed, row.changed.empty() ? row.rule.command : row.changed);
        Strings stalled(static_cast<std::size_t>(row.rule.count), row.reply);
        if (row.rule.resent == Rule::Paused)
            stalled.push_back(row.replyToo.empty() ? row.reply : row.replyToo);
        EXPECT_EQ(out.stalled, stalled);
        EXPECT_EQ(out.transcript, row.expected);
        if (const std::optional<int> lost = lostBy(row.rule)) {
            EXPECT_EQ(out.lost, *lost);
        }
        if (row.check)
            row.check(out);
    }
}

// The rig: where the driver sent the stalled answer's command again before
// that answer came (here the terminal never answered the first send, as on a
// busy machine a read gives up before the answer got through), the relay
// says the session did not meet its row's case, which the rows below then
// run again; it still stalls an answer to the command the rule names.
TEST(QuorvinRelay, TheRelayTellsASessionThatMissedItsCase) {
    const Rule rule = stallRule("GSN", 2, 1, Rule::Lost);
    const Outcome missed = session(rule, {qvtest::fault(older::Fault::Silence, 1, "GSN")}, serviceCalls, false,
                                   serviceState());
    EXPECT_FALSE(missed.held);
    EXPECT_EQ(missed.stalled, Strings{"QV7700123\r"});
    EXPECT_TRUE(session(rule, {}, serviceCalls, false, serviceState()).held);
}

// Nothing in these rows is timed: the relay ends the pause when the driver
// has sent its command again (once, or three times: a pause of three waits;
// through the cradle the third goes after the adapter was set up again), so
// the pause lasts as long as the driver waits, however slow the machine. The
// commands sent during it never reach the terminal. The bytes alone cannot
// tell this reply from one that broke off before a whole reply to the later
// send: the command is asked once more, and its answer taken.
TEST(QuorvinRelay, APausedReplyWhoseResendsWereLostIsWhole) {
    std::vector<StallRow> rows = stallRows(Rule::Lost, {1, 3}, false);
    for (const StallRow& row : stallRows(Rule::Lost, {1, 3}, true))
        rows.push_back(row);
    expectStallSessions(rows);
}

// The commands sent during the pause reach the terminal, whose answers to
// them come only once the driver has sent a command after the rest of the
// reply (at least a wait late; on the driver as it was, the next call's
// command). Again nothing is timed.
TEST(QuorvinRelay, APausedReplyWhoseResendIsAnsweredLateIsWhole) {
    std::vector<StallRow> rows = stallRows(Rule::Late, {1, 3}, false);
    for (const StallRow& row : stallRows(Rule::Late, {1}, true))
        rows.push_back(row);
    expectStallSessions(rows);
}

// Kept: the commands sent during the pause are answered, each answer right
// after the rest of the reply; the reply stays one reply, and the answers to
// the later sends reach no other call.
TEST(QuorvinRelay, APausedReplyWhoseResendsAreAnsweredIsOneReply) {
    std::vector<StallRow> rows = stallRows(Rule::Answered, {1, 3}, false);
    for (const StallRow& row : stallRows(Rule::Answered, {1}, true))
        rows.push_back(row);
    expectStallSessions(rows);
}

// Kept: a reply that broke off after its start (its rest never comes) while
// the commands sent after it were lost but the last, which the terminal
// answers whole: the start is never glued to that answer.
TEST(QuorvinRelay, AReplyThatBrokeOffWhileItsResendsWereLostIsNeverGlued) {
    std::vector<StallRow> rows = stallRows(Rule::BrokeOff, {1, 3}, false);
    for (const StallRow& row : stallRows(Rule::BrokeOff, {1, 3}, true))
        rows.push_back(row);
    expectStallSessions(rows);
}

// Through the cradle, a pause of three waits: the adapter is set up again
// after the second send, which drops the start of the reply; the rest comes
// after the third send. However the sends were answered, the rest alone is
// no reply.
TEST(QuorvinRelay, APausedReplyOverTheAdaptersSetUpIsNoRestAlone) {
    expectStallSessions(stallRows(Rule::Answered, {3}, true));
}

// The end of a record read ("OVER") pauses after "OV", and the request
// sent during the pause never reaches the terminal: the rest alone is no
// reply a read knows, the whole is the end; the read ends there, and the
// terminal is not asked again for a table it has ended (it would begin the
// table anew, and its first record would come twice). Nothing is timed, as
// above. The same where the request reaches the terminal, which begins the
// table anew, and its first record pauses too, past the read of the answers
// still owed: the call after the read (the document count, a put) takes
// none of its rest.
TEST(QuorvinRelay, TheEndOfARecordReadThatPausedIsTheEnd) {
    const struct {
        Rule::Resent resent;
        int resends;
        const char* what;
    } fates[] = {
        {Rule::Lost, 1, "its request during the pause lost"},
        {Rule::Lost, 3, "its 3 requests during the pause lost"},
        {Rule::Paused, 1, "its request during the pause answered by the table's first record, which paused too"},
    };
    std::vector<StallRow> rows;
    for (const bool cradle : {false, true}) {
        // The end's place among the table's answers, its request (the
        // sequence digit after the records read), and the table's first
        // record with that digit.
        for (const auto& end : {std::make_tuple("GDB1", 2, "GDB12", OlderFrame::downloadAnswer(2, "a\t1")),
                                std::make_tuple("GDF0", 1, "GDF01", OlderFrame::downloadAnswer(1, "d\t5"))}) {
            for (const auto& fate : fates) {
                if (cradle && fate.resends == 3)
                    continue;  // the adapter set up again would drop "OV": the rest alone tells nothing
                StallRow row;
                row.what = road(cradle) + std::get<0>(end) + " ended, " + fate.what;
                row.rule = stallRule(std::get<0>(end), 2, fate.resends, fate.resent, std::get<1>(end));
                row.cradle = cradle;
                row.reply = "OVER\r";
                row.replyToo = std::get<3>(end);
                row.changed = std::get<2>(end);
                row.calls = runSession;
                row.state = sessionState();
                row.expected = kSession;
                row.check = [](const Outcome& out) { EXPECT_EQ(out.put, (Strings{"p\t7\t", "q\t7\t"})); };
                rows.push_back(row);
            }
        }
    }
    expectStallSessions(rows);
}

// The serial number's call, with the error's text where it failed, then the
// service calls.
Strings serialThenServiceCalls(TerminalDevice& d) {
    std::string serial;
    const int r = d.getSN(serial);
    Strings out{"serial number " + result(d, r, serial) + (r < 0 ? std::string(" ") + d.getErrorString(16) : "")};
    const Strings rest = serviceCalls(d);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The serial number's reply pauses twice in a row: when the answer of the
// command asked once more cannot be told either, the call fails naming why,
// and the next calls get their own replies.
// - The command sent during each pause is lost.
// - The command sent during the pause is answered, and that answer pauses
//   too, past the read of the answers still owed: its start was read, its
//   rest is still to come when the command is asked once more, and the first
//   reply that ends may be that rest.
TEST(QuorvinRelay, AReplyThatCannotBeToldTwiceIsRefused) {
    std::vector<StallRow> rows;
    for (const bool cradle : {false, true}) {
        StallRow lost = stallRows(Rule::Lost, {1}, cradle).front();
        lost.rule.count = 2;
        StallRow paused = stallRows(Rule::Paused, {1}, cradle).front();
        for (StallRow& row : {std::ref(lost), std::ref(paused)}) {
            row.calls = serialThenServiceCalls;
            row.expected.insert(row.expected.begin(),
                                "serial number failed 16 " + qvtest::cp1251("Ответ терминала дважды прервался паузой: "
                                                                            "где он начинается, не установить!"));
            rows.push_back(row);
        }
    }
    expectStallSessions(rows);
}

// Every call ends within its bound: the serial number's reply pauses, the
// command sent during the pause is lost, and so is every command after it
// (the command asked once more, and its resends): the call fails as a silent
// terminal's does, after the resends an exchange allows (and, through the
// cradle, the send after the adapter was set up again).
TEST(QuorvinRelay, ACallWhoseCommandsAreAllLostAfterAPauseEndsWithinItsBound) {
    std::vector<StallRow> rows;
    for (const bool cradle : {false, true}) {
        StallRow row = stallRows(Rule::Silent, {1}, cradle).front();
        row.calls = [](TerminalDevice& d) {
            std::string serial;
            const int r = d.getSN(serial);
            return Strings{"serial number " + result(d, r, serial)};
        };
        row.expected = {"serial number failed 8"};
        row.check = [cradle](const Outcome& out) {
            EXPECT_LE(out.sent, out.retries + 1 + (cradle ? 1 : 0));
            EXPECT_EQ(out.lost, static_cast<int>(out.sent) - 1);
        };
        rows.push_back(row);
    }
    expectStallSessions(rows);
}

}  // namespace
