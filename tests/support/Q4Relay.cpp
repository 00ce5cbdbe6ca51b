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
constexpr int kPollMs = 100;  // how often a thread looks at the stop flag
constexpr std::chrono::seconds kCommandWait{10};  // the longest a copy waits for the next command

}  // namespace

Q4Relay::Q4Relay(const std::string& terminalPath, Rule rule, std::size_t checksumBytes)
    : rule_(std::move(rule)), checksumBytes_(checksumBytes) {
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
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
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
    for (int fd : {terminal_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) ::close(fd);
}

std::string Q4Relay::ruleAppliedTo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appliedTo_;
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

void Q4Relay::passCommands() {
    char buffer[4096];
    while (!stop_) {
        pollfd p[2] = {{driverSide_.masterFd(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0 || p[1].revents != 0) continue;
        const ssize_t n = ::read(driverSide_.masterFd(), buffer, sizeof buffer);
        if (n <= 0) continue;
        const std::string bytes(buffer, static_cast<std::size_t>(n));
        unsigned long whole = 0;
        {
            // Every whole command is owed an answer, in order.
            std::lock_guard<std::mutex> lock(mutex_);
            for (char c : bytes) {
                commandBytes_.push_back(c);
                if (c == kCR) {
                    // The command's text: its bytes before the checksum and CR.
                    const std::size_t trailer = checksumBytes_ + 1;
                    commands_.push_back(commandBytes_.size() >= trailer
                                            ? commandBytes_.substr(0, commandBytes_.size() - trailer)
                                            : std::string());
                    commandBytes_.clear();
                    ++whole;
                }
            }
        }
        writeAll(terminal_, bytes);
        if (whole > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commandsPassed_ += whole;
            }
            commandPassed_.notify_all();
        }
    }
}

void Q4Relay::passAnswers() {
    char buffer[4096];
    std::string pending;
    while (!stop_) {
        pollfd p[2] = {{terminal_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0 || p[1].revents != 0) continue;
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n <= 0) continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t cr; !stop_ && (cr = pending.find(kCR)) != std::string::npos;) {
            const std::string frame = pending.substr(0, cr + 1);
            pending.erase(0, cr + 1);
            std::string command;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!commands_.empty()) {
                    command = commands_.front();
                    commands_.pop_front();
                }
            }
            deliver(frame, command);
        }
    }
}

void Q4Relay::deliver(const std::string& frame, const std::string& command) {
    const int master = driverSide_.masterFd();
    bool applies = false;
    if (rule_.kind != Rule::Pass && command.compare(0, rule_.command.size(), rule_.command) == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        applies = appliedTo_.empty() && matching_++ == rule_.place;
        if (applies) appliedTo_ = command;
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
        case Rule::Pass: writeAll(master, frame); break;
    }
}

}  // namespace tamtest
