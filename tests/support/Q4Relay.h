// A relay on a DOS terminal's serial line (a Q4 terminal's, or an older
// one's: both end every command and answer with a CR), between the driver
// and a terminal: the driver
// opens slavePath(); the relay opens the terminal's end (a simulator's
// pseudo-terminal). The commands pass unchanged, as they come. The
// terminal's answers (the bytes up to each CR) pass whole and in order; one
// answer, chosen by the command it answers, is delivered as a rule says:
// in two parts with a pause between them, late, or twice (the copy once the
// driver has sent its next command). The relay changes no byte of what the
// terminal sent.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "PtyPair.h"

namespace tamtest {

class Q4Relay {
public:
    struct Rule {
        enum Kind {
            Pass,    // nothing changes
            Cut,     // the answer's first half, `pause`, then the rest
            Delay,   // `pause`, then the answer
            Double   // the answer; once the driver has sent its next command
                     // (and it was passed on), `pause`, then the same bytes
                     // again. No copy when no command comes within 10 s or
                     // the relay stops first.
        };
        Kind kind = Pass;
        std::string command;  // the answers to commands beginning with this text ("": every answer)
        int place = 0;        // which of them, counted from 0
        std::chrono::milliseconds pause{0};
    };

    // Opens the terminal's end at `terminalPath` and starts the relay's two
    // threads; error() says why it could not. `checksumBytes`: the bytes
    // before a command's CR that are no part of its text (a Q4 command's
    // two; an older terminal's command has none).
    Q4Relay(const std::string& terminalPath, Rule rule, std::size_t checksumBytes = 2);
    ~Q4Relay();
    Q4Relay(const Q4Relay&) = delete;
    Q4Relay& operator=(const Q4Relay&) = delete;

    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& slavePath() const { return driverSide_.slavePath(); }
    // The command whose answer the rule changed (its text without checksum
    // and CR); empty while none was.
    std::string ruleAppliedTo() const;

private:
    void passCommands();
    void passAnswers();
    void deliver(const std::string& frame, const std::string& command);
    void writeAll(int fd, const std::string& bytes);
    // Waits `pause`; false when the relay is stopping.
    bool wait(std::chrono::milliseconds pause);
    // Waits (bounded) until more than `seen` commands have passed to the
    // terminal; false when none more did or the relay is stopping.
    bool waitForCommand(unsigned long seen);

    PtyPair driverSide_;
    int terminal_ = -1;
    int stopPipe_[2] = {-1, -1};
    Rule rule_;
    std::size_t checksumBytes_;
    std::string error_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    std::deque<std::string> commands_;  // sent to the terminal, not answered yet
    std::string commandBytes_;          // a command still without its CR
    unsigned long commandsPassed_ = 0;  // whole commands passed to the terminal
    std::condition_variable commandPassed_;
    int matching_ = 0;                  // answers to commands the rule names so far
    std::string appliedTo_;

    std::thread commandThread_;
    std::thread answerThread_;
};

}  // namespace tamtest
