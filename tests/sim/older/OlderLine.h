// The serial line to an older DOS terminal, with or without an IR cradle in
// between: bytes from the host, at the host's line speed, become commands
// (up to CR) for the terminal, and its replies come back.
//
// The cradle listens at its own speed: a probe byte 0x0F is echoed, 0x07
// followed by a speed code ('2' 9600, '3' 19200, '4' 38400, '5' 57600,
// '6' 115200, or 0x07 to keep its speed) and 'Q' switches it to that speed.
// Bytes at any other speed are noise to it. A silent cradle passes nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "OlderTerminal.h"

namespace older {

class OlderLine {
public:
    explicit OlderLine(OlderTerminal& terminal) : terminal_(terminal) {}

    // A cradle listening at `speed`; silent: it never answers.
    void setCradle(std::uint32_t speed, bool silent = false);

    // Bytes the host wrote at `hostSpeed` bit/s; returns the bytes sent back.
    std::string feed(const std::string& bytes, std::uint32_t hostSpeed);

    struct CradleLog {
        std::vector<std::uint32_t> probes;     // host speed of every 0x0F seen
        std::string commands;                  // command bytes it took (0x07, code, 'Q')
        std::uint32_t speed = 0;               // its speed now
        int switches = 0;                      // speed changes made with 'Q'
    };
    CradleLog cradle() const;

    static constexpr std::size_t kMaxFrame = 65536;  // longer without CR: noise, dropped

private:
    enum class Mode { Idle, Code, Commit };

    OlderTerminal& terminal_;
    mutable std::mutex mutex_;
    std::string pending_;
    bool cradlePresent_ = false;
    bool cradleSilent_ = false;
    Mode mode_ = Mode::Idle;
    std::uint32_t chosen_ = 0;
    CradleLog log_;
};

}  // namespace older
