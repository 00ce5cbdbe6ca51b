// A relay on a DOS terminal's serial line (a Q4 terminal's, or an older
// one's: both end every command and answer with a CR), between the driver
// and a terminal: the driver
// opens slavePath(); the relay opens the terminal's end (a simulator's
// pseudo-terminal). The commands pass unchanged, as they come (but those a
// stall loses, below). The
// terminal's answers (the bytes up to each CR) pass whole and in order; one
// answer, chosen by the command it answers, is delivered as a rule says:
// in two parts with a pause between them, late, twice (the copy once the
// driver has sent its next command), or stalled after its start until the
// driver has sent its command again (those commands lost, answered late or
// answered at once). The relay changes no byte of what the terminal sent.
//
// A stall counts among the answers the rule names only those that answer a
// command the driver sent once, outside a stall: an answer held behind a
// stall, or one to a command sent during it, passes as its fate says and is
// never stalled by `place` and `count`. Where the driver's own timing
// changed the case (a command the rule names sent again before its answer
// came, as a busy machine's late read does, or a stall or late answer that
// ended by the relay's own 10 s wait), preconditionHeld() says so, and the
// session should run again.
//
// With a cradle on the line, the cradle's handshake passes at once, as it
// comes: the probe 0x0F and its echo, and the cradle's commands (0x07, a
// speed code and 'Q'); and the terminal's end is set to the speed the driver
// set on its own (the cradle hears the driver at that speed).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PtyPair.h"

namespace tamtest {

class Q4Relay {
public:
    struct Rule {
        enum Kind {
            Pass,    // nothing changes
            Cut,     // the answer's first half, `pause`, then the rest
            Delay,   // `pause`, then the answer
            Double,  // the answer; once the driver has sent its next command
                     // (and it was passed on), `pause`, then the same bytes
                     // again. No copy when no command comes within 10 s or
                     // the relay stops first.
            Stall    // the answer's first `split` bytes, then nothing until
                     // the driver has sent `resends` more commands (which
                     // fare as `resent` says), then the rest; after 10 s
                     // without them the rest comes all the same.
        };
        // What becomes of the commands the driver sends during a stall.
        enum Resent {
            Lost,      // they never reach the terminal
            Late,      // they reach it; their answers come once the driver
                       // has sent its next command after the rest (then
                       // `pause`; after 10 s without one, all the same)
            Answered,  // they reach it; their answers follow the rest
            Paused,    // they reach it; their answers follow the rest, and the
                       // first of them stalls in its turn after `split` bytes
                       // until the driver has sent its command once more
                       // (which reaches it, and is answered)
            BrokeOff,  // the rest never comes: the answer broke off; the
                       // first `resends` - 1 are lost, the last reaches the
                       // terminal and is answered
            Silent,    // they never reach the terminal, nor does any command
                       // after them; the rest comes all the same
        };
        Kind kind = Pass;
        std::string command;  // the answers to commands beginning with this text ("": every answer)
        int place = 0;        // which of them, counted from 0
        std::chrono::milliseconds pause{0};
        std::size_t split = 0;  // Stall: the bytes before it (0: half the answer)
        int resends = 1;        // Stall: the commands that end it
        Resent resent = Lost;   // Stall: what becomes of them
        int count = 1;          // how many answers from `place` on the rule changes
    };

