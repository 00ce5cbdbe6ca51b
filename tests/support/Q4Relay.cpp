#include "Q4Relay.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tamtest {
namespace {

constexpr char kCR = '\r';
constexpr char kProbe = 0x0F;          // the cradle's probe, and its echo
constexpr char kCradleCommand = 0x07;  // begins a cradle command: 0x07, a speed code, 'Q'
constexpr int kPollMs = 100;  // how often a thread looks at the stop flag
constexpr std::chrono::seconds kCommandWait{10};  // the longest a copy waits for the next command

}  // namespace

Q4Relay::Q4Relay(const std::string& terminalPath, Rule rule, std::size_t checksumBytes, bool cradle)
    : rule_(std::move(rule)), checksumBytes_(checksumBytes), cradle_(cradle) {
    terminal_ = ::open(terminalPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal_ < 0) {
        error_ = "open " + terminalPath + ": " + std::strerror(errno);
        return;
    }
    termios attrs{};
    if (::tcgetattr(terminal_, &attrs) == 0) {
        ::cfmakeraw(&attrs);
        ::tcsetattr(terminal_, TCSANOW, &attrs);
    }
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0 || ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    commandThread_ = std::thread([this] { passCommands(); });
    answerThread_ = std::thread([this] { passAnswers(); });
}

Q4Relay::~Q4Relay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    commandPassed_.notify_all();
    if (stopPipe_[1] >= 0) {
        const char c = 0;
        (void)!::write(stopPipe_[1], &c, 1);
    }
    if (commandThread_.joinable()) commandThread_.join();
    if (answerThread_.joinable()) answerThread_.join();
    for (int fd : {terminal_, stopPipe_[0], stopPipe_[1], wakePipe_[0], wakePipe_[1]})
        if (fd >= 0) ::close(fd);
}

std::string Q4Relay::ruleAppliedTo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appliedTo_;
}

int Q4Relay::commandsLost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

unsigned long Q4Relay::commandsSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commandsSent_;
}

std::vector<std::string> Q4Relay::stalledAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalled_;
}

bool Q4Relay::preconditionHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preconditionHeld_;
}

bool Q4Relay::named(const std::string& text) const {
    return rule_.kind != Rule::Pass && text.compare(0, rule_.command.size(), rule_.command) == 0;
}

