// An older DOS terminal on a pseudo-terminal: a thread reads the master side
// at the line speed the host set on its side, passes the bytes through the
// line (cradle and terminal) and writes the replies back. With a line speed
// to emulate, every byte takes its time on the line in both directions
// (10 bits a byte): a command is taken only once its last byte would have
// arrived, and a reply is written once its last byte would have been sent.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "OlderLine.h"
#include "PtyPair.h"

namespace older {

class OlderPty {
public:
    explicit OlderPty(OlderTerminal& terminal, unsigned emulatedBaud = 0);
    ~OlderPty();
    OlderPty(const OlderPty&) = delete;
    OlderPty& operator=(const OlderPty&) = delete;

    // The slave path without "/dev/" (the port name the driver opens).
    std::string portName() const { return pty_.slavePath().substr(5); }
    const std::string& slavePath() const { return pty_.slavePath(); }
    OlderLine& line() { return line_; }
    void stop();

private:
    void run();
    std::uint32_t hostSpeed() const;

    OlderLine line_;
    tamtest::PtyPair pty_;
    std::chrono::nanoseconds byteTime_{0};
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace older