    // Opens the terminal's end at `terminalPath` and starts the relay's two
    // threads; error() says why it could not. `checksumBytes`: the bytes
    // before a command's CR that are no part of its text (a Q4 command's
    // two; an older terminal's command has none). `cradle`: an IR cradle is
    // on the line (see above).
    Q4Relay(const std::string& terminalPath, Rule rule, std::size_t checksumBytes = 2, bool cradle = false);
    ~Q4Relay();
    Q4Relay(const Q4Relay&) = delete;
    Q4Relay& operator=(const Q4Relay&) = delete;

    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& slavePath() const { return driverSide_.slavePath(); }
    // The command whose answer the rule changed first (its text without
    // checksum and CR); empty while none was.
    std::string ruleAppliedTo() const;
    // The commands of the driver that never reached the terminal.
    int commandsLost() const;
    // The whole commands the driver sent (passed or lost).
    unsigned long commandsSent() const;
    // Each answer a stall held back, whole, as the terminal sent it.
    std::vector<std::string> stalledAnswers() const;
    // Whether the session met the case its rule means (see above): false
    // when a stall began while a command the rule names was sent again
    // before its answer came, or a stall or a late answer waited out the
    // relay's 10 s instead of the driver's commands.
    bool preconditionHeld() const;

private:
    // A command passed to the terminal and not yet answered: its text, and
    // whether it was sent during a stall.
    struct Command {
        std::string text;
        bool duringStall = false;
    };
    // An answer (its bytes up to CR) with the command it answers.
    struct Answer {
        std::string frame;
        Command command;
    };

    void passCommands();
    void passAnswers();
    // Delivers an answer as the rule says; `held`: it waited behind a stall.
    void deliver(const Answer& answer, bool held);
    // Begins a stall on `frame`, whose rest waits until the driver has sent
    // `resends` more commands; `lose` of them never reach the terminal.
    void beginStall(const std::string& frame, int resends, int lose);
    // Ends a stall whose commands have all come (or that waited 10 s): the
    // rest of its answer, then the answers held behind it (those after one
    // that stalls in its turn wait behind that stall).
    void endStall();
    // Whether the rule names the command `text`.
    bool named(const std::string& text) const;
    void writeAll(int fd, const std::string& bytes);
    // Waits `pause`; false when the relay is stopping.
    bool wait(std::chrono::milliseconds pause);
    // Waits (bounded) until more than `seen` commands have passed to the
    // terminal; false when none more did or the relay is stopping.
    bool waitForCommand(unsigned long seen);
    // The same for the commands the driver sent, whether passed or lost.
    bool waitForCommandSent(unsigned long seen);
    // Sets the terminal's end to the speed of the driver's end.
    void followSpeed();

    PtyPair driverSide_;
    int terminal_ = -1;
    int stopPipe_[2] = {-1, -1};
    int wakePipe_[2] = {-1, -1};  // a command came during a stall
    Rule rule_;
    std::size_t checksumBytes_;
    bool cradle_;
    std::string error_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    std::deque<Command> commands_;      // sent to the terminal, not answered yet
    std::string commandBytes_;          // a command still without its CR
    bool commandLost_ = false;          // that command never reaches the terminal
    unsigned long commandsPassed_ = 0;  // whole commands passed to the terminal
    unsigned long commandsSent_ = 0;    // whole commands the driver sent
    std::condition_variable commandPassed_;
    int matching_ = 0;                  // answers to commands the rule names so far
    std::string appliedTo_;
    int toLose_ = 0;      // commands still to be lost
    bool silent_ = false;  // every command from now on is lost (Silent)
    int lost_ = 0;        // commands lost
    bool resentEarly_ = false;  // a command the rule names went again before its answer came
    bool preconditionHeld_ = true;
    bool pausedAgain_ = false;  // Paused: an answer to a command sent during the stall has stalled
    std::vector<std::string> stalled_;  // the answers stalled, whole
    int probes_ = 0;      // cradle probes not echoed, since the last command
    int cradleBytes_ = 0;  // bytes of a cradle command still to come

    // The stall in progress: the rest of its answer, the count of commands
    // sent that ends it, when it ends regardless, and the answers behind it.
    struct Stalled {
        bool on = false;
        std::string rest;
        unsigned long until = 0;
        std::chrono::steady_clock::time_point deadline;
        std::deque<Answer> held;
    } stall_;
    // The count of commands sent when the last stall ended: the late
    // answers come once the driver has sent more.
    unsigned long lateAfter_ = 0;

    std::thread commandThread_;
    std::thread answerThread_;
};

}  // namespace tamtest