bool Q4Relay::wait(std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!stop_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{stopPipe_[0], POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return false;
}

bool Q4Relay::waitForCommand(unsigned long seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    commandPassed_.wait_for(lock, kCommandWait, [&] { return stop_ || commandsPassed_ > seen; });
    return !stop_ && commandsPassed_ > seen;
}

bool Q4Relay::waitForCommandSent(unsigned long seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    commandPassed_.wait_for(lock, kCommandWait, [&] { return stop_ || commandsSent_ > seen; });
    return !stop_ && commandsSent_ > seen;
}

void Q4Relay::writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // Bounded: a line that takes nothing for 10 s is given up.
    for (int idle = 0; done < bytes.size() && !stop_ && idle < 1000;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            idle = 0;
            continue;
        }
        ++idle;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

void Q4Relay::followSpeed() {
    const termios driver = driverSide_.slaveAttributes();
    termios attrs{};
    if (::tcgetattr(terminal_, &attrs) != 0) return;
    const speed_t speed = ::cfgetospeed(&driver);
    if (::cfgetospeed(&attrs) == speed && ::cfgetispeed(&attrs) == speed) return;
    ::cfsetospeed(&attrs, speed);
    ::cfsetispeed(&attrs, speed);
    ::tcsetattr(terminal_, TCSANOW, &attrs);
}

void Q4Relay::passCommands() {
    char buffer[4096];
    while (!stop_) {
        pollfd p[2] = {{driverSide_.masterFd(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0 || p[1].revents != 0) continue;
        const ssize_t n = ::read(driverSide_.masterFd(), buffer, sizeof buffer);
        if (n <= 0) continue;
        std::string bytes;  // what passes to the terminal
        unsigned long whole = 0;
        unsigned long sent = 0;
        bool stalled = false;
        {
            // Every whole command that passes is owed an answer, in order.
            std::lock_guard<std::mutex> lock(mutex_);
            for (const char c : std::string(buffer, static_cast<std::size_t>(n))) {
                if (commandBytes_.empty()) {
                    if (cradle_ && cradleBytes_ > 0) {
                        --cradleBytes_;
                        bytes.push_back(c);
                        continue;
                    }
                    if (cradle_ && (c == kProbe || c == kCradleCommand)) {
                        if (c == kProbe)
                            ++probes_;
                        else
                            cradleBytes_ = 2;
                        bytes.push_back(c);
                        continue;
                    }
                    // A command begun during a stall that loses them.
                    commandLost_ = toLose_ > 0 || silent_;
                }
                commandBytes_.push_back(c);
                if (!commandLost_) bytes.push_back(c);
                if (c != kCR) continue;
                // Counted before it reaches the terminal: a stall that its
                // answer begins counts from it.
                ++sent;
                ++commandsSent_;
                probes_ = 0;
                if (commandLost_) {
                    if (toLose_ > 0) --toLose_;
                    ++lost_;
                } else {
                    // The command's text: its bytes before the checksum and CR.
                    const std::size_t trailer = checksumBytes_ + 1;
                    Command command{commandBytes_.size() >= trailer
                                        ? commandBytes_.substr(0, commandBytes_.size() - trailer)
                                        : std::string(),
                                    stall_.on};
                    // Sent again before its answer came (a read that gave
                    // up early): the answers the rule counts are no longer
                    // those of the row's case.
                    if (!command.duringStall && named(command.text)) {
                        for (const Command& before : commands_)
                            resentEarly_ = resentEarly_ || (!before.duringStall && before.text == command.text);
                    }
                    commands_.push_back(std::move(command));
                    ++whole;
                }
                commandBytes_.clear();
            }
            stalled = stall_.on;
        }
        if (cradle_) followSpeed();
        writeAll(terminal_, bytes);
        if (sent > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commandsPassed_ += whole;
            }
            commandPassed_.notify_all();
            if (stalled) {
                const char c = 0;
                (void)!::write(wakePipe_[1], &c, 1);
            }
        }
    }
}

void Q4Relay::passAnswers() {
    char buffer[4096];
    std::string pending;
    while (!stop_) {
        endStall();
        pollfd p[3] = {{terminal_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(p, 3, kPollMs) <= 0 || p[1].revents != 0) continue;
        if (p[2].revents != 0) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        if ((p[0].revents & POLLIN) == 0) continue;
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (const char c : std::string(buffer, static_cast<std::size_t>(n))) {
            // The cradle's echo of a probe passes at once, also during a stall.
            if (cradle_ && pending.empty() && c == kProbe) {
                bool echo = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    echo = probes_ > 0;
                    if (echo) --probes_;
                }
                if (echo) {
                    writeAll(driverSide_.masterFd(), std::string(1, c));
                    continue;
                }
            }
            pending.push_back(c);
        }
        for (std::size_t cr; !stop_ && (cr = pending.find(kCR)) != std::string::npos;) {
            Answer answer{pending.substr(0, cr + 1), Command{}};
            pending.erase(0, cr + 1);
            bool held = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!commands_.empty()) {
                    answer.command = std::move(commands_.front());
                    commands_.pop_front();
                }
                // Behind a stalled answer: it waits its turn.
                if (stall_.on) {
                    stall_.held.push_back(answer);
                    held = true;
                }
            }
            if (!held) deliver(answer, false);
        }
    }
}

