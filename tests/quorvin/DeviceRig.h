// A TerminalDevice on a pseudo-terminal with the simulated older DOS
// terminal at the other end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "OlderPty.h"
#include "OlderTerminal.h"
#include "common/Common.h"
#include "device/TerminalDevice.h"

namespace qvtest {

// A text written here (UTF-8) in the terminal's code page 1251.
inline std::string cp1251(const char* utf8) { return Common::Convert::UTF8_TO_CP1251(utf8, std::strlen(utf8)); }

inline std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out.push_back(static_cast<char>(b));
    return out;
}

// A fault the simulated terminal plays on the line.
inline older::Fault fault(older::Fault::Kind kind, int count, const std::string& prefix, const std::string& word = "") {
    older::Fault f;
    f.kind = kind;
    f.count = count;
    f.prefix = prefix;
    f.word = word;
    return f;
}

// A wait for each read (TerminalDevice::setWaitTime) that an answering
// terminal meets even when its thread waits long for a core: every read that
// times out sends the command again, which a test counting the commands on
// the line must not see. The device's own is 300 ms.
constexpr unsigned kAnswerWaitMs = 2000;

struct DeviceRig {
    explicit DeviceRig(older::TerminalState state = older::TerminalState(), unsigned baud = 0)
        : terminal(std::move(state)), pty(terminal, baud) {}

    // Port set, speed setting 1 (115200), opened.
    bool open(bool ir = false) {
        device.setPort(pty.portName().c_str());
        device.setBaudrate(1);
        device.setIR(ir);
        return device.initComm() == 0;
    }
    // Commands since the last call.
    std::vector<std::string> commands() {
        std::vector<std::string> c = terminal.commands();
        terminal.clearLog();
        return c;
    }
    // The same once the terminal has taken at least `count` (or after five
    // seconds): an exchange that ends in a silent read returns before the
    // terminal's thread need have read the last command sent.
    std::vector<std::string> commands(std::size_t count) {
        for (int i = 0; i < 500 && terminal.commands().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return commands();
    }

    older::OlderTerminal terminal;
    older::OlderPty pty;
    TerminalDevice device;
};

}  // namespace qvtest
