// A TerminalDevice on a pseudo-terminal with the simulated older DOS
// terminal at the other end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OlderPty.h"
#include "OlderTerminal.h"
#include "device/TerminalDevice.h"

namespace qvtest {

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

    older::OlderTerminal terminal;
    older::OlderPty pty;
    TerminalDevice device;
};

}  // namespace qvtest