void Q4Relay::endStall() {
    std::string rest;
    std::deque<Answer> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stall_.on) return;
        const bool sent = commandsSent_ >= stall_.until;
        if (!sent && std::chrono::steady_clock::now() < stall_.deadline) return;
        if (!sent) preconditionHeld_ = false;  // the driver never sent its command again
        stall_.on = false;
        toLose_ = 0;
        silent_ = rule_.resent == Rule::Silent;
        rest = std::move(stall_.rest);
        if (rule_.resent == Rule::BrokeOff) rest.clear();
        held = std::move(stall_.held);
        stall_.held.clear();
        lateAfter_ = commandsSent_;
    }
    writeAll(driverSide_.masterFd(), rest);
    while (!held.empty()) {
        const Answer answer = std::move(held.front());
        held.pop_front();
        deliver(answer, true);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stall_.on) {
            // That answer stalled in its turn: the others wait behind it.
            stall_.held.insert(stall_.held.end(), held.begin(), held.end());
            break;
        }
    }
}

void Q4Relay::beginStall(const std::string& frame, int resends, int lose) {
    // The stall begins before the start goes out: every command the driver
    // sends after reading it falls within the stall.
    const std::size_t split = rule_.split > 0 && rule_.split < frame.size() ? rule_.split : frame.size() / 2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Another send of a command the rule names still unanswered, or one
        // before that went twice: not the case the row means.
        for (const Command& c : commands_)
            resentEarly_ = resentEarly_ || (!c.duringStall && named(c.text));
        if (resentEarly_) preconditionHeld_ = false;
        stall_.on = true;
        stall_.rest = frame.substr(split);
        stall_.until = commandsSent_ + static_cast<unsigned long>(resends);
        stall_.deadline = std::chrono::steady_clock::now() + kCommandWait;
        toLose_ = lose;
        stalled_.push_back(frame);
    }
    writeAll(driverSide_.masterFd(), frame.substr(0, split));
}

void Q4Relay::deliver(const Answer& answer, bool held) {
    const std::string& frame = answer.frame;
    const int master = driverSide_.masterFd();
    bool late = false;
    bool pauseAgain = false;
    unsigned long after = 0;
    bool applies = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answer.command.duringStall && rule_.resent == Rule::Late) {
            late = true;
            after = lateAfter_;
        } else if (answer.command.duringStall && rule_.resent == Rule::Paused && !pausedAgain_) {
            pausedAgain_ = true;
            pauseAgain = true;
        } else if (!held && !answer.command.duringStall && named(answer.command.text)) {
            const int at = matching_++;
            applies = at >= rule_.place && at < rule_.place + rule_.count;
            if (applies && appliedTo_.empty()) appliedTo_ = answer.command.text;
        }
    }
    if (late) {
        // An answer to a command sent during the stall: once the driver has
        // sent another command after the rest.
        if (!waitForCommandSent(after)) {
            std::lock_guard<std::mutex> lock(mutex_);
            preconditionHeld_ = false;
        }
        if (wait(rule_.pause)) writeAll(master, frame);
        return;
    }
    if (pauseAgain) {
        beginStall(frame, 1, 0);
        return;
    }
    if (!applies) {
        writeAll(master, frame);
        return;
    }
    switch (rule_.kind) {
        case Rule::Cut: {
            const std::size_t half = frame.size() / 2;
            writeAll(master, frame.substr(0, half));
            if (wait(rule_.pause)) writeAll(master, frame.substr(half));
            break;
        }
        case Rule::Delay:
            if (wait(rule_.pause)) writeAll(master, frame);
            break;
        case Rule::Double: {
            // The copy goes once the driver has sent its next command: it
            // has then flushed what it had not read, and the copy comes
            // while that command waits for its answer (which the copy
            // precedes: the answers pass in this thread, in order).
            unsigned long seen = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen = commandsPassed_;
            }
            writeAll(master, frame);
            if (waitForCommand(seen) && wait(rule_.pause)) writeAll(master, frame);
            break;
        }
        case Rule::Stall: {
            int lose = 0;
            if (rule_.resent == Rule::Lost || rule_.resent == Rule::Silent) lose = rule_.resends;
            if (rule_.resent == Rule::BrokeOff) lose = rule_.resends - 1;
            beginStall(frame, rule_.resends, lose);
            break;
        }
        case Rule::Pass: writeAll(master, frame); break;
    }
}

}  // namespace tamtest
