// Shared pieces of the Device suites: an owner that keeps the last error in
// both languages (RecordingOwner.h, for every platform's suites), the
// terminal chooser as a user answers it, and a DOS terminal simulator on a
// pseudo-terminal.
#pragma once

#include <chrono>
#include <cstring>
#include <tuple>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Device.h"
#include "RecordingOwner.h"
#include "LanDevice/Itools.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "tests/support/ToolsStub.h"
#include "serial/Serial.h"

namespace devtest {

// Serial read time-outs of the tests (ms). The far side (a simulator's
// thread, or the test's own) answers from a thread that on a busy machine may
// wait a long time for a core, and each read the device gives up on counts
// towards its resends: a read that is to get an answer waits long (the answer
// ends it at once). A read that is to go unanswered costs its whole time-out:
// where a test makes the terminal silent, its reads wait briefly.
constexpr long kTimeoutMs = 2000;
// For exchanges that nothing answers: no answer can be late.
constexpr long kSilentTimeoutMs = 20;
// Where one call meets both an answering and a silent terminal (a piece of
// an upload goes unanswered after the PING and the start were answered): a
// silent read costs this much, and a PING, the command with the fewest reads
// (five), still has a quarter of a second for its answer.
constexpr long kMixedTimeoutMs = 50;

// The chooser of the platform tools, as the user answers it.
class ScriptedChooser : public ToolsStub {
public:
    int row = -1;
    std::wstring address;
    int port = 0;
    int calls = 0;
    int givenPort = -1;
    int givenInterface = -1;
    // What the terminals answer the search: serial, database kind, location.
    std::vector<std::tuple<std::string, long, long>> reported;
    DbLocationSink sink;

    void setDbLocationSink(DbLocationSink s) override { sink = std::move(s); }
    int chooseDev(std::wstring& a, int& p, int& iface) override {
        ++calls;
        for (const auto& r : reported)
            if (sink) sink(std::get<0>(r), std::get<1>(r), std::get<2>(r));
        givenPort = p;
        givenInterface = iface;
        if (row >= 0) {
            a = address;
            p = port;
            iface = 7;  // the interface is not kept by the device
        }
        return row;
    }
    const char* getDeviceSerial(int r) override { return r == row ? "SN-42" : ""; }
};

// A DOS terminal (model 1) on a pty, and a Device wired to it with the
// given read time-out.
class SerialRig {
public:
    explicit SerialRig(sim::TerminalState state = sim::defaultState(), long timeoutMs = kTimeoutMs)
        : terminal(std::move(state)), pty(terminal, sim::PtyTerminal::Options{}) {
        const bool started = pty.start();
        EXPECT_TRUE(started) << pty.error();
        device.setOwner(&owner);
        device.setModel(1);
        device.setPort(pty.slavePath(), 115200, timeoutMs);
    }
    explicit SerialRig(long timeoutMs) : SerialRig(sim::defaultState(), timeoutMs) {}

    // Another read time-out from the next command on (the port is opened again).
    void setTimeout(long timeoutMs) {
        device.closePort();
        device.setPort(pty.slavePath(), device.getSpeed(), timeoutMs);
    }

    // The command texts the terminal received, in order.
    std::vector<std::string> commands() { return pty.line().commands(); }
    // The same once the terminal has taken at least `count` (or after five
    // seconds): an exchange that ends in a silent read may return before the
    // terminal's thread has read the last command sent.
    std::vector<std::string> commands(std::size_t count) {
        for (int i = 0; i < 500 && pty.line().commands().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return commands();
    }

    sim::Terminal terminal;
    sim::PtyTerminal pty;
    RecordingOwner owner;
    Device device;
};

using sim::fault;

}  // namespace devtest
